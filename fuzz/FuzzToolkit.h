// What the fuzz targets' toolkit backend records and answers.
#pragma once

#include <optional>
#include <string>

#include "toolkit/Toolkit.h"

namespace fuzz {

struct ToolkitState {
    int messages = 0;                      // message boxes shown
    std::optional<std::string> fileAnswer; // what every file dialog answers; nothing cancels it
};
ToolkitState& Toolkit();

// The backend itself, answering from Toolkit(); each fuzz target installs it before its first input.
class FuzzBackend final : public tk::Backend {
public:
    void RunModalLoop(tk::CDialog& dialog) override;
    void ModalClosed(tk::CDialog& dialog, int result) override;
    void PageCreated(tk::CPropertyPage& page) override;
    int ShowMessageBox(const tk::CWnd* owner, const std::string& text, const std::string& caption,
                       tk::MessageIcon icon) override;
    std::optional<std::string> ShowFileDialog(const tk::CWnd* owner,
                                              const tk::FileDialogRequest& request) override;
};

} // namespace fuzz
