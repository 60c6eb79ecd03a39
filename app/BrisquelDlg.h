// The main window: the driver pages of the chosen page set in a tabbed property sheet, a menu bar and three
// push buttons. Almost every command goes to the page on top.
#pragma once

#include <array>
#include <string>

#include "pages/DriverPage.h"
#include "toolkit/Toolkit.h"

namespace app {

class CBrisquelDlg : public tk::CDialog {
public:
    // givenChoice, when not empty, is the start-up choice in place of the operating mode or the Welcome
    // dialog.
    explicit CBrisquelDlg(std::string givenChoice = {});
    ~CBrisquelDlg() override;

    void DoDataExchange(tk::CDataExchange& dx) override;
    // The start-up sequence: system menu, icons, operating level, start-up choice, page set.
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnSysCommand(int id) override;
    // The standard OK command (Enter while a control without a command of its own has the focus) does
    // nothing: the window ends only through the exit routine, which saves the shown pages.
    void OnOK() override;

    // A command routed to the page on top: its operation of the same name, with these arguments; nothing when
    // no driver page is on top.
    template <auto Operation, auto... Arguments>
    void RouteToActivePage() {
        if (pages::CDriverPage* page = ActivePage())
            (page->*Operation)(Arguments...);
    }
    // The main window's own commands.
    void OnGlobalLoggerOptions();
    void OnToggleSaveOnExit();
    void OnExit();
    void OnAbout();

    // The driver index of the page on top, from its caption; kNoDriverIndex when none matches.
    core::DriverIndex ActivePageIndex() const;
    const tk::CPropertySheet& PropertySheet() const { return sheet_; }

private:
    // The page objects in catalogue order.
    std::array<pages::CDriverPage*, 3> Pages() { return {&orvalund_, &kvel_, &torsey_}; }
    pages::CDriverPage& Page(core::DriverIndex index);
    pages::CDriverPage* ActivePage();
    void ChoosePageSet(const std::string& choice);

    int icon_;
    tk::CPropertySheet sheet_;
    pages::COrvalundDlg orvalund_;
    pages::CKvelDlg kvel_;
    pages::CTorseyDlg torsey_;
    int saveOnExit_ = 0;
    std::string givenChoice_;
};

} // namespace app
