// brisquel-sim as checks outside the project run it, and several processes sharing one machine.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using nlohmann::json;

// The exit status stays -1 when the command did not end by itself, for example when a signal ended
// it. No test expects that value, so such a run fails.
struct SimRun {
    int exit = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text. Inside single quotes the shell leaves line breaks, backslashes
// and dollar signs alone; only the quote itself needs care: it closes the word, adds an escaped
// quote and opens the word again, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Reads in binary, so bytes arrive unchanged. A file that cannot be opened gives an empty text,
// not an error.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tests here reach one machine from two sides: Sim runs the tool as a process of its own on the
// folder dir_, while M() and the platform calls work on the same machine from the test process.
// What one side changes, the other must see.
class SimToolTest : public simtest::SimMachineTest {
protected:
    // Builds one shell command from the quoted arguments, sends both output streams to files, runs
    // it and returns its status with the texts. Without withMachine the --machine option is left
    // out, which the tool must treat as a usage error.
    SimRun Sim(const std::vector<std::string>& args, bool withMachine = true) {
        // bounded: a run that would wait for ever fails the test instead
        std::string command = "timeout -s KILL 60 " + ShellQuote(BRISQUEL_SIM_PATH);
        if (withMachine)
            command += " --machine " + ShellQuote(dir_.string());
        for (const auto& arg : args)
            command += " " + ShellQuote(arg);
        // The output files lie beside the machine's folder, not in it: tests list that folder, or
        // check that it does not exist, and must not find these files there.
        const fs::path out = dir_.string() + ".out";
        const fs::path err = dir_.string() + ".err";
        command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
        const int status = std::system(command.c_str());
        // The texts are read while the run's result is built, so this has to come before the files
        // are removed.
        SimRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }
    // Returns the machine as the tool prints it. The expectation on the status does not stop the
    // test, but parsing throws when the output is no JSON, so a failed run cannot pass for an
    // empty machine.
    json Show() {
        const SimRun run = Sim({"show"});
        EXPECT_EQ(run.exit, 0) << run.err;
        return json::parse(run.out);
    }
    // The first line break must also be the last character: "a\n" passes, while "a", "a\nb\n" and
    // an empty text do not.
    static bool OneLine(const std::string& text) {
        return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
    }
    // Runs a command: its exit status, one line on standard error when it fails, nothing there when not.
    void ExpectExit(const std::vector<std::string>& args, int exit) {
        const SimRun run = Sim(args);
        std::string line;
        for (const auto& a : args)
            line += a + " ";
        EXPECT_EQ(run.exit, exit) << line << run.err;
        if (exit != 0)
            EXPECT_TRUE(OneLine(run.err)) << line << "[" << run.err << "]";
        else
            EXPECT_EQ(run.err, "") << line;
    }
};

TEST_F(SimToolTest, ShowPrintsTheWholeMachine) {
    ASSERT_EQ(Sim({"init", "--windows", "6.0", "--arch", "ia64", "--wow64", "--drivers", "kvel,torsey"}).exit,
              0);
    ASSERT_EQ(Sim({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                   "REG_SZ", "-1"})
                  .exit,
              0);
    // The key ends in a backslash here and not in the command before. Both must name the same key,
    // so the two values are expected together under the name without it.
    ASSERT_EQ(Sim({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel\\", "Empty",
                   "REG_SZ", ""})
                  .exit,
              0);
    // The number is given in hexadecimal as text; show prints it as the plain number 1.
    ASSERT_EQ(Sim({"reg", "set", "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger",
                   "Start", "REG_DWORD", "0x1"})
                  .exit,
              0);
    // Setting a value creates the key, and deleting that value leaves the key with neither values
    // nor subkeys, the case that show has to list as an empty object.
    M().SetValue("HKEY_LOCAL_MACHINE\\Software\\Empty", "v", sim::RegDword(1));
    ASSERT_TRUE(M().DeleteValue("HKEY_LOCAL_MACHINE\\Software\\Empty", "v"));
    ASSERT_EQ(Sim({"session", "start", "RealTime"}).exit, 0);
    ASSERT_EQ(Sim({"session", "start", "Filed", "--log-file", "C:\\Program Files\\Harlune\\t.etl"}).exit, 0);
    // the program enables a provider in the session started outside
    const TraceHandle handle = M().FindSession("Filed")->handle;
    // The arguments are flags 16, then level 5; show names them separately, so a swap would be
    // seen. The identifier goes in with lower-case letters and is printed with upper-case ones.
    ASSERT_EQ(EnableTrace(1, 16, 5, *core::GuidFromString("e780cd10-daae-4ca0-a080-65371d9a8b4c"), handle),
              0u);

    const json shown = Show();
    EXPECT_EQ(shown["windows"], json::parse(R"({"major": 6, "minor": 0, "architecture": "ia64", "wow64": true,
                                                "admin": true})"));
    EXPECT_EQ(shown["drivers"], json::parse(R"(["kvel", "torsey"])"));
    EXPECT_EQ(shown["driversLoaded"], json::parse(R"({"kvel": true, "torsey": true})"));
    const json& registry = shown["registry"];
    // a key without values is listed when it has no subkeys, not when it only leads to other keys
    EXPECT_EQ(registry["HKEY_LOCAL_MACHINE\\Software\\Empty"], json::object());
    EXPECT_FALSE(registry.contains("HKEY_LOCAL_MACHINE\\Software"));
    EXPECT_EQ(
        registry["HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel"],
        json::parse(
            R"({"ENG_LEVEL": {"type": "REG_SZ", "data": "-1"}, "Empty": {"type": "REG_SZ", "data": ""}})"));
    EXPECT_EQ(registry["HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger"],
              json::parse(R"({"Start": {"type": "REG_DWORD", "data": 1}})"));
    // Exactly the empty key, the Brisquel key and the GlobalLogger key are listed; the keys that
    // lead to them must not appear.
    EXPECT_EQ(registry.size(), 3u);
    ASSERT_EQ(shown["sessions"].size(), 2u);
    // Sessions come in the order they were started. This one was given no options, so the text
    // holds what a session without a log file gets by default, such as mode 256, which is 0x100,
    // the real-time mode.
    EXPECT_EQ(shown["sessions"][0], json::parse(R"({"name": "RealTime", "logFileName": "", "logFileMode": 256,
        "maximumFileSize": 0, "flushTimer": 0, "bufferSize": 0, "enableFlags": 0, "providers": [],
        "adjustedBufferSize": 64, "adjustedMinimumBuffers": 4, "adjustedMaximumBuffers": 24,
        "numberOfBuffers": 4, "freeBuffers": 4, "eventsLost": 0, "buffersWritten": 0, "logBuffersLost": 0,
        "realTimeBuffersLost": 0, "logFileSize": 0})"));
    EXPECT_EQ(shown["sessions"][1]["logFileName"], "C:\\Program Files\\Harlune\\t.etl");
    EXPECT_EQ(shown["sessions"][1]["providers"],
              json::parse(R"([{"guid": "E780CD10-DAAE-4CA0-A080-65371D9A8B4C", "level": 5, "flags": 16}])"));
    EXPECT_EQ(shown["files"], json::parse(R"(["C:\\Program Files\\Harlune\\t.etl"])"));
}

TEST_F(SimToolTest, CommandsAndTheirExitStatus) {
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
    // The cases run in this order on one machine, and many need the state left by those before:
    // the first delete of ENG_LEVEL succeeds, and the second finds nothing and gives 1. Status 0
    // means done, 1 that the machine refused a well-formed command, 2 that the command line itself
    // is wrong. Moving or inserting a case can change the results of later ones.
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"reg", "set", key, "ENG_LEVEL", "REG_DWORD", "4294967295"}, 0},
        {{"reg", "delete", key, "ENG_LEVEL"}, 0},
        {{"reg", "delete", key, "ENG_LEVEL"}, 1},
        {{"reg", "delete", "HKEY_LOCAL_MACHINE\\Software"}, 0},
        {{"reg", "delete", "HKEY_LOCAL_MACHINE\\Software"}, 1},
        {{"session", "start", "S", "--log-file", "C:\\s.etl"}, 0},
        {{"session", "start", "s"}, 1},                                // exists
        {{"session", "start", "T", "--log-file", "C:\\S.ETL"}, 1},     // another session's file
        {{"session", "start", "T", "--log-file", "C:\\no\\t.etl"}, 1}, // missing folder
        {{"session", "stop", "S"}, 0},
        {{"session", "stop", "S"}, 1},
        {{"fault", "set", "StartTrace", "0x80070005", "--skip", "1", "--times", "2", "--match", "Kvel"}, 0},
        {{"fault", "set", "ExecQuery", "-2147217406"}, 0},
        {{"fault", "clear"}, 0},
        {{"boot"}, 0},
        {{"init", "--no-admin", "--drivers", "none"}, 0},
        // usage errors
        {{"fault", "set", "StartTraceA", "5"}, 2},
        {{"fault", "set", "StartTrace", "5x"}, 2},
        {{"fault", "set", "StartTrace", "0x"}, 2},
        {{"fault", "set", "StartTrace", "0x100000000"}, 2},
        {{"fault", "set", "StartTrace"}, 2},
        {{"fault", "set", "StartTrace", "5", "--times", "-1"}, 2},
        // counts are kept as signed 64-bit numbers: beyond them is a usage error, not a count that wraps
        {{"fault", "set", "StartTrace", "5", "--skip", "9223372036854775807"}, 0},
        {{"fault", "set", "StartTrace", "5", "--skip", "9223372036854775808"}, 2},
        {{"fault", "set", "StartTrace", "5", "--skip", "18446744073709551615"}, 2},
        {{"fault", "set", "StartTrace", "5", "--times", "0x7FFFFFFFFFFFFFFF"}, 0},
        {{"fault", "set", "StartTrace", "5", "--times", "18446744073709551615"}, 2},
        {{"fault", "set", "StartTrace", "5", "--times", "1E23"}, 2},
        {{"fault", "set", "StartTrace", "5", "--often"}, 2},
        {{"reg", "set", "HKEY_CURRENT_USER\\Software", "a", "REG_SZ", "b"}, 2},
        {{"reg", "set", "hklm\\Software", "a", "REG_SZ", "b"}, 2},
        {{"reg", "set", "HKEY_LOCAL_MACHINE\\", "a", "REG_SZ", "b"}, 2},
        {{"reg", "set", "HKEY_LOCAL_MACHINE\\A\\\\B", "a", "REG_SZ", "b"}, 2},
        {{"reg", "set", key, "a", "REG_DWORD", "4294967296"}, 2},
        {{"reg", "set", key, "a", "REG_DWORD", "ten"}, 2},
        {{"reg", "set", key, "a", "REG_BINARY", "00"}, 2},
        {{"reg", "set", key, "a", "REG_SZ"}, 2},
        {{"reg", "delete", "Software"}, 2},
        {{"session", "begin", "S"}, 2},
        {{"init", "--arch", "arm"}, 2},
        {{"init", "--arch", "x86", "--wow64"}, 2},
        {{"init", "--drivers", "kvel,serial"}, 2},
        {{"init", "--windows", "6"}, 2},
        {{"show", "extra"}, 2},
        {{"reboot"}, 2},
        {{}, 2},
    };
    for (const auto& c : cases)
        ExpectExit(c.args, c.exit);
    // Without --machine the tool does not know which machine to show, so this is a usage error
    // with status 2, not the status 1 of a missing machine.
    const SimRun noMachine = Sim({"show"}, false);
    EXPECT_EQ(noMachine.exit, 2);
    EXPECT_TRUE(OneLine(noMachine.err));

    // the last init made a machine without drivers and without administrator rights
    const json shown = Show();
    // The four init commands among the usage errors came later than the successful one, so this
    // also shows that a refused init leaves the machine as it was. The registry is empty because
    // each reg set after that init was refused.
    EXPECT_EQ(shown["drivers"], json::array());
    EXPECT_EQ(shown["windows"]["admin"], false);
    EXPECT_EQ(shown["registry"], json::object());
}

