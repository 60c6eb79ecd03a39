// The Global Logger Options dialog: edits the program-wide Global Logger options record.
#pragma once

#include <string>

#include "options/GLOptionsChecks.h"
#include "toolkit/Toolkit.h"

namespace options {

class CGLOptionsDlg : public tk::CDialog {
public:
    // record: a copy of the program-wide Global Logger options record.
    explicit CGLOptionsDlg(std::string record);

    // The record handed back; replaced by the new record when Save succeeds.
    const std::string& Record() const { return record_; }
    const core::GlobalLoggerOptions& Values() const { return values_; }

    bool OnInitDialog() override;
    void DoDataExchange(tk::CDataExchange& dx) override;
    void OnOK() override; // does nothing: the dialog ends accepted only through Save
    bool OnCommand(int id) override;

    // Handlers.
    void OnFlush();
    void OnBrowse();
    void OnSave();

private:
    std::string record_;
    core::GlobalLoggerOptions values_;
};

} // namespace options
