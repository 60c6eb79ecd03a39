// Enable / Update and Disable Global Logger from the menu, seen in the whole registry as brisquel-sim show
// lists it: the keys with values and the keys at the ends of paths, each by its full path.
#include <gtest/gtest.h>

#include "tests/e2e/ProgramRun.h"

namespace {

using nlohmann::json;

constexpr char kProgramKey[] = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
constexpr char kGlobalLogger[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";

json Dword(std::uint32_t data) {
    return {{"type", "REG_DWORD"}, {"data", data}};
}

json Text(const std::string& data) {
    return {{"type", "REG_SZ"}, {"data", data}};
}

json Provider(std::uint32_t flags, std::uint32_t level) {
    return {{"Flags", Dword(flags)}, {"Level", Dword(level)}};
}

class GlobalLoggerRun : public ::testing::Test {
protected:
    void SetUp() override { machine.Setup({"reg", "set", kProgramKey, "ENG_LEVEL", "REG_SZ", "1"}); }

    void Play(const std::string& script) const {
        const e2e::ProcessResult run = machine.Run(script);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    e2e::Machine machine;
};

TEST_F(GlobalLoggerRun, KvelPageWritesItsOneProviderWithTheDefaultOptions) {
    Play("tab \"Quillmount Kvel\"\nclick 1046\nmenu 32779\n");

    const json expected = {
        {kProgramKey, {{"ENG_LEVEL", Text("1")}}},
        {kGlobalLogger, {{"Start", Dword(1)}, {"FileName", Text("C:\\HarluneGlobalTrace.etl")}}},
        {std::string(kGlobalLogger) + "\\E780CD10-DAAE-4CA0-A080-65371D9A8B4C", Provider(0x10, 5)},
    };
    EXPECT_EQ(machine.Show()["registry"], expected);
}

TEST_F(GlobalLoggerRun, DisableFromAnotherPageClearsEveryDriver) {
    Play("click 1046\nmenu 32779\ntab \"Torsey\"\nclick 1000\nmenu 32779\n");
    EXPECT_EQ(machine.Show()["registry"].size(), 6u); // the program key, the key and four provider subkeys

    Play("tab \"Quillmount Kvel\"\nmenu 32780\n");

    const json expected = {
        {kProgramKey, {{"ENG_LEVEL", Text("1")}}},
        {kGlobalLogger, {{"Start", Dword(0)}}},
    };
    EXPECT_EQ(machine.Show()["registry"], expected);
}

} // namespace
