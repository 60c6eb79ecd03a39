// Saving and loading driver pages on a simulated machine, with the test toolkit backend.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "core/TraceFlagTables.h"
#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/PageFixture.h"

namespace {

using core::DriverEntry;
using pages::CDriverPage;

// DefaultFile joins a bare file name to this folder by plain concatenation, so the trailing
// backslash must stay.
constexpr const char* kProgramFolder = "C:\\Program Files\\Harlune\\Brisquel\\";
constexpr const char* kUserFile = "C:\\Saved.bqc";
constexpr const char* kSetupFile = "C:\\Setup.bqc";
// Both records differ from the built-in defaults, so finding them after a load proves the load set
// them. This one has 67 characters and needs more than one 40-byte slot, which the short-file test
// relies on.
const std::string kOtherTraceOptions = "0*1*TRACE_LEVEL_ERROR*1*0*1*0*0*1*15*0*512*1*64*0*512*C:\\Other.etl*";
const std::string kOtherGlobalLogger = "TRACE_LEVEL_WARNING*1*0*0*1*1*30*C:\\Logs\\Boot.etl*";

// Ticks the first, third and last box, for 25 boxes positions 0, 2 and 24. The driver needs at
// least three boxes, since states[2] is written unchecked. Position 1 stays clear, which the
// default-file test uses to make a change.
std::vector<int> SomeStates(const DriverEntry& driver) {
    std::vector<int> states(driver.flags.boxes.size(), 0);
    states.front() = 1;
    states[2] = 1;
    states.back() = 1;
    return states;
}

// The platform call fails with access denied, when its path contains match.
platform::sim::Fault Fault(const std::string& call, const std::string& match) {
    // The fault stays until ClearFaults, so one AddFault covers several saves or loads in a row.
    // An empty match is contained in any path and so fails the call whatever the file.
    platform::sim::Fault fault;
    fault.call = call;
    fault.status = platform::kErrorAccessDenied;
    fault.match = match;
    return fault;
}

// Tests drive a page through LoadSettings and SaveSettings, where false asks the user for a path
// and true uses the driver's default file silently. A path must be queued in fileAnswers before a
// call with false. The file helpers work on the host files behind the Windows paths, past the
// platform calls, so faults added to the machine do not touch them.
class SaveLoadTest : public PageTest {
protected:
    // Ticks the boxes on the screen only: the page's states learn of it when it takes the values.
    void ShowStates(CDriverPage& page, const std::vector<int>& states) {
        const auto boxes = page.Driver().flags.boxes;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            page.CheckDlgButton(boxes[i].control, states[i]);
        }
    }
    // Reads the controls themselves, where CheckStates gives what the page has taken. Comparing
    // both after a load proves that the values reached the page and the screen.
    std::vector<int> ShownStates(const CDriverPage& page) {
        std::vector<int> states;
        for (const auto& box : page.Driver().flags.boxes) {
            states.push_back(page.IsDlgButtonChecked(box.control));
        }
        return states;
    }

