#include "toolkit/scripted/ScriptedToolkit.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Ansi.h"
#include "toolkit/Toolkit.h"
#include "toolkit/scripted/ScriptLine.h"
#include "toolkit/scripted/Transcript.h"

namespace tk::scripted {
namespace {

// Unwinds the program's stack when the run stops at once (after an error line).
struct StopRun {
    int exitCode;
};

} // namespace

// The state of one run: the script, where it stands, the queued file dialog answers and the transcript.
class Player {
public:
    Player(const std::string& script, std::ostream& transcript)
        : out_(transcript), lines_(ScriptLines(script)) {}

    // The program's texts are code page 1252; the transcript, like the script, is UTF-8.
    void Print(const std::string& line) { out_ << core::AnsiToUtf8(line) << '\n'; }

    // Expects what in code page 1252, as Print converts it to UTF-8. StopRun does not derive from
    // std::exception, so a handler for that type between here and Run does not stop it.
    [[noreturn]] void Fail(const std::string& what) {
        Print("error: line " + std::to_string(lineNumber_) + ": " + what);
        throw StopRun{kScriptError};
    }

    // Plays lines on the topmost window until dialog ends; at the end of the script, Escape.
    void Play(CDialog& dialog) {
        // A line may open another dialog and play further lines before Execute returns, so next_
        // can have moved by more than one when this is tested again.
        while (!dialog.IsEnded()) {
            if (next_ >= lines_.size()) {
                // An error raised during the Escape below names the line after the last one: 6 for
                // a script of five lines.
                lineNumber_ = static_cast<int>(lines_.size()) + 1;
                dialog.UserEscape();
                if (!dialog.IsEnded()) {
                    Print("error: script ended while dialog " + std::to_string(dialog.TemplateId()) +
                          " is open");
                    throw StopRun{kLeftOpen};
                }
                return;
            }
            // Steps on before the line runs, because a nested Play must begin with the line that
            // follows; otherwise it would run the same line again in the new dialog.
            lineNumber_ = static_cast<int>(++next_);
            Execute(lines_[next_ - 1]);
        }
    }

    std::optional<std::string> AnswerFileDialog(const FileDialogRequest& request) {
        if (fileAnswers_.empty())
            Fail("a file dialog opened without a queued answer");
        std::optional<std::string> answer = std::move(fileAnswers_.front());
        fileAnswers_.pop_front();
        Print(FileDialogLine(request, answer));
        return answer;
    }

private:
    void Execute(const std::string& line) {
        std::optional<ScriptCommand> command;
        try {
            command = ParseProgramScriptLine(line);
        } catch (const ScriptLineError& error) {
            Fail(error.what());
        }
        if (!command)
            return;
        CDialog* window = TopmostDialog();
        if (!window)
            Fail("no window is open");
        std::string refused;
        switch (command->verb) {
        case Verb::Click:
            refused = window->UserClick(command->id);
            break;
        case Verb::ClickPage: {
            CPropertySheet* sheet = window->Sheet();
            CPropertyPage* page = sheet ? sheet->GetActivePage() : nullptr;
            if (!page || !page->HasWindow())
                Fail("window " + std::to_string(window->TemplateId()) + " has no page");
            refused = page->UserClickSurface();
            break;
        }
        case Verb::DropDown:
            refused = window->UserDropDown(command->id);
            break;
        case Verb::Key:
            refused = window->UserKey(command->key);
            break;
        case Verb::Menu:
            refused = window->UserMenu(command->id);
            break;
        case Verb::SysCommand:
            refused = window->UserSysCommand(command->id);
            break;
        case Verb::Type:
            refused = window->UserType(command->id, command->text);
            break;
        case Verb::Select:
            refused = window->UserSelect(command->id, command->text);
            break;
        case Verb::Tab:
            refused = window->UserSelectTab(command->text);
            break;
        case Verb::KeyEnter:
            window->UserEnter();
            break;
        case Verb::KeyEscape:
            window->UserEscape();
            break;
        case Verb::Close:
            window->UserClose();
            break;
        case Verb::FileAnswer:
            fileAnswers_.emplace_back(command->text);
            break;
        case Verb::FileCancel:
            fileAnswers_.emplace_back(std::nullopt);
            break;
        case Verb::ShowControl:
            ShowControl(*window, command->id);
            break;
        case Verb::ShowMenu:
            ShowMenu(*window, command->id);
            break;
        case Verb::ShowList:
            ShowList(*window, command->id);
            break;
        case Verb::ShowTabs:
            ShowTabs(*window);
            break;
        case Verb::ShowSysMenu:
            ShowSysMenu(*window);
            break;
        }
        if (!refused.empty())
            Fail(refused);
    }

