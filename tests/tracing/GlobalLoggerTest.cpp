/*
 * Drives the Global Logger operations of CTraceSession on a simulated machine and checks the
 * registry, the message boxes and the outcomes they leave. The enable tests parse an options
 * record, hand the settings over and read back the values under kKey and its provider subkeys;
 * most disable tests fill these keys first and expect them cleared. Faults and counts are
 * registered on system calls by name, and Seen() reads them by position. Loops over cases call
 * Reset() first, so that registry, faults and messages start afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/DriverCatalogue.h"
#include "core/StatusMessages.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tracing/TraceSession.h"

namespace {

using fake::ShownMessage;
using platform::sim::RegDword;
using platform::sim::RegString;
using platform::sim::RegValue;
using tracing::CTraceSession;
using tracing::TraceSettings;

// Shows the outcome's messages as the page does; true when the operation did what was asked.
bool Done(const tracing::Outcome& outcome) {
    // Shown for a success too, since it can carry messages: kEnabled, or the status of a session
    // that could not be stopped during a disable that still succeeds.
    tracing::ShowMessages(outcome, nullptr);
    return outcome.Succeeded();
}

const std::string kKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";

// A message box the Global Logger operations show.
ShownMessage Shown(tk::MessageIcon icon, const char* caption, std::string text) {
    // ShownMessage is filled as text, caption, icon, the reverse of the parameters.
    return {std::move(text), caption, icon};
}

// Compared whole with the box that was shown, so tabs and line breaks count as much as the words.
const ShownMessage kEnabled =
    Shown(tk::MessageIcon::Information, "Enable Global Logger",
          "Global Logger is enabled/updated successfully.\t\nYou need to reboot the "
          "system for the changes to take effect.\t\n");
const ShownMessage kEnableFailed = Shown(tk::MessageIcon::Error, "Enable Global Logger...",
                                         "Failed to enable the Global Logger!\t\nUser may not have enough "
                                         "previliges to execute this operation!\t");
const ShownMessage kDisabled = Shown(tk::MessageIcon::Information, "Disable Global Logger",
                                     "Global Logger is disabled successfully.\t\n");
// Expected when a setting is left behind or the key cannot be opened. A session that merely fails
// to stop is reported under a caption with a space before its dots.
const ShownMessage kDisableFailed = Shown(
    tk::MessageIcon::Error, "Disable Global Logger...",
    "Failed to disable the Global Logger!\tUser may not have enough previliges to execute this operation!\t");

platform::sim::MachineOptions Windows(std::uint32_t major, std::uint32_t minor) {
    platform::sim::MachineOptions options;
    options.windowsMajor = major;
    options.windowsMinor = minor;
    return options;
}

class GlobalLoggerTest : public MachineTest {
protected:
    // The provider subkeys below the Global Logger key, by their full paths.
    std::vector<std::string> ProviderKeys() {
        std::vector<std::string> keys;
        for (const std::string& key : Machine().Keys()) {
            // The backslash belongs to the prefix, so a sibling whose name merely starts with
            // GlobalLogger is not taken. The length test leaves out the key itself.
            if (key.size() > kKey.size() && key.compare(0, kKey.size() + 1, kKey + "\\") == 0)
                keys.push_back(key);
        }
        return keys;
    }

    // Enables the Global Logger from the driver's page with its flag words.
    bool Enable(core::DriverIndex type, const std::string& record, std::uint32_t first,
                std::uint32_t second) {
        CTraceSession session(type);
        TraceSettings settings = CTraceSession::ParseGlobalLoggerOptions(record);
        // A Global Logger record has no fields for provider flags, so they are set after the
        // parse. For a driver with a single provider the second word reaches no subkey.
        settings.firstProviderFlags = first;
        settings.secondProviderFlags = second;
        return Done(session.EnableGlobalLogger(settings));
    }
};

// The braces depend on the exact version: 6.1 shows that the major number alone does not decide,
// 10.0 that the minor alone does not.
TEST_F(GlobalLoggerTest, GuidRegistryTextHasBracesOnWindows6_0Only) {
    const core::Guid guid = core::DriverByIndex(core::kOrvalundIndex).firstProviderGuid;
    const struct {
        std::uint32_t major, minor;
        const char* text;
    } cases[] = {
        {6, 0, "{8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64}"},
        {6, 1, "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64"},
        {5, 1, "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64"},
        {10, 0, "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64"},
    };
    for (const auto& c : cases) {
        Reset(Windows(c.major, c.minor));
        EXPECT_EQ(CTraceSession::GuidRegistryText(guid), c.text) << c.major << "." << c.minor;
    }
    // The version cannot be asked at all.
    Reset(Windows(6, 0));
    // On this 6.0 machine a successful query would give braces, so the bare text shows that a
    // failed query counts as not 6.0.
    Fail("GetVersionEx", 87);
    EXPECT_EQ(CTraceSession::GuidRegistryText(guid), "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64");
}

// A record holds the level, four kernel switches (0x1, 0x2, 0x100, 0x10000), the flush switch, its
// interval and the file name. So TRACE_LEVEL_WARNING*1*0*0*1*1*30 gives level 3, kernel flags
// 0x10001 and a flush timer of 30.
TEST_F(GlobalLoggerTest, EnableWritesTheSettingsAndTheDriversProviders) {
    const struct {
        const char* what;
        core::DriverIndex type;
        std::uint32_t minor;
        const char* record;
        std::uint32_t first, second;
        std::uint32_t flushTimer, kernelFlags, level; // 0: the value is not written
    } cases[] = {
        {"Orvalund, default options", core::kOrvalundIndex, 1, core::kGlobalLoggerDefaultOptions.data(), 0x1,
         0x1, 0, 0, 5},
        {"Kvel, flush and kernel flags", core::kKvelIndex, 1,
         "TRACE_LEVEL_WARNING*1*0*0*1*1*30*C:\\HarluneGlobalTrace.etl*", 0x10000000, 0x10000000, 30, 0x10001,
         3},
        {"Torsey on 6.0", core::kTorseyIndex, 0, "TRACE_LEVEL_ERROR*0*1*0*0*0*2*C:\\HarluneGlobalTrace.etl*",
         0x80, 0x40, 0, 0x2, 2},
        {"Orvalund on 6.0 with flush", core::kOrvalundIndex, 0,
         "TRACE_LEVEL_NONE*0*0*0*0*1*2*C:\\HarluneGlobalTrace.etl*", 0x1800000, 0x1800000, 2, 0, 0},
        {"Kvel on 6.0", core::kKvelIndex, 0, core::kGlobalLoggerDefaultOptions.data(), 0x10, 0x10, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(Windows(6, c.minor));
        ASSERT_TRUE(Enable(c.type, c.record, c.first, c.second));
        EXPECT_EQ(Messages(), std::vector{kEnabled});

        EXPECT_EQ(Machine().Value(kKey, "Start"), RegDword(1));
        EXPECT_EQ(Machine().Value(kKey, "FileName"), RegString("C:\\HarluneGlobalTrace.etl"));
        // Off means no value at all, not a value of 0. The Torsey record has an interval of 2, but
        // its switch is 0, so FlushTimer must be missing.
        if (c.flushTimer != 0)
            EXPECT_EQ(Machine().Value(kKey, "FlushTimer"), RegDword(c.flushTimer));
        else
            EXPECT_FALSE(Machine().Value(kKey, "FlushTimer"));
        if (c.kernelFlags != 0)
            EXPECT_EQ(Machine().Value(kKey, "EnableKernelFlags"), RegDword(c.kernelFlags));
        else
            EXPECT_FALSE(Machine().Value(kKey, "EnableKernelFlags"));

        const core::DriverEntry& driver = core::DriverByIndex(c.type);
        // Builds the path without GuidRegistryText, so the braces are checked independently of the
        // code that adds them. The major version is 6 throughout, which lets the minor decide.
        const auto subkey = [&](const core::Guid& guid) {
            const std::string text = core::GuidToString(guid);
            return kKey + "\\" + (c.minor == 0 ? "{" + text + "}" : text);
        };
        std::vector<std::pair<std::string, std::uint32_t>> providers = {
            {subkey(driver.firstProviderGuid), c.first}};
        if (!driver.singleProvider)
            providers.push_back({subkey(driver.secondProviderGuid), c.second});
        std::vector<std::string> expectedKeys;
        for (const auto& [key, flags] : providers) {
            expectedKeys.push_back(key);
            EXPECT_EQ(Machine().Value(key, "Flags"), RegDword(flags)) << key;
            // Unlike the flush timer and the kernel flags, Level is written even when it is 0, as
            // in the TRACE_LEVEL_NONE case.
            EXPECT_EQ(Machine().Value(key, "Level"), RegDword(c.level)) << key;
        }
        // ProviderKeys() keeps the machine's order, so the expected paths are sorted to match.
        // Driver order would not do: Orvalund's first GUID begins with 8A6C, its second with 8A28.
        std::sort(expectedKeys.begin(), expectedKeys.end());
        EXPECT_EQ(ProviderKeys(), expectedKeys);
    }
}

// The second record has flush off, no kernel flags and an empty name, and an enable deletes
// nothing, so 30, 0x1 and the first file name survive. Kvel adds one subkey and Torsey two.
TEST_F(GlobalLoggerTest, LaterEnablesKeepWhatTheyDoNotWrite) {
    ASSERT_TRUE(Enable(core::kKvelIndex, "TRACE_LEVEL_VERBOSE*1*0*0*0*1*30*C:\\First.etl*", 0x1, 0x1));
    ASSERT_TRUE(Enable(core::kTorseyIndex, "TRACE_LEVEL_ERROR*0*0*0*0*0*2**", 0x2, 0x3));
    EXPECT_EQ(Machine().Value(kKey, "FlushTimer"), RegDword(30));
    EXPECT_EQ(Machine().Value(kKey, "EnableKernelFlags"), RegDword(0x1));
    EXPECT_EQ(Machine().Value(kKey, "FileName"), RegString("C:\\First.etl"));
    // Both drivers' providers stay, each with the level of the enable that wrote it.
    EXPECT_EQ(ProviderKeys().size(), 3u);
    EXPECT_EQ(Machine().Value(kKey + "\\E780CD10-DAAE-4CA0-A080-65371D9A8B4C", "Level"), RegDword(5));
    EXPECT_EQ(Machine().Value(kKey + "\\FF394BD1-E09B-470E-987A-536D3F6E624A", "Level"), RegDword(2));
    EXPECT_EQ(Machine().Value(kKey + "\\5B9A631B-7254-498D-AF4E-F7BCABD66E16", "Flags"), RegDword(0x3));
}

TEST_F(GlobalLoggerTest, LongFileNameIsWrittenWhole) {
    // 1507 characters, more than the 1023 that a trace session's properties block can hold. The
    // registry value is not bound by that limit.
    const std::string name = "C:\\" + std::string(1500, 'g') + ".etl";
    ASSERT_TRUE(Enable(core::kOrvalundIndex, "TRACE_LEVEL_VERBOSE*0*0*0*0*0*2*" + name + "*", 0, 0));
    EXPECT_EQ(Machine().Value(kKey, "FileName"), RegString(name));
}

// A fault without a match text hits each RegCreateKeyEx, one with a text only the matching keys.
// The first leaves no key behind and the second loses a single provider, yet both end in the same
// one message.
TEST_F(GlobalLoggerTest, EnableFailures) {
    // The Global Logger key itself cannot be opened: nothing is written.
    Fail("RegCreateKeyEx", 5);
    EXPECT_FALSE(Enable(core::kOrvalundIndex, std::string(core::kGlobalLoggerDefaultOptions), 0x1, 0x1));
    EXPECT_FALSE(Machine().KeyExists(kKey));
    EXPECT_EQ(Messages(), std::vector{kEnableFailed});

    // One provider subkey cannot be opened: everything else is written.
    Reset({});
    Fail("RegCreateKeyEx", 5, "8A6C8056");
    EXPECT_FALSE(Enable(core::kOrvalundIndex, std::string(core::kGlobalLoggerDefaultOptions), 0x1, 0x1));
    EXPECT_EQ(Machine().Value(kKey, "Start"), RegDword(1));
    EXPECT_EQ(ProviderKeys(), std::vector{kKey + "\\8A28D106-0410-4618-8D83-CC7ABD4E3C08"});
    EXPECT_EQ(Messages(), std::vector{kEnableFailed});
}

// Each case breaks one of eight writes: four under the key and two for each of Orvalund's two
// providers. The enable must go on with the other seven, report failure and show one message.
TEST_F(GlobalLoggerTest, AFailedValueWriteIsAFailedEnable) {
    // Options that write every value of the key.
    const std::string record = "TRACE_LEVEL_ERROR*1*0*0*0*1*30*C:\\G.etl*";
    const std::string first = kKey + "\\8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64";
    const std::string second = kKey + "\\8A28D106-0410-4618-8D83-CC7ABD4E3C08";
    const struct {
        std::string key, name; // the value whose write fails
    } cases[] = {
        {kKey, "Start"},  {kKey, "FlushTimer"}, {kKey, "FileName"}, {kKey, "EnableKernelFlags"},
        {first, "Flags"}, {first, "Level"},     {second, "Flags"},  {second, "Level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "\\" + c.name);
        Reset({});
        Fail("RegSetValueEx", 5, c.key + "\\" + c.name);

        EXPECT_FALSE(Enable(core::kOrvalundIndex, record, 0x7, 0x9));

        EXPECT_EQ(Messages(), std::vector{kEnableFailed});
        // The fault was met exactly once, so the match hit one value and the write was not tried
        // again.
        EXPECT_EQ(Seen(0), 1u);
        // Every other value is written all the same.
        const std::vector<std::tuple<std::string, std::string, RegValue>> written = {
            {kKey, "Start", RegDword(1)},
            {kKey, "FlushTimer", RegDword(30)},
            {kKey, "FileName", RegString("C:\\G.etl")},
            {kKey, "EnableKernelFlags", RegDword(0x1)},
            {first, "Flags", RegDword(0x7)},
            {first, "Level", RegDword(2)},
            {second, "Flags", RegDword(0x9)},
            {second, "Level", RegDword(2)},
        };
        for (const auto& [key, name, value] : written) {
            if (key == c.key && name == c.name)
                EXPECT_FALSE(Machine().Value(key, name)) << key << "\\" << name;
            else
                EXPECT_EQ(Machine().Value(key, name), value) << key << "\\" << name;
        }
    }
}

// Disabling sets Start to 0, deletes the three optional values and removes the subkeys of all
// drivers. If only the stop of a running session fails, it still succeeds, but shows that status
// in place of kDisabled.
TEST_F(GlobalLoggerTest, DisableClearsEveryDriversSettings) {
    const struct {
        const char* what;
        std::uint32_t minor;
        bool boot;               // a Global Logger session runs
        std::uint32_t stopFault; // 0: stopping is not made to fail
        std::vector<ShownMessage> messages;
    } cases[] = {
        {"no Global Logger session", 1, false, 0, {kDisabled}},
        {"no Global Logger session, 6.0", 0, false, 0, {kDisabled}},
        {"a running Global Logger session", 1, true, 0, {kDisabled}},
        {"stopping fails",
         1,
         true,
         5,
         {Shown(tk::MessageIcon::Error, "Disable Global Logger ...", core::FormatStatusMessage(5))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(Windows(6, c.minor));
        // Fills the key for all three drivers: two subkeys each for Orvalund and Torsey and one
        // for Kvel make five.
        for (const core::DriverEntry& driver : core::Drivers())
            ASSERT_TRUE(Enable(driver.index, "TRACE_LEVEL_VERBOSE*1*1*0*0*1*5*C:\\G.etl*", 0x1, 0x2));
        ASSERT_EQ(ProviderKeys().size(), 5u);
        if (c.boot) {
            ASSERT_EQ(Machine().Boot(), 0u);
            ASSERT_TRUE(Machine().FindSession(platform::sim::kGlobalLoggerName));
        }
        // Registered before the RegDeleteKey count, which moves that count from position 0 to 1.
        // The Seen() call below depends on this order.
        if (c.stopFault != 0)
            Fail("ControlTrace", c.stopFault);
        Count("RegDeleteKey");
        Messages().clear();

        CTraceSession session(core::kKvelIndex);
        EXPECT_TRUE(Done(session.DisableGlobalLogger()));
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Machine().Value(kKey, "Start"), RegDword(0));
        for (const char* name : {"FlushTimer", "FileName", "EnableKernelFlags"})
            EXPECT_FALSE(Machine().Value(kKey, name)) << name;
        EXPECT_TRUE(ProviderKeys().empty());
        EXPECT_EQ(Seen(c.stopFault != 0 ? 1 : 0), 5u); // all five providers, whichever page asked
        EXPECT_EQ(Machine().FindSession(platform::sim::kGlobalLoggerName).has_value(), c.stopFault != 0);
    }
}

// On a machine without the key, missing values and subkeys must not be taken for failures. Start
// is still written as 0, so the key exists afterwards.
TEST_F(GlobalLoggerTest, DisableOfNothingIsNoFailure) {
    // No key, no value and no subkey to delete: the settings are as wanted.
    CTraceSession session(core::kTorseyIndex);
    EXPECT_TRUE(Done(session.DisableGlobalLogger()));
    EXPECT_EQ(Messages(), std::vector{kDisabled});
    EXPECT_EQ(Machine().Value(kKey, "Start"), RegDword(0));
}

// One failed step must neither skip the other steps nor be hidden by their success. Each case lets
// one setting survive and ends with kDisableFailed.
TEST_F(GlobalLoggerTest, DisableThatCannotClearEverythingFailsAndClearsTheRest) {
    const std::string orvalundFirst = kKey + "\\8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64";
    const struct {
        const char* what;
        const char* call;
        std::string match;
        bool stopFails;                 // stopping the running Global Logger session fails as well
        std::string keptKey, keptValue; // what stays; keptValue empty: the subkey itself
    } cases[] = {
        {"Start cannot be set to 0", "RegSetValueEx", kKey + "\\Start", false, kKey, "Start"},
        {"a subkey cannot be deleted", "RegDeleteKey", "8A6C8056", false, orvalundFirst, ""},
        {"a value cannot be deleted", "RegDeleteValue", "\\FileName", false, kKey, "FileName"},
        {"stopping fails too", "RegDeleteValue", "\\FlushTimer", true, kKey, "FlushTimer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset({});
        for (const core::DriverEntry& driver : core::Drivers())
            ASSERT_TRUE(Enable(driver.index, "TRACE_LEVEL_VERBOSE*1*1*0*0*1*5*C:\\G.etl*", 0x1, 0x2));
        ASSERT_EQ(Machine().Boot(), 0u);
        Messages().clear();
        // Set only after the enables and the boot, because the Start fault would otherwise break
        // the setup's own RegSetValueEx call.
        Fail(c.call, 5, c.match);
        if (c.stopFails)
            Fail("ControlTrace", 87);

        CTraceSession session(core::kKvelIndex);
        EXPECT_FALSE(Done(session.DisableGlobalLogger()));

        std::vector<ShownMessage> expected;
        if (c.stopFails) {
            expected.push_back(
                Shown(tk::MessageIcon::Error, "Disable Global Logger ...", core::FormatStatusMessage(87)));
        }
        expected.push_back(kDisableFailed);
        EXPECT_EQ(Messages(), expected);
        // What could be cleared is cleared.
        EXPECT_EQ(Machine().Value(kKey, "Start"), c.keptValue == "Start" ? RegDword(1) : RegDword(0));
        for (const char* name : {"FlushTimer", "FileName", "EnableKernelFlags"})
            EXPECT_EQ(Machine().Value(kKey, name).has_value(), c.keptValue == name) << name;
        // An empty keptValue marks the case where a subkey stays: then Orvalund's first is the
        // only one left, otherwise there is none.
        EXPECT_EQ(ProviderKeys(), c.keptValue.empty() ? std::vector{c.keptKey} : std::vector<std::string>{});
        EXPECT_EQ(Machine().FindSession(platform::sim::kGlobalLoggerName).has_value(), c.stopFails);
    }
}

TEST_F(GlobalLoggerTest, DisableFailsWhenTheKeyCannotBeOpened) {
    Fail("RegCreateKeyEx", 5);
    CTraceSession session(core::kOrvalundIndex);
    EXPECT_FALSE(Done(session.DisableGlobalLogger()));
    EXPECT_EQ(Messages(), std::vector{kDisableFailed});
}

// Reads the outcomes directly instead of through Done(), so no box is shown. Succeeded() tells
// that the wanted state was reached, Ok() that no call failed on the way.
TEST_F(GlobalLoggerTest, OutcomesNameEveryFailedCall) {
    using Calls = std::vector<tracing::FailedCall>;
    CTraceSession session(core::kTorseyIndex);
    TraceSettings settings =
        CTraceSession::ParseGlobalLoggerOptions("TRACE_LEVEL_VERBOSE*1*0*0*0*1*5*C:\\G.etl*");

    // Every failed write is named; the rest is written all the same.
    Fail("RegSetValueEx", 5, "\\Level");
    const tracing::Outcome enabled = session.EnableGlobalLogger(settings);
    EXPECT_EQ(enabled.kind(), tracing::Outcome::Kind::Failed);
    // Torsey has two providers and both Level writes meet the fault, so the call is listed twice
    // while only one message results.
    EXPECT_EQ(enabled.Failures(), (Calls{{"RegSetValueEx", 5}, {"RegSetValueEx", 5}}));
    EXPECT_EQ(enabled.Messages(),
              (std::vector{tracing::Message{kEnableFailed.caption, kEnableFailed.icon, kEnableFailed.text}}));
    EXPECT_EQ(ProviderKeys().size(), 2u);
    Machine().ClearFaults();

    // A session that cannot be stopped is a failure on the way; the settings are cleared all the same.
    Fail("ControlTrace", 87);
    const tracing::Outcome disabled = session.DisableGlobalLogger();
    EXPECT_TRUE(disabled.Succeeded());
    EXPECT_FALSE(disabled.Ok());
    EXPECT_EQ(disabled.Failures(), (Calls{{"ControlTrace", 87}}));
    EXPECT_TRUE(ProviderKeys().empty());

    Machine().ClearFaults();
    Fail("RegCreateKeyEx", 5);
    EXPECT_EQ(session.DisableGlobalLogger().Failures(), (Calls{{"RegCreateKeyEx", 5}}));
    EXPECT_TRUE(Messages().empty()); // nothing is shown by the controller itself
}

} // namespace
