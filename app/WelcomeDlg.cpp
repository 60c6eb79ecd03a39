/*
 * Offers the detected drivers in a combo box and turns the text chosen there into the start-up
 * choice. OnInitDialog fills the list, OnOK checks the text and stores the result, and the owner
 * reads result after DoModal returns. An empty result means that no driver was found.
 */
#include "app/WelcomeDlg.h"

#include <vector>

#include "app/Detection.h"
#include "app/StartupChoice.h"
#include "core/DriverCatalogue.h"
#include "tracing/WindowsVersion.h"

namespace app {

namespace {

// Whether a driver is present. The driver found through WMI is taken as present on Windows 5.0 without
// asking.
bool IsDriverPresent(const core::DriverEntry& driver) {
    if (driver.detection == core::DriverEntry::Detection::Wmi)
        return tracing::IsWindowsVersion(5, 0) || DetectOrvalundDriver();
    return ProbeDriverDevice(driver.index);
}

} // namespace

CWelcomeDlg::CWelcomeDlg() : tk::CDialog(res::kIdWelcomeDialog) {}

CWelcomeDlg::~CWelcomeDlg() = default;

void CWelcomeDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
    // OnInitDialog and OnOK both work on combo, so it must be tied to its control before either
    // uses it.
    tk::DDX_Control(dx, res::kIdWelcomeCombo, combo);
}

bool CWelcomeDlg::OnInitDialog() {
    tk::CDialog::OnInitDialog();

    for (const core::DriverEntry& driver : core::Drivers()) {
        if (IsDriverPresent(driver))
            combo.AddString(std::string(driver.displayName));
    }

    if (combo.GetCount() == 0) {
        tk::MessageBox(this, std::string(kNoDriverMessage), std::string(kWelcomeMessageCaption),
                       tk::MessageIcon::Error);
        result.clear();
        EndDialog(tk::IDCANCEL);
        return true;
    }
    // With a single driver the entry would add no choice; two drivers give a list of three.
    if (combo.GetCount() > 1)
        combo.AddString(std::string(core::kAllDriversEntry));
    combo.SetCurSel(0);
    return true;
}

void CWelcomeDlg::OnOK() {
    const std::string text = combo.GetWindowText();
    if (!IsAcceptedWelcomeText(text)) {
        tk::MessageBox(this, std::string(kInvalidDriverNameMessage), std::string(kWelcomeMessageCaption),
                       tk::MessageIcon::Error);
        // The dialog stays open with result unchanged, so the user can try again.
        return;
    }
    std::vector<std::string> entries;
    // Read back in list order, since WelcomeResultOf leaves out the entry at index 0.
    for (int i = 0; i < combo.GetCount(); ++i)
        entries.push_back(combo.GetLBText(i));
    result = WelcomeResultOf(text, entries);
    EndDialog(tk::IDOK);
}

// Without EndDialog here, the dialog ends only through an accepted text or an empty driver list.
void CWelcomeDlg::OnCancel() {}

} // namespace app
