// Every platform call the program makes on each user path, made to fail once (at each of its calls in turn)
// and always: the program keeps running, shows a failure message or stays silent as its rules say, never
// shows success for what failed, and loses nothing (files, registry, sessions as before or consistently
// changed, no file left behind).
//
// Each run is the whole program on a fresh simulated machine, with the user's actions played in its main
// window. The fault is set just before the path's step and cleared after it, so what comes before and after
// (start-up, exit) runs normally and shows that the program carries on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/BrisquelApp.h"
#include "app/BrisquelDlg.h"
#include "app/Detection.h"
#include "config/ConfigFile.h"
#include "core/DriverCatalogue.h"
#include "core/TraceFlagTables.h"
#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "platform/sim/SimMachine.h"
#include "resources/Resources.h"
#include "tests/fake_toolkit/FakeToolkit.h"
#include "tests/fake_toolkit/MachineFixture.h"

namespace {

using fake::ShownMessage;
using nlohmann::json;
using platform::sim::Fault;

const std::string kProgramKey = "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel";
const std::string kGlobalLoggerKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
const std::string kDefaultFile = "C:\\Program Files\\Harlune\\Brisquel\\OrvalundDef.bqc";
const std::string kOrvalundSession = "HBC_QM_Orvalund_Trace_Session";
// A session of another tool that no path may touch.
const std::string kOtherSession = "Another_Tool_Session";
const std::string kUserFile = "C:\\Saved.bqc";
const std::string kLoadedGlobalLogger = "TRACE_LEVEL_WARNING*0*1*0*0*1*30*C:\\Loaded.etl*";

const core::DriverEntry& Orvalund() {
    return core::DriverByIndex(core::kOrvalundIndex);
}
int Box(std::size_t position) {
    return Orvalund().flags.boxes[position].control;
}
std::vector<int> States(std::initializer_list<std::size_t> set) {
    std::vector<int> states(Orvalund().flags.boxes.size(), 0);
    for (const std::size_t position : set)
        states[position] = 1;
    return states;
}
std::string Contents(const std::vector<int>& states, std::string_view traceOptions,
                     std::string_view globalLogger, const core::DriverEntry& driver = Orvalund()) {
    const std::vector<char> bytes = config::BuildConfigFile(driver, states, traceOptions, globalLogger);
    return std::string(bytes.begin(), bytes.end());
}
std::string DefaultFileOf(const core::DriverEntry& driver) {
    return "C:\\Program Files\\Harlune\\Brisquel\\" + std::string(driver.defaultConfigFile);
}
const std::string kOldDefaultFile =
    Contents(States({4}), Orvalund().defaultTraceOptions, kLoadedGlobalLogger);
const std::string kOldUserFile =
    Contents(States({7, 8}), Orvalund().defaultTraceOptions, kLoadedGlobalLogger);
const std::string kLoadedTraceOptions =
    "1*0*TRACE_LEVEL_ERROR*0*0*0*0*0*0*2*0*512*0*512*0*512*C:\\Loaded.etl*";
const std::string kLoadFile = Contents(States({1, 3, 5}), kLoadedTraceOptions, kLoadedGlobalLogger);

bool IsComCall(std::string_view call) {
    return call.starts_with("Co") || call == "ConnectServer" || call == "ExecQuery" || call == "EnumNext";
}
// Once: invalid parameter (E_FAIL for the COM steps); always: access denied (E_ACCESSDENIED).
std::uint32_t FaultStatus(std::string_view call, bool always) {
    if (IsComCall(call))
        return always ? 0x80070005u : 0x80004005u;
    return always ? platform::kErrorAccessDenied : platform::kErrorInvalidParameter;
}

// ---------------------------------------------------------------------------------------------------------
// What a run saw

struct Snapshot {
    json registry;
    json sessions;
    std::map<std::string, std::string> files; // Windows path -> contents
};

struct PageView {
    const core::DriverEntry* driver = nullptr;
    std::vector<int> states;
    std::string traceOptions;
    std::string globalLogger; // the program-wide record
    bool apply = false;
    std::size_t history = 0;
    int running = 0;
};

struct RunRecord {
    Snapshot before, after, end; // when the fault was set, when it was cleared, after the program ended
    std::vector<ShownMessage> stepMessages; // shown while the fault was set
    std::optional<PageView> pageBefore, pageAfter, pageAtExit;
    std::vector<std::string> tabs;   // the main window's tabs after the step; none when it never opened
    std::vector<std::uint64_t> seen; // matching calls each fault saw while it was set
    bool stepDone = false;           // the main window took the step's actions
};

ShownMessage Error(const std::string& caption, const std::string& text) {
    return {text, caption, tk::MessageIcon::Error};
}
ShownMessage Information(const std::string& caption, const std::string& text) {
    return {text, caption, tk::MessageIcon::Information};
}

std::size_t CountCaption(const std::vector<ShownMessage>& messages, std::string_view caption,
                         tk::MessageIcon icon) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const ShownMessage& m) { return m.caption == caption && m.icon == icon; }));
}

