/*
 * Drives the program's one window from start-up to exit. OnInitDialog settles a start-up choice,
 * and that text fixes both the engineering flag and the pages put in the sheet. From then on
 * commands go through one table, either to the page on top or to the window's own handlers. The
 * Global Logger record is shared state reached through options::GlobalLoggerOptions(), not a
 * member here. OnExit is the one way out that saves.
 */
#include "app/BrisquelDlg.h"

#include <string>
#include <utility>

#include "app/AboutDlg.h"
#include "app/OperatingLevel.h"
#include "app/StartupChoice.h"
#include "app/WelcomeDlg.h"
#include "options/GLOptionsDlg.h"
#include "options/ProgramWide.h"

namespace app {

namespace {

// Where the property sheet stands in the main window's client area, in pixels.
constexpr int kSheetX = 20;
constexpr int kSheetY = 25;

using pages::CDriverPage;

// The false given to SaveSettings and LoadSettings is their only argument; OnExit calls the same
// SaveSettings with true. IDCANCEL shares OnExit with the menu command, so cancelling the window
// saves as well.
const tk::CommandEntry<CBrisquelDlg> kCommands[] = {
    {res::kCmdSaveSettings, &CBrisquelDlg::RouteToActivePage<&CDriverPage::SaveSettings, false>},
    {res::kCmdLoadSettings, &CBrisquelDlg::RouteToActivePage<&CDriverPage::LoadSettings, false>},
    {res::kCmdSelectAll, &CBrisquelDlg::RouteToActivePage<&CDriverPage::SelectAll>},
    {res::kCmdClearAll, &CBrisquelDlg::RouteToActivePage<&CDriverPage::ClearAll>},
    {res::kCmdTraceLoggingOptions, &CBrisquelDlg::RouteToActivePage<&CDriverPage::ShowTraceLoggingOptions>},
    {res::kCmdStartTraceLogging, &CBrisquelDlg::RouteToActivePage<&CDriverPage::StartTraceLogging>},
    {res::kCmdStopTraceLogging, &CBrisquelDlg::RouteToActivePage<&CDriverPage::StopTraceLogging>},
    {res::kCmdEnableGlobalLogger, &CBrisquelDlg::RouteToActivePage<&CDriverPage::EnableGlobalLogger>},
    {res::kCmdDisableGlobalLogger, &CBrisquelDlg::RouteToActivePage<&CDriverPage::DisableGlobalLogger>},
    {res::kCmdGlobalLoggerOptions, &CBrisquelDlg::OnGlobalLoggerOptions},
    {res::kCmdSaveOnExit, &CBrisquelDlg::OnToggleSaveOnExit},
    {tk::IDCANCEL, &CBrisquelDlg::OnExit},
    {res::kCmdCloseExit, &CBrisquelDlg::OnExit},
    {res::kCmdAbout, &CBrisquelDlg::OnAbout},
};

} // namespace

CBrisquelDlg::CBrisquelDlg(std::string givenChoice)
    : tk::CDialog(res::kIdMainDialog), icon_(res::kIdMainIcon), givenChoice_(std::move(givenChoice)) {}

CBrisquelDlg::~CBrisquelDlg() = default;

void CBrisquelDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
}

