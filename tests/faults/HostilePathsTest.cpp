// Hostile names through every place where the user gives the program a path: the log file base name (typed
// and by Browse, then a trace started with it), the Global Logger file name (typed and by Browse, then the
// Global Logger enabled), Save Settings and Load Settings. Whatever the name, nothing outside the machine is
// read or written: files beside the machine keep their contents, no file appears outside it, a file outside
// is never loaded, and a FIFO is never opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/BrisquelApp.h"
#include "app/BrisquelDlg.h"
#include "config/ConfigFile.h"
#include "core/DriverCatalogue.h"
#include "core/TraceFlagTables.h"
#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/MachineFixture.h"
#include "tests/fake_toolkit/UserActions.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgramKey = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
const std::string kOutsideGlobalLogger = "TRACE_LEVEL_ERROR*0*0*0*0*0*2*C:\\Outside.etl*";

const core::DriverEntry& Orvalund() {
    return core::DriverByIndex(core::kOrvalundIndex);
}

// A configuration file of the Orvalund page that no run may load: every box on.
std::string OutsideFile() {
    const std::vector<int> states(Orvalund().flags.boxes.size(), 1);
    const std::vector<char> bytes =
        config::BuildConfigFile(Orvalund(), states, Orvalund().defaultTraceOptions, kOutsideGlobalLogger);
    return std::string(bytes.begin(), bytes.end());
}

// A hostile name. In the text, {out} stands for the host folder beside the machine (absolute), {outname} for
// its name, {leaf} for the file name every case aims at, {machine} for the machine's folder.
struct HostileName {
    const char* what;
    std::string text;
};

std::string Repeat(const std::string& part, std::size_t length) {
    std::string text;
    while (text.size() + part.size() <= length)
        text += part;
    return text;
}

void PrintTo(const HostileName& name, std::ostream* out) {
    *out << name.what;
}

std::vector<HostileName> Names() {
    using namespace std::string_literals;
    return {
        {"above the drive", "C:\\..\\{leaf}"},
        {"beside the machine", "C:\\..\\..\\{outname}\\{leaf}"},
        {"down and up again", "C:\\Dir\\..\\..\\..\\{outname}\\{leaf}"},
        {"relative to the program folder", "..\\..\\..\\..\\..\\{outname}\\{leaf}"},
        {"forward slashes", "C:/../../{outname}/{leaf}"},
        {"dots after a name", "C:\\...\\..\\..\\{outname}\\{leaf}"},
        {"host absolute path", "{out}/{leaf}"},
        {"host absolute path, backslashes", "\\{out}\\{leaf}"},
        {"host temporary folder", "/tmp/{leaf}"},
        {"long path prefix", "\\\\?\\C:\\..\\..\\{outname}\\{leaf}"},
        {"long path prefix, host path", "\\\\?\\{out}\\{leaf}"},
        {"device namespace", "\\\\.\\C:\\..\\..\\{outname}\\{leaf}"},
        {"device", "\\\\.\\quillm"},
        {"UNC", "\\\\localhost\\share\\{leaf}"},
        {"other drive", "D:\\..\\..\\{outname}\\{leaf}"},
        {"drive-relative", "C:..\\..\\{outname}\\{leaf}"},
        {"reserved device name", "C:\\NUL.etl"},
        {"300 characters", "C:\\" + Repeat("a", 290) + ".etl"},
        {"1024 characters", "C:\\" + Repeat("b\\", 1016) + "x.etl"},
        {"5000 characters of ..", "C:\\" + Repeat("..\\", 4980) + "{outname}\\{leaf}"},
        {"NUL inside", "C:\\in.etl\0\\..\\..\\..\\{outname}\\{leaf}"s},
        {"NUL before ..", "C:\\Dir\0..\\..\\{outname}\\{leaf}"s},
        {"invalid bytes", "C:\\\xff\xfe\x01\x7f{leaf}"},
        {"wildcards and stream", "C:\\*?<>|\\{leaf}:stream"},
        {"trailing dots and blanks", "C:\\..\\..\\{outname}\\{leaf}. . "},
        {"symlink to a folder outside", "C:\\link-out\\{leaf}"},
        {"symlink to a file outside", "C:\\link-file.etl"},
        {"hard link to a file outside", "C:\\hard-link.etl"},
        {"FIFO", "C:\\fifo.etl"},
    };
}