std::string FileOf(const Snapshot& snapshot, const std::string& path) {
    const auto file = snapshot.files.find(path);
    return file == snapshot.files.end() ? "(no file)" : file->second;
}

json Session(const Snapshot& snapshot, const std::string& name) {
    for (const json& session : snapshot.sessions) {
        if (session["name"] == name)
            return session;
    }
    return nullptr;
}
// The registry key and its subkeys, by full path.
json Subtree(const Snapshot& snapshot, const std::string& key) {
    json tree = json::object();
    for (const auto& [path, values] : snapshot.registry.items()) {
        if (path == key || path.starts_with(key + "\\"))
            tree[path] = values;
    }
    return tree;
}
// The page's file as the exit routine or Save Settings writes it.
std::string Contents(const PageView& page) {
    return Contents(page.states, page.traceOptions, page.globalLogger, *page.driver);
}

// A value as show prints it ({"type": ..., "data": ...}); null when it does not exist.
json ValueOf(const Snapshot& snapshot, const std::string& key, const std::string& name) {
    if (!snapshot.registry.contains(key) || !snapshot.registry[key].contains(name))
        return nullptr;
    return snapshot.registry[key][name];
}
json Dword(std::uint32_t value) {
    return {{"type", "REG_DWORD"}, {"data", value}};
}
json Text(const std::string& value) {
    return {{"type", "REG_SZ"}, {"data", value}};
}

// ---------------------------------------------------------------------------------------------------------
// The user paths

void PrintTo(const struct UserPath& path, std::ostream* out);

class FaultSweep;
using MainAction = std::function<void(FaultSweep&, app::CBrisquelDlg&)>;

// When the fault is in force.
enum class Window {
    StartUp, // from the program's start until its main window takes the first action
    Step,    // around the path's own actions in the main window
    Exit,    // from the exit routine to the program's end
};

struct UserPath {
    const char* name;
    Window window;
    std::function<void(FaultSweep&)> setup; // the machine before the run
    std::vector<MainAction> before;         // actions before the fault is set
    std::vector<MainAction> step;           // the path's own actions
    // Checks the run against the program's rules; true when the step had its whole effect.
    std::function<bool(const RunRecord&)> judge;
};

void PrintTo(const UserPath& path, std::ostream* out) {
    *out << path.name;
}

class FaultSweep : public MachineTest, public ::testing::WithParamInterface<UserPath> {
public:
    platform::sim::Machine& M() { return Machine(); }

    void WriteFile(const std::string& windowsPath, const std::string& contents) {
        const auto host = Machine().HostPath(windowsPath);
        ASSERT_TRUE(host) << windowsPath;
        std::filesystem::create_directories(host->parent_path());
        std::ofstream(*host, std::ios::binary) << contents;
    }

