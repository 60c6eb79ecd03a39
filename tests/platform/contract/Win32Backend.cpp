// The contract suite's backend on Windows (run under Wine in CI): the real registry and file system. Each
// test gets an empty folder below the temporary folder and a registry key that is removed again afterwards.
// scripts/test-windows makes the device \\.\quillm openable in the Wine prefix.
#include <windows.h>

#include <string>

#include "tests/platform/contract/Backend.h"

namespace contract {
namespace {

std::string folder;

void RemoveFolder(const std::string& path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((path + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(path + name + "\\");
            else
                ::DeleteFileA((path + name).c_str());
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(path.c_str());
}

void RemoveKey(HKEY parent, const std::string& subKey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char name[256];
    DWORD length = sizeof name;
    while (::RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        RemoveKey(key, name);
        length = sizeof name;
    }
    ::RegCloseKey(key);
    ::RegDeleteKeyA(parent, subKey.c_str());
}

} // namespace

void SetUpBackend() {
    static int counter = 0;
    char temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathA(MAX_PATH, temp), 0u);
    folder = std::string(temp) + "brisquel-contract-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(counter++) + "\\";
    RemoveFolder(folder);
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    RemoveKey(HKEY_LOCAL_MACHINE, kTestKey);
}

void TearDownBackend() {
    RemoveFolder(folder);
    RemoveKey(HKEY_LOCAL_MACHINE, kTestKey);
}

std::string ScratchFolder() {
    return folder;
}

std::string OpenableDevice() {
    return "\\\\.\\quillm";
}

} // namespace contract
