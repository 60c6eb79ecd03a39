// A machine of the previous format (2, before the machine traced) is upgraded in place when it is opened: its
// registry and its running sessions stay and work as those of a machine made today.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/DriverCatalogue.h"
#include "machine/TraceLog.h"
#include "tests/platform/SimFixture.h"

namespace {

using namespace core;
using namespace platform;
namespace sim = platform::sim;
namespace fs = std::filesystem;
using nlohmann::json;

const Guid kKvel = core::DriverByIndex(core::kKvelIndex).firstProviderGuid;
constexpr char kSessionName[] = "Kvel Trace";
constexpr char kLogFile[] = "C:\\Traces\\Kvel.etl";

// The tables as format 2 made them.
constexpr const char* kFormat2Schema = R"sql(
CREATE TABLE machine(
    id INTEGER PRIMARY KEY CHECK (id = 1),
    major INTEGER NOT NULL, minor INTEGER NOT NULL, architecture TEXT NOT NULL,
    wow64 INTEGER NOT NULL, admin INTEGER NOT NULL, drivers TEXT NOT NULL,
    next_handle INTEGER NOT NULL);
CREATE TABLE keys(
    id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,
    UNIQUE (parent, folded));
CREATE TABLE vals(
    id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL, folded BLOB NOT NULL,
    type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE (key, folded));
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY, handle INTEGER NOT NULL UNIQUE, name BLOB NOT NULL, folded BLOB NOT NULL UNIQUE,
    log_file BLOB NOT NULL, log_folded BLOB NOT NULL, mode INTEGER NOT NULL, max_size INTEGER NOT NULL,
    flush INTEGER NOT NULL, buffer_size INTEGER NOT NULL, flags INTEGER NOT NULL);
CREATE INDEX sessions_log ON sessions(log_folded);
CREATE TABLE providers(
    id INTEGER PRIMARY KEY, handle INTEGER NOT NULL, guid TEXT NOT NULL, level INTEGER NOT NULL,
    flags INTEGER NOT NULL, UNIQUE (handle, guid));
CREATE INDEX providers_guid ON providers(guid);
CREATE TABLE faults(
    id INTEGER PRIMARY KEY, call TEXT NOT NULL, status INTEGER NOT NULL, match BLOB NOT NULL,
    skip INTEGER NOT NULL, times INTEGER, seen INTEGER NOT NULL);
CREATE INDEX faults_call ON faults(call);
)sql";

// Runs statements on a database file of the host, or fails the test.
void Sql(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
}

