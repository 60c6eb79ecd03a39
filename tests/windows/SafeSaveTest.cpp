// A safe save on the real Windows API: at the longest path the ANSI functions take, a new file and then its
// replacement through a backup, with no temporary file left beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/SaveLoad.h"
#include "platform/TemporaryNames.h"
// windows.h last: its macros would rename the toolkit's own names
#include <windows.h>

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return names;
}

bool Save(const std::string& path, const std::string& text) {
    return config::WriteFileSafely(path, std::span<const char>(text.data(), text.size()));
}

TEST(SafeSaveTest, SavesAtTheLongestPathAndLeavesNoTemporaryFile) {
    char temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
    std::string folder = std::string(temp) + "brisquel-save-" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    const std::string top = folder;
    // folders of 100 characters at most, down to where a short file name fills the path to 259 characters
    std::vector<std::string> made{folder};
    while (folder.size() + 1 + 12 < platform::kMaxPathLength) {
        const std::size_t room = platform::kMaxPathLength - folder.size() - 1 - 12;
        folder += "\\" + std::string(std::min<std::size_t>(room, 100), 'd');
        ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << folder.size();
        made.push_back(folder);
    }
    const std::string path =
        folder + "\\" + std::string(platform::kMaxPathLength - folder.size() - 1 - 4, 'k') + ".bqc";
    ASSERT_EQ(path.size(), platform::kMaxPathLength);

    EXPECT_TRUE(Save(path, "first contents"));
    EXPECT_EQ(Contents(path), "first contents");
    EXPECT_TRUE(Save(path, "second"));
    EXPECT_EQ(Contents(path), "second");
    const std::vector<std::string> left = FilesIn(folder);
    EXPECT_EQ(left.size(), 1u) << (left.empty() ? "" : left.back());

    ::DeleteFileA(path.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::RemoveDirectoryA(it->c_str());
    EXPECT_EQ(::GetFileAttributesA(top.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
