#include "core/StatusMessages.h"

#include <string_view>

namespace tracing {
namespace {

struct StatusMessage {
    std::uint32_t status;
    std::string_view sentence;
};

// Every message is its sentence, a tab and a line feed, then "Operation Status:", two blanks, the number,
// the letter L and a line feed.
constexpr StatusMessage kMessages[] = {
    {1, "User cannot change the enable flags and level when the provider is not registered!"},
    {5, "User does not have enough privileges to execute this operation!"},
    {14, "Not enough memory is available to complete this operation!"},
    {24, "Buffer size is not enough for this operation!"},
    {87, "Invalid Logger properties set for this operation!"},
    {112, "There is not enough free space on the drive for the log file!"},
    {161, "Another session is already using the log file!"},
    {183, "A session with the same name or GUID is already running!"},
    {234, "The buffer is too small to hold all the information for the session!"},
    {1450, "Exceeded the number of trace sessions that can enable the provider!"},
    {4200, "The specified provider is not registered!"},
    {4201, "The given session is not running!"},
};
constexpr std::string_view kOtherStatus = "The current operation failed!";

} // namespace

std::string FormatStatusMessage(std::uint32_t status) {
    std::string_view sentence = kOtherStatus;
    for (const auto& message : kMessages) {
        if (message.status == status) {
            sentence = message.sentence;
            break;
        }
    }
    std::string text(sentence);
    text += "\t\nOperation Status:  ";
    text += std::to_string(status);
    text += "L\n";
    return text;
}

} // namespace tracing
