#include "options/FileNameTest.h"

#include "platform/File.h"

namespace options {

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

} // namespace options
