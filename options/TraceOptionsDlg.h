// The Trace Logging Options dialog: edits one driver page's trace options record.
#pragma once

#include <initializer_list>
#include <string>

#include "options/TraceOptionsChecks.h"
#include "toolkit/Toolkit.h"

namespace options {

class CTraceOptionsDlg : public tk::CDialog {
public:
    // record: a copy of the page's trace options record; running: the page's trace session runs.
    CTraceOptionsDlg(std::string record, bool running, tk::CWnd* parent = nullptr);

    // The record handed back; replaced by the new record when Save succeeds.
    const std::string& Record() const { return record_; }
    const core::TraceOptions& Values() const { return values_; }

    bool OnInitDialog() override;
    void DoDataExchange(tk::CDataExchange& dx) override;
    void OnOK() override; // the standard OK command does nothing: the dialog ends accepted only through Save
    bool OnCommand(int id) override;

    // Handlers of the dialog's controls.
    void OnLogFilesClicked();
    void OnDebuggerClicked();
    void OnFlushClicked();
    void OnSequentialClicked();
    void OnCircularClicked();
    void OnNewFileClicked();
    void OnBrowse();
    void OnSave();

private:
    void EnableControls(std::initializer_list<int> ids, bool enable);
    // Enables the size field of each ticked file mode; with disableUnticked, disables the others.
    void EnableSizeFields(bool disableUnticked);
    // After a click on a file mode box: a ticked mode clears the other two and enables only its own size
    // field; an unticked one disables its size field.
    void SelectFileMode(int& mode, int sizeField);

    std::string record_;
    bool running_;
    core::TraceOptions values_; // exchanged with the controls
};

} // namespace options
