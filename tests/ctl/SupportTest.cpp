// brisquel-ctl collect, capture and gl disable --collect on simulated machines: what the archive holds (read
// back with cabextract), the refusals, Ctrl+C during a capture, and every failing platform call reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DriverCatalogue.h"
#include "core/Sha256.h"
#include "machine/Machine.h"
#include "tests/ctl/CtlRun.h"
#include "tests/e2e/ProgramRun.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kConfig = "C:\\Support\\Kvel.bqc";
const std::string kSession = "HBC_QM_Kvel_Trace_Session";
// Every category of the ticked boxes, verbose, into C:\KvelSupport.etl; the new-file form starts a file every
// megabyte.
const std::string kTraceOptions =
    "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*5*0*512*0*512*0*512*C:\\KvelSupport.etl*";
const std::string kSeriesOptions = "1*0*TRACE_LEVEL_VERBOSE*0*0*0*0*0*0*5*0*512*0*512*1*1*C:\\Series.etl*";

const core::DriverEntry& Kvel() {
    return core::DriverByIndex(core::kKvelIndex);
}

void WriteKvelConfig(const e2e::Machine& machine, const std::string& traceOptions = kTraceOptions) {
    ctltest::WriteConfigFile(machine, kConfig, Kvel(), traceOptions,
                             std::string(core::kGlobalLoggerDefaultOptions));
}

fs::path HostPath(const e2e::Machine& machine, const std::string& windowsPath) {
    std::string relative = "drive_c";
    for (const char c : windowsPath.substr(2))
        relative += c == '\\' ? '/' : c;
    return machine.MachineDir() / relative;
}

bool SessionRuns(const e2e::Machine& machine, const std::string& name) {
    const json shown = machine.Show();
    for (const json& session : shown["sessions"]) {
        if (session["name"] == name)
            return true;
    }
    return false;
}

std::vector<std::string> TemporaryFiles(const e2e::Machine& machine) {
    std::vector<std::string> found;
    for (const std::string& file : machine.Files()) {
        if (file.ends_with(".tmp"))
            found.push_back(file);
    }
    return found;
}

