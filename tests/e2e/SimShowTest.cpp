// What brisquel-sim show prints of a machine that brisquel-sim itself prepared.
#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

namespace {

using nlohmann::json;

// Covers the default of all three drivers, names given out of order, a name given twice and none
// at all. JSON arrays compare element by element, so the order counts.
TEST(SimShow, InstalledDriversStandInTheirOneOrder) {
    const struct {
        std::vector<std::string> init;
        json drivers;
    } cases[] = {
        {{}, {"orvalund", "kvel", "torsey"}},
        {{"--drivers", "torsey,orvalund"}, {"orvalund", "torsey"}},
        {{"--drivers", "kvel,torsey,kvel"}, {"kvel", "torsey"}},
        {{"--drivers", "none"}, json::array()},
    };
    for (const auto& c : cases) {
        const e2e::Machine machine(c.init);
        EXPECT_EQ(machine.Show()["drivers"], c.drivers) << ::testing::PrintToString(c.init);
    }
}

// Software and Software\A have subkeys but no values, so they must be missing from the list.
TEST(SimShow, RegistryListsKeysWithValuesAndKeysWithoutSubkeys) {
    const e2e::Machine machine;
    machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\A\\B", "v", "REG_DWORD", "0x10"});
    machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\A\\C", "w", "REG_SZ", ""});
    // Removes the value but not its key: C stays listed with an empty object because it has no
    // subkeys. B shows the other case, its 0x10 printed as the number 16.
    machine.Setup({"reg", "delete", "HKEY_LOCAL_MACHINE\\Software\\A\\C", "w"});

    const json expected = {
        {"HKEY_LOCAL_MACHINE\\Software\\A\\B", {{"v", {{"type", "REG_DWORD"}, {"data", 16}}}}},
        {"HKEY_LOCAL_MACHINE\\Software\\A\\C", json::object()},
    };
    EXPECT_EQ(machine.Show()["registry"], expected);
}

} // namespace
