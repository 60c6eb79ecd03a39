#include "options/LogFileName.h"

#include "platform/Handles.h"

namespace options {

namespace {

constexpr char kEtlFilter[] = "Event Trace Log (*.etl)|*.etl||";
constexpr char kEtlExtension[] = "etl";

} // namespace

bool LogFileNameIsUsable(const std::string& fileName) {
    platform::File file;
    const platform::Status readStatus = platform::OpenFile(fileName, platform::FileMode::Read, file);
    if (readStatus == platform::kSuccess) {
        return true;
    }
    if (platform::OpenFile(fileName, platform::FileMode::Append, file) != platform::kSuccess) {
        return false;
    }
    platform::CloseFile(file);
    // Only a file that was missing was made by the open for appending; any other file is someone's data.
    if (readStatus == platform::kErrorFileNotFound) {
        platform::FileRemove(fileName);
    }
    return true;
}

std::optional<std::string> BrowseForLogFile(const tk::CWnd* owner, const std::string& currentName) {
    tk::FileDialogRequest request;
    request.open = false;
    request.filter = kEtlFilter;
    request.defaultExtension = kEtlExtension;
    request.initialName = currentName;
    request.flags = tk::OFN_HIDEREADONLY;
    return tk::FileDialog(owner, request);
}

} // namespace options
