/*
 * Edits a private copy of the options record: the text is read into values_, shown in the
 * controls, and written back to record_ only when Save passes its checks. UpdateData carries
 * values between controls and values_ through DoDataExchange, true reading the controls and false
 * filling them, so each handler reads before it uses values_.
 */
#include "options/GLOptionsDlg.h"

#include <utility>

#include "options/DataError.h"
#include "options/LogFileName.h"

namespace options {

namespace {

const tk::CommandEntry<CGLOptionsDlg> kCommands[] = {
    {res::kIdOptFlush, &CGLOptionsDlg::OnFlush},
    {res::kIdOptBrowse, &CGLOptionsDlg::OnBrowse},
    {res::kIdOptSave, &CGLOptionsDlg::OnSave},
};

} // namespace

CGLOptionsDlg::CGLOptionsDlg(std::string record)
    : tk::CDialog(res::kIdGlobalLoggerOptionsDialog), record_(std::move(record)) {}

bool CGLOptionsDlg::OnInitDialog() {
    tk::CDialog::OnInitDialog();
    // An empty record shows the built-in values.
    values_ = record_.empty() ? core::GlobalLoggerOptions{}
                              : core::ReadGlobalLoggerOptions(record_, core::FlagReading::Decimal);
    UpdateData(false);
    // Follows the loaded flush value, as OnFlush does after each click.
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
    return true;
}

// Showing the level selects the first list entry that begins with the level text, letter case ignored; a text
// that begins none of them is shown as it is.
void CGLOptionsDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
    DDX_CBString(dx, res::kIdOptLevel, values_.level);
    DDX_Check(dx, res::kIdOptProcess, values_.process);
    DDX_Check(dx, res::kIdOptThread, values_.thread);
    DDX_Check(dx, res::kIdOptDiskIo, values_.diskIo);
    DDX_Check(dx, res::kIdOptNetwork, values_.network);
    DDX_Check(dx, res::kIdOptFlush, values_.flush);
    DDX_Text(dx, res::kIdOptFlushInterval, values_.flushInterval);
    DDX_Text(dx, res::kIdOptBaseName, values_.fileName);
}

void CGLOptionsDlg::OnOK() {}

bool CGLOptionsDlg::OnCommand(int id) {
    return tk::DispatchCommand(*this, kCommands, id) || tk::CDialog::OnCommand(id);
}

void CGLOptionsDlg::OnFlush() {
    UpdateData(true);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
}

void CGLOptionsDlg::OnBrowse() {
    // Reads the controls first; otherwise the refill below would overwrite edits not yet taken
    // into values_.
    UpdateData(true);
    if (auto path = BrowseForLogFile(this, values_.fileName)) {
        values_.fileName = std::move(*path);
    }
    UpdateData(false);
}

void CGLOptionsDlg::OnSave() {
    UpdateData(true);
    // A failed check returns before record_ is touched, so the caller's record stays as it was.
    if (const auto failure = FirstFailingCheck(values_, LogFileNameIsUsable)) {
        RefuseValue(*this, *failure);
        return;
    }
    record_ = core::WriteGlobalLoggerOptions(values_);
    EndDialog(tk::IDOK);
}

} // namespace options
