// DLLs the program looks up at run time, loaded from the system folder by full path only: a bare name would
// also search the program's folder, the current folder and PATH, where a planted DLL of that name would run
// with the program's (administrator) rights; and the DLL may be missing from the system (uxtheme.dll before
// Windows XP), which makes that search reach the planted one.
#pragma once

#include <string>

namespace tk::win32 {

// The full path of the system folder's DLL `name` ("C:\WINDOWS\system32\uxtheme.dll"); empty when the
// system folder cannot be read.
std::string SystemLibraryPath(const std::string& name);

// LoadLibraryA of SystemLibraryPath(name): the module, or null when the system folder has no such DLL.
void* LoadSystemLibrary(const std::string& name);

} // namespace tk::win32
