// The Welcome dialog and the driver detection behind it, on machines with different drivers and faults.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/SimMachine.h"
#include "tests/app/ShellRun.h"

namespace {

using namespace shell;

// The transcript keeps each event on one line, so the message's line break and tab appear as
// backslash escapes, doubled here for C++. The script that provokes it sends no key to dismiss it.
const std::string kInvalidName = "message error \"Harlune Brisquel\" \"The driver name is not "
                                 "valid!\\nPlease select a valid driver first.\\t\"\n";

// One run on a fresh machine: init is handed to the Machine constructor, script is fed to the
// program, and transcript must equal the output in full, so an unexpected event fails the case as
// surely as a missing one.
struct WelcomeCase {
    const char* name;
    std::vector<std::string> init;
    std::string script;
    std::string transcript;
    std::vector<std::string> defaultFiles; // written by the exit routine
};

// No operating level is stored on these machines, so each run starts with the Welcome dialog.
// However many tabs there are, the transcript reports one page, the first tab's, and the default
// file found afterwards belongs to that page. Where the choice comes out empty (all drivers typed
// with one listed) no page or main window opens, no default file is written and the exit code is
// still 0. A refused text stays in the field, which takes the focus, and the dialog goes on
// waiting.
TEST(Welcome, ChoiceMakesThePageSet) {
    const WelcomeCase cases[] = {
        {"only Torsey",
         {"--drivers", "torsey"},
         "show list 1307\nshow 1307\nkey enter\nshow tabs\n",
         kWelcomeOpen + "list 1307 \"Torsey\"\ncontrol 1307 enabled=1 checked=0 focus=0 text=\"Torsey\"\n" +
             "close 177 1\n" + kTorseyPage + kMainOpen + "tabs \"Torsey\" active=0\n" + kMainClose,
         {"TorseyDef.bqc"}},
        {"all three, the all-drivers entry first",
         {},
         "show list 1307\nshow 1307\nkey enter\nshow tabs\n",
         kWelcomeOpen +
             "list 1307 \"All Listed Drivers\" \"Quillmount Kvel\" \"Quillmount Orvalund / Solvane\" "
             "\"Torsey\"\n" +
             "control 1307 enabled=1 checked=0 focus=0 text=\"All Listed Drivers\"\nclose 177 1\n" +
             kOrvalundPage + kMainOpen + kAllTabs + kMainClose,
         {"OrvalundDef.bqc"}},
        {"all of two, tabs in catalogue order",
         {"--drivers", "torsey,orvalund"},
         "key enter\nshow tabs\n",
         kWelcomeOpen + "close 177 1\n" + kOrvalundPage + kMainOpen +
             "tabs \"Quillmount Orvalund / Solvane\" \"Torsey\" active=0\n" + kMainClose,
         {"OrvalundDef.bqc"}},
        {"one picked of two",
         {"--drivers", "orvalund,kvel"},
         "select 1307 \"Quillmount Kvel\"\nkey enter\nshow tabs\n",
         kWelcomeOpen + "close 177 1\n" + kKvelPage + kMainOpen + "tabs \"Quillmount Kvel\" active=0\n" +
             kMainClose,
         {"QMKvelDef.bqc"}},
        {"engineering keyword typed",
         {"--drivers", "torsey"},
         "type 1307 \"DEV_PANE\"\nkey enter\nshow tabs\n" + kShowDebuggerChoice,
         kWelcomeOpen + "close 177 1\n" + kOrvalundPage + kMainOpen + kAllTabs + DebuggerChoice(1) +
             kMainClose,
         {"OrvalundDef.bqc"}},
        {"all-pages keyword typed",
         {"--drivers", "torsey"},
         "type 1307 \"ANY_PANE\"\nkey enter\nshow tabs\n" + kShowDebuggerChoice,
         kWelcomeOpen + "close 177 1\n" + kOrvalundPage + kMainOpen + kAllTabs + DebuggerChoice(0) +
             kMainClose,
         {"OrvalundDef.bqc"}},
        {"all drivers typed with one listed ends the program",
         {"--drivers", "torsey"},
         "type 1307 \"All Listed Drivers\"\nkey enter\n",
         kWelcomeOpen + "close 177 1\n" + kMainClose,
         {}},
        {"name in lower case refused",
         {"--drivers", "torsey"},
         "type 1307 \"torsey\"\nkey enter\nshow 1307\nselect 1307 \"Torsey\"\nkey enter\n",
         kWelcomeOpen + kInvalidName +
             "control 1307 enabled=1 checked=0 focus=1 text=\"torsey\"\nclose 177 1\n" + kTorseyPage +
             kMainOpen + kMainClose,
         {"TorseyDef.bqc"}},
        {"Escape and the close box leave it open",
         {"--drivers", "torsey"},
         "key escape\nclose\nsyscommand 61536\nshow list 1307\nkey enter\n",
         kWelcomeOpen + "list 1307 \"Torsey\"\nclose 177 1\n" + kTorseyPage + kMainOpen + kMainClose,
         {"TorseyDef.bqc"}},
    };
    for (const WelcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case keeps the stored level and the default files of one run from
        // reaching the next.
        e2e::Machine machine(c.init);

        const e2e::ProcessResult run = machine.Run(c.script);

        EXPECT_EQ(run.out, c.transcript);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // This can be read only after the run, since the files appear as the program exits. The
        // comparison is exact, so a file for a tab that was never opened would fail it.
        EXPECT_EQ(DefaultFiles(machine), c.defaultFiles);
    }
}

// A machine and the failures injected into it, with the list the dialog must then offer.
struct DetectionCase {
    const char* name;
    std::vector<std::string> init;
    // Each inner vector holds what follows "fault set": the call, the error it returns, then
    // options such as --match to narrow it to certain names or --times to limit how often it
    // fails.
    std::vector<std::vector<std::string>> faults; // fault set arguments
    std::string list;                             // the Welcome list's entries as show list prints them
};

// Orvalund is found through a WMI query, Kvel and Torsey by opening their devices. A failure at
// any step counts as "not installed" and is not reported: with orvalund and kvel present and
// ExecQuery failing, the list is just Kvel. The all-drivers entry appears from two drivers on, so
// it goes away together with the second one.
TEST(Welcome, ListsTheDriversDetected) {
    // The top bit is set, which is what marks an HRESULT as a failure.
    const std::string comFailure = "0x80004005";
    const std::string onlyKvel = "\"Quillmount Kvel\"";
    const std::string allThree =
        "\"All Listed Drivers\" \"Quillmount Kvel\" \"Quillmount Orvalund / Solvane\" \"Torsey\"";
    const std::string onlyOrvalund = "\"Quillmount Orvalund / Solvane\"";
    const std::string kvelAndOrvalund =
        "\"All Listed Drivers\" \"Quillmount Kvel\" \"Quillmount Orvalund / Solvane\"";
    // Several rows work by contrast. With GetVersionEx failing once, a second call still tells
    // 5.0; failing each time, the version stays unknown and WMI is asked, which finds no Orvalund.
    // The rows that make the x64 or ia64 names fail show which names are opened: a 32-bit process
    // then finds neither Kvel nor Torsey, so it does not fall back to the plain names, while a
    // 64-bit process still lists all three.
    const DetectionCase cases[] = {
        {"Orvalund not installed",
         {"--drivers", "kvel,torsey"},
         {},
         "\"All Listed Drivers\" \"Quillmount Kvel\" \"Torsey\""},
        {"Windows 5.0 lists Orvalund without asking",
         {"--windows", "5.0", "--drivers", "kvel"},
         {{"CoInitializeEx", comFailure}},
         kvelAndOrvalund},
        {"Windows 5.0 known from the short version structure",
         {"--windows", "5.0", "--drivers", "kvel"},
         {{"GetVersionEx", "87", "--times", "1"}},
         kvelAndOrvalund},
        {"version unknown", {"--windows", "5.0", "--drivers", "kvel"}, {{"GetVersionEx", "87"}}, onlyKvel},
        {"Windows 6.0 asks", {"--windows", "6.0", "--drivers", "kvel"}, {}, onlyKvel},
        {"CoInitializeEx fails", {"--drivers", "orvalund,kvel"}, {{"CoInitializeEx", comFailure}}, onlyKvel},
        {"CoInitializeSecurity fails",
         {"--drivers", "orvalund,kvel"},
         {{"CoInitializeSecurity", comFailure}},
         onlyKvel},
        {"CoCreateInstance fails",
         {"--drivers", "orvalund,kvel"},
         {{"CoCreateInstance", comFailure}},
         onlyKvel},
        {"ConnectServer fails", {"--drivers", "orvalund,kvel"}, {{"ConnectServer", comFailure}}, onlyKvel},
        {"CoSetProxyBlanket fails",
         {"--drivers", "orvalund,kvel"},
         {{"CoSetProxyBlanket", comFailure}},
         onlyKvel},
        {"ExecQuery fails", {"--drivers", "orvalund,kvel"}, {{"ExecQuery", comFailure}}, onlyKvel},
        {"EnumNext fails", {"--drivers", "orvalund,kvel"}, {{"EnumNext", comFailure}}, onlyKvel},
        {"device that fails to open", {}, {{"CreateFile", "5", "--match", "qmhubs"}}, kvelAndOrvalund},
        {"32-bit on x64 opens the x64 names", {"--arch", "x64", "--wow64"}, {}, allThree},
        {"32-bit on x64 never the plain names",
         {"--arch", "x64", "--wow64"},
         {{"CreateFile", "2", "--match", "x64"}},
         onlyOrvalund},
        {"32-bit on ia64 opens the ia64 names", {"--arch", "ia64", "--wow64"}, {}, allThree},
        {"32-bit on ia64 never the plain names",
         {"--arch", "ia64", "--wow64"},
         {{"CreateFile", "2", "--match", "ia64"}},
         onlyOrvalund},
        {"64-bit process opens the plain names",
         {"--arch", "x64"},
         {{"CreateFile", "2", "--match", "x64"}},
         allThree},
        {"WOW64 question unanswered counts as WOW64",
         {"--arch", "x64"},
         {{"IsWow64Process", "5"}, {"CreateFile", "2", "--match", "x64"}},
         onlyOrvalund},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Machine machine(c.init);
        // Faults are stored on the machine before the program starts, one command each, so that
        // they already apply during detection.
        for (const std::vector<std::string>& fault : c.faults) {
            std::vector<std::string> args{"fault", "set"};
            args.insert(args.end(), fault.begin(), fault.end());
            machine.Setup(args);
        }

        // The list has to be shown before Enter, which closes the dialog.
        const e2e::ProcessResult run = machine.Run("show list 1307\nkey enter\n");

        // Only the part before the dialog closes is compared, because the pages and tabs after it
        // differ with the drivers found. Were the close line absent, find would give npos and the
        // whole output would be compared.
        EXPECT_EQ(run.out.substr(0, run.out.find("close 177")), kWelcomeOpen + "list 1307 " + c.list + "\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
}

// The faults serve as call counters here. Each lets 1000 calls pass, far more than a run makes, so
// nothing fails, and seen holds the number of calls afterwards.
TEST(Welcome, DetectionRunsOnceAndAsksWmiOnlyOutsideWindows50) {
    struct Case {
        const char* windows;
        std::uint64_t queries;
    };
    // On 5.0 Orvalund is listed without a query, hence 0; on 6.1 one detection makes one.
    for (const Case& c : {Case{"5.0", 0}, Case{"6.1", 1}}) {
        SCOPED_TRACE(c.windows);
        e2e::Machine machine({"--windows", c.windows});
        // Faults that let their first calls pass count them.
        for (const char* call : {"CoInitializeEx", "ExecQuery", "CreateFile"})
            machine.Setup({"fault", "set", call, "1", "--skip", "1000"});

        // The counts mean nothing unless the run went through, so a failed run ends the test here.
        ASSERT_EQ(machine.Run("key enter\n").exitCode, 0);

        // Opens the same machine directory directly to read the counters back. They come in the
        // order they were set: CoInitializeEx, ExecQuery, CreateFile.
        const std::vector<platform::sim::Fault> faults =
            platform::sim::Machine(machine.MachineDir()).Faults();
        ASSERT_EQ(faults.size(), 3u);
        EXPECT_EQ(faults[0].seen, c.queries);
        EXPECT_EQ(faults[1].seen, c.queries);
        // Counted over the whole run and the same on both versions; a second detection would make
        // it 4.
        EXPECT_EQ(faults[2].seen, 2u); // the Kvel and the Torsey device
    }
}

} // namespace