std::string Sha256Of(const std::string& bytes) {
    core::Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

// The files of a cabinet of the machine, by name, as cabextract extracts them; a test failure when it cannot.
std::map<std::string, std::string> Extract(const e2e::Machine& machine, const std::string& windowsPath) {
    std::map<std::string, std::string> files;
    const e2e::RunFolder folder(fs::temp_directory_path());
    const fs::path into = folder.Path() / "extracted";
    fs::create_directories(into);
    const e2e::ProcessResult run =
        e2e::RunProcess(BRISQUEL_CABEXTRACT_PATH,
                        {"-q", "-d", into.string(), HostPath(machine, windowsPath).string()}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const fs::directory_entry& entry : fs::directory_iterator(into)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Every file of the archive is in its manifest with its size and digest, and the manifest names no other.
void ExpectManifestHolds(const std::map<std::string, std::string>& files) {
    ASSERT_TRUE(files.contains("manifest.txt"));
    std::istringstream manifest(files.at("manifest.txt"));
    std::string line;
    std::getline(manifest, line);
    EXPECT_EQ(line, "size sha256 name\r");
    std::size_t listed = 0;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line.substr(0, line.size() - 1));
        std::uint64_t size = 0;
        std::string digest;
        std::string name;
        fields >> size >> digest >> name;
        ASSERT_TRUE(files.contains(name)) << name;
        EXPECT_EQ(files.at(name).size(), size) << name;
        EXPECT_EQ(Sha256Of(files.at(name)), digest) << name;
        ++listed;
    }
    EXPECT_EQ(listed + 1, files.size());
}

void Ctl(const e2e::Machine& machine, const std::vector<std::string>& args) {
    const e2e::ProcessResult run = ctltest::RunCtl(machine, args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST(Collect, ARunningSessionsLogWithTheMachinesStateAndAManifest) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    Ctl(machine, {"start", "kvel", "--config", kConfig});
    Ctl(machine, {"apply", "kvel", "--config", kConfig});
    machine.Setup({"drive", "kvel", "--events", "3000"});
    const std::vector<std::string> before = machine.Files();

    const e2e::ProcessResult run =
        ctltest::RunCtl(machine, {"collect", "kvel", "--out", "C:\\Support\\case"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("C:\\Support\\case.cab"), std::string::npos) << run.out;
    EXPECT_TRUE(SessionRuns(machine, kSession)); // collect stops nothing

    std::vector<std::string> after = machine.Files();
    std::erase(after, "C:\\Support\\case.cab");
    EXPECT_EQ(after, before); // the archive is the one new file: nothing staged is left

    const std::map<std::string, std::string> files = Extract(machine, "C:\\Support\\case.cab");
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"GlobalLogger.reg", "Kvel.bqc", "KvelSupport.etl",
                                               "manifest.txt", "status.json", "system.txt"}));
    ExpectManifestHolds(files);
    // The log as the flush left it: every buffer, the events driven in it.
    EXPECT_EQ(files.at("KvelSupport.etl"), machine.FileContents("C:\\KvelSupport.etl"));
    EXPECT_GT(files.at("KvelSupport.etl").size(), 64u);
    const json status = json::parse(files.at("status.json"));
    EXPECT_EQ(status["drivers"][1]["running"], true);
    EXPECT_EQ(status["drivers"][1]["logFileName"], "C:\\KvelSupport.etl");
    EXPECT_EQ(files.at("GlobalLogger.reg").substr(0, 6), std::string("\xFF\xFEW\0i\0", 6));
    EXPECT_NE(files.at("system.txt").find("Windows 6.1"), std::string::npos);
    EXPECT_NE(files.at("system.txt").find("architecture x64"), std::string::npos);
}

TEST(Collect, EveryFileOfANewFileSeries) {
    const e2e::Machine machine;
    WriteKvelConfig(machine, kSeriesOptions);
    Ctl(machine, {"start", "kvel", "--config", kConfig});
    Ctl(machine, {"apply", "kvel", "--config", kConfig});
    machine.Setup({"drive", "kvel", "--events", "60000"});
    Ctl(machine, {"collect", "kvel", "--out", "C:\\series.cab"});

    const std::map<std::string, std::string> files = Extract(machine, "C:\\series.cab");
    std::size_t series = 0;
    for (const std::string& file : machine.Files()) {
        if (!file.starts_with("C:\\Series"))
            continue;
        const std::string name = file.substr(3);
        ASSERT_TRUE(files.contains(name)) << name;
        EXPECT_EQ(files.at(name), machine.FileContents(file)) << name;
        ++series;
    }
    EXPECT_GE(series, 2u);
    ExpectManifestHolds(files);
}

TEST(Collect, RefusalsLeaveNoArchiveAndNoSession) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"collect", "kvel", "--out", "D:\\case.cab"}, 1, "cannot write the archive"},
        {{"collect", "kvel", "--out", "\\\\server\\share\\case.cab"}, 1, "cannot write the archive"},
        {{"collect", "kvel", "--out", "C:\\No Such Folder\\case.cab"}, 1, "cannot write the archive"},
        {{"collect", "kvel", "--out", ""}, 2, "--out needs a file name"},
        {{"collect", "serial"}, 2, "unknown driver"},
        {{"capture", "kvel", "--config", kConfig, "--for", "0"}, 2, "is no duration"},
        {{"capture", "kvel", "--config", kConfig, "--for", "-5s"}, 2, ""},
        {{"capture", "kvel", "--config", kConfig, "--for", "31d"}, 2, "is no duration"},
        {{"capture", "kvel", "--config", kConfig, "--for", "10 fortnights"}, 2, ""},
        {{"capture", "kvel", "--config", kConfig, "--for", "10y"}, 2, "is no duration"},
        {{"capture", "kvel", "--config", kConfig, "--for", "1s", "--out", "C:\\x.cab"},
         2,
         "--out goes with --collect"},
        {{"capture", "kvel", "--config", "C:\\Missing.bqc", "--for", "1s", "--collect"}, 1, "not loaded"},
        {{"gl", "disable", "--out", "C:\\gl.cab"}, 2, "--out goes with --collect"},
        {{"gl", "disable", "--collect", "--check"}, 2, "--check does not go with --collect"},
    };
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    machine.Setup({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                   "REG_SZ", "0"});
    const std::vector<std::string> before = machine.Files();
    for (const auto& c : cases) {
        const e2e::ProcessResult run = ctltest::RunCtl(machine, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(SessionRuns(machine, kSession)) << c.args.back();
        EXPECT_EQ(machine.Files(), before) << c.args.back();
    }
}