    // A path the machine refuses fails the test but still gives a path under Dir(), so callers
    // need no check of their own.
    std::filesystem::path Host(const std::string& windowsPath) {
        const auto host = Machine().HostPath(windowsPath);
        EXPECT_TRUE(host) << windowsPath;
        return host.value_or(Dir() / "refused");
    }
    std::optional<std::vector<char>> ReadFile(const std::string& windowsPath) {
        std::ifstream in(Host(windowsPath), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& windowsPath, const std::vector<char>& bytes) {
        std::ofstream out(Host(windowsPath), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Puts records on the page as the user would: Load Settings of a file that holds them, removed after.
    void LoadRecords(CDriverPage& page, const std::vector<int>& states, const std::string& traceOptions,
                     const std::string& globalLogger) {
        // The file is built for the page's own driver, or the load would refuse it. The load also
        // replaces the program-wide Global Logger record and adds an entry to fileDialogs, which
        // tests that count dialogs must allow for or clear with Reset.
        WriteFile(kSetupFile, config::BuildConfigFile(page.Driver(), states, traceOptions, globalLogger));
        Toolkit().fileAnswers.push_back(kSetupFile);
        page.LoadSettings(false);
        std::filesystem::remove(Host(kSetupFile));
        EXPECT_EQ(page.CheckStates(), states);
        EXPECT_EQ(page.TraceOptionsRecord(), traceOptions);
    }
    static std::string DefaultFile(const DriverEntry& driver) {
        return kProgramFolder + std::string(driver.defaultConfigFile);
    }

    static tk::testing::RecordingBackend& Toolkit() { return fake::Toolkit(); }
};

TEST_F(SaveLoadTest, SaveWritesWhatThePageShowsAndLoadBringsItBack) {
    for (const DriverEntry& driver : core::Drivers()) {
        SCOPED_TRACE(driver.displayName);
        CDriverPage& page = OpenIndex(driver.index);
        const std::vector<int> states = SomeStates(driver);
        // The page starts with clear boxes, so the ticks found in the saved file can only come
        // from the screen.
        LoadRecords(page, std::vector<int>(states.size(), 0), kOtherTraceOptions,
                    options::GlobalLoggerOptions());
        Toolkit().Reset();
        ShowStates(page, states); // changed, not applied
        options::GlobalLoggerOptions() = kOtherGlobalLogger;

        Toolkit().fileAnswers.push_back(kUserFile);
        page.SaveSettings(false);
        ASSERT_EQ(Toolkit().fileDialogs.size(), 1u);
        const tk::FileDialogRequest& save = Toolkit().fileDialogs[0];
        EXPECT_FALSE(save.open);
        EXPECT_EQ(save.filter, "Brisquel Configuration (*.bqc)|*.bqc||");
        EXPECT_EQ(save.defaultExtension, "bqc");
        EXPECT_EQ(save.initialName, driver.suggestedFileName);
        EXPECT_EQ(tk::FileDialogFlagNames(save.flags),
                  "OFN_FILEMUSTEXIST|OFN_HIDEREADONLY|OFN_OVERWRITEPROMPT");
        EXPECT_EQ(ReadFile(kUserFile),
                  config::BuildConfigFile(driver, states, kOtherTraceOptions, kOtherGlobalLogger));
        // The machine holds just the saved file: the setup file is gone, and the save by dialog
        // did not also write the driver's default file.
        EXPECT_EQ(Machine().Files(), std::vector<std::string>{kUserFile});

        // Back to a clear page with the default records; the load puts the saved state on the screen.
        LoadRecords(page, std::vector<int>(states.size(), 0), std::string(driver.defaultTraceOptions),
                    std::string(core::kGlobalLoggerDefaultOptions));
        EXPECT_EQ(ShownStates(page), std::vector<int>(states.size(), 0));
        EXPECT_EQ(options::GlobalLoggerOptions(), core::kGlobalLoggerDefaultOptions);
        Toolkit().fileAnswers.push_back(kUserFile);
        page.LoadSettings(false);
        ASSERT_EQ(Toolkit().fileDialogs.size(), 3u); // the save, the clearing load and the load
        const tk::FileDialogRequest& load = Toolkit().fileDialogs[2];
        EXPECT_TRUE(load.open);
        EXPECT_EQ(load.filter, "Brisquel Configuration (*.bqc)|*.bqc||");
        EXPECT_EQ(load.defaultExtension, "bqc");
        EXPECT_EQ(load.initialName, "*.bqc");
        EXPECT_EQ(tk::FileDialogFlagNames(load.flags), "OFN_FILEMUSTEXIST|OFN_HIDEREADONLY");

        EXPECT_EQ(page.CheckStates(), states);
        EXPECT_EQ(ShownStates(page), states);
        EXPECT_EQ(page.TraceOptionsRecord(), kOtherTraceOptions);
        EXPECT_EQ(options::GlobalLoggerOptions(), kOtherGlobalLogger);
        // Loaded, not applied: the page differs from its applied state.
        EXPECT_TRUE(page.IsControlEnabled(res::kIdApply));
        EXPECT_TRUE(page.IsControlEnabled(res::kIdUndoChanges));
        EXPECT_TRUE(Toolkit().messages.empty());
        std::filesystem::remove(Host(kUserFile));
    }
}

TEST_F(SaveLoadTest, CancelledDialogsChangeNothing) {
    CDriverPage& page = OpenIndex(core::kTorseyIndex);
    // The ticks are on the screen but not in the page's states, so a cancelled load that put the
    // states back on the screen would wipe them, and the ShownStates check below would see it.
    ShowStates(page, SomeStates(page.Driver()));
    const std::vector<std::string> filesBefore = Machine().Files();
    Toolkit().fileAnswers = {std::nullopt, std::nullopt};
    page.SaveSettings(false);
    page.LoadSettings(false);
    EXPECT_EQ(Toolkit().fileDialogs.size(), 2u);
    EXPECT_EQ(Machine().Files(), filesBefore);
    EXPECT_EQ(ShownStates(page), SomeStates(page.Driver()));
    EXPECT_FALSE(page.IsControlEnabled(res::kIdApply));
    EXPECT_TRUE(Toolkit().messages.empty());
}

TEST_F(SaveLoadTest, LoadRefusesFilesOfOtherDriversAndVersionsAndKeepsThePage) {
    const DriverEntry& orvalund = core::DriverByIndex(core::kOrvalundIndex);
    const DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    // Builds a file that is right in all but its first 40 bytes, the slot of the tag, so a refusal
    // can only be due to the tag. The slot is zeroed first because a shorter tag would leave the
    // end of the old one behind.
    const auto withTag = [&](const std::string& tag) {
        std::vector<char> file = config::BuildConfigFile(orvalund, SomeStates(orvalund), "x*", "y*");
        std::fill_n(file.begin(), 40, '\0');
        std::copy(tag.begin(), tag.end(), file.begin());
        return file;
    };
    const std::string wrongDriver = " This configuration file is not intended for this driver!\t\n";
    const std::string wrongVersion =
        " This version of the selected configuration file is not compatible with this application!\t\n";
    // The text tells the causes apart: a tag for another driver or in lower case gives the driver
    // message, the right driver with version 1 the version message, and a missing or unreadable
    // file a third. The captions differ by the space before the dots and are compared exactly.
    const struct {
        const char* name;
        std::optional<std::vector<char>> file; // nothing: no file
        const char* readFault;                 // a failing read, when not null
        std::string text;
        std::string caption;
    } cases[] = {
        {"a Kvel file", config::BuildConfigFile(kvel, SomeStates(kvel), "x*", "y*"), nullptr, wrongDriver,
         "Load Settings ..."},
        {"a tag in lower case", withTag("[hbc - orvalund - 2]"), nullptr, wrongDriver, "Load Settings ..."},
        {"version 1", withTag("[HBC - ORVALUND - 1]"), nullptr, wrongVersion, "Load Settings ..."},
        {"no file", std::nullopt, nullptr, "Failed to open the file\n", "Load Settings..."},
        {"a failing read", config::BuildConfigFile(orvalund, SomeStates(orvalund), "x*", "y*"), "FileRead",
         "Failed to open the file\n", "Load Settings..."},
    };
    CDriverPage& page = OpenIndex(core::kOrvalundIndex);
    // Boxes 0 and 3 are ticked here while the files hold 0, 2 and the last, so a file taken in
    // spite of its tag would change the states.
    const std::vector<int> shown = {1, 0, 0, 1};
    std::vector<int> states(orvalund.flags.boxes.size(), 0);
    std::copy(shown.begin(), shown.end(), states.begin());
    ShowStates(page, states);
    // Takes the ticks from the screen into the page's states; without it CheckStates would not
    // match below.
    page.UpdateData(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& path : {std::string(kUserFile), DefaultFile(orvalund)}) {
            if (c.file) {
                WriteFile(path, *c.file);
            } else {
                std::filesystem::remove(Host(path));
            }
        }
        if (c.readFault) {
            Machine().AddFault(Fault(c.readFault, ""));
        }

        // The user's load reports; the load of the default file at start-up is silent.
        Toolkit().Reset();
        Toolkit().fileAnswers.push_back(kUserFile);
        page.LoadSettings(false);
        page.LoadSettings(true);
        // Two loads failed but one message is expected. The list is compared whole, so a report
        // from the silent load would fail here.
        EXPECT_EQ(Toolkit().messages,
                  (std::vector<fake::ShownMessage>{{c.text, c.caption, tk::MessageIcon::Error}}));
        EXPECT_EQ(page.CheckStates(), states);
        EXPECT_EQ(ShownStates(page), states);
        EXPECT_EQ(page.TraceOptionsRecord(), orvalund.defaultTraceOptions);
        EXPECT_EQ(options::GlobalLoggerOptions(), core::kGlobalLoggerDefaultOptions);
        Machine().ClearFaults();
    }
}

TEST_F(SaveLoadTest, DefaultFileIsLoadedSilentlyWhenThePageOpensAndSavedSilently) {
    const DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    const std::vector<int> states = SomeStates(kvel);
    // The file must exist before the page is opened, because the page reads it while it opens and
    // no later call here loads it.
    WriteFile(DefaultFile(kvel),
              config::BuildConfigFile(kvel, states, kOtherTraceOptions, kOtherGlobalLogger));

    CDriverPage& page = OpenIndex(core::kKvelIndex);
    EXPECT_EQ(page.CheckStates(), states);
    EXPECT_EQ(ShownStates(page), states);
    EXPECT_EQ(page.TraceOptionsRecord(), kOtherTraceOptions);
    EXPECT_EQ(options::GlobalLoggerOptions(), kOtherGlobalLogger);
    // What the default file holds is the page's starting state.
    EXPECT_FALSE(page.IsControlEnabled(res::kIdApply));
    EXPECT_FALSE(page.IsControlEnabled(res::kIdUndoChanges));

    std::vector<int> changed = states;
    // SomeStates leaves box 1 clear, so the saved file differs from the loaded one in this box and
    // in the Global Logger record, while the trace options stay as loaded.
    changed[1] = 1;
    ShowStates(page, changed);
    options::GlobalLoggerOptions() = core::kGlobalLoggerDefaultOptions;
    page.SaveSettings(true);
    EXPECT_EQ(ReadFile(DefaultFile(kvel)),
              config::BuildConfigFile(kvel, changed, kOtherTraceOptions, core::kGlobalLoggerDefaultOptions));
    EXPECT_TRUE(Toolkit().fileDialogs.empty());
    EXPECT_TRUE(Toolkit().messages.empty());
}

TEST_F(SaveLoadTest, FailedSaveKeepsThePreviousFileAndLeavesNoOtherFile) {
    const DriverEntry& torsey = core::DriverByIndex(core::kTorseyIndex);
    const std::vector<char> previous = config::BuildConfigFile(torsey, {}, "previous*", "previous*");
    // One fault for each stage of a save: opening the temporary file, writing it and putting it in
    // the place of the target. The first matches .tmp only, so it hits the temporary file and
    // leaves opens of the target alone.
    const struct {
        const char* call;
        const char* match;
    } faults[] = {{"FileOpen", ".tmp"}, {"FileWrite", ""}, {"FileReplace", ""}};
    CDriverPage& page = OpenIndex(core::kTorseyIndex);
    ShowStates(page, SomeStates(torsey));
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.call);
        WriteFile(kUserFile, previous);
        WriteFile(DefaultFile(torsey), previous);
        const std::vector<std::string> files = Machine().Files();
        Machine().AddFault(Fault(fault.call, fault.match));
        Toolkit().Reset();
        Toolkit().fileAnswers.push_back(kUserFile);

        page.SaveSettings(false);
        page.SaveSettings(true);
        EXPECT_EQ(Toolkit().messages,
                  (std::vector<fake::ShownMessage>{
                      {"Failed to create the file\n", "Save Settings...", tk::MessageIcon::Error}}));
        EXPECT_EQ(ReadFile(kUserFile), previous);
        EXPECT_EQ(ReadFile(DefaultFile(torsey)), previous);
        EXPECT_EQ(Machine().Files(), files);
        Machine().ClearFaults();
    }
    // Without a fault the same saves replace both files.
    Toolkit().Reset();
    Toolkit().fileAnswers.push_back(kUserFile);
    page.SaveSettings(false);
    page.SaveSettings(true);
    // Both files are expected to be identical, since the path plays no part in the content.
    const std::vector<char> saved = config::BuildConfigFile(
        torsey, SomeStates(torsey), page.TraceOptionsRecord(), options::GlobalLoggerOptions());
    EXPECT_EQ(ReadFile(kUserFile), saved);
    EXPECT_EQ(ReadFile(DefaultFile(torsey)), saved);
    EXPECT_TRUE(Toolkit().messages.empty());
}

