/*
 * Collects the failures and messages of an operation and shows them in the end. EndAs, Record,
 * Show and Include return the object itself, so calls can be chained; of these EndAs alone alters
 * the kind, so a recorded failure leaves it as it was. No box opens until ShowMessages walks the
 * list.
 */
#include "tracing/Outcome.h"

#include <utility>

#include "core/StatusMessages.h"

namespace tracing {

Outcome Outcome::Refused(Message message) {
    Outcome outcome(Kind::Refused);
    outcome.Show(std::move(message));
    return outcome;
}

Outcome Outcome::Failed(std::string_view call, std::uint32_t status, Message message) {
    Outcome outcome(Kind::Failed);
    outcome.Record(call, status).Show(std::move(message));
    return outcome;
}

Message Outcome::StatusMessage(std::string_view caption, std::uint32_t status) {
    return {std::string(caption), tk::MessageIcon::Error, core::FormatStatusMessage(status), false};
}

Outcome& Outcome::EndAs(Kind kind) {
    kind_ = kind;
    return *this;
}

Outcome& Outcome::Record(std::string_view call, std::uint32_t status) {
    // The entry holds a view of the call's name, not a copy, so the name must outlive the outcome,
    // as a string literal does.
    failures_.push_back({call, status});
    return *this;
}

Outcome& Outcome::Show(Message message) {
    messages_.push_back(std::move(message));
    return *this;
}

Outcome& Outcome::Include(const Outcome& step) {
    failures_.insert(failures_.end(), step.failures_.begin(), step.failures_.end());
    messages_.insert(messages_.end(), step.messages_.begin(), step.messages_.end());
    return *this;
}

void ShowMessages(const Outcome& outcome, const tk::CWnd* page) {
    for (const Message& message : outcome.Messages())
        tk::MessageBox(message.overPage ? page : nullptr, message.text, message.caption, message.icon);
}

} // namespace tracing