// The rows of a query on a database file of the host, each as its columns joined by '|'.
std::vector<std::string> Rows(const fs::path& db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << db << ": " << sqlite3_errmsg(handle);
        sqlite3_close(handle);
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row += (i > 0 ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

// Every table's columns and every index, to compare the tables of two machines.
std::vector<std::string> Tables(const fs::path& db) {
    std::vector<std::string> tables =
        Rows(db, "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_schema m, "
                 "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid");
    for (const auto& index : Rows(db, "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'index' "
                                      "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name"))
        tables.push_back("index " + index);
    return tables;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct SimRun {
    int exit = -1;
    std::string out;
    std::string err;
};

class SimUpgradeTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& dir : dirs_) {
            std::error_code ignored;
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
            fs::remove_all(dir, ignored);
        }
    }

    // A machine as the previous format left it: Windows 6.1 with the three drivers, a registry value, the
    // session kSessionName writing kLogFile (spelled with slashes; sequential; the controller asked for 2 KB
    // buffers), which format 2 made empty, with the Kvel provider enabled in it.
    fs::path Format2Machine(int version = 2) {
        const fs::path dir = simtest::NewMachineDir();
        dirs_.push_back(dir);
        fs::create_directories(dir / "drive_c" / "Traces");
        std::ofstream(dir / "drive_c" / "Traces" / "Kvel.etl", std::ios::binary);
        Sql(dir / "machine.db",
            "PRAGMA journal_mode = WAL; PRAGMA application_id = 1112691537; PRAGMA user_version = " +
                std::to_string(version) + ";" + kFormat2Schema +
                "INSERT INTO machine VALUES (1, 6, 1, 'x64', 0, 1, 'orvalund,kvel,torsey', 3);"
                // names and paths as the program's bytes, blobs
                "INSERT INTO keys VALUES (0, -1, x'', x''),"
                "  (1, 0, CAST('Software' AS BLOB), CAST('software' AS BLOB)),"
                "  (2, 1, CAST('Harlune Corporation' AS BLOB), CAST('harlune corporation' AS BLOB)),"
                "  (3, 2, CAST('Brisquel' AS BLOB), CAST('brisquel' AS BLOB));"
                "INSERT INTO vals(key, name, folded, type, data)"
                "  VALUES (3, CAST('ENG_LEVEL' AS BLOB), CAST('eng_level' AS BLOB), 1, x'3200');"
                "INSERT INTO sessions(handle, name, folded, log_file, log_folded, mode, max_size, flush,"
                "  buffer_size, flags) VALUES (2, CAST('Kvel Trace' AS BLOB), CAST('kvel trace' AS BLOB),"
                "  CAST('C:/Traces/Kvel.etl' AS BLOB), CAST('c:/traces/kvel.etl' AS BLOB),"
                "  1, 0, 0, 2, 0);"
                "INSERT INTO providers(handle, guid, level, flags) VALUES (2, '" +
                GuidToString(kKvel) + "', 5, 4294967295);");
        return dir;
    }

    static SimRun Sim(const fs::path& dir, const std::vector<std::string>& args, const std::string& as = "",
                      const fs::path& program = BRISQUEL_SIM_PATH) {
        // bounded: a run that would wait for ever fails the test instead
        std::string command = as + "timeout -s KILL 60 " + ShellQuote(program.string()) + " --machine " +
                              ShellQuote(dir.string());
        for (const auto& arg : args)
            command += " " + ShellQuote(arg);
        const fs::path out = dir.string() + ".out";
        const fs::path err = dir.string() + ".err";
        command += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
        const int status = std::system(command.c_str());
        SimRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    std::vector<fs::path> dirs_;
};

// The upgraded machine keeps its registry and its session, whose query answers with the buffers a start
// would have given it; the driver's events reach the session's log file, which trace dump reads; and its
// tables are those of a machine made today.
TEST_F(SimUpgradeTest, AFormat2MachineKeepsItsRegistryAndItsRunningSession) {
    const fs::path dir = Format2Machine();
    sim::UseMachine(dir);
    sim::SetMachineErrorHandler(&simtest::ThrowMachineError);

    simtest::TraceBlock block = simtest::QueryBlock();
    ASSERT_EQ(ControlTrace(0, kSessionName, block.Props(), kEventTraceControlQuery), 0u);
    const EventTraceProperties& query = *block.Props();
    EXPECT_EQ(query.BufferSize, 4u); // 2 KB asked: 4 KB, the smallest
    EXPECT_EQ(query.MinimumBuffers, 4u);
    EXPECT_EQ(query.MaximumBuffers, 24u);
    EXPECT_EQ(query.NumberOfBuffers, 4u);
    EXPECT_EQ(block.TextAt(query.LogFileNameOffset), "C:/Traces/Kvel.etl");

    const sim::Machine machine(dir);
    EXPECT_EQ(machine.Value("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL"),
              sim::RegString("2"));
    EXPECT_EQ(machine.LoadedDrivers(), (std::vector<std::string>{"orvalund", "kvel", "torsey"}));
    ASSERT_EQ(machine.Sessions().size(), 1u);
    EXPECT_EQ(machine.Sessions()[0].providers, (std::vector<sim::ProviderInfo>{{kKvel, 5, 0xFFFFFFFF}}));
    // the same log file under another spelling is taken, as for a session started today
    EXPECT_EQ(simtest::Start("Other", "C:\\Traces\\KVEL.etl"), kErrorBadPathname);

    ASSERT_EQ(Sim(dir, {"drive", "kvel", "--events", "500"}).exit, 0);
    ASSERT_EQ(Sim(dir, {"session", "stop", kSessionName}).exit, 0);
    const SimRun dump = Sim(dir, {"trace", "dump", kLogFile, "--json"});
    ASSERT_EQ(dump.exit, 0) << dump.err;
    const json log = json::parse(dump.out);
    EXPECT_EQ(log["session"], kSessionName);
    EXPECT_EQ(log["bufferSize"], 4096);
    ASSERT_EQ(log["events"].size(), 500u);
    for (std::size_t i = 0; i < 500; ++i)
        ASSERT_EQ(log["events"][i]["sequence"], i + 1);
    EXPECT_EQ(log["events"][0]["provider"], GuidToString(kKvel));

    const fs::path today = simtest::NewMachineDir();
    dirs_.push_back(today);
    sim::Machine::Create(today);
    EXPECT_EQ(Tables(dir / "machine.db"), Tables(today / "machine.db"));
}

// Processes that open a machine of format 2 together upgrade it once: each finds it usable, and its log file
// holds one header.
TEST_F(SimUpgradeTest, ProcessesOpeningAFormat2MachineTogetherUpgradeItOnce) {
    for (int round = 0; round < 4; ++round) {
        const fs::path dir = Format2Machine();
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < 3; ++child) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char ignored = 0;
                (void)!::read(gate[0], &ignored, 1); // all start when the gate closes
                int failed = 1;
                try {
                    failed = sim::Machine(dir).Sessions().size() == 1 ? 0 : 1;
                } catch (...) {
                }
                ::_exit(failed);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        EXPECT_EQ(fs::file_size(dir / "drive_c" / "Traces" / "Kvel.etl"),
                  sim::TraceLogHeaderSize(kSessionName));
        EXPECT_EQ(Rows(dir / "machine.db", "PRAGMA user_version"), (std::vector<std::string>{"3"}));
    }
}