TEST_F(SimToolTest, DriversWriteEventsThatTraceDumpPrints) {
    const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
    // The session has to run and the provider has to be enabled before the first drive command, as
    // the dump below must hold that command's events from sequence number 1 on.
    ASSERT_EQ(simtest::Start("K", "C:\\k.etl", platform::kEventTraceFileModeSequential), 0u);
    const core::Guid kvel = *core::GuidFromString("E780CD10-DAAE-4CA0-A080-65371D9A8B4C");
    ASSERT_EQ(platform::EnableTrace(1, 0xFFFFFFFF, 5, kvel, M().FindSession("K")->handle), 0u);
    // Order matters again: the drive after the unload must fail, and the driver is loaded again
    // afterwards. Unloading twice gives 0 both times. An unknown driver name such as serial is a
    // usage error, while a known driver that is not loaded gives 1.
    const struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"drive", "kvel", "--events", "300", "--seed", "9"}, 0},
        {{"drive", "kvel"}, 0},
        {{"driver", "unload", "kvel"}, 0},
        {{"driver", "unload", "kvel"}, 0},
        {{"drive", "kvel"}, 1}, // not loaded
        {{"driver", "load", "kvel"}, 0},
        {{"reg", "set", key, "a", "REG_SZ", "b", "--view", "32"}, 0},
        {{"trace", "dump", "C:\\missing.etl"}, 1},
        // usage errors
        {{"drive", "serial"}, 2},
        {{"drive", "kvel", "--events", "4294967297"}, 2},
        {{"drive", "kvel", "--events", "-1"}, 2},
        {{"drive", "kvel", "--events", "ten"}, 2},
        {{"drive", "kvel", "--seed", "-3"}, 2},
        {{"driver", "unload", "serial"}, 2},
        {{"driver", "stop", "kvel"}, 2},
        {{"reg", "set", key, "a", "REG_SZ", "b", "--view", "16"}, 2},
        {{"trace", "dump"}, 2},
    };
    for (const auto& c : cases)
        ExpectExit(c.args, c.exit);
    // The value was written with --view 32, so it must lie under Wow6432Node although the command
    // named the key without it.
    EXPECT_TRUE(M().Value("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Harlune Corporation\\Brisquel", "a"));
    // Stops the session before the dumps, so both read a log file that no longer changes and can
    // be compared with each other.
    ASSERT_EQ(simtest::Stop("K"), 0u);

    const SimRun text = Sim({"trace", "dump", "C:\\k.etl"});
    ASSERT_EQ(text.exit, 0) << text.err;
    EXPECT_TRUE(text.out.starts_with("session K, log file mode 0x1, buffer size 64 KB"))
        << text.out.substr(0, 80);
    const SimRun asJson = Sim({"trace", "dump", "C:\\k.etl", "--json"});
    ASSERT_EQ(asJson.exit, 0) << asJson.err;
    const json dumped = json::parse(asJson.out);
    EXPECT_EQ(dumped["session"], "K");
    // The first drive asks for 300 events and the second, without --events, writes 1000, which
    // makes 1300. The drive on the unloaded driver and those with usage errors must add none.
    ASSERT_EQ(dumped["events"].size(), 1300u); // every event reaches a session enabled for everything
    // The text form has one heading line for the session and one line for each event: 1 + 1300 =
    // 1301.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')), 1301u);
    EXPECT_EQ(dumped["events"][0]["sequence"], 1);
    EXPECT_EQ(dumped["events"][0]["provider"], "E780CD10-DAAE-4CA0-A080-65371D9A8B4C");

    // a driver that is not installed cannot be loaded or driven; nothing is written
    ASSERT_EQ(Sim({"init", "--drivers", "torsey"}).exit, 0);
    EXPECT_EQ(Sim({"driver", "load", "kvel"}).exit, 1);
    EXPECT_EQ(Sim({"drive", "kvel"}).exit, 1);
    // The file begins with the same letters as a real log file, so the dump cannot accept it by
    // those alone. HostPath gives the place on the host where the simulated path is kept.
    std::ofstream(*M().HostPath("C:\\x.etl")) << "BQTRACE but not really";
    const SimRun foreign = Sim({"trace", "dump", "C:\\x.etl"});
    EXPECT_EQ(foreign.exit, 1);
    EXPECT_NE(foreign.err.find("C:\\x.etl"), std::string::npos) << foreign.err;
    // The refusal has to come before anything is printed; a partial dump on standard output would
    // fail here.
    EXPECT_EQ(foreign.out, "");
}

