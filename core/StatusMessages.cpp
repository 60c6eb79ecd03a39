/*
 * Looks a status number up in a fixed table and wraps the sentence it finds in a common frame that
 * ends with the number. A status without a row still gives a complete message, built on the
 * general sentence. Nothing is kept between calls.
 */
#include "core/StatusMessages.h"

#include <string_view>

#include "core/Status.h"

namespace core {
namespace {

struct StatusMessage {
    Status status;
    // A view is enough, because the sentences are string literals and live as long as the program.
    std::string_view sentence;
};

// Every message is its sentence, a tab and a line feed, then "Operation Status:", two blanks, the number,
// the letter L and a line feed.
constexpr StatusMessage kMessages[] = {
    {kErrorInvalidFunction,
     "User cannot change the enable flags and level when the provider is not registered!"},
    {kErrorAccessDenied, "User does not have enough privileges to execute this operation!"},
    {kErrorOutOfMemory, "Not enough memory is available to complete this operation!"},
    {kErrorBadLength, "Buffer size is not enough for this operation!"},
    {kErrorInvalidParameter, "Invalid Logger properties set for this operation!"},
    {kErrorDiskFull, "There is not enough free space on the drive for the log file!"},
    {kErrorBadPathname, "Another session is already using the log file!"},
    {kErrorAlreadyExists, "A session with the same name or GUID is already running!"},
    {kErrorMoreData, "The buffer is too small to hold all the information for the session!"},
    {kErrorNoSystemResources, "Exceeded the number of trace sessions that can enable the provider!"},
    {kErrorWmiGuidNotFound, "The specified provider is not registered!"},
    {kErrorWmiInstanceNotFound, "The given session is not running!"},
};
constexpr std::string_view kOtherStatus = "The current operation failed!";

} // namespace

std::string FormatStatusMessage(Status status) {
    std::string_view sentence = kOtherStatus;
    // The first row with the number wins, so a second row for the same status would never be
    // reached.
    for (const auto& message : kMessages) {
        if (message.status == status) {
            sentence = message.sentence;
            break;
        }
    }
    std::string text(sentence);
    text += "\t\nOperation Status:  ";
    // The number is appended for unlisted statuses too; there it is the only part that tells one
    // failure from another.
    text += std::to_string(status);
    text += "L\n";
    return text;
}

} // namespace core