    // The control may belong to another window than the one given, so it is read from the owner
    // that ControlOwner finds. An unknown ID ends the run.
    const Control& ControlOf(CWnd& window, int id) {
        CWnd* owner = window.ControlOwner(id);
        if (!owner)
            Fail("no control " + std::to_string(id));
        return *owner->FindControl(id);
    }

    void ShowControl(CWnd& window, int id) {
        const Control& control = ControlOf(window, id);
        const bool focus = window.ControlOwner(id)->FocusedControl() == id;
        Print(ControlLine(id, control.enabled, control.checked != 0, focus, control.text));
    }

    void ShowMenu(CWnd& window, int id) {
        const CMenu* menu = window.GetMenu();
        if (!menu)
            Fail("window " + std::to_string(window.TemplateId()) + " has no menu");
        const CMenu::Item* item = menu->FindItem(id);
        if (!item)
            Fail("no menu item " + std::to_string(id));
        Print(MenuLine(id, !item->disabled, item->checked));
    }

    void ShowList(CWnd& window, int id) {
        const Control& control = ControlOf(window, id);
        if (control.kind != res::ControlKind::ComboBox)
            Fail("control " + std::to_string(id) + " is not a combo box");
        Print(ListLine(id, control.list));
    }

    void ShowTabs(CWnd& window) {
        const CPropertySheet* sheet = window.Sheet();
        if (!sheet)
            Fail("window " + std::to_string(window.TemplateId()) + " has no tabs");
        std::vector<std::string> captions;
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            captions.push_back(sheet->GetPage(i)->GetWindowText());
        Print(TabsLine(captions, sheet->GetActiveIndex()));
    }

    void ShowSysMenu(CWnd& window) {
        const CMenu* menu = window.SystemMenu();
        if (!menu)
            Fail("window " + std::to_string(window.TemplateId()) + " has no system menu");
        for (const auto& item : menu->Items()) {
            if (!item.separator)
                Print(SysMenuLine(item.id, item.text));
        }
    }

    std::ostream& out_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0; // the next line to read
    int lineNumber_ = 0;   // the line being done, counted from 1
    // Oldest first; an entry without a value means cancel.
    std::deque<std::optional<std::string>> fileAnswers_;
};

ScriptedBackend::~ScriptedBackend() = default;

int ScriptedBackend::Run(const std::string& script, std::ostream& transcript,
                         const std::function<void()>& program) {
    Player player(script, transcript);
    const BackendScope installed(*this);
    // Puts current_ back when Run is left, also by an exception, so that the callbacks do not
    // reach a Player that is gone. The guard is declared after player and is therefore destroyed
    // before it.
    struct Current {
        Player*& current;
        Player* previous;
        Current(Player*& slot, Player& player) : current(slot), previous(slot) { current = &player; }
        ~Current() { current = previous; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
    } guard(current_, player);
    // Stays as it is when the program returns by itself. Only StopRun is turned into an exit code;
    // any other exception leaves Run without reaching the flush below.
    int exitCode = kEnded;
    try {
        program();
    } catch (const StopRun& stop) {
        exitCode = stop.exitCode;
    }
    transcript.flush();
    return exitCode;
}

// Outside a run (no script), dialogs are cancelled at once, message boxes answered and file dialogs
// cancelled, and nothing is printed.

void ScriptedBackend::RunModalLoop(CDialog& dialog) {
    if (current_) {
        current_->Print(OpenLine(dialog));
        current_->Play(dialog);
    } else
        dialog.UserEscape();
}

void ScriptedBackend::ModalClosed(CDialog& dialog, int result) {
    if (current_)
        current_->Print(CloseLine(dialog, result));
}

void ScriptedBackend::PageCreated(CPropertyPage& page) {
    if (current_)
        current_->Print(PageLine(page));
}

int ScriptedBackend::ShowMessageBox(const CWnd*, const std::string& text, const std::string& caption,
                                    MessageIcon icon) {
    if (current_)
        current_->Print(MessageLine(text, caption, icon));
    return IDOK;
}

std::optional<std::string> ScriptedBackend::ShowFileDialog(const CWnd*, const FileDialogRequest& request) {
    if (current_)
        return current_->AnswerFileDialog(request);
    return std::nullopt;
}

} // namespace tk::scripted
