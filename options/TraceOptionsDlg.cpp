/*
 * Lets the user edit a copy of a trace options record and hands back a new record only when Save
 * accepts it. OnInitDialog parses the record into values_, and DoDataExchange moves values_ to and
 * from the controls. Each click handler first reads the controls with UpdateData(true), then
 * adjusts values_ or the enabled controls; those that may change values_ write it back with
 * UpdateData(false). The order matters, since writing back without reading first would overwrite
 * what the user had typed. OnSave checks values_, rewrites record_ and ends the dialog.
 */
#include "options/TraceOptionsDlg.h"

#include <utility>

#include "options/DataError.h"
#include "options/LogFileName.h"
#include "options/ProgramWide.h"
#include "resources/Resources.h"

namespace options {

namespace {

// The kernel flags, real-time tracing and the flush controls: the debugger's settings.
constexpr int kDebuggerBoxes[] = {res::kIdOptProcess, res::kIdOptThread,   res::kIdOptDiskIo,
                                  res::kIdOptNetwork, res::kIdOptRealTime, res::kIdOptFlush};

} // namespace

CTraceOptionsDlg::CTraceOptionsDlg(std::string record, bool running, tk::CWnd* parent)
    : tk::CDialog(res::kIdTraceOptionsDialog, parent), record_(std::move(record)), running_(running) {}

bool CTraceOptionsDlg::OnInitDialog() {
    if (record_.empty()) {
        // The built-in values; every control keeps its state from the resource.
        return tk::CDialog::OnInitDialog();
    }
    values_ = core::ReadTraceOptions(record_, core::FlagReading::Decimal);
    if (EngineeringFlag() == 0) {
        // Outside engineering mode the output goes to log files only.
        values_.debugger = 0;
        // Both values are forced, so a record that chose debugger output opens here as a log file
        // record, and Save then writes it that way.
        values_.logFiles = 1;
        EnableControl(res::kIdOptDebugger, false);
    }
    tk::CDialog::OnInitDialog(); // shows the values

    if (running_) {
        // While the session runs only the trace level can change.
        EnableControls({res::kIdOptLogFiles, res::kIdOptDebugger, res::kIdOptSequential, res::kIdOptCircular,
                        res::kIdOptNewFile, res::kIdOptSequentialSize, res::kIdOptCircularSize,
                        res::kIdOptNewFileSize, res::kIdOptBaseName, res::kIdOptBrowse, res::kIdOptProcess,
                        res::kIdOptThread, res::kIdOptDiskIo, res::kIdOptNetwork, res::kIdOptRealTime,
                        res::kIdOptFlush, res::kIdOptFlushInterval},
                       false);
        return true;
    }
    // The click handlers are reused to set the enabled state. A record with neither output chosen
    // ends up with log files, because OnLogFilesClicked sets logFiles to 1.
    if (values_.debugger)
        OnDebuggerClicked();
    else
        OnLogFilesClicked();
    // OnLogFilesClicked leaves the size field of an unticked mode as it is, so those fields are
    // disabled here.
    EnableSizeFields(true);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
    return true;
}

// One function serves both directions: UpdateData(true) fills values_ from the controls and
// UpdateData(false) does the reverse. A new control needs its line here, or its value reaches
// neither values_ nor the saved record.
void CTraceOptionsDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
    tk::DDX_Check(dx, res::kIdOptLogFiles, values_.logFiles);
    tk::DDX_Check(dx, res::kIdOptDebugger, values_.debugger);
    // Shown, the level selects the first list entry that begins with it (letter case ignored), else it
    // stands in the edit field as it is.
    tk::DDX_CBString(dx, res::kIdOptLevel, values_.level);
    tk::DDX_Check(dx, res::kIdOptSequential, values_.sequential);
    tk::DDX_Text(dx, res::kIdOptSequentialSize, values_.sequentialSize);
    tk::DDX_Check(dx, res::kIdOptCircular, values_.circular);
    tk::DDX_Text(dx, res::kIdOptCircularSize, values_.circularSize);
    tk::DDX_Check(dx, res::kIdOptNewFile, values_.newFile);
    tk::DDX_Text(dx, res::kIdOptNewFileSize, values_.newFileSize);
    tk::DDX_Text(dx, res::kIdOptBaseName, values_.baseName);
    tk::DDX_Check(dx, res::kIdOptProcess, values_.process);
    tk::DDX_Check(dx, res::kIdOptThread, values_.thread);
    tk::DDX_Check(dx, res::kIdOptDiskIo, values_.diskIo);
    tk::DDX_Check(dx, res::kIdOptNetwork, values_.network);
    tk::DDX_Check(dx, res::kIdOptRealTime, values_.realTime);
    tk::DDX_Check(dx, res::kIdOptFlush, values_.flush);
    tk::DDX_Text(dx, res::kIdOptFlushInterval, values_.interval);
}

void CTraceOptionsDlg::OnOK() {}