bool CBrisquelDlg::OnInitDialog() {
    tk::CDialog::OnInitDialog();

    if (tk::CMenu* systemMenu = GetSystemMenu(false)) {
        const std::string aboutText = res::LoadString(res::kIdAboutBoxString);
        if (!aboutText.empty()) {
            systemMenu->AppendSeparator();
            systemMenu->AppendItem(res::kSysCmdAbout, aboutText);
        }
    }

    SetIcon(icon_, true);
    SetIcon(icon_, false);

    // Read even when a choice was given, because the reading also creates a missing ENG_LEVEL
    // value.
    const int level = ReadOperatingLevel();
    std::string choice = givenChoice_.empty() ? StartupChoiceOfLevel(level) : givenChoice_;
    if (choice.empty()) {
        CWelcomeDlg welcome;
        welcome.DoModal();
        choice = welcome.result;
    }

    if (choice.empty()) {
        // No choice made: end without the exit routine, so nothing is saved.
        tk::CDialog::OnCancel();
    } else {
        // Set before the pages are created, so that a page reading the flag during its set-up
        // finds this run's value.
        options::EngineeringFlag() = EngineeringFlagOf(choice);
        ChoosePageSet(choice);
    }

    saveOnExit_ = 1;
    // Last, so that the record is the default even though the first page loaded its default file above.
    options::GlobalLoggerOptions() = std::string(core::kGlobalLoggerDefaultOptions);
    return true;
}

void CBrisquelDlg::ChoosePageSet(const std::string& choice) {
    // Pages are added before the sheet is created, in the order PageSetOf returns, which is
    // catalogue order.
    for (const core::DriverIndex index : PageSetOf(choice))
        sheet_.AddPage(Page(index));
    sheet_.Create(*this, kSheetX, kSheetY);
}

bool CBrisquelDlg::OnCommand(int id) {
    if (tk::DispatchCommand(*this, kCommands, id))
        return true;
    return tk::CDialog::OnCommand(id);
}

void CBrisquelDlg::OnOK() {}

void CBrisquelDlg::OnSysCommand(int id) {
    // Windows uses the low four bits of a system command id itself, so they are masked off: 0xF063
    // counts as 0xF060. The About id must therefore have these bits clear.
    if ((id & 0xFFF0) == res::kSysCmdAbout)
        OnAbout();
    else
        tk::CDialog::OnSysCommand(id);
}

// An index outside 0 to 2 makes at() throw, so kNoDriverIndex has to be sorted out first, as
// ActivePage does.
pages::CDriverPage& CBrisquelDlg::Page(core::DriverIndex index) {
    return *Pages().at(static_cast<std::size_t>(index));
}

// The page is recognised by its caption alone: a caption that matches no display name in the
// catalogue leaves the routed commands without effect.
core::DriverIndex CBrisquelDlg::ActivePageIndex() const {
    const tk::CPropertyPage* active = sheet_.GetActivePage();
    if (active == nullptr)
        return core::kNoDriverIndex;
    return core::DriverIndexOfDisplayName(active->GetWindowText());
}

pages::CDriverPage* CBrisquelDlg::ActivePage() {
    const core::DriverIndex index = ActivePageIndex();
    return index == core::kNoDriverIndex ? nullptr : &Page(index);
}

void CBrisquelDlg::OnGlobalLoggerOptions() {
    options::CGLOptionsDlg dialog(options::GlobalLoggerOptions());
    if (dialog.DoModal() == tk::IDOK)
        options::GlobalLoggerOptions() = dialog.Record();
}

// Flag and check mark change together; without the menu neither changes.
void CBrisquelDlg::OnToggleSaveOnExit() {
    tk::CMenu* menu = GetMenu();
    tk::CMenu* settings = menu != nullptr ? menu->GetSubMenu(0) : nullptr;
    if (settings == nullptr)
        return;
    if (saveOnExit_ == 1) {
        settings->CheckMenuItem(res::kCmdSaveOnExit, false);
        saveOnExit_ = 0;
    } else {
        settings->CheckMenuItem(res::kCmdSaveOnExit, true);
        saveOnExit_ = 1;
    }
}

void CBrisquelDlg::OnExit() {
    if (saveOnExit_ == 1) {
        // All three page objects exist whatever the choice was; HasWindow picks those in use.
        // Saving comes before EndDialog, while the pages still have their windows.
        for (pages::CDriverPage* page : Pages()) {
            if (page->HasWindow())
                page->SaveSettings(true);
        }
    }
    EndDialog(tk::IDCANCEL);
}

void CBrisquelDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

} // namespace app