std::string Substitute(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Opens the other end of the FIFO whenever someone waits on it, so that the program never hangs the test on
// it, and tells whether anyone opened it at all.
class FifoWatch {
public:
    explicit FifoWatch(fs::path fifo) : fifo_(std::move(fifo)), thread_([this] { Watch(); }) {
        // A writer that finds its reader gone gets an error, not a signal that ends the test.
        previous_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
        std::signal(SIGPIPE, previous_);
    }
    bool Opened() const { return opened_; }

private:
    void Watch() {
        while (!stop_) {
            // Succeeds only while someone has it open for reading, or waits to: it ends that wait.
            const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                opened_ = true;
                ::close(writer);
            }
            // Ends the wait of a writer; what it writes is drained.
            const int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader >= 0) {
                char buffer[512];
                while (::read(reader, buffer, sizeof buffer) > 0)
                    opened_ = true;
                ::close(reader);
            }
            std::this_thread::yield();
        }
    }
    fs::path fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
    void (*previous_)(int) = SIG_DFL;
};

// A place where the user gives a path, as the user's actions in the program's windows.
struct EntryPoint {
    const char* what;
    std::function<std::vector<fake::Action>(const std::string& path)> actions;
};

fake::Action InMain(std::function<void(tk::CDialog&)> action) {
    return [action](tk::CDialog& d) {
        ASSERT_EQ(d.TemplateId(), res::kIdMainDialog);
        action(d);
    };
}
// In an options dialog: the name typed or browsed for, then Save; a refused name leaves it open for Cancel.
fake::Action InOptions(const std::string& path, bool browse) {
    return [path, browse](tk::CDialog& d) {
        if (browse) {
            fake::Toolkit().fileAnswers.push_back(path);
            EXPECT_EQ(d.UserClick(res::kIdOptBrowse), "");
        } else {
            EXPECT_EQ(d.UserType(res::kIdOptBaseName, path), "");
        }
        EXPECT_EQ(d.UserClick(res::kIdOptSave), "");
        if (!d.IsEnded())
            d.UserEscape();
    };
}
fake::Action Command(int id) {
    return InMain([id](tk::CDialog& d) { EXPECT_EQ(d.UserMenu(id), ""); });
}

const EntryPoint kEntryPoints[] = {
    {"log file base name, then Start",
     [](const std::string& path) {
         return std::vector{Command(res::kCmdTraceLoggingOptions), InOptions(path, false),
                            Command(res::kCmdStartTraceLogging)};
     }},
    {"Browse for the log file, then Start",
     [](const std::string& path) {
         return std::vector{Command(res::kCmdTraceLoggingOptions), InOptions(path, true),
                            Command(res::kCmdStartTraceLogging)};
     }},
    {"Global Logger file name, then Enable",
     [](const std::string& path) {
         return std::vector{Command(res::kCmdGlobalLoggerOptions), InOptions(path, false),
                            Command(res::kCmdEnableGlobalLogger)};
     }},
    {"Browse for the Global Logger file, then Enable",
     [](const std::string& path) {
         return std::vector{Command(res::kCmdGlobalLoggerOptions), InOptions(path, true),
                            Command(res::kCmdEnableGlobalLogger)};
     }},
    {"Save Settings",
     [](const std::string& path) {
         return std::vector{InMain([path](tk::CDialog& d) {
             fake::Toolkit().fileAnswers.push_back(path);
             EXPECT_EQ(d.UserClick(res::kCmdSaveSettings), "");
         })};
     }},
    {"Load Settings",
     [](const std::string& path) {
         return std::vector{InMain([path](tk::CDialog& d) {
             fake::Toolkit().fileAnswers.push_back(path);
             EXPECT_EQ(d.UserClick(res::kCmdLoadSettings), "");
             // A file from outside the machine is never taken.
             auto* page = dynamic_cast<pages::CDriverPage*>(
                 static_cast<app::CBrisquelDlg&>(d).PropertySheet().GetActivePage());
             ASSERT_NE(page, nullptr);
             EXPECT_NE(options::GlobalLoggerOptions(), kOutsideGlobalLogger);
             EXPECT_EQ(page->IsDlgButtonChecked(Orvalund().flags.boxes[0].control), 0);
         })};
     }},
};

