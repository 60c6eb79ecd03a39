// What both backends tell about the system: version, WOW64, architecture, the program's file name, devices.
#include <algorithm>
#include <cctype>

#include "config/DefaultFilePath.h"
#include "platform/Handles.h"
#include "platform/Platform.h"
#include "tests/platform/contract/Backend.h"

namespace {

using namespace platform;

// The fixture adds nothing to the common one. As the two backends may stand for different Windows
// versions and processors, the tests check ranges and whether answers agree rather than one fixed
// machine.
class SystemContractTest : public contract::ContractTest {};

TEST_F(SystemContractTest, VersionForBothStructureSizesOnly) {
    std::uint32_t major = 0, minor = 0;
    // Both structure sizes must report the same version; the first pass stores it and the second
    // compares.
    for (const std::uint32_t size : {kOsVersionInfoExSize, kOsVersionInfoSize}) {
        OsVersionInfo info;
        info.dwOSVersionInfoSize = size;
        ASSERT_TRUE(GetVersionEx(&info)) << size;
        EXPECT_GE(info.dwMajorVersion, 5u);
        EXPECT_EQ(info.dwPlatformId, 2u); // VER_PLATFORM_WIN32_NT
        if (major != 0) {
            EXPECT_EQ(info.dwMajorVersion, major);
            EXPECT_EQ(info.dwMinorVersion, minor);
        }
        major = info.dwMajorVersion;
        minor = info.dwMinorVersion;
    }
    // The Win32 structures take 148 and 156 bytes. 152 and 160 are each four bytes more, so a size
    // must match exactly and not just be large enough.
    for (const std::uint32_t size : {0u, 20u, 152u, 160u}) {
        OsVersionInfo info;
        info.dwOSVersionInfoSize = size;
        EXPECT_FALSE(GetVersionEx(&info)) << size;
    }
    EXPECT_FALSE(GetVersionEx(nullptr));
}

TEST_F(SystemContractTest, Wow64AndTheMachinesArchitectureAgree) {
    ASSERT_TRUE(HasIsWow64Process());
    bool wow64 = true;
    ASSERT_TRUE(IsWow64Process(&wow64));
    EXPECT_FALSE(IsWow64Process(nullptr));
    const std::uint16_t arch = GetNativeProcessorArchitecture();
    EXPECT_TRUE(arch == kProcessorArchitectureIntel || arch == kProcessorArchitectureIa64 ||
                arch == kProcessorArchitectureAmd64)
        << arch;
    // Only this direction is checked: without WOW64 each of the three architectures is possible.
    if (wow64) { // a 32-bit process on a 64-bit Windows
        EXPECT_NE(arch, kProcessorArchitectureIntel);
    }
}

TEST_F(SystemContractTest, TheProgramsFileNameLeadsToAFolderThatTakesItsFiles) {
    const std::string module = GetModuleFileName();
    // Seven characters are the least for "C:\\" and ".exe". The ASSERT stops the test before a
    // shorter name makes the substr calls below go out of range.
    ASSERT_GE(module.size(), 7u) << module;
    // The cast is needed because isalpha is undefined for negative char values.
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(module[0])) && module.substr(1, 2) == ":\\")
        << module;
    std::string extension = module.substr(module.size() - 4);
    // The extension may come in capitals, so it is compared in lower case.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(extension, ".exe") << module;

    // where the program keeps its default configuration files
    const std::string path = config::DefaultFilePath(module, "ContractDef.bqc");
    FileHandle file = 0;
    ASSERT_EQ(FileOpen(path, FileMode::Write, &file), kSuccess) << path;
    EXPECT_EQ(FileWrite(file, "x", 1), kSuccess);
    EXPECT_EQ(FileClose(file), kSuccess);
    // The path comes from the program's file name and not from ScratchFolder(), so the test
    // removes the file itself.
    EXPECT_EQ(FileRemove(path), kSuccess);
}

TEST_F(SystemContractTest, DevicesOpenByName) {
    Device device = OpenDevice(contract::OpenableDevice(), kGenericRead | kGenericWrite,
                               kFileShareRead | kFileShareWrite, kOpenExisting, kFileAttributeNormal);
    EXPECT_TRUE(device.IsOpen()) << contract::OpenableDevice();
    const Device missing = OpenDevice("\\\\.\\qmnosuchdevice", kGenericRead, kFileShareRead, kOpenExisting,
                                      kFileAttributeNormal);
    EXPECT_FALSE(missing.IsOpen());
    // A device that did not open holds kInvalidHandleValue, whereas a failed FileOpen leaves 0.
    EXPECT_EQ(missing.Get(), kInvalidHandleValue);
}

} // namespace