// A save killed between its write and its rename leaves its temporary file. A later save of the same file
// removes those whose process has ended, and only those; none is a file of the machine meanwhile.
TEST_F(SaveLoadTest, ASaveRemovesTheTemporaryFilesThatEndedSavesOfItsFileLeft) {
    // The temporary files below must carry the id of a process that has ended, and a child that
    // exits at once supplies one. With _exit it runs no exit handlers and flushes no buffers
    // copied from the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // Until it is waited for, an ended child remains as a zombie that keeps its id in use, so the
    // wait must come before the save.
    ASSERT_EQ(::waitpid(child, &status, 0), child); // its id names no process now
    const auto temporary = [](const std::string& path, pid_t process, int serial) {
        // Process and serial are written in hexadecimal: process 4660 and serial 1 give
        // .1234-1-0000abcd.tmp. With eight digits for each number the suffix has 31 characters and
        // a terminating zero, which fits in 40.
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%x-%x-0000abcd.tmp", static_cast<unsigned>(process),
                      static_cast<unsigned>(serial));
        return path + suffix;
    };
    const std::vector<char> bytes{'x'};
    char shortName[32];
    std::snprintf(shortName, sizeof shortName, "C:\\~%x-1.tmp", static_cast<unsigned>(child));
    // Windows paths ignore case, so the file named after SAVED.BQC belongs to the same target as
    // Saved.bqc and must go too.
    const std::string removed[] = {temporary(kUserFile, child, 1), temporary("C:\\SAVED.BQC", child, 2)};
    const std::string kept[] = {
        temporary(kUserFile, ::getppid(), 1),  // a save in progress in another process
        temporary(kSetupFile, child, 1),       // another file's
        std::string(kUserFile) + ".notes.tmp", // not a save's
        shortName, // the short form: removed only beside a path too long for the long one
    };
    for (const std::string& path : removed)
        WriteFile(path, bytes);
    for (const std::string& path : kept)
        WriteFile(path, bytes);
    // Names in the form of a save's temporary file are left out of the machine's list, whether or
    // not the save will remove them, so only the notes file is seen.
    EXPECT_EQ(Machine().Files(), (std::vector<std::string>{std::string(kUserFile) + ".notes.tmp"}));

    const DriverEntry& kvel = core::DriverByIndex(core::kKvelIndex);
    CDriverPage& page = OpenIndex(core::kKvelIndex);
    Toolkit().fileAnswers.push_back(kUserFile);
    page.SaveSettings(false);
    ASSERT_TRUE(ReadFile(kUserFile).has_value());
    // The size depends on the driver and not on the records, so a file built from empty ones gives
    // the expected length.
    EXPECT_EQ(ReadFile(kUserFile)->size(), config::BuildConfigFile(kvel, {}, "", "").size());
    // Looked up on the host, since Machine().Files() would not list these names even if they were
    // still there.
    for (const std::string& path : removed)
        EXPECT_FALSE(std::filesystem::exists(*Machine().HostPath(path))) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(std::filesystem::exists(*Machine().HostPath(path))) << path;
}

