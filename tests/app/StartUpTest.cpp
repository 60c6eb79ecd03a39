// Start-up: the operating level in the registry decides between the two modes and the Welcome dialog.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/ShellRun.h"

namespace {

using namespace shell;

struct Value {
    std::string type;
    std::string data;
};

struct LevelCase {
    const char* name;
    std::optional<Value> stored;    // ENG_LEVEL before the run
    std::vector<std::string> fault; // a fault set before the run
    bool welcome;                   // the Welcome dialog asks (and All Listed Drivers is taken)
    int engineering;
    nlohmann::json afterwards; // ENG_LEVEL after the run; null when it does not exist
};

nlohmann::json Sz(const std::string& text) {
    return {{"type", "REG_SZ"}, {"data", text}};
}

TEST(StartUp, OperatingLevel) {
    const std::string fits(78, ' ');    // with "2" and the closing zero: 80 bytes, the whole buffer
    const std::string tooLong(79, ' '); // one byte more
    const LevelCase cases[] = {
        {"absent", std::nullopt, {}, true, 0, Sz("0")},
        {"one", Value{"REG_SZ", "1"}, {}, false, 0, Sz("1")},
        {"two", Value{"REG_SZ", "2"}, {}, false, 1, Sz("2")},
        {"leading blank", Value{"REG_SZ", " 2"}, {}, false, 1, Sz(" 2")},
        {"trailing letters", Value{"REG_SZ", "2abc"}, {}, false, 1, Sz("2abc")},
        {"zero", Value{"REG_SZ", "0"}, {}, true, 0, Sz("0")},
        {"three", Value{"REG_SZ", "3"}, {}, true, 0, Sz("3")},
        {"minus one", Value{"REG_SZ", "-1"}, {}, true, 0, Sz("-1")},
        {"letters", Value{"REG_SZ", "abc"}, {}, true, 0, Sz("abc")},
        {"empty", Value{"REG_SZ", ""}, {}, true, 0, Sz("")},
        {"80 bytes", Value{"REG_SZ", fits + "2"}, {}, false, 1, Sz(fits + "2")},
        {"81 bytes", Value{"REG_SZ", tooLong + "2"}, {}, true, 0, Sz("0")},
        // The type is not examined: the bytes 02 00 00 00 read as text give no number.
        {"dword", Value{"REG_DWORD", "2"}, {}, true, 0, nlohmann::json{{"type", "REG_DWORD"}, {"data", 2}}},
        // A value that exists but cannot be read now is left as it is.
        {"unreadable", Value{"REG_SZ", "2"}, {"RegQueryValueEx", "5"}, true, 0, Sz("2")},
        {"unreadable and absent", std::nullopt, {"RegQueryValueEx", "5"}, true, 0, nullptr},
        {"read finds no value", Value{"REG_SZ", "2"}, {"RegQueryValueEx", "2"}, true, 0, Sz("0")},
        {"not writable", std::nullopt, {"RegSetValueEx", "5"}, true, 0, nullptr},
        {"key refused",
         Value{"REG_SZ", "2"},
         {"RegCreateKeyEx", "5", "--match", "Brisquel"},
         true,
         0,
         Sz("2")},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Machine machine;
        if (c.stored)
            SetLevel(machine, c.stored->type, c.stored->data);
        if (!c.fault.empty()) {
            std::vector<std::string> args{"fault", "set"};
            args.insert(args.end(), c.fault.begin(), c.fault.end());
            machine.Setup(args);
        }

        const e2e::ProcessResult run =
            machine.Run((c.welcome ? "key enter\n" : "") + std::string("show tabs\n") + kShowDebuggerChoice);

        const std::string expected = (c.welcome ? kWelcomeOpen + "close 177 1\n" : "") + kOrvalundPage +
                                     kMainOpen + kAllTabs + DebuggerChoice(c.engineering) + kMainClose;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(machine.RegistryValue(kProgramKey, "ENG_LEVEL"), c.afterwards);
    }
}

TEST(StartUp, KeyThatCannotBeCreatedIsLeftAlone) {
    e2e::Machine machine;
    machine.Setup({"fault", "set", "RegCreateKeyEx", "5", "--match", "Brisquel"});

    const e2e::ProcessResult run = machine.Run("key enter\n");

    EXPECT_EQ(run.out, kWelcomeOpen + "close 177 1\n" + kOrvalundPage + kMainOpen + kMainClose);
    EXPECT_FALSE(machine.Show()["registry"].contains(kProgramKeyPath));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(StartUp, LevelWrittenAsZeroStaysZero) {
    e2e::Machine machine;
    for (int run = 0; run < 2; ++run) {
        const e2e::ProcessResult result = machine.Run("key enter\n");
        EXPECT_EQ(result.out.find(kWelcomeOpen), 0u) << "run " << run << ": " << result.out;
        EXPECT_EQ(machine.RegistryText(kProgramKey, "ENG_LEVEL"), "0") << "run " << run;
    }
}

} // namespace
