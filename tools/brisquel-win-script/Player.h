// The player of brisquel-win-script inside the program's process: it plays a script (the language of
// brisquel-script) as the user of the native Win32 windows, by real mouse and key input to the real controls,
// reads every `show` back from the native controls, answers message boxes and file dialogs through their own
// windows, and hands each transcript line to its printer.
//
// It runs on the program's one thread, from a timer: a timer's message comes only when the thread's queue
// holds nothing else, so each line is played once everything the previous one caused has been handled,
// inside whichever modal loop runs (the program's, a message box's, a file dialog's or a menu's).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/win32/Win32Toolkit.h"

namespace winscript {

class Player final : public tk::win32::Observer {
public:
    // print takes one transcript line (UTF-8, without its line feed); stop ends the process with a status
    // once what was printed has gone out.
    Player(const std::string& script, std::function<void(const std::string&)> print,
           std::function<void(int)> stop);
    ~Player() override;

    // Starts the timer; the lines are played once the program's first window is up.
    void Start();

    void Opened(tk::CDialog& dialog) override;
    void Closed(tk::CDialog& dialog, int result) override;
    void PageCreated(tk::CPropertyPage& page) override;
    void MessageShowing(const std::string& text, const std::string& caption, tk::MessageIcon icon) override;
    void FileDialogShowing(const tk::FileDialogRequest& request) override;
    void FileDialogEnded(const tk::FileDialogRequest& request,
                         const std::optional<std::string>& path) override;

    // The timer's turn (called by the timer procedure).
    void Tick();

private:
    void Step();
    void Execute(tk::CDialog& dialog, const std::string& line);
    void Print(const std::string& line);
    [[noreturn]] void Fail(const std::string& what);
    [[noreturn]] void Stop(const std::string& line, int status);

    std::function<void(const std::string&)> print_;
    std::function<void(int)> stop_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    int lineNumber_ = 0;
    std::deque<std::optional<std::string>> fileAnswers_;

    // What the next turns do before the next line: the rest of an action under way (a menu opened, a list
    // dropped, a box to answer), and turns left for what the last input caused to settle.
    std::function<bool()> continuation_; // true when done, false to be tried again next turn
    int settle_ = 0;
    std::uint32_t since_ = 0; // when the action under way began (GetTickCount)
    int boxesPending_ = 0;
    bool fileDialogPending_ = false;
    const tk::CDialog* escapedAtEnd_ = nullptr; // the window given Escape once the script ran out
    bool inTick_ = false;
    std::uintptr_t timer_ = 0;
};

} // namespace winscript