TEST(Collect, AMissingLogFileIsReportedAndTheRestCollected) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    // The session does not run: the page's settings name the log file, which no session wrote.
    const e2e::ProcessResult run = ctltest::RunCtl(machine, {"collect", "kvel", "--out", "C:\\case.cab"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("C:\\HarluneKvelTrace.etl is missing"), std::string::npos) << run.err;
    const std::map<std::string, std::string> files = Extract(machine, "C:\\case.cab");
    EXPECT_FALSE(files.contains("HarluneKvelTrace.etl"));
    ExpectManifestHolds(files);
}

// The disk fills while the cabinet is written: here the file size limit of the process stops its writes, as a
// full disk would.
TEST(Collect, ADiskThatFillsWhileArchivingLeavesNoArchive) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    std::string log;
    std::uint32_t value = 12345;
    for (int i = 0; i < (8 << 20); ++i) { // 8 MB that do not compress
        value = value * 1103515245u + 12345u;
        log += static_cast<char>(value >> 24);
    }
    std::ofstream(HostPath(machine, "C:\\HarluneKvelTrace.etl"), std::ios::binary) << log;
    const std::vector<std::string> before = machine.Files();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 4 << 20;
    void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN); // a write past the limit fails, not the process
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const e2e::ProcessResult run = ctltest::RunCtl(machine, {"collect", "kvel", "--out", "C:\\case.cab"});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("was not written"), std::string::npos) << run.err;
    EXPECT_EQ(machine.Files(), before);
    EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{});
}

