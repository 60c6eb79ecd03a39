/*
 * Plays the desktop for a program that has none. Run keeps a Console record on its own stack and
 * points current_ at it, and the modal loop, message box and file dialog methods work on that
 * record while the program calls them. Its report comes back to the caller when the program
 * returns. A null current_ means no run is under way, so the methods that use the record test the
 * pointer first.
 */
#include "toolkit/console/ConsoleToolkit.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Ansi.h"

namespace tk::console {

// The state of one run.
struct Console {
    std::function<void(CDialog&)> work;
    std::ostream& out;
    std::ostream& err;
    RunReport report{};
    bool firstOpened = false;
    std::optional<std::string> fileAnswer{};
};

namespace {

std::string Trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const std::size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

} // namespace

ConsoleBackend::~ConsoleBackend() = default;

RunReport ConsoleBackend::Run(const std::function<void()>& program, const std::function<void(CDialog&)>& work,
                              std::ostream& out, std::ostream& err) {
    Console console{work, out, err};
    const BackendScope installed(*this);
    // Puts the previous pointer back on leaving Run, also by an exception, so a nested Run hands
    // the outer one its record again and current_ does not outlive the Console it points at.
    struct Current {
        Console*& current;
        Console* previous;
        Current(Console*& slot, Console& console) : current(slot), previous(slot) { current = &console; }
        ~Current() { current = previous; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
    } guard(current_, console);
    program();
    out.flush();
    err.flush();
    return console.report;
}

void SendCommand(CDialog& window, int id) {
    CWnd* owner = window.ControlOwner(id);
    (owner != nullptr ? *owner : static_cast<CWnd&>(window)).OnCommand(id);
}

void ConsoleBackend::AnswerNextFileDialog(const std::string& path) {
    if (current_)
        current_->fileAnswer = path;
}

int ConsoleBackend::ErrorCount() const {
    return current_ ? current_->report.errors : 0;
}

std::string MessageText(const std::string& caption, const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // The added line end closes the last line, which would otherwise be lost. Caption "X" with
    // text "a\t \n\n b" gives "X: a\n  b\n".
    for (const char c : text + "\n") {
        if (c == '\n') {
            line = Trimmed(line);
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else
            line += c == '\t' || c == '\r' ? ' ' : c;
    }
    std::string result = Trimmed(caption) + ":";
    for (std::size_t i = 0; i < lines.size(); ++i)
        result += (i == 0 ? " " : "\n  ") + lines[i];
    return result + "\n";
}

void ConsoleBackend::RunModalLoop(CDialog& dialog) {
    Console* console = current_;
    if (console && !console->firstOpened) {
        // Set before the work runs, so that a dialog the work opens counts as a later one and is
        // not handed to the work again.
        console->firstOpened = true;
        console->report.worked = true;
        if (console->work)
            console->work(dialog);
    }
    // The work may have ended the dialog itself, and then its result stands.
    if (!dialog.IsEnded())
        dialog.EndDialog(IDCANCEL);
}

void ConsoleBackend::ModalClosed(CDialog&, int) {}

void ConsoleBackend::PageCreated(CPropertyPage&) {}

int ConsoleBackend::ShowMessageBox(const CWnd*, const std::string& text, const std::string& caption,
                                   MessageIcon icon) {
    if (Console* console = current_) {
        // The program's texts are code page 1252; a console shows UTF-8.
        const std::string shown = core::AnsiToUtf8(MessageText(caption, text));
        if (icon == MessageIcon::Error) {
            ++console->report.errors;
            console->err << shown;
        } else
            console->out << shown;
    }
    return IDOK;
}

std::optional<std::string> ConsoleBackend::ShowFileDialog(const CWnd*, const FileDialogRequest&) {
    if (!current_)
        return std::nullopt;
    std::optional<std::string> answer = std::move(current_->fileAnswer);
    // Moving from an optional leaves it engaged, so without the reset the next file dialog would
    // also get an answer.
    current_->fileAnswer.reset();
    return answer;
}

} // namespace tk::console
