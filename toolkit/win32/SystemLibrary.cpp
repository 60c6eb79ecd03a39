/*
 * Joins a DLL name to the system folder's path and loads the result, giving up when the folder is
 * unknown.
 */
#include "toolkit/win32/SystemLibrary.h"

#include <windows.h>

namespace tk::win32 {

std::string SystemLibraryPath(const std::string& name) {
    char folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    // A length of MAX_PATH or more is the size needed, not a path.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string path(folder, length);
    if (path.back() != '\\')
        path += '\\';
    return path + name;
}

void* LoadSystemLibrary(const std::string& name) {
    const std::string path = SystemLibraryPath(name);
    return path.empty() ? nullptr : ::LoadLibraryA(path.c_str());
}

} // namespace tk::win32