TEST(Capture, StartsAppliesWaitsStopsAndCollects) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    const e2e::ProcessResult run =
        ctltest::RunCtl(machine, {"capture", "kvel", "--config", kConfig, "--for", "1s", "--collect", "--out",
                                  "C:\\cap", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json result = json::parse(run.out);
    EXPECT_EQ(result["changed"], true);
    EXPECT_EQ(result["archive"], "C:\\cap.cab");
    EXPECT_EQ(result["sessionLeftRunning"], false);
    EXPECT_NE(run.err.find("capture kvel: 00:00:01 of 00:00:01"), std::string::npos) << run.err;
    EXPECT_FALSE(SessionRuns(machine, kSession));
    const std::map<std::string, std::string> files = Extract(machine, "C:\\cap.cab");
    EXPECT_EQ(files.at("KvelSupport.etl"), machine.FileContents("C:\\KvelSupport.etl"));
    EXPECT_EQ(files.at("Kvel.bqc"), machine.FileContents(kConfig)); // the page's settings: the file's
    // The status as it was while the session ran, with the file's categories enabled.
    const json status = json::parse(files.at("status.json"));
    EXPECT_EQ(status["drivers"][1]["running"], true);
    EXPECT_FALSE(status["drivers"][1]["providers"].empty());
    ExpectManifestHolds(files);

    // A session that runs already is not the capture's: it is refused and left alone.
    Ctl(machine, {"start", "kvel"});
    const e2e::ProcessResult again =
        ctltest::RunCtl(machine, {"capture", "kvel", "--config", kConfig, "--for", "1s", "--json"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already runs"), std::string::npos) << again.err;
    EXPECT_EQ(json::parse(again.out)["changed"], false);
    EXPECT_TRUE(SessionRuns(machine, kSession));
}

TEST(Capture, LeaveRunningKeepsTheSession) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    Ctl(machine, {"capture", "kvel", "--config", kConfig, "--for", "100ms", "--leave-running"});
    EXPECT_TRUE(SessionRuns(machine, kSession));
}

// capture in its own process, for signals; polls with a bound.
class Spawned {
public:
    Spawned(const e2e::Machine& machine, std::vector<std::string> args) : folder_(fs::temp_directory_path()) {
        args.insert(args.begin(), {BRISQUEL_CTL_PATH, "--machine", machine.MachineDir().string()});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (folder_.Path() / "out").c_str(), O_WRONLY | O_CREAT,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, (folder_.Path() / "err").c_str(), O_WRONLY | O_CREAT,
                                         0600);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Signal(int signal) { kill(pid_, signal); }
    // The exit status, or -1 when it did not end within the bound.
    int Wait(std::chrono::seconds bound) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string Err() const { return e2e::ReadText(folder_.Path() / "err"); }

private:
    e2e::RunFolder folder_;
    pid_t pid_ = 0;
};

TEST(Capture, CtrlCStopsTheSessionAndStillCollects) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    Spawned capture(machine, {"capture", "kvel", "--config", kConfig, "--for", "30d", "--collect", "--out",
                              "C:\\interrupted.cab"});
    // Once the session runs, the capture is past its start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!SessionRuns(machine, kSession) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(SessionRuns(machine, kSession));
    capture.Signal(SIGINT);
    EXPECT_EQ(capture.Wait(std::chrono::seconds(120)), 1);
    // the signal came during the start, the apply or the wait
    EXPECT_NE(capture.Err().find("; the session is stopped and collected"), std::string::npos)
        << capture.Err();
    EXPECT_FALSE(SessionRuns(machine, kSession));
    ExpectManifestHolds(Extract(machine, "C:\\interrupted.cab"));
    EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{});
}

// Ctrl+C during each step of a capture, told by an interrupt source that reports it from the beginning of the
// step on: the step under way finishes and no later one but the stop and the collection runs; the capture
// says once that it was interrupted and what it still does, ends with status 1, leaves no session it started
// running (unless --leave-running) and no temporary file, and its archive is whole.
TEST(Capture, CtrlCDuringEachStep) {
    const struct {
        const char* step;
        std::vector<std::string> more;
        std::string message;
        std::string progress; // the wait's line, "" when there was no wait
        bool applied;         // the file's categories were enabled before the stop
        bool leftRunning;
    } cases[] = {
        {"start", {}, "during the start; the session is stopped and collected", "", false, false},
        {"apply", {}, "during the apply; the session is stopped and collected", "", true, false},
        {"wait",
         {},
         "during the wait; the session is stopped and collected",
         "00:00:00 of 00:00:01",
         true,
         false},
        {"stop",
         {},
         "during the stop; what the session wrote is collected",
         "00:00:01 of 00:00:01",
         true,
         false},
        {"collect", {}, "during the collection\n", "00:00:01 of 00:00:01", true, false},
        {"wait",
         {"--leave-running"},
         "during the wait; what the session wrote is collected; the session is left running",
         "00:00:00 of 00:00:01",
         true,
         true},
    };
    for (const auto& c : cases) {
        const e2e::Machine machine;
        WriteKvelConfig(machine);
        std::vector<std::string> args = {c.step,      "--machine", machine.MachineDir().string(),
                                         "capture",   "kvel",      "--config",
                                         kConfig,     "--for",     "1s",
                                         "--collect", "--out",     "C:\\cap.cab",
                                         "--json"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const e2e::RunFolder folder(fs::temp_directory_path());
        const e2e::ProcessResult run = e2e::RunProcess(BRISQUEL_CTL_INTERRUPTED_PATH, args, folder);
        const std::string what =
            std::string(c.step) + (c.more.empty() ? "" : " " + c.more.front()) + "\n" + run.err;

        EXPECT_EQ(run.exitCode, 1) << what;
        const std::string told = "capture kvel: interrupted ";
        const std::size_t at = run.err.find(told + c.message);
        EXPECT_NE(at, std::string::npos) << what;
        EXPECT_EQ(run.err.find("interrupted", at + told.size()), std::string::npos) << what; // told once
        EXPECT_EQ(run.err.find(" of 00:00:01") != std::string::npos, !c.progress.empty()) << what;
        if (!c.progress.empty()) {
            EXPECT_NE(run.err.find(c.progress), std::string::npos) << what;
        }
        const json result = json::parse(run.out);
        EXPECT_EQ(result["interrupted"], true) << what;
        EXPECT_EQ(result["sessionLeftRunning"], c.leftRunning) << what;
        EXPECT_EQ(result["archive"], "C:\\cap.cab") << what;

        EXPECT_EQ(SessionRuns(machine, kSession), c.leftRunning) << what;
        EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{}) << what;
        const std::map<std::string, std::string> files = Extract(machine, "C:\\cap.cab");
        ExpectManifestHolds(files);
        ASSERT_TRUE(files.contains("status.json")) << what;
        const json status = json::parse(files.at("status.json"));
        EXPECT_EQ(status["drivers"][1]["running"], true) << what;
        EXPECT_EQ(!status["drivers"][1]["providers"].empty(), c.applied) << what;
        EXPECT_EQ(files.at("KvelSupport.etl"), machine.FileContents("C:\\KvelSupport.etl")) << what;
    }
}

