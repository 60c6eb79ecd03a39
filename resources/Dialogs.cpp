// The dialog templates and the main menu. Places and sizes are in dialog units; controls are in tab order.
#include <string>
#include <vector>

#include "core/DriverCatalogue.h"
#include "core/TraceFlagTables.h"
#include "resources/Resources.h"

namespace res {
namespace {

using K = ControlKind;

// Fields not named here keep the defaults of ControlTemplate. Designated initialisers must follow
// the order in which the fields are declared, in this and the other helpers.
ControlTemplate Button(int id, std::string text, int x, int y, int cx, int cy) {
    return {.id = id, .kind = K::PushButton, .text = std::move(text), .x = x, .y = y, .cx = cx, .cy = cy};
}

ControlTemplate DefButton(int id, std::string text, int x, int y, int cx, int cy) {
    return {.id = id, .kind = K::DefPushButton, .text = std::move(text), .x = x, .y = y, .cx = cx, .cy = cy};
}

// The disabled argument is only the state in which the dialog opens; left out, the box starts
// enabled.
ControlTemplate Check(int id, std::string text, int x, int y, int cx, int cy, bool disabled = false) {
    return {.id = id,
            .kind = K::CheckBox,
            .text = std::move(text),
            .x = x,
            .y = y,
            .cx = cx,
            .cy = cy,
            .disabled = disabled};
}

ControlTemplate Edit(int id, int x, int y, int cx, int cy) {
    return {.id = id, .kind = K::Edit, .x = x, .y = y, .cx = cx, .cy = cy};
}

// An edit field that takes digits only, at most limit of them.
ControlTemplate Digits(int id, int limit, int x, int y, int cx, int cy, bool disabled) {
    // A limit of 5 allows values up to 99999 and a limit of 4 up to 9999. The limit does not rule
    // out an empty field, so code that reads it must expect one.
    return {.id = id,
            .kind = K::Edit,
            .x = x,
            .y = y,
            .cx = cx,
            .cy = cy,
            .disabled = disabled,
            .digitsOnly = true,
            .limitText = limit};
}

// Text and Group set no id, so these controls cannot be told apart by it at run time.
ControlTemplate Text(std::string text, int x, int y, int cx, int cy, TextAlign align = TextAlign::Left) {
    return {.kind = K::Static, .text = std::move(text), .x = x, .y = y, .cx = cx, .cy = cy, .align = align};
}

ControlTemplate Group(std::string text, int x, int y, int cx, int cy) {
    return {.kind = K::GroupBox, .text = std::move(text), .x = x, .y = y, .cx = cx, .cy = cy};
}

// The trace level list of both options dialogs: a drop-down the user can also type into, in level order.
ControlTemplate LevelCombo(int x, int y, int cx, int cy) {
    // Each item's position equals its trace level, from 0 for TRACE_LEVEL_NONE to 5 for
    // TRACE_LEVEL_VERBOSE, so inserting or moving an entry would shift the levels. On Windows a
    // drop-down's cy includes the opened list, which is why 80 is far more than the height of the
    // closed field.
    return {.id = kIdOptLevel,
            .kind = K::ComboBox,
            .x = x,
            .y = y,
            .cx = cx,
            .cy = cy,
            .verticalScroll = true,
            .listItems = {"TRACE_LEVEL_NONE", "TRACE_LEVEL_CRITICAL", "TRACE_LEVEL_ERROR",
                          "TRACE_LEVEL_WARNING", "TRACE_LEVEL_INFORMATION", "TRACE_LEVEL_VERBOSE"}};
}

// The version text here also appears in MainDialog, so the two have to be changed together.
DialogTemplate AboutDialog() {
    DialogTemplate d{.id = kIdAboutDialog, .caption = "About Brisquel ...", .cx = 260, .cy = 74};
    d.controls = {
        {.kind = K::Icon, .x = 14, .y = 18, .cx = 21, .cy = 20, .iconId = kIdMainIcon},
        Text("Harlune Brisquel  Application", 48, 18, 140, 8),
        Text("Version 2.00", 48, 34, 140, 8),
        DefButton(kIdOk, "OK", 198, 14, 50, 14),
    };
    return d;
}

// One function serves all drivers: id, caption and check boxes come from the catalogue entry, and
// the frame is the same for each. The page is a child dialog without a system menu. The group box
// covers 10 to 410 across and 10 to 248 down, so the catalogue's box positions have to lie within
// that.
DialogTemplate PageDialog(const core::DriverEntry& driver) {
    DialogTemplate d{.id = driver.pageDialogId,
                     .caption = std::string(driver.displayName),
                     .cx = 475,
                     .cy = 261,
                     .child = true,
                     .systemMenu = false};
    // Apply and Undo Changes start disabled, so code at run time has to enable them.
    ControlTemplate apply = Button(kIdApply, "Apply", 418, 7, 50, 25);
    apply.disabled = true;
    ControlTemplate undo = Button(kIdUndoChanges, "Undo Changes", 418, 35, 50, 25);
    undo.disabled = true;
    undo.multiline = true;
    d.controls = {apply, undo, Group(" Debugging Traces ", 10, 10, 400, 238)};
    // The boxes are added in catalogue order, which thereby also fixes the tab order on the page.
    for (const auto& box : driver.flags.boxes)
        d.controls.push_back(Check(box.control, std::string(box.label), box.x, box.y, box.cx, box.cy));
    return d;
}

// The three buttons carry the same ids as the menu's commands, so a click and a menu choice arrive
// under one command id. No control of this template lies above y 308.
DialogTemplate MainDialog() {
    DialogTemplate d{.id = kIdMainDialog,
                     .caption = "Harlune Brisquel",
                     .cx = 513,
                     .cy = 333,
                     .menuId = kIdMainMenu,
                     .minimizeBox = true};
    d.controls = {
        Button(kCmdSaveSettings, "Save Settings", 310, 308, 60, 18),
        Button(kCmdLoadSettings, "Load Settings", 375, 308, 60, 18),
        Button(kCmdCloseExit, "Close / Exit", 440, 308, 60, 18),
        Text("Harlune Brisquel  Version 2.00", 18, 311, 245, 12),
    };
    return d;
}

// The size fields and everything under Debugger Settings start disabled, so run-time code must
// enable them when they apply. The parts of a row share a middle line: the sequential box at y 56
// with height 10, its field at 55 with height 12 and its label at 57 with height 8 all centre on
// 61. Move them together.
DialogTemplate TraceOptionsDialog() {
    DialogTemplate d{
        .id = kIdTraceOptionsDialog, .caption = "Trace Logging Options ...", .cx = 356, .cy = 222};
    d.controls = {
        DefButton(kIdOptSave, "Save", 240, 201, 50, 14),
        Button(kIdCancel, "Cancel", 298, 201, 50, 14),
        Check(kIdOptLogFiles, "Log File(s)", 16, 20, 55, 10),
        Check(kIdOptDebugger, "Debugger", 80, 20, 50, 10),
        LevelCombo(206, 18, 134, 80),
        Check(kIdOptSequential, "Sequential logging with a maximum log file size of", 16, 56, 250, 10),
        Digits(kIdOptSequentialSize, 5, 270, 55, 34, 12, true),
        Check(kIdOptCircular, "Circular logging with a maximum log file size of", 16, 72, 250, 10),
        Digits(kIdOptCircularSize, 5, 270, 71, 34, 12, true),
        Check(kIdOptNewFile, "Create new log file when the log file reaches the maximum size of ", 16, 88,
              250, 10),
        Digits(kIdOptNewFileSize, 5, 270, 87, 34, 12, true),
        Edit(kIdOptBaseName, 108, 107, 176, 12),
        Button(kIdOptBrowse, "Browse", 290, 106, 50, 14),
        Check(kIdOptProcess, "Process", 16, 149, 50, 10, true),
        Check(kIdOptThread, "Thread", 76, 149, 50, 10, true),
        Check(kIdOptDiskIo, "Disk I/O", 136, 149, 50, 10, true),
        Check(kIdOptNetwork, "Network", 196, 149, 50, 10, true),
        Check(kIdOptRealTime, "Real-time tracing", 16, 167, 76, 10, true),
        Check(kIdOptFlush, "Flush trace buffers every", 100, 167, 96, 10, true),
        Digits(kIdOptFlushInterval, 4, 200, 166, 28, 12, true),
        Group(" Output Selection ", 7, 7, 140, 30),
        Group(" Trace Settings ", 155, 7, 194, 30),
        Text("Trace level :", 163, 20, 42, 8),
        Group(" Log File Settings ", 7, 43, 342, 82),
        Text("( MB )", 310, 57, 30, 8),
        Text("( MB )", 310, 73, 30, 8),
        Text("( MB )", 310, 89, 30, 8),
        Text("Base name for log file(s) :", 16, 109, 90, 8),
        Group(" Debugger Settings ", 7, 134, 342, 52),
        Text("( seconds )", 232, 168, 40, 8),
    };
    return d;
}

// The driver list has no items here and must be filled at run time. It is sorted, so an item's
// position need not match the order in which it was added.
DialogTemplate WelcomeDialog() {
    DialogTemplate d{.id = kIdWelcomeDialog, .caption = "Harlune Brisquel ", .cx = 255, .cy = 116};
    ControlTemplate combo{.id = kIdWelcomeCombo,
                          .kind = K::ComboBox,
                          .x = 50,
                          .y = 60,
                          .cx = 155,
                          .cy = 49,
                          .sorted = true,
                          .verticalScroll = true};
    d.controls = {
        DefButton(kIdOk, "OK", 105, 95, 50, 14),
        Text(">>> Welcome to Harlune Brisquel application <<<", 7, 15, 241, 12, TextAlign::Centre),
        Text("Please choose the driver(s) you are interested in from the list below.", 7, 40, 241, 12,
             TextAlign::Centre),
        combo,
    };
    return d;
}

// This reuses the control ids of TraceOptionsDialog, so shared code can address either dialog by
// id. The order differs, with Network second here and fourth there, so positions cannot stand in
// for ids. The kernel flag boxes and the flush fields start enabled here, unlike there.
DialogTemplate GlobalLoggerOptionsDialog() {
    DialogTemplate d{
        .id = kIdGlobalLoggerOptionsDialog, .caption = "Global Logger Options ...", .cx = 360, .cy = 113};
    d.controls = {
        DefButton(kIdOptSave, "Save", 245, 92, 50, 14),
        Button(kIdCancel, "Cancel", 303, 92, 50, 14),
        LevelCombo(60, 21, 114, 80),
        Check(kIdOptFlush, "Flush trace buffers every", 186, 22, 94, 10),
        Digits(kIdOptFlushInterval, 4, 282, 21, 26, 12, true),
        Check(kIdOptProcess, "Process", 16, 42, 50, 10),
        Check(kIdOptNetwork, "Network", 76, 42, 50, 10),
        Check(kIdOptThread, "Thread", 136, 42, 50, 10),
        Check(kIdOptDiskIo, "Disk I/O", 196, 42, 50, 10),
        Edit(kIdOptBaseName, 118, 61, 172, 12),
        Button(kIdOptBrowse, "Browse", 295, 60, 50, 14),
        Group(" Kernel Flags  / Trace Settings ", 7, 7, 346, 78),
        Text("Trace level :", 16, 23, 42, 8),
        Text("( seconds )", 311, 23, 38, 8),
        Text("File name for Global Logger :", 16, 63, 100, 8),
    };
    return d;
}

// An ampersand in the text marks the letter that picks the item from the keyboard. Within each
// popup the letters are distinct; a new item needs a free one.
MenuItem Command(int id, std::string text) {
    return {.id = id, .text = std::move(text)};
}
MenuItem Separator() {
    return {.separator = true};
}

MenuTemplate MainMenu() {
    // This item starts ticked but greyed: the menu shows the setting as on, and the user cannot
    // change it until code enables the item.
    MenuItem saveOnExit = Command(kCmdSaveOnExit, "Save Settings on &Exit");
    saveOnExit.disabled = true;
    saveOnExit.checked = true;
    return {.id = kIdMainMenu,
            .popups = {
                {.text = "&Settings",
                 .children = {Command(kCmdSaveSettings, "&Save Settings"),
                              Command(kCmdLoadSettings, "&Load Settings"), Separator(),
                              Command(kCmdSelectAll, "Select &All"), Command(kCmdClearAll, "&Clear All"),
                              Separator(), saveOnExit, Separator(), Command(kCmdCloseExit, "E&xit")}},
                {.text = "&Tracing",
                 .children = {Command(kCmdStartTraceLogging, "&Start Trace Logging"),
                              Command(kCmdStopTraceLogging, "S&top Trace Logging"),
                              Command(kCmdTraceLoggingOptions, "Trace Logging &Options ..."), Separator(),
                              Command(kCmdEnableGlobalLogger, "&Enable / Update Global Logger"),
                              Command(kCmdDisableGlobalLogger, "&Disable Global Logger"),
                              Command(kCmdGlobalLoggerOptions, "&Global Logger Options ...")}},
                {.text = "&Help", .children = {Command(kCmdAbout, "&About Brisquel...")}},
            }};
}

// The list is built on the first call and not changed afterwards, so pointers and spans into it
// stay valid while the program runs. The driver catalogue is read only that once.
const std::vector<DialogTemplate>& Dialogs() {
    static const std::vector<DialogTemplate> dialogs = [] {
        std::vector<DialogTemplate> all{AboutDialog(), MainDialog(), TraceOptionsDialog(), WelcomeDialog(),
                                        GlobalLoggerOptionsDialog()};
        for (const auto& driver : core::Drivers())
            all.push_back(PageDialog(driver));
        return all;
    }();
    return dialogs;
}

} // namespace

std::span<const DialogTemplate> AllDialogs() {
    return Dialogs();
}

// The search takes the first match, and the fixed dialogs come before the driver pages. A page
// whose id equalled an earlier one would never be found, so ids must be unique. An unknown id
// gives null.
const DialogTemplate* FindDialog(int id) {
    for (const auto& dialog : Dialogs()) {
        if (dialog.id == id)
            return &dialog;
    }
    return nullptr;
}

// The menu is built once and kept, so the pointer stays valid for later use; any other id gives
// null.
const MenuTemplate* FindMenu(int id) {
    static const MenuTemplate mainMenu = MainMenu();
    return id == mainMenu.id ? &mainMenu : nullptr;
}

} // namespace res