// Names with line breaks, quotes and backslashes in values are a machine's like any other: shown, changed and
// deleted, and every later command still works.
TEST_F(SimToolTest, NamesWithAnyCharactersKeepTheMachineUsable) {
    // The line break is part of the key's name. It passes through the shell quoting, the machine's
    // storage and the JSON output, and must come back unchanged.
    const std::string key = "HKEY_LOCAL_MACHINE\\A\nB";
    ASSERT_EQ(Sim({"reg", "set", key, "v\r\n\"x\"\\", "REG_SZ", "line\nbreak"}).exit, 0);
    ASSERT_EQ(Sim({"session", "start", "S\nT"}).exit, 0);
    const json shown = Show();
    EXPECT_EQ(shown["registry"][key]["v\r\n\"x\"\\"]["data"], "line\nbreak");
    EXPECT_EQ(shown["sessions"][0]["name"], "S\nT");
    EXPECT_EQ(Sim({"reg", "set", "HKEY_LOCAL_MACHINE\\C", "w", "REG_DWORD", "1"}).exit, 0);
    // The session was started as "S\nT". Names are compared without regard to case, also when they
    // hold a line break.
    EXPECT_EQ(Sim({"session", "stop", "s\nt"}).exit, 0);
    EXPECT_EQ(Sim({"reg", "delete", "hkey_local_machine\\a\nb"}).exit, 2); // the root's name is exact
    EXPECT_EQ(Sim({"reg", "delete", "HKEY_LOCAL_MACHINE\\a\nb"}).exit, 0);
    // Only the key written in between remains: the delete that succeeded removed the key with the
    // line break together with its value, and the refused one changed nothing.
    EXPECT_EQ(Show()["registry"],
              (json{{"HKEY_LOCAL_MACHINE\\C", {{"w", {{"type", "REG_DWORD"}, {"data", 1}}}}}}));
}

