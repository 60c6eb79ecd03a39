// What an operation of the trace session controller, of the Global Logger or of a driver page came to, with
// the messages the user is to see about it. Operations only build outcomes; the driver page shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/Toolkit.h"

namespace tracing {

// One message box: its caption, icon and text, and whether it stands over the page that ran the operation
// (the page's own messages) or has no owner window (the controller's and the Global Logger's).
struct Message {
    std::string caption;
    tk::MessageIcon icon = tk::MessageIcon::None;
    std::string text;
    bool overPage = false;

    bool operator==(const Message&) const = default;
};

// A platform call that failed and the status the user is told of. The call is named as the machine's fault
// list names it ("StartTrace", "ControlTrace", "EnableTrace", "RegCreateKeyEx", ...); a call refused before
// it was made (no memory for its block, a name too long for it) is named all the same.
struct FailedCall {
    std::string_view call;
    std::uint32_t status = 0;

    bool operator==(const FailedCall&) const = default;
};

class Outcome {
public:
    enum class Kind {
        Done,        // it did what was asked, and the machine changed
        NothingToDo, // the machine already was as asked
        Refused,     // the page's rules do not allow it now; nothing was tried
        Failed,      // a call failed and the operation did not do what was asked
    };

    static Outcome Done() { return Outcome(Kind::Done); }
    static Outcome NothingToDo() { return Outcome(Kind::NothingToDo); }
    // The page's refusal, in the page's own message.
    static Outcome Refused(Message message);
    // call failed with status; the message says so.
    static Outcome Failed(std::string_view call, std::uint32_t status, Message message);
    // Failed, with no call or message of its own yet.
    static Outcome Failed() { return Outcome(Kind::Failed); }
    // The operation status message of status under caption: an error box with no owner window.
    static Message StatusMessage(std::string_view caption, std::uint32_t status);

    Kind kind() const { return kind_; }
    // Every call that failed, in order. A successful outcome may hold some: calls that failed on the way
    // without stopping the operation (a provider that could not be disabled before its session stopped).
    const std::vector<FailedCall>& Failures() const { return failures_; }
    // The messages in the order they are to be shown.
    const std::vector<Message>& Messages() const { return messages_; }

    // It did what was asked (whether or not anything had to change).
    bool Succeeded() const { return kind_ == Kind::Done || kind_ == Kind::NothingToDo; }
    // It changed the machine.
    bool Changed() const { return kind_ == Kind::Done; }
    // It did what was asked and nothing failed on the way.
    bool Ok() const { return Succeeded() && failures_.empty(); }

    // The outcome ends as kind, its failures and messages kept.
    Outcome& EndAs(Kind kind);
    // A call that failed; the outcome becomes Failed only through EndAs or Failed().
    Outcome& Record(std::string_view call, std::uint32_t status);
    Outcome& Show(Message message);
    // The failures and messages of a step of this operation, after those so far; its kind does not count.
    Outcome& Include(const Outcome& step);

private:
    explicit Outcome(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::vector<FailedCall> failures_;
    std::vector<Message> messages_;
};

// Shows the outcome's messages one after another, those over the page with page as their owner.
void ShowMessages(const Outcome& outcome, const tk::CWnd* page);

} // namespace tracing