TEST_F(SaveLoadTest, ShortFilesReadAsZeroFilledAndBytesAfterTheLengthDoNotCount) {
    const DriverEntry& orvalund = core::DriverByIndex(core::kOrvalundIndex);
    const std::vector<int> states = SomeStates(orvalund);
    const std::vector<char> full =
        config::BuildConfigFile(orvalund, states, kOtherTraceOptions, kOtherGlobalLogger);
    CDriverPage& page = OpenIndex(core::kOrvalundIndex);

    std::vector<char> longer = full;
    longer.insert(longer.end(), 100, 'J');
    WriteFile(kUserFile, longer);
    Toolkit().fileAnswers.push_back(kUserFile);
    page.LoadSettings(false);
    EXPECT_EQ(page.CheckStates(), states);
    EXPECT_EQ(page.TraceOptionsRecord(), kOtherTraceOptions);
    EXPECT_EQ(options::GlobalLoggerOptions(), kOtherGlobalLogger);

    // Cut after the first piece of the trace options record and one byte of the second.
    const std::size_t firstPiece = 1 + orvalund.flags.boxes.size();
    // Slot 0 is the tag and one slot follows for each box, so with 25 boxes the trace options
    // start at slot 26 and the cut falls at 27 * 40 + 1 = 1081 bytes. The expected record is its
    // first 40 characters, ending with the 5 of 512; the lone byte of the second piece is not
    // taken.
    WriteFile(kUserFile, std::vector<char>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(
                                                                            (firstPiece + 1) * 40 + 1)));
    Toolkit().fileAnswers.push_back(kUserFile);
    page.LoadSettings(false);
    EXPECT_EQ(page.CheckStates(), states);
    EXPECT_EQ(page.TraceOptionsRecord(), kOtherTraceOptions.substr(0, 40));
    // The file ends before this record, so it reads as zeros and replaces the one from the first
    // load with an empty string instead of leaving it.
    EXPECT_EQ(options::GlobalLoggerOptions(), "");
    EXPECT_TRUE(Toolkit().messages.empty());
}

} // namespace
