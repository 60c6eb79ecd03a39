// DLLs looked up at run time come from the system folder only, never from beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "toolkit/win32/SystemLibrary.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST(SystemLibraryTest, ADllBesideTheProgramIsNotLoaded) {
    // brisqpl.dll lies beside this test program: a lookup by bare name finds it there
    const HMODULE bare = ::LoadLibraryA("brisqpl.dll");
    ASSERT_NE(bare, nullptr);
    ::FreeLibrary(bare);
    EXPECT_EQ(tk::win32::LoadSystemLibrary("brisqpl.dll"), nullptr);
}

TEST(SystemLibraryTest, ASystemDllIsLoadedByItsFullPath) {
    char folder[MAX_PATH] = {};
    ASSERT_NE(::GetSystemDirectoryA(folder, MAX_PATH), 0u);
    EXPECT_EQ(Lower(tk::win32::SystemLibraryPath("uxtheme.dll")),
              Lower(std::string(folder) + "\\uxtheme.dll"));
    const auto module = static_cast<HMODULE>(tk::win32::LoadSystemLibrary("comctl32.dll"));
    ASSERT_NE(module, nullptr);
    char name[MAX_PATH] = {};
    ASSERT_NE(::GetModuleFileNameA(module, name, MAX_PATH), 0u);
    EXPECT_EQ(Lower(name).rfind(Lower(folder), 0), 0u) << name;
}

} // namespace