bool CTraceOptionsDlg::OnCommand(int id) {
    static constexpr tk::CommandEntry<CTraceOptionsDlg> kCommands[] = {
        {res::kIdOptLogFiles, &CTraceOptionsDlg::OnLogFilesClicked},
        {res::kIdOptDebugger, &CTraceOptionsDlg::OnDebuggerClicked},
        {res::kIdOptFlush, &CTraceOptionsDlg::OnFlushClicked},
        {res::kIdOptSequential, &CTraceOptionsDlg::OnSequentialClicked},
        {res::kIdOptCircular, &CTraceOptionsDlg::OnCircularClicked},
        {res::kIdOptNewFile, &CTraceOptionsDlg::OnNewFileClicked},
        {res::kIdOptBrowse, &CTraceOptionsDlg::OnBrowse},
        {res::kIdOptSave, &CTraceOptionsDlg::OnSave},
    };
    if (tk::DispatchCommand(*this, kCommands, id))
        return true;
    return tk::CDialog::OnCommand(id);
}

void CTraceOptionsDlg::EnableControls(std::initializer_list<int> ids, bool enable) {
    for (const int id : ids)
        EnableControl(id, enable);
}

void CTraceOptionsDlg::EnableSizeFields(bool disableUnticked) {
    // With sequential 1 and the other two 0, a call with false just enables the sequential field,
    // while true also disables the other two.
    const std::pair<int, int> modes[] = {{values_.sequential, res::kIdOptSequentialSize},
                                         {values_.circular, res::kIdOptCircularSize},
                                         {values_.newFile, res::kIdOptNewFileSize}};
    for (const auto& [mode, field] : modes) {
        if (mode != 0 || disableUnticked)
            EnableControl(field, mode != 0);
    }
}

void CTraceOptionsDlg::OnLogFilesClicked() {
    UpdateData(true);
    values_.logFiles = 1;
    values_.debugger = 0;
    EnableControls({res::kIdOptSequential, res::kIdOptCircular, res::kIdOptNewFile}, true);
    // Only a ticked mode gets its size field back. OnDebuggerClicked disables all three fields but
    // keeps the mode values, so the earlier choice is still known here.
    EnableSizeFields(false);
    EnableControls({res::kIdOptBaseName, res::kIdOptBrowse}, true);
    for (const int id : kDebuggerBoxes)
        EnableControl(id, false);
    EnableControl(res::kIdOptFlushInterval, false);
    UpdateData(false);
}

void CTraceOptionsDlg::OnDebuggerClicked() {
    UpdateData(true);
    values_.debugger = 1;
    values_.logFiles = 0;
    EnableControls({res::kIdOptSequential, res::kIdOptCircular, res::kIdOptNewFile, res::kIdOptSequentialSize,
                    res::kIdOptCircularSize, res::kIdOptNewFileSize, res::kIdOptBaseName, res::kIdOptBrowse},
                   false);
    for (const int id : kDebuggerBoxes)
        EnableControl(id, true);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
    UpdateData(false);
}

// No write back is needed, since only the enabled state changes.
void CTraceOptionsDlg::OnFlushClicked() {
    UpdateData(true);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
}

void CTraceOptionsDlg::OnSequentialClicked() {
    UpdateData(true);
    SelectFileMode(values_.sequential, res::kIdOptSequentialSize);
}

void CTraceOptionsDlg::OnCircularClicked() {
    UpdateData(true);
    SelectFileMode(values_.circular, res::kIdOptCircularSize);
}

void CTraceOptionsDlg::OnNewFileClicked() {
    UpdateData(true);
    SelectFileMode(values_.newFile, res::kIdOptNewFileSize);
}

void CTraceOptionsDlg::SelectFileMode(int& mode, int sizeField) {
    if (mode) {
        // At most one file mode: ticking one clears the other two.
        const int ticked = mode;
        // mode refers to one of these three members, so this line clears it too, which is why its
        // value was kept. With sequential already ticked, a click on circular arrives as 1, 1, 0
        // and leaves as 0, 1, 0.
        values_.sequential = values_.circular = values_.newFile = 0;
        mode = ticked;
        for (const int field : {res::kIdOptSequentialSize, res::kIdOptCircularSize, res::kIdOptNewFileSize})
            EnableControl(field, field == sizeField);
    } else {
        EnableControl(sizeField, false);
    }
    UpdateData(false);
}

// The name typed so far is offered in the file dialog, and it stays when the user cancels.
void CTraceOptionsDlg::OnBrowse() {
    UpdateData(true);
    if (auto path = BrowseForLogFile(this, values_.baseName))
        values_.baseName = std::move(*path);
    UpdateData(false);
}

void CTraceOptionsDlg::OnSave() {
    UpdateData(true);
    // A failed check leaves the dialog open and record_ unchanged, so cancelling afterwards still
    // keeps the old record.
    if (const auto failure = FirstFailingCheck(values_, LogFileNameIsUsable)) {
        RefuseValue(*this, *failure);
        return;
    }
    // Set before the dialog ends, because the page reads Record() once DoModal has returned IDOK.
    record_ = core::WriteTraceOptions(values_);
    EndDialog(tk::IDOK);
}

} // namespace options
