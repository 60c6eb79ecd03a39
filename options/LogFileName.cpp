#include "options/LogFileName.h"

#include "platform/File.h"

namespace options {

namespace {

constexpr char kEtlFilter[] = "Event Trace Log (*.etl)|*.etl||";
constexpr char kEtlExtension[] = "etl";

} // namespace

bool LogFileNameIsUsable(const std::string& fileName) {
    platform::File file;
    const platform::Status readStatus = file.Open(fileName, platform::FileMode::Read);
    if (readStatus == platform::kSuccess) {
        return true;
    }
    if (file.Open(fileName, platform::FileMode::Append) != platform::kSuccess) {
        return false;
    }
    file.Close();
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