    Snapshot Take() {
        const json shown = json::parse(Machine().ShowJson());
        Snapshot snapshot{shown["registry"], shown["sessions"], {}};
        for (const json& file : shown["files"]) {
            const std::string path = file.get<std::string>();
            std::ifstream in(*Machine().HostPath(path), std::ios::binary);
            snapshot.files[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return snapshot;
    }

    // Plays the path with these faults set during its window.
    RunRecord Play(const UserPath& path, const std::vector<Fault>& faults) {
        Reset({});
        path.setup(*this);
        RunRecord run;
        std::size_t mark = 0;
        bool armed = false;
        const auto arm = [&] {
            armed = true;
            run.before = Take();
            mark = Messages().size();
            for (const Fault& fault : faults)
                Machine().AddFault(fault);
        };
        const auto disarm = [&] {
            if (!armed)
                return;
            armed = false;
            for (const Fault& fault : Machine().Faults())
                run.seen.push_back(fault.seen);
            Machine().ClearFaults();
            run.after = Take();
            run.stepMessages.assign(Messages().begin() + static_cast<std::ptrdiff_t>(mark), Messages().end());
        };

        std::vector<MainAction> actions = path.before;
        if (path.window == Window::StartUp) {
            arm();
            actions.insert(actions.begin(), [&](FaultSweep&, app::CBrisquelDlg&) { disarm(); });
        } else if (path.window == Window::Step) {
            actions.push_back([&](FaultSweep&, app::CBrisquelDlg& d) {
                run.pageBefore = View(d);
                arm();
            });
        }
        actions.insert(actions.end(), path.step.begin(), path.step.end());
        actions.push_back([&](FaultSweep&, app::CBrisquelDlg& d) {
            run.stepDone = true;
            if (path.window == Window::Step)
                disarm();
            run.pageAfter = View(d);
            for (int i = 0; i < d.PropertySheet().GetPageCount(); ++i)
                run.tabs.push_back(d.PropertySheet().GetPage(i)->GetWindowText());
        });
        if (path.window == Window::Exit) {
            actions.push_back([&](FaultSweep&, app::CBrisquelDlg& d) {
                run.pageAtExit = View(d);
                arm();
                d.UserEscape();
            });
        } else {
            actions.push_back([&](FaultSweep&, app::CBrisquelDlg& d) {
                run.pageAtExit = View(d);
                d.UserEscape();
            });
        }
        for (MainAction& action : actions)
            fake::Toolkit().modalActions.push_back(InMainWindow(std::move(action)));

        {
            app::CBrisquelApp application;
            application.InitInstance();
        }
        // The program ended with the fault still set: in the exit routine, or at start-up without a driver.
        disarm();
        fake::Toolkit().modalActions.clear();
        run.end = Take();
        return run;
    }

private:
    static PageView View(app::CBrisquelDlg& d) {
        PageView view;
        auto* page = dynamic_cast<pages::CDriverPage*>(d.PropertySheet().GetActivePage());
        if (page == nullptr)
            return view;
        // The boxes as the user sees them; the page's own states are left alone.
        view.driver = &page->Driver();
        for (const core::TraceFlagBox& box : page->Driver().flags.boxes)
            view.states.push_back(page->IsDlgButtonChecked(box.control) != 0 ? 1 : 0);
        view.traceOptions = page->TraceOptionsRecord();
        view.globalLogger = options::GlobalLoggerOptions();
        view.apply = page->IsControlEnabled(res::kIdApply);
        view.history = page->AppliedStates().size();
        view.running = page->Running() ? 1 : 0;
        return view;
    }

    // An action for the main window. Another dialog in its way (the Welcome dialog, when the start-up choice
    // is asked for) is answered as a user would: Enter takes the Welcome dialog's proposal.
    std::function<void(tk::CDialog&)> InMainWindow(MainAction action) {
        auto shared = std::make_shared<MainAction>(std::move(action));
        struct Deliver {
            FaultSweep* sweep;
            std::shared_ptr<MainAction> action;
            void operator()(tk::CDialog& d) const {
                if (auto* main = dynamic_cast<app::CBrisquelDlg*>(&d)) {
                    (*action)(*sweep, *main);
                    return;
                }
                fake::Toolkit().modalActions.push_front(*this);
                if (d.TemplateId() == res::kIdWelcomeDialog)
                    d.UserEnter();
                else
                    d.UserEscape();
            }
        };
        return Deliver{this, std::move(shared)};
    }
};

MainAction Click(int id) {
    return [id](FaultSweep&, app::CBrisquelDlg& d) { EXPECT_EQ(d.UserClick(id), "") << "click " << id; };
}
MainAction Menu(int id) {
    return [id](FaultSweep&, app::CBrisquelDlg& d) { EXPECT_EQ(d.UserMenu(id), "") << "menu " << id; };
}
MainAction Answer(std::string path) {
    return [path](FaultSweep&, app::CBrisquelDlg&) { fake::Toolkit().fileAnswers.push_back(path); };
}

// Every run's machine: all pages without asking, and a session of another tool.
void Common(FaultSweep& t) {
    t.M().SetValue(kProgramKey, "ENG_LEVEL", platform::sim::RegString("1"));
    ASSERT_EQ(t.M().StartSession(kOtherSession, "C:\\Other.etl"), platform::kSuccess);
}
void WithOrvalundSession(FaultSweep& t) {
    Common(t);
    ASSERT_EQ(t.M().StartSession(kOrvalundSession), platform::kSuccess);
}
void WithGlobalLoggerOf(FaultSweep& t, bool allDrivers) {
    const auto provider = [&](const core::Guid& guid, std::uint32_t flags) {
        const std::string key = kGlobalLoggerKey + "\\" + core::GuidToString(guid);
        t.M().SetValue(key, "Flags", platform::sim::RegDword(flags));
        t.M().SetValue(key, "Level", platform::sim::RegDword(2));
    };
    t.M().SetValue(kGlobalLoggerKey, "Start", platform::sim::RegDword(1));
    t.M().SetValue(kGlobalLoggerKey, "FileName", platform::sim::RegString("C:\\Old.etl"));
    t.M().SetValue(kGlobalLoggerKey, "FlushTimer", platform::sim::RegDword(30));
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (!allDrivers && driver.index != core::kOrvalundIndex)
            continue;
        provider(driver.firstProviderGuid, 0x10);
        if (!driver.singleProvider)
            provider(driver.secondProviderGuid, 0x20);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The rules of each path

// Start-up in a stored mode: the first page loads its default file and finds its running session, all
// silently; whatever fails, the main window shows all pages and the stored mode stays.
bool JudgeStartUp(const RunRecord& r) {
    EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
    EXPECT_EQ(r.tabs.size(), 3u);
    EXPECT_EQ(ValueOf(r.end, kProgramKey, "ENG_LEVEL"), Text("1"));
    if (!r.pageAfter)
        return false;
    const PageView& page = *r.pageAfter;
    EXPECT_EQ(page.globalLogger, core::kGlobalLoggerDefaultOptions);
    const bool loaded = page.states == States({4}) && page.traceOptions == Orvalund().defaultTraceOptions;
    const bool defaults = page.states == States({}) && page.traceOptions == Orvalund().defaultTraceOptions;
    EXPECT_TRUE(loaded || defaults) << "a half-loaded file";
    return loaded && page.running == 1;
}

// Start-up without a stored mode: the Welcome dialog offers the drivers it finds; a driver whose test fails
// counts as absent, and with none found the program says so and ends.
bool JudgeWelcome(const RunRecord& r) {
    const json level = ValueOf(r.end, kProgramKey, "ENG_LEVEL");
    EXPECT_TRUE(level.is_null() || level == Text("0")) << level;
    // COM was left as found: the next detection works.
    EXPECT_TRUE(app::DetectOrvalundDriver());
    if (r.tabs.empty()) {
        EXPECT_EQ(r.stepMessages, (std::vector{Error("Harlune Brisquel",
                                                     "There is no Harlune driver running on this PC!!!\t")}));
        EXPECT_TRUE(r.end.files == r.before.files) << "a file was written";
        return false;
    }
    EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
    return r.tabs.size() == 3 && level == Text("0");
}

bool JudgeStart(const RunRecord& r) {
    const bool started = !Session(r.after, kOrvalundSession).is_null();
    const ShownMessage success = Information(
        "Start Trace Logging", "Quillmount Orvalund/Solvane trace session started successfully.\t\n"
                               "You can now use the Apply button to enforce selected Debugging "
                               "Traces.\t");
    if (started) {
        EXPECT_EQ(r.stepMessages, std::vector{success});
        EXPECT_EQ(r.pageAfter->running, 1);
        EXPECT_TRUE(r.pageAfter->apply);
    } else {
        EXPECT_EQ(r.stepMessages.size(), 1u);
        EXPECT_EQ(CountCaption(r.stepMessages, "Start Trace ...", tk::MessageIcon::Error), 1u);
        EXPECT_EQ(r.pageAfter->running, 0);
        EXPECT_FALSE(r.pageAfter->apply);
    }
    return started;
}

json Providers(const Snapshot& snapshot) {
    const json session = Session(snapshot, kOrvalundSession);
    return session.is_null() ? json() : session["providers"];
}
json ProviderEntry(const core::Guid& guid, std::uint32_t flags) {
    return {{"guid", core::GuidToString(guid)}, {"level", 5}, {"flags", flags}};
}

bool JudgeApply(const RunRecord& r) {
    const std::uint32_t word = 1u << Orvalund().flags.boxes[0].bit;
    const json both = {ProviderEntry(Orvalund().firstProviderGuid, word),
                       ProviderEntry(Orvalund().secondProviderGuid, word)};
    const json firstOnly = {ProviderEntry(Orvalund().firstProviderGuid, word)};
    const bool applied = !r.pageAfter->apply && r.pageAfter->history == r.pageBefore->history + 1;
    if (applied) {
        EXPECT_EQ(Providers(r.after), both);
        EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
    } else {
        // Nothing applied, or the first provider alone when the second could not be enabled.
        const json providers = Providers(r.after);
        EXPECT_TRUE(providers == json::array() || providers == firstOnly) << providers;
        EXPECT_TRUE(r.pageAfter->apply);
        EXPECT_EQ(r.pageAfter->history, r.pageBefore->history);
        EXPECT_EQ(r.stepMessages.size(), 1u);
        EXPECT_EQ(CountCaption(r.stepMessages, "Enable Trace ...", tk::MessageIcon::Error), 1u);
    }
    return applied;
}

bool JudgeUndo(const RunRecord& r) {
    EXPECT_TRUE(r.stepMessages.empty());
    // A step back to the first applied state; nothing reaches the driver.
    EXPECT_EQ(r.pageAfter->states, States({}));
    EXPECT_EQ(r.after.sessions, r.before.sessions);
    return r.pageAfter->history == 1 && r.pageAfter->apply;
}

bool JudgeStop(const RunRecord& r) {
    const bool stopped = Session(r.after, kOrvalundSession).is_null();
    const std::size_t enableFailures =
        CountCaption(r.stepMessages, "Enable Trace ...", tk::MessageIcon::Error);
    if (stopped) {
        EXPECT_EQ(r.pageAfter->running, 0);
        EXPECT_EQ(CountCaption(r.stepMessages, "Stop Trace Logging", tk::MessageIcon::Information), 1u);
        EXPECT_EQ(r.stepMessages.size(), 1u + enableFailures);
    } else {
        EXPECT_EQ(r.pageAfter->running, 1);
        EXPECT_EQ(CountCaption(r.stepMessages, "Stop Trace Logging", tk::MessageIcon::Information), 0u);
        EXPECT_EQ(CountCaption(r.stepMessages, "Stop Trace ...", tk::MessageIcon::Error), 1u);
        EXPECT_EQ(r.stepMessages.size(), 1u + enableFailures);
    }
    return stopped && enableFailures == 0;
}

const ShownMessage kEnabled = Information(
    "Enable Global Logger", "Global Logger is enabled/updated successfully.\t\nYou need to reboot "
                            "the system for the changes to take effect.\t\n");
const ShownMessage kEnableFailed =
    Error("Enable Global Logger...", "Failed to enable the Global Logger!\t\nUser may not have enough "
                                     "previliges to execute this operation!\t");

// Enable / Update Global Logger from the Orvalund page with its first box ticked: success exactly when every
// value is in place; a failure leaves the page's applied state alone.
bool JudgeEnableGlobalLogger(const RunRecord& r, const json& expected) {
    const bool written = Subtree(r.after, kGlobalLoggerKey) == expected;
    const bool succeeded = r.stepMessages == std::vector{kEnabled};
    if (succeeded) {
        EXPECT_TRUE(written) << Subtree(r.after, kGlobalLoggerKey);
        EXPECT_EQ(r.pageAfter->history, r.pageBefore->history + 1);
    } else {
        EXPECT_EQ(r.stepMessages, std::vector{kEnableFailed});
        EXPECT_EQ(r.pageAfter->history, r.pageBefore->history);
    }
    return succeeded;
}
json EnabledSubtree(const json& keyValues, std::uint32_t level) {
    const std::uint32_t word = 1u << Orvalund().flags.boxes[0].bit;
    const json provider = {{"Flags", Dword(word)}, {"Level", Dword(level)}};
    return {{kGlobalLoggerKey, keyValues},
            {kGlobalLoggerKey + "\\" + core::GuidToString(Orvalund().firstProviderGuid), provider},
            {kGlobalLoggerKey + "\\" + core::GuidToString(Orvalund().secondProviderGuid), provider}};
}
bool JudgeEnable(const RunRecord& r) {
    return JudgeEnableGlobalLogger(
        r, EnabledSubtree({{"Start", Dword(1)}, {"FileName", Text("C:\\HarluneGlobalTrace.etl")}}, 5));
}
bool JudgeUpdate(const RunRecord& r) {
    return JudgeEnableGlobalLogger(r, EnabledSubtree({{"Start", Dword(1)},
                                                      {"FileName", Text("C:\\HarluneGlobalTrace.etl")},
                                                      {"FlushTimer", Dword(30)}},
                                                     5));
}

bool JudgeDisable(const RunRecord& r) {
    const json cleared = {{kGlobalLoggerKey, {{"Start", Dword(0)}}}};
    const bool isCleared = Subtree(r.after, kGlobalLoggerKey) == cleared;
    const bool stopped = Session(r.after, std::string(platform::sim::kGlobalLoggerName)).is_null();
    const ShownMessage disabled =
        Information("Disable Global Logger", "Global Logger is disabled successfully.\t\n");
    const ShownMessage failed =
        Error("Disable Global Logger...", "Failed to disable the Global Logger!\tUser may "
                                          "not have enough previliges to execute this "
                                          "operation!\t");
    const auto count = [&](const ShownMessage& message) {
        return static_cast<std::size_t>(std::count(r.stepMessages.begin(), r.stepMessages.end(), message));
    };
    // A failed stop is reported with its status and a registry that could not be cleared with the failure
    // message; the success message only when both were done.
    const std::size_t stopReports =
        CountCaption(r.stepMessages, "Disable Global Logger ...", tk::MessageIcon::Error);
    EXPECT_EQ(stopReports, stopped ? 0u : 1u);
    if (!isCleared) {
        EXPECT_EQ(count(failed), 1u);
    }
    if (count(disabled) > 0) {
        EXPECT_TRUE(isCleared && stopped);
    }
    EXPECT_LE(count(failed) + count(disabled), 1u);
    EXPECT_EQ(r.stepMessages.size(), stopReports + count(failed) + count(disabled))
        << ::testing::PrintToString(r.stepMessages);
    return count(disabled) == 1;
}

bool JudgeSave(const RunRecord& r) {
    const std::string written = Contents(*r.pageAfter);
    const std::string now = FileOf(r.after, kUserFile);
    EXPECT_TRUE(now == written || now == kOldUserFile) << "a damaged file";
    if (now == written)
        EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
    else
        EXPECT_EQ(r.stepMessages, std::vector{Error("Save Settings...", "Failed to create the file\n")});
    return now == written;
}

bool JudgeLoad(const RunRecord& r) {
    const PageView& page = *r.pageAfter;
    const bool loaded = page.states == States({1, 3, 5}) && page.traceOptions == kLoadedTraceOptions &&
                        page.globalLogger == kLoadedGlobalLogger;
    if (loaded) {
        EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
        EXPECT_TRUE(page.apply);
    } else {
        EXPECT_EQ(page.states, r.pageBefore->states);
        EXPECT_EQ(page.traceOptions, r.pageBefore->traceOptions);
        EXPECT_EQ(page.globalLogger, r.pageBefore->globalLogger);
        EXPECT_EQ(r.stepMessages, std::vector{Error("Load Settings...", "Failed to open the file\n")});
    }
    return loaded;
}

bool JudgeExit(const RunRecord& r) {
    EXPECT_TRUE(r.stepMessages.empty()) << ::testing::PrintToString(r.stepMessages);
    const std::string written = Contents(*r.pageAtExit);
    const std::string now = FileOf(r.end, kDefaultFile);
    EXPECT_TRUE(now == written || now == kOldDefaultFile) << "a damaged file";
    return now == written;
}

// What every run keeps, whatever failed.
void CheckNothingLost(const RunRecord& r, const UserPath& path) {
    for (const auto& [file, contents] : r.before.files)
        EXPECT_TRUE(r.end.files.count(file)) << file << " was lost";
    for (const auto& [file, contents] : r.end.files) {
        EXPECT_FALSE(file.ends_with(".tmp")) << file << " was left behind";
        bool logFile = false;
        for (const json& session : r.end.sessions)
            logFile = logFile || session["logFileName"] == file;
        const bool savedOnExit = r.pageAtExit && file == DefaultFileOf(*r.pageAtExit->driver);
        EXPECT_TRUE(r.before.files.count(file) || savedOnExit || logFile) << file << " appeared";
    }
    EXPECT_EQ(Session(r.end, kOtherSession), Session(r.before, kOtherSession));
    EXPECT_FALSE(Session(r.end, kOtherSession).is_null());
    // The program went on after the step: the main window took the next action and the exit routine saved
    // the page as it was then.
    if (path.window != Window::Exit && !r.tabs.empty()) {
        ASSERT_TRUE(r.pageAtExit);
        EXPECT_TRUE(FileOf(r.end, DefaultFileOf(*r.pageAtExit->driver)) == Contents(*r.pageAtExit))
            << "the page was not saved on exit";
    }
}

const UserPath kPaths[] = {
    {"StartUp",
     Window::StartUp,
     [](FaultSweep& t) {
         WithOrvalundSession(t);
         t.WriteFile(kDefaultFile, kOldDefaultFile);
     },
     {},
     {},
     JudgeStartUp},
    {"Welcome",
     Window::StartUp,
     [](FaultSweep& t) { ASSERT_EQ(t.M().StartSession(kOtherSession, "C:\\Other.etl"), platform::kSuccess); },
     {},
     {},
     JudgeWelcome},
    {"Start", Window::Step, Common, {}, {Menu(res::kCmdStartTraceLogging)}, JudgeStart},
    {"Apply", Window::Step, WithOrvalundSession, {Click(Box(0))}, {Click(res::kIdApply)}, JudgeApply},
    {"Undo",
     Window::Step,
     WithOrvalundSession,
     {Click(Box(0)), Click(res::kIdApply)},
     {Click(res::kIdUndoChanges)},
     JudgeUndo},
    {"Stop",
     Window::Step,
     WithOrvalundSession,
     {Click(Box(0)), Click(res::kIdApply)},
     {Menu(res::kCmdStopTraceLogging)},
     JudgeStop},
    {"EnableGlobalLogger",
     Window::Step,
     Common,
     {Click(Box(0))},
     {Menu(res::kCmdEnableGlobalLogger)},
     JudgeEnable},
    {"UpdateGlobalLogger",
     Window::Step,
     [](FaultSweep& t) {
         Common(t);
         WithGlobalLoggerOf(t, false);
     },
     {Click(Box(0))},
     {Menu(res::kCmdEnableGlobalLogger)},
     JudgeUpdate},
    {"DisableGlobalLogger",
     Window::Step,
     [](FaultSweep& t) {
         WithGlobalLoggerOf(t, true);
         ASSERT_EQ(t.M().Boot(), platform::kSuccess);
         Common(t);
     },
     {},
     {Menu(res::kCmdDisableGlobalLogger)},
     JudgeDisable},
    {"Save",
     Window::Step,
     [](FaultSweep& t) {
         Common(t);
         t.WriteFile(kUserFile, kOldUserFile);
     },
     {Click(Box(0)), Answer(kUserFile)},
     {Click(res::kCmdSaveSettings)},
     JudgeSave},
    {"Load",
     Window::Step,
     [](FaultSweep& t) {
         Common(t);
         t.WriteFile(kUserFile, kLoadFile);
     },
     {Answer(kUserFile)},
     {Click(res::kCmdLoadSettings)},
     JudgeLoad},
    {"Exit",
     Window::Exit,
     [](FaultSweep& t) {
         Common(t);
         t.WriteFile(kDefaultFile, kOldDefaultFile);
     },
     {Click(Box(0))},
     {},
     JudgeExit},
};

std::string Describe(const Fault& fault) {
    std::ostringstream text;
    text << fault.call << " fails with " << fault.status;
    if (fault.times)
        text << " once, at its call " << fault.skip + 1;
    else
        text << " always";
    return text.str();
}

TEST_P(FaultSweep, EveryCallFailingOnceAndAlways) {
    const UserPath& path = GetParam();

    // The calls the path makes, counted on a run where none fails; that run has the step's whole effect.
    std::vector<Fault> counters;
    for (const std::string_view call : platform::sim::kFaultCalls) {
        Fault counter;
        counter.call = std::string(call);
        counter.status = platform::kErrorAccessDenied;
        counter.skip = 1'000'000;
        counters.push_back(counter);
    }
    std::vector<std::pair<std::string, std::uint64_t>> calls;
    {
        SCOPED_TRACE("no call fails");
        const RunRecord run = Play(path, counters);
        ASSERT_EQ(run.seen.size(), counters.size());
        EXPECT_TRUE(path.judge(run));
        CheckNothingLost(run, path);
        for (std::size_t i = 0; i < counters.size(); ++i) {
            if (run.seen[i] > 0)
                calls.emplace_back(counters[i].call, run.seen[i]);
        }
    }
    if (std::string_view(path.name) != "Undo") {
        ASSERT_FALSE(calls.empty()) << "the path makes no platform call";
    }

    // A call made many times fails at its first calls and at its last.
    constexpr std::uint64_t kPositions = 6;
    for (const auto& [call, count] : calls) {
        std::vector<Fault> faults;
        Fault always;
        always.call = call;
        always.status = FaultStatus(call, true);
        faults.push_back(always);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (k >= kPositions / 2 && k + kPositions / 2 < count)
                continue;
            Fault once;
            once.call = call;
            once.status = FaultStatus(call, false);
            once.skip = k;
            once.times = 1;
            faults.push_back(once);
        }
        for (const Fault& fault : faults) {
            SCOPED_TRACE(Describe(fault));
            const RunRecord run = Play(path, {fault});
            ASSERT_EQ(run.seen.size(), 1u);
            EXPECT_GT(run.seen[0], fault.skip) << "the failing call was not made";
            path.judge(run);
            CheckNothingLost(run, path);
        }
    }
    std::ostringstream made;
    for (const auto& [call, count] : calls)
        made << call << " x" << count << " ";
    RecordProperty("calls", made.str());
}

INSTANTIATE_TEST_SUITE_P(UserPaths, FaultSweep, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<UserPath>& info) { return info.param.name; });

} // namespace
