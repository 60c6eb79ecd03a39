// Dialog templates, menus, strings and icons as data, with their resource numbers. Every toolkit backend
// builds its windows from these; places and sizes are in dialog units.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace res {

// Resource numbers.
inline constexpr int kIdAboutDialog = 100;
inline constexpr int kIdOrvalundPage = 108;
inline constexpr int kIdKvelPage = 109;
inline constexpr int kIdTorseyPage = 158;
inline constexpr int kIdMainDialog = 174;
inline constexpr int kIdTraceOptionsDialog = 175;
inline constexpr int kIdWelcomeDialog = 177;
inline constexpr int kIdGlobalLoggerOptionsDialog = 179;
inline constexpr int kIdMainMenu = 107;
inline constexpr int kIdMainIcon = 134;
inline constexpr int kIdAboutBoxString = 101; // "&About Harlune Brisquel..."

// Command numbers of the main window (menu items and buttons).
inline constexpr int kCmdAbout = 133;
inline constexpr int kCmdSaveSettings = 1014;
inline constexpr int kCmdLoadSettings = 1011;
inline constexpr int kCmdCloseExit = 1004;
inline constexpr int kCmdSelectAll = 32782;
inline constexpr int kCmdClearAll = 32783;
inline constexpr int kCmdSaveOnExit = 32784;
inline constexpr int kCmdStartTraceLogging = 32777;
inline constexpr int kCmdStopTraceLogging = 32778;
inline constexpr int kCmdEnableGlobalLogger = 32779;
inline constexpr int kCmdDisableGlobalLogger = 32780;
inline constexpr int kCmdTraceLoggingOptions = 32781;
inline constexpr int kCmdGlobalLoggerOptions = 32785;
inline constexpr int kSysCmdAbout = 16; // the item added to the main window's system menu

// Controls shared by several templates.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdApply = 1273;
inline constexpr int kIdUndoChanges = 1274;
inline constexpr int kIdWelcomeCombo = 1307;

// Controls of the two options dialogs (175 and 179).
inline constexpr int kIdOptSave = 1300;
inline constexpr int kIdOptLogFiles = 1287;
inline constexpr int kIdOptDebugger = 1288;
inline constexpr int kIdOptLevel = 1297;
inline constexpr int kIdOptSequential = 1301;
inline constexpr int kIdOptSequentialSize = 1303;
inline constexpr int kIdOptCircular = 1302;
inline constexpr int kIdOptCircularSize = 1295;
inline constexpr int kIdOptNewFile = 1305;
inline constexpr int kIdOptNewFileSize = 1304;
inline constexpr int kIdOptBaseName = 1296;
inline constexpr int kIdOptBrowse = 1299;
inline constexpr int kIdOptProcess = 1294;
inline constexpr int kIdOptThread = 1289;
inline constexpr int kIdOptDiskIo = 1290;
inline constexpr int kIdOptNetwork = 1291;
inline constexpr int kIdOptRealTime = 1292;
inline constexpr int kIdOptFlush = 1298;
inline constexpr int kIdOptFlushInterval = 1293;

inline constexpr int kIdStatic = -1; // a control without a number (static texts, group boxes, icons)

enum class ControlKind {
    PushButton,
    DefPushButton,
    CheckBox, // an automatic check box: a click toggles it
    Edit,
    ComboBox, // a drop-down with an edit field the user can type into
    Static,
    GroupBox,
    Icon,
};

enum class TextAlign { Left, Centre };

struct ControlTemplate {
    int id = kIdStatic;
    ControlKind kind = ControlKind::Static;
    std::string text{};
    int x = 0, y = 0, cx = 0, cy = 0;
    bool disabled = false;
    bool digitsOnly = false; // edit fields that refuse every character but 0-9
    int limitText = 0;       // edit fields: at most this many characters (0: no limit)
    bool multiline = false;  // push buttons whose text may wrap
    bool sorted = false;     // combo boxes that keep their list sorted
    bool verticalScroll = false;
    TextAlign align = TextAlign::Left;
    int iconId = 0;                       // Icon controls: the icon resource shown
    std::vector<std::string> listItems{}; // combo boxes: the list the resource fills in
};

struct DialogTemplate {
    int id = 0;
    std::string caption{};
    int cx = 0, cy = 0;
    std::string fontName = "MS Sans Serif";
    int fontPoints = 8;
    int menuId = 0;     // 0: no menu
    bool child = false; // a property page (a child window with a caption)
    bool systemMenu = true;
    bool minimizeBox = false;
    std::vector<ControlTemplate> controls{}; // in tab order
};

struct MenuItem {
    int id = 0;         // command number; 0 for a popup or a separator
    std::string text{}; // with its & mnemonic
    bool separator = false;
    bool disabled = false;
    bool checked = false;
    std::vector<MenuItem> children{}; // a popup's items
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItem> popups{};
};

// Lookups; null or empty when the resource does not exist.
const DialogTemplate* FindDialog(int id);
std::span<const DialogTemplate> AllDialogs();
const MenuTemplate* FindMenu(int id);
std::string LoadString(int id);

// An icon as 32 x 32 pixels, each 0xAARRGGBB, rows from the top.
struct IconImage {
    int id = 0;
    int width = 32, height = 32;
    std::vector<unsigned int> pixels{};

    // Whether there is a pixel for every place of its size, and a size at all.
    bool Whole() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};
const IconImage* FindIcon(int id);
// The icon drawn at size x size pixels from the shapes its image is made of, with smooth edges: the sizes
// beyond its image's (an icon theme's 48 to 256 pixels) are drawn at their size, not enlarged. Nothing for
// an icon without shapes.
std::optional<IconImage> DrawIcon(int id, int size);

} // namespace res
