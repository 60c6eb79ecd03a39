// The Global Logger Options dialog.
#include "options/GLOptionsDlg.h"

#include <utility>

namespace options {

CGLOptionsDlg::CGLOptionsDlg(std::string record)
    : tk::CDialog(res::kIdGlobalLoggerOptionsDialog), record_(std::move(record)) {}

bool CGLOptionsDlg::OnInitDialog() {
    return tk::CDialog::OnInitDialog();
}

void CGLOptionsDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
}

void CGLOptionsDlg::OnOK() {}

bool CGLOptionsDlg::OnCommand(int id) {
    return tk::CDialog::OnCommand(id);
}

} // namespace options
