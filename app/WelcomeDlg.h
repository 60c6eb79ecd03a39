// The Welcome dialog: lists the drivers present on this machine and hands back the user's start-up choice.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/Toolkit.h"

namespace app {

inline constexpr std::string_view kWelcomeMessageCaption = "Harlune Brisquel";
inline constexpr std::string_view kNoDriverMessage = "There is no Harlune driver running on this PC!!!\t";
inline constexpr std::string_view kInvalidDriverNameMessage =
    "The driver name is not valid!\nPlease select a valid driver first.\t";

class CWelcomeDlg : public tk::CDialog {
public:
    CWelcomeDlg();
    ~CWelcomeDlg() override;

    void DoDataExchange(tk::CDataExchange& dx) override;
    // Detects the drivers and fills the list; ends the dialog at once when there is none.
    bool OnInitDialog() override;
    // Accepts a listed driver, the all-drivers entry or a mode keyword; refuses any other text.
    void OnOK() override;
    // The dialog cannot be cancelled: Esc and the close box leave it open.
    void OnCancel() override;

    std::string result; // the start-up choice; empty until the dialog sets it
    tk::CComboBox combo;
};

} // namespace app
