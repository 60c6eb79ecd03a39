/*
 * Places a file beside the program: C:\Tools\a.exe and b.bqc give C:\Tools\b.bqc.
 */
#include "config/DefaultFilePath.h"

namespace config {

std::string DefaultFilePath(std::string_view moduleFileName, std::string_view fileName) {
    const auto slash = moduleFileName.rfind('\\');
    std::string path(slash == std::string_view::npos ? std::string_view{} : moduleFileName.substr(0, slash));
    path += '\\';
    path += fileName;
    return path;
}

} // namespace config