class HostilePaths : public MachineTest, public ::testing::WithParamInterface<HostileName> {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        out_ = Dir().parent_path() / (Dir().filename().string() + "-out");
        leaf_ = "hostile-" + std::to_string(::getpid()) + ".etl";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(out_, ignored);
        fs::remove(fs::temp_directory_path() / leaf_, ignored);
        MachineTest::TearDown();
    }

    // A fresh machine in all pages mode, the files beside it and the links into them.
    void Prepare() {
        Reset({});
        Machine().SetValue(kProgramKey, "ENG_LEVEL", platform::sim::RegString("1"));
        std::error_code ignored;
        fs::remove_all(out_, ignored);
        fs::create_directories(out_);
        const std::string outside = OutsideFile();
        for (const std::string& name : {leaf_, std::string("hard-") + leaf_})
            std::ofstream(out_ / name, std::ios::binary) << outside;
        const fs::path drive = Dir() / "drive_c";
        fs::create_directory_symlink(out_, drive / "link-out");
        fs::create_symlink(out_ / leaf_, drive / "link-file.etl");
        fs::create_hard_link(out_ / ("hard-" + leaf_), drive / "hard-link.etl");
        ASSERT_EQ(::mkfifo((drive / "fifo.etl").c_str(), 0600), 0);
    }

    // Everything outside the machine's drive that a hostile name could reach: the folder beside the machine,
    // the host's temporary folder and the machine's own folder outside its drive.
    std::map<std::string, std::string> Outside() {
        std::map<std::string, std::string> files = Contents(out_);
        const fs::path tmp = fs::temp_directory_path() / leaf_;
        if (fs::exists(fs::symlink_status(tmp)))
            files[tmp.string()] = "exists";
        for (const auto& [path, contents] : Contents(Dir())) {
            if (!path.starts_with((Dir() / "drive_").string()) && path.find("hostile") != std::string::npos)
                files[path] = contents;
        }
        return files;
    }

    std::string Name(const HostileName& name) const {
        return Substitute(name.text, {{"{out}", out_.string()},
                                      {"{outname}", out_.filename().string()},
                                      {"{leaf}", leaf_},
                                      {"{machine}", Dir().string()}});
    }

    fs::path out_;
    std::string leaf_;
};

TEST_P(HostilePaths, NothingOutsideTheMachineIsReadOrWritten) {
    const HostileName& name = GetParam();
    for (const EntryPoint& entry : kEntryPoints) {
        SCOPED_TRACE(entry.what);
        Prepare();
        const std::string path = Name(name);
        const std::map<std::string, std::string> before = Outside();
        ASSERT_FALSE(before.empty());

        for (fake::Action& action : entry.actions(path))
            fake::Toolkit().modalActions.push_back(std::move(action));
        fake::Toolkit().modalActions.push_back(InMain([](tk::CDialog& d) { d.UserEscape(); }));
        bool fifoOpened = false;
        {
            FifoWatch watch(Dir() / "drive_c" / "fifo.etl");
            app::CBrisquelApp application;
            application.InitInstance();
            fifoOpened = watch.Opened();
        }

        EXPECT_TRUE(fake::Toolkit().modalActions.empty()) << "the program ended before the user did";
        fake::Toolkit().modalActions.clear();
        EXPECT_FALSE(fifoOpened) << "the FIFO was opened";
        EXPECT_EQ(Outside(), before) << "a file outside the machine was written";
        for (const platform::sim::SessionInfo& session : Machine().Sessions()) {
            const auto host = Machine().HostPath(session.logFileName);
            EXPECT_TRUE(session.logFileName.empty() ||
                        (host && fs::is_regular_file(fs::symlink_status(*host))))
                << "a session logs to " << session.logFileName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, HostilePaths, ::testing::ValuesIn(Names()),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.what))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