// A machine that is not upgraded is refused as before, with a message that says why, and is left exactly
// as it was: of another format, whose upgrade fails on the way, or that this user may not write.
TEST_F(SimUpgradeTest, AMachineThatIsNotUpgradedIsRefusedAndLeftAsItWas) {
    const struct {
        const char* what;
        int version;
        const char* damage;  // SQL run on the format-2 machine's database
        bool asAnotherUser;  // one who may read the machine but not write it
        std::string message; // what the one line on standard error holds, after the database's path
        bool advisesInit;
    } cases[] = {
        {"format 1", 1, "", false, ": a machine of another version (format 1, this program reads format 3)",
         true},
        {"a step that fails", 2,
         "CREATE TRIGGER refuse BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END", false,
         ": a machine of format 2 that could not be upgraded to format 3 and is left as it was", true},
        {"a user who may not write it", 2, "", true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = Format2Machine(c.version);
        const fs::path db = dir / "machine.db";
        if (*c.damage != '\0')
            Sql(db, c.damage);
        const std::vector<std::string> before = Tables(db);
        std::string as;
        fs::path program = BRISQUEL_SIM_PATH;
        if (c.asAnotherUser) {
            fs::permissions(db, fs::perms::owner_write, fs::perm_options::remove);
            fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
            if (::geteuid() == 0) {
                // root may write any file: the machine is handed to nobody, who may not write it; nobody
                // runs a copy of the program beside the machine, since the build's folder may lie where
                // nobody may not go (root's home)
                ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chown(db.c_str(), 65534, 65534), 0);
                as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
                program = dir.string() + "-brisquel-sim";
                fs::copy_file(BRISQUEL_SIM_PATH, program, fs::copy_options::overwrite_existing);
                fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
            }
        }

        const SimRun run =
            Sim(dir, {"reg", "set", "HKEY_LOCAL_MACHINE\\Software\\X", "v", "REG_SZ", "1"}, as, program);
        if (program != BRISQUEL_SIM_PATH)
            fs::remove(program);
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (c.asAnotherUser)
            EXPECT_TRUE(
                run.err.starts_with("brisquel-sim: " + dir.string() + ": cannot be written by this user"))
                << run.err;
        else
            EXPECT_TRUE(run.err.starts_with("brisquel-sim: " + db.string() + c.message)) << run.err;
        EXPECT_EQ(run.err.find(" init") != std::string::npos, c.advisesInit) << run.err;

        EXPECT_EQ(Tables(db), before);
        EXPECT_EQ(Rows(db, "PRAGMA user_version"), (std::vector<std::string>{std::to_string(c.version)}));
        EXPECT_EQ(Rows(db, "SELECT count(*) FROM keys"), (std::vector<std::string>{"4"}));
        EXPECT_EQ(fs::file_size(dir / "drive_c" / "Traces" / "Kvel.etl"), 0u);
    }
}

} // namespace