// A folder without a usable machine is refused, by brisquel-sim and by the program's calls alike, with a
// message that names the file and the command that makes a new machine; init then leaves only the new
// machine.
TEST_F(SimToolTest, AMachineThatIsMissingOldOrDamagedIsRefusedWithTheWayToMakeItAnew) {
    // Removes the folder itself, so the first run meets no machine at all rather than a damaged
    // one.
    fs::remove_all(dir_);
    const SimRun missing = Sim({"show"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_TRUE(OneLine(missing.err)) << missing.err;
    EXPECT_NE(missing.err.find("init"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir_)); // looking does not create anything

    // Each damage replaces the file, as a copy from elsewhere would.
    auto replaceDatabase = [](const fs::path& db, const std::string& bytes) {
        const fs::path temporary = db.parent_path() / "replacement";
        std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
        fs::rename(temporary, db);
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& db)> damage;
        bool namesTheFolder; // else the database file
        std::string start;   // of the message, after the folder or file
    } cases[] = {
        {"older machine",
         [](const fs::path& db) {
             // Leaves a folder with no database but with three files under the names looked for
             // here, one of them an unfinished temporary file. The message must name the folder,
             // as there is no database file to name, and init must later remove all three.
             fs::remove(db);
             std::ofstream(db.parent_path() / "machine.json") << "{\"format\": 1}\n";
             std::ofstream(db.parent_path() / "registry.reg") << "REGEDIT4\n";
             std::ofstream(db.parent_path() / "machine.json.new.77") << "{";
         },
         true, " holds a machine of an older version"},
        {"not a database", [&](const fs::path& db) { replaceDatabase(db, std::string(8192, 'x')); }, false,
         ": "},
        {"cut short", [&](const fs::path& db) { replaceDatabase(db, ReadText(db).substr(0, 100)); }, false,
         ": "},
        {"another format",
         [](const fs::path& db) {
             // VACUUM INTO writes the whole content, including what is still in the write-ahead
             // log, into one new file. Only that copy gets the other version number, and it then
             // replaces the database in one step. The result is a sound database whose version
             // alone is wrong.
             const fs::path copy = db.parent_path() / "copy.db";
             sqlite3* handle = nullptr;
             ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(handle, ("VACUUM INTO '" + copy.string() + "'").c_str(), nullptr, nullptr,
                                    nullptr),
                       SQLITE_OK);
             sqlite3_close(handle);
             ASSERT_EQ(sqlite3_open(copy.c_str(), &handle), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 99", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(handle);
             fs::rename(copy, db);
         },
         false, ": a machine of another version"},
    };
    for (const auto& c : cases) {
        // A new machine for each damage, with one value in it, so that the checks after init can
        // tell a new machine from an old one that was repaired.
        Reset({});
        M().SetValue("HKEY_LOCAL_MACHINE\\Software\\Brisquel", "ENG_LEVEL", sim::RegString("1"));
        c.damage(dir_ / "machine.db");
        // The expected beginning is the folder or the database file followed by the case's own
        // text. For "cut short" it is the path of machine.db and then ": ", as the reason after it
        // is left open.
        const std::string start = (c.namesTheFolder ? dir_ : dir_ / "machine.db").string() + c.start;
        const std::string hint = "brisquel-sim --machine " + dir_.string() + " init";

        // A command that writes is used here, as it must be refused just like one that only looks.
        const SimRun run =
            Sim({"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\Brisquel", "ENG_LEVEL", "REG_SZ", "2"});
        EXPECT_EQ(run.exit, 1) << c.what;
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_TRUE(run.err.starts_with("brisquel-sim: " + start)) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;

        // the program's calls stop with the same message
        try {
            OsVersionInfo info;
            info.dwOSVersionInfoSize = kOsVersionInfoExSize;
            GetVersionEx(&info);
            ADD_FAILURE() << "no error for " << c.what;
        } catch (const sim::MachineError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(start)) << error.what();
        }

        // init makes a new machine and leaves nothing of the old one behind
        ASSERT_EQ(Sim({"init"}).exit, 0) << c.what;
        std::vector<std::string> left;
        // Lists what init left, sorted because a folder's entries come in no fixed order. Only the
        // database and the drive's folder may remain.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "machine.db-wal" && name != "machine.db-shm") // while another process has it open
                left.push_back(name);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"drive_c", "machine.db"})) << c.what;
        EXPECT_EQ(Show()["registry"], json::object()) << c.what;
        // Asks from the test process too, which used the old machine before the damage. It must
        // now see the new one, not content it still holds from the replaced file.
        EXPECT_FALSE(M().Value("HKEY_LOCAL_MACHINE\\Software\\Brisquel", "ENG_LEVEL")) << c.what;
    }
}

