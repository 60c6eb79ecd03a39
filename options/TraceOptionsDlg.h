// The Trace Logging Options dialog: edits one driver page's trace options record.
#pragma once

#include <string>

#include "toolkit/Toolkit.h"

namespace options {

class CTraceOptionsDlg : public tk::CDialog {
public:
    // record: a copy of the page's trace options record; running: the page's trace session runs.
    CTraceOptionsDlg(std::string record, int running);

    // The record handed back; replaced by the new record when Save succeeds.
    const std::string& Record() const { return record_; }

    bool OnInitDialog() override;
    void DoDataExchange(tk::CDataExchange& dx) override;
    void OnOK() override;  // the standard OK command does nothing: the dialog ends accepted only through Save
    bool OnCommand(int id) override;

private:
    std::string record_;
    int running_;
    // The dialog's values, exchanged with its controls.
    // (Further members as the implementation needs.)
};

}  // namespace options