// Ctrl+C during a collection of its own (collect, gl disable --collect) ends it: no archive, no temporary
// file, status 1, and it says so.
TEST(Collect, CtrlCEndsTheCollectionAndLeavesNothing) {
    const std::vector<std::string> commands[] = {{"collect", "kvel"}, {"gl", "disable", "--collect"}};
    for (const std::vector<std::string>& command : commands) {
        const e2e::Machine machine;
        WriteKvelConfig(machine);
        Ctl(machine, {"gl", "enable", "kvel", "--config", kConfig});
        machine.Setup({"boot"});
        Ctl(machine, {"start", "kvel", "--config", kConfig});
        const std::vector<std::string> before = machine.Files();
        std::vector<std::string> args = {"collect", "--machine", machine.MachineDir().string()};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"--out", "C:\\case.cab", "--json"});
        const e2e::RunFolder folder(fs::temp_directory_path());
        const e2e::ProcessResult run = e2e::RunProcess(BRISQUEL_CTL_INTERRUPTED_PATH, args, folder);
        const std::string what = command.front() + "\n" + run.err;

        EXPECT_EQ(run.exitCode, 1) << what;
        const json result = json::parse(run.out);
        // gl disable's result carries the tool's messages as notes
        const std::string said = run.err + result.value("notes", json::array()).dump();
        EXPECT_NE(said.find("interrupted; the archive was not written"), std::string::npos) << what;
        EXPECT_TRUE(result["archive"].is_null() || result["archive"] == "") << what; // none is named
        EXPECT_FALSE(machine.FileSize("C:\\case.cab")) << what;
        EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{}) << what;
        EXPECT_TRUE(SessionRuns(machine, kSession)) << what; // a collection stops nothing
    }
}

