/*
 * Checks the translation between Windows paths and host paths below a machine's folder in both
 * directions, and the handling of file dialog filters and default extensions. Each test passes
 * literal values and compares the whole result, so the tests share only the constant machine
 * folder.
 */
#include "toolkit/qt/DrivePaths.h"

#include <gtest/gtest.h>

namespace tk::qtui {
namespace {

const std::filesystem::path kMachine = "/m/machine";

TEST(DrivePaths, WindowsPathsMapIntoTheMachineFolder) {
    struct Case {
        std::string windows;
        std::optional<std::filesystem::path> host;
    };
    // The drive letter picks a lower-case folder, while the rest keeps its case. A path has no
    // host counterpart when it climbs above the drive's root, as the second ".." does after the
    // first cancels Dir, or when it names no drive root to start from.
    const Case cases[] = {
        {"C:\\cfg.bqc", kMachine / "drive_c/cfg.bqc"},
        {"c:\\Dir\\Sub\\f.etl", kMachine / "drive_c/Dir/Sub/f.etl"},
        {"D:/x.bqc", kMachine / "drive_d/x.bqc"},
        {"C:\\", kMachine / "drive_c"},
        {"C:\\Dir\\..\\..\\escape", std::nullopt},
        {"cfg.bqc", std::nullopt},
        {"\\\\server\\share\\f", std::nullopt},
        {"C:relative", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsToHost(kMachine, c.windows), c.host) << c.windows;
    }
}

TEST(DrivePaths, HostPathsMapBackOnlyFromTheDrives) {
    EXPECT_EQ(HostToWindows(kMachine, kMachine / "drive_c/Program Files/Harlune/a.bqc"),
              "C:\\Program Files\\Harlune\\a.bqc");
    EXPECT_EQ(HostToWindows(kMachine, kMachine / "drive_c"), "C:\\");
    EXPECT_EQ(HostToWindows(kMachine, kMachine / "drive_c/./x/../y.bqc"), "C:\\y.bqc");
    EXPECT_EQ(HostToWindows(kMachine, "/m/other/drive_c/a.bqc"), std::nullopt);
    EXPECT_EQ(HostToWindows(kMachine, kMachine / "registry.reg"), std::nullopt);
    // The ".." is resolved before the drive is read, so this path counts as drive_d.
    EXPECT_EQ(HostToWindows(kMachine, kMachine / "drive_c/../drive_d/a"), "D:\\a");
    EXPECT_EQ(HostToWindows(kMachine, kMachine), std::nullopt);
}

TEST(DrivePaths, FiltersBecomeQtNameFilters) {
    EXPECT_EQ(FilterToQt("Brisquel Files|*.bqc||"), "Brisquel Files (*.bqc)");
    EXPECT_EQ(FilterToQt("Brisquel Files (*.bqc)|*.bqc|All Files (*.*)|*.*||"),
              "Brisquel Files (*.bqc);;All Files (*.*)");
    EXPECT_EQ(FilterToQt("Logs|*.etl;*.log||"), "Logs (*.etl *.log)");
    EXPECT_EQ(FilterToQt(""), "");
}

TEST(DrivePaths, DefaultExtensionOnlyForNamesWithoutOne) {
    EXPECT_EQ(AppendDefaultExtension("C:\\cfg", "bqc"), "C:\\cfg.bqc");
    EXPECT_EQ(AppendDefaultExtension("C:\\cfg.txt", "bqc"), "C:\\cfg.txt");
    // Only a dot in the last component counts as an extension; the one in dir.d does not.
    EXPECT_EQ(AppendDefaultExtension("C:\\dir.d\\cfg", "bqc"), "C:\\dir.d\\cfg.bqc");
    EXPECT_EQ(AppendDefaultExtension("C:\\cfg", ""), "C:\\cfg");
}

} // namespace
} // namespace tk::qtui
