// The main window: commands go to the page on top, every way to close runs the exit routine, About, the
// Global Logger Options command and the save-on-exit item.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/ShellRun.h"

namespace {

using namespace shell;

const std::string kGlobalLoggerKey = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";

std::vector<std::string> SessionNames(const e2e::Machine& machine) {
    std::vector<std::string> names;
    const nlohmann::json shown = machine.Show();
    for (const nlohmann::json& session : shown["sessions"])
        names.push_back(session["name"].get<std::string>());
    return names;
}

struct RoutingCase {
    const char* name;
    std::vector<std::string> init;
    bool allPagesMode;
    std::string script;
    std::vector<std::string> sessions;
};

TEST(MainWindow, StartGoesToThePageOnTop) {
    const RoutingCase cases[] = {
        {"first tab", {}, true, "menu 32777\n", {"HBC_QM_Orvalund_Trace_Session"}},
        {"Kvel tab", {}, true, "tab \"Quillmount Kvel\"\nmenu 32777\n", {"HBC_QM_Kvel_Trace_Session"}},
        {"Torsey tab", {}, true, "tab \"Torsey\"\nmenu 32777\n", {"HBC_Torsey_Trace_Session"}},
        {"back to the first tab",
         {},
         true,
         "tab \"Torsey\"\ntab \"Quillmount Orvalund / Solvane\"\nmenu 32777\n",
         {"HBC_QM_Orvalund_Trace_Session"}},
        {"Torsey page alone",
         {"--drivers", "torsey"},
         false,
         "key enter\nmenu 32777\n",
         {"HBC_Torsey_Trace_Session"}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Machine machine(c.init);
        if (c.allPagesMode)
            SetLevel(machine, "REG_SZ", "1");

        const e2e::ProcessResult run = machine.Run(c.script);

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("message information \"Start Trace Logging\""), std::string::npos) << run.out;
        // The program ends without stopping the session it started.
        EXPECT_EQ(SessionNames(machine), c.sessions);
    }
}

TEST(MainWindow, EveryWayToCloseRunsTheExitRoutine) {
    const char* closings[] = {"key escape\n",       "close\n", "click 1004\n", "menu 1004\n",
                              "syscommand 61536\n", ""};
    for (const char* closing : closings) {
        SCOPED_TRACE(closing);
        e2e::Machine machine;
        SetLevel(machine, "REG_SZ", "1");

        const e2e::ProcessResult run = machine.Run("tab \"Quillmount Kvel\"\n" + std::string(closing));

        EXPECT_EQ(run.out, kOrvalundPage + kMainOpen + kKvelPage + kMainClose);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Only the pages that were shown are saved.
        EXPECT_EQ(DefaultFiles(machine), (std::vector<std::string>{"OrvalundDef.bqc", "QMKvelDef.bqc"}));
    }
}

TEST(MainWindow, EnterKeepsTheWindowAndTheUsersSelections) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");
    const std::string ticked = "control 1049 enabled=1 checked=1 focus=1 text=\"Close\"\n";

    // Enter on a ticked check box sends the standard OK command, which leaves the window open...
    const e2e::ProcessResult run = machine.Run("click 1049\nkey enter\nshow 1049\n");

    EXPECT_EQ(run.out, kOrvalundPage + kMainOpen + ticked + kMainClose);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // ...so the exit routine saved the tick, and the next start loads it.
    const e2e::ProcessResult next = machine.Run("show 1049\n");
    EXPECT_EQ(next.out, kOrvalundPage + kMainOpen +
                            "control 1049 enabled=1 checked=1 focus=0 text=\"Close\"\n" + kMainClose);
}

TEST(MainWindow, ExitSavesOnlyTheShownPages) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");
    ASSERT_EQ(machine.Run("").exitCode, 0);
    EXPECT_EQ(DefaultFiles(machine), std::vector<std::string>{"OrvalundDef.bqc"});

    // A page outside the page set never has a window.
    e2e::Machine twoDrivers({"--drivers", "orvalund,kvel"});
    ASSERT_EQ(twoDrivers.Run("select 1307 \"Quillmount Kvel\"\nkey enter\n").exitCode, 0);
    EXPECT_EQ(DefaultFiles(twoDrivers), std::vector<std::string>{"QMKvelDef.bqc"});
}

TEST(MainWindow, AboutFromTheHelpMenuAndTheSystemMenu) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");

    const e2e::ProcessResult run = machine.Run("show sysmenu\nmenu 133\nkey enter\nsyscommand 16\nclick 1\n");

    const std::string about = "open 100 \"About Brisquel ...\"\nclose 100 1\n";
    EXPECT_EQ(run.out, kOrvalundPage + kMainOpen + "sysmenu 16 \"&About Harlune Brisquel...\"\n" + about +
                           about + kMainClose);
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(MainWindow, SaveOnExitItemCannotBeChosen) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");

    const e2e::ProcessResult run = machine.Run("show menu 32784\nmenu 32784\n");

    EXPECT_EQ(run.out.find(kOrvalundPage + kMainOpen + "menu 32784 enabled=0 checked=1\nerror: line 2: "), 0u)
        << run.out;
    EXPECT_EQ(run.exitCode, 2);
}

TEST(MainWindow, GlobalLoggerOptionsChangeTheRecordOfEveryPage) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");

    // Saved from the first page, enabled from the Kvel page; a cancelled change counts for nothing.
    const e2e::ProcessResult run = machine.Run(
        "menu 32785\ntype 1296 \"C:\\\\Other.etl\"\nclick 1300\n"
        "tab \"Quillmount Kvel\"\nmenu 32785\ntype 1296 \"C:\\\\Third.etl\"\nkey escape\nmenu 32779\n");

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(machine.RegistryText(kGlobalLoggerKey, "FileName"), "C:\\Other.etl");
}

TEST(MainWindow, GlobalLoggerOptionsStartAsTheDefaultWhateverTheFirstPageLoads) {
    e2e::Machine machine;
    SetLevel(machine, "REG_SZ", "1");
    // The exit routine saves the changed record into the first page's default file...
    ASSERT_EQ(machine.Run("menu 32785\ntype 1296 \"C:\\\\Other.etl\"\nclick 1300\n").exitCode, 0);

    // ...which the first page loads at the next start, before the record is set to its default.
    const e2e::ProcessResult run = machine.Run("menu 32779\n");

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(machine.RegistryText(kGlobalLoggerKey, "FileName"), "C:\\HarluneGlobalTrace.etl");
}

} // namespace