TEST(GlobalLogger, DisableCollectsItsLogFile) {
    const e2e::Machine machine;
    WriteKvelConfig(machine);
    Ctl(machine, {"gl", "enable", "kvel", "--config", kConfig});
    machine.Setup({"boot"});
    machine.Setup({"drive", "kvel", "--events", "500"});
    const e2e::ProcessResult run =
        ctltest::RunCtl(machine, {"gl", "disable", "--collect", "--out", "C:\\gl.cab"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(
        machine.RegistryValue("System\\CurrentControlSet\\Control\\WMI\\GlobalLogger", "Start").is_object() &&
        machine.RegistryValue("System\\CurrentControlSet\\Control\\WMI\\GlobalLogger", "Start")["data"] == 1);
    const std::map<std::string, std::string> files = Extract(machine, "C:\\gl.cab");
    EXPECT_EQ(files.at("HarluneGlobalTrace.etl"), machine.FileContents("C:\\HarluneGlobalTrace.etl"));
    EXPECT_NE(files.at("GlobalLogger-before-disable.reg").find(std::string("S\0t\0a\0r\0t\0", 10)),
              std::string::npos);
    ExpectManifestHolds(files);
}

// gl disable --collect --json: one object as every command prints (the message boxes, the changes, the tool's
// messages as notes) with the archive's path, and nothing else on either stream; an archive that cannot be
// written makes it fail after the disable, with the archive null.
TEST(GlobalLogger, DisableCollectJsonIsEveryCommandsResultWithTheArchive) {
    const struct {
        std::string out;
        int exitCode;
        json archive;
        std::string note;
    } cases[] = {
        {"C:\\gl", 0, "C:\\gl.cab", ""},
        {"C:\\No Such Folder\\gl.cab", 1, nullptr, "cannot write the archive"},
    };
    for (const auto& c : cases) {
        const e2e::Machine machine;
        WriteKvelConfig(machine);
        Ctl(machine, {"gl", "enable", "kvel", "--config", kConfig});
        machine.Setup({"boot"});
        machine.Setup({"drive", "kvel", "--events", "100"});
        const e2e::ProcessResult run =
            ctltest::RunCtl(machine, {"gl", "disable", "--collect", "--out", c.out, "--json"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.out << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "") << c.out;
        const json result = json::parse(run.out); // the whole output is the one object
        EXPECT_EQ(result["command"], "gl disable");
        EXPECT_EQ(result["driver"], nullptr);
        EXPECT_EQ(result["exitStatus"], c.exitCode);
        EXPECT_EQ(result["ok"], c.exitCode == 0);
        EXPECT_EQ(result["changed"], true) << c.out; // the disable is done either way
        EXPECT_EQ(result["archive"], c.archive);
        EXPECT_NE(result["changes"].dump().find("GlobalLogger\\\\Start"), std::string::npos) << result.dump();
        ASSERT_EQ(result["messages"].size(), 1u) << result.dump();
        EXPECT_EQ(result["messages"][0]["caption"], "Disable Global Logger");
        EXPECT_EQ(result["messages"][0]["icon"], "information");
        if (c.note.empty()) {
            EXPECT_EQ(result["notes"], json::array()) << result.dump();
            const std::map<std::string, std::string> files = Extract(machine, "C:\\gl.cab");
            EXPECT_EQ(files.at("HarluneGlobalTrace.etl"), machine.FileContents("C:\\HarluneGlobalTrace.etl"));
            ExpectManifestHolds(files);
        } else {
            ASSERT_FALSE(result["notes"].empty()) << result.dump();
            EXPECT_NE(result["notes"][0].get<std::string>().find(c.note), std::string::npos) << result.dump();
        }
        EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{});
    }
}

// Each platform call of each command made to fail at each of its calls in turn: the command says so and ends
// with status 1, or it did all it was asked exactly as without the fault (a step of the program's start-up
// that its rules allow to fail silently, as a missing default configuration file). Either way it leaves no
// session it started running, no temporary file and no broken archive.
struct SweepCase {
    const char* name;
    std::vector<std::string> args;
    bool sessionRunsBefore;
    bool globalLoggerRuns = false;
};

void Prepare(const e2e::Machine& machine, const SweepCase& sweep) {
    WriteKvelConfig(machine);
    if (sweep.sessionRunsBefore) {
        Ctl(machine, {"start", "kvel", "--config", kConfig});
        Ctl(machine, {"apply", "kvel", "--config", kConfig});
        machine.Setup({"drive", "kvel", "--events", "100"});
    }
    if (sweep.globalLoggerRuns) {
        Ctl(machine, {"gl", "enable", "kvel", "--config", kConfig});
        machine.Setup({"boot"});
        machine.Setup({"drive", "kvel", "--events", "100"});
    }
}

// What a run leaves that does not depend on the time: the registry, the sessions, and the archive's files
// but for the log (its header holds the session's start time) and the manifest that digests it.
json Result(const e2e::Machine& machine) {
    json shown = machine.Show();
    json result = {{"registry", shown["registry"]}, {"sessions", json::array()}, {"archive", json::object()}};
    for (const json& session : shown["sessions"])
        result["sessions"].push_back(session["name"]);
    if (machine.FileSize("C:\\case.cab")) {
        // the log, the manifest and the status differ from run to run (times, sizes); the others are compared
        // byte for byte, as hexadecimal text (the registry file is UTF-16)
        for (const auto& [name, bytes] : Extract(machine, "C:\\case.cab")) {
            const bool varies = name.ends_with(".etl") || name == "manifest.txt" || name == "status.json";
            std::string hex;
            for (const unsigned char byte : varies ? std::string() : bytes) {
                static constexpr char kDigits[] = "0123456789abcdef";
                hex += kDigits[byte >> 4];
                hex += kDigits[byte & 15];
            }
            result["archive"][name] = hex;
        }
    }
    return result;
}

const char* const kCalls[] = {"StartTrace",      "ControlTrace",  "EnableTrace",    "RegCreateKeyEx",
                              "RegQueryValueEx", "RegSetValueEx", "RegDeleteKey",   "RegDeleteValue",
                              "CreateFile",      "GetVersionEx",  "IsWow64Process", "FileOpen",
                              "FileRead",        "FileWrite",     "FileRemove",     "FileReplace"};

TEST(SupportFaults, EveryFailingCallIsReported) {
    const SweepCase cases[] = {
        {"collect", {"collect", "kvel", "--out", "C:\\case.cab"}, true},
        {"capture",
         {"capture", "kvel", "--config", kConfig, "--for", "1ms", "--collect", "--out", "C:\\case.cab"},
         false},
        {"gl disable", {"gl", "disable", "--collect", "--out", "C:\\case.cab"}, false, true},
    };
    for (const SweepCase& sweep : cases) {
        json expected;
        {
            const e2e::Machine machine;
            Prepare(machine, sweep);
            Ctl(machine, sweep.args);
            expected = Result(machine);
        }
        for (const char* call : kCalls) {
            for (std::uint64_t skip = 0;; ++skip) {
                const e2e::Machine machine;
                Prepare(machine, sweep);
                machine.Setup({"fault", "set", call, "5", "--skip", std::to_string(skip), "--times", "1"});
                const e2e::ProcessResult run = ctltest::RunCtl(machine, sweep.args);
                const std::vector<machine::Fault> faults = machine::Machine(machine.MachineDir()).Faults();
                ASSERT_EQ(faults.size(), 1u);
                if (faults[0].seen <= skip)
                    break; // the call is made no more often
                machine.Setup({"fault", "clear"});
                const std::string what = std::string(sweep.name) + ": " + call + " failing at call " +
                                         std::to_string(skip + 1) + "\n" + run.out + run.err;
                if (run.exitCode == 0)
                    EXPECT_EQ(Result(machine), expected) << what;
                else
                    EXPECT_TRUE(run.exitCode == 1 && !run.err.empty()) << what;
                EXPECT_EQ(SessionRuns(machine, kSession), sweep.sessionRunsBefore) << what;
                EXPECT_EQ(TemporaryFiles(machine), std::vector<std::string>{}) << what;
                if (machine.FileSize("C:\\case.cab"))
                    ExpectManifestHolds(Extract(machine, "C:\\case.cab"));
            }
        }
    }
}

} // namespace