// reg import reads regular files only, of a bounded size, and stops at a first line that is no header:
// nothing it is given makes it wait or read without end.
TEST_F(SimToolTest, RegImportRefusesWhatIsNoRegistryFileWithoutReadingIt) {
    const fs::path fifo = dir_.string() + ".fifo";
    // Nobody writes to this pipe, so opening it for reading in the usual way would wait until the
    // time limit in Sim ends the run.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir_.string() + ".huge.reg";
    const fs::path large = dir_.string() + ".large.reg";
    // One file is a single byte over 256 MB and the other is well below it. Both begin with a
    // valid header, so only its size can be the reason to refuse the first.
    for (const auto& [file, size] : {std::pair{huge, std::uintmax_t{256} * 1024 * 1024 + 1},
                                     std::pair{large, std::uintmax_t{200} * 1024 * 1024}}) {
        std::ofstream(file, std::ios::binary) << "REGEDIT4\n";
        fs::resize_file(file, size); // a hole: no disk is used
    }
    const fs::path notRegistry = dir_.string() + ".text.reg";
    // At 200 MB this file is within the size limit, so its first line has to be what refuses it.
    // The line break ends that line before the zeros begin.
    std::ofstream(notRegistry, std::ios::binary) << "not a header\n";
    fs::resize_file(notRegistry, std::uintmax_t{200} * 1024 * 1024);

    // The two devices would give bytes without end, so they must be refused by their kind before
    // any reading. The folder and the missing file check that other unusable paths end with one
    // line and status 1 too.
    const struct {
        std::string file;
        std::string says;
    } cases[] = {
        {fifo.string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"/dev/urandom", "not a regular file"},
        {dir_.string(), "not a regular file"},
        {huge.string(), "larger than 256 MB"},
        {notRegistry.string(), "line 1: expected the header"},
        {dir_.string() + "/missing.reg", "cannot be read"},
    };
    for (const auto& c : cases) {
        const SimRun run = Sim({"reg", "import", c.file});
        EXPECT_EQ(run.exit, 1) << c.file << ": " << run.err;
        EXPECT_TRUE(OneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // a large file is read to its end: its body of zeros is what is refused
    const SimRun run = Sim({"reg", "import", large.string()});
    EXPECT_EQ(run.exit, 1) << run.err;
    EXPECT_NE(run.err.find("line 2: "), std::string::npos) << run.err;
    // These files lie beside the machine's folder, not in it, so the test removes them itself.
    for (const fs::path& file : {fifo, huge, large, notRegistry})
        fs::remove(file);
}

// Several processes change one machine at the same time; every change and every count is kept.
TEST_F(SimToolTest, ProcessesChangingOneMachineLoseNothing) {
    constexpr int kRounds = 150;
    // The fault skips its first 1000000 matches and far fewer calls are made, so it serves only as
    // a counter kept in the shared machine. An empty match text limits it to no particular key.
    M().AddFault({"RegQueryValueEx", 5, "", 1000000, std::nullopt, 0}); // counts, never fails
    // Starts two processes that write 150 values each, named p0_0 to p1_149. They are already at
    // work when the shell command below begins.
    const std::vector<pid_t> children = simtest::ForkSharedWriters("p", kRounds, false);
    // brisquel-sim at the same time, from a third and fourth process
    const std::string sim = ShellQuote(BRISQUEL_SIM_PATH) + " --machine " + ShellQuote(dir_.string());
    // Each of the 60 rounds is a new process that opens the machine, writes one value and ends, so
    // the opening is tested against the other writers as well. The values are t1 to t60, each
    // holding its own number as text.
    const std::string loop = "for i in $(seq 60); do " + sim +
                             " reg set 'HKEY_LOCAL_MACHINE\\Software\\Shared' t$i REG_SZ $i || exit 1; done";
    EXPECT_EQ(
        std::system(
            ("(" + loop + ") & (" + sim + " session start X && " + sim + " session stop X) & wait").c_str()),
        0);
    // The children must have ended before the values are read, otherwise a value not yet written
    // would look like a lost one.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Each value holds the number in its name, so a value overwritten by another writer is found
    // as well as a missing one.
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\Software\\Shared",
                                "p" + std::to_string(child) + "_" + std::to_string(i)),
                      sim::RegDword(static_cast<std::uint32_t>(i)));
        }
    }
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\Software\\Shared", "t" + std::to_string(i)),
                  sim::RegString(std::to_string(i)));
    // Each child's rounds add 150 calls to the counter, 300 together. A lower number would mean
    // that two processes read the same count and one increase was lost.
    EXPECT_EQ(M().Faults().at(0).seen, 2u * kRounds);
}

} // namespace
