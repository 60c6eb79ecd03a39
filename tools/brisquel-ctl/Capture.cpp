// The support commands: collect, capture and the Global Logger's disable with --collect.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "app/BrisquelApp.h"
#include "app/BrisquelDlg.h"
#include "core/Ansi.h"
#include "core/Excerpt.h"
#include "pages/DriverPage.h"
#include "resources/Resources.h"
#include "toolkit/console/ConsoleToolkit.h"
#include "tools/brisquel-ctl/Collect.h"
#include "tools/brisquel-ctl/Result.h"
#include "tools/brisquel-ctl/Support.h"
#include "tracing/TraceSession.h"

namespace ctl {
namespace {

// Carries out collect, capture and gl disable with --collect by driving the program's own pages
// through a console backend and asking the trace session about its state directly. SupportCommands
// parses the options and checks them before the machine is touched, then hands one shared Context
// to the function of the chosen command. Those functions send menu and button commands through
// RunStep, confirm the effect with QuerySession, and pass the log files, the settings and an
// output path to Collect. Failed calls gather in one list across the steps and end up in the JSON
// result of collect and capture. The order matters: buffers are flushed before a running session
// is collected, and state that a stop or disable would erase is read before it.
constexpr std::uint64_t kLongestCaptureMs = 30ULL * 24 * 3600 * 1000;

// Load Settings of config, when one is given, as the user would; false when the page did not load it.
bool LoadConfig(tk::console::ConsoleBackend& console, tk::CDialog& window, const pages::CDriverPage& page,
                const std::optional<std::string>& config) {
    // No configuration counts as success, so callers can pass their optional straight through and
    // treat false as a real failure to load.
    if (!config)
        return true;
    // The answer has to be queued before the command is sent, because the command opens the file
    // dialog and takes its answer from there.
    console.AnswerNextFileDialog(*config);
    tk::console::SendCommand(window, res::kCmdLoadSettings);
    // Success is judged by the page's own outcome; a page that has recorded none counts as not
    // loaded.
    return page.LastOutcome() && page.LastOutcome()->Ok();
}

// Holds references to the host, the interrupt source and the streams, which must outlive it. One
// instance serves a whole command, so message boxes from successive runs of the program add up in
// the order they were shown.
struct Context {
    Host& host;
    SupportMachine& machine;
    InterruptSource& interrupts;
    std::ostream& out;        // the program's messages and the archive's name (standard error under --json)
    std::ostream& programErr; // the program's error messages
    std::ostream& err;        // the tool's own messages
    std::string tool;
    std::vector<ShownMessage> messages; // every message box the program showed
};

// Runs the program with the page of the one driver, as the other commands do, and hands the page to work.
// False when the main window never opened.
bool WithPage(
    Context& c, const core::DriverEntry& driver,
    const std::function<void(tk::console::ConsoleBackend&, tk::CDialog&, pages::CDriverPage&)>& work) {
    // Becomes true just before work is called, so a caller can tell a program that never got to
    // its driver page from work that ran and failed. What the work achieved is reported through
    // variables its lambda captures, not through this flag.
    bool worked = false;
    const std::string choice = std::string(driver.displayName) + "*";
    RecordingBackend console;
    console.Run(
        [&] {
            app::CBrisquelApp application(choice);
            application.InitInstance();
        },
        [&](tk::CDialog& window) {
            auto* mainWindow = dynamic_cast<app::CBrisquelDlg*>(&window);
            // Both casts must succeed. If the window is not the main dialog or its active page is
            // not a driver page, work is skipped and the result stays false.
            auto* page = mainWindow
                             ? dynamic_cast<pages::CDriverPage*>(mainWindow->PropertySheet().GetActivePage())
                             : nullptr;
            if (page == nullptr)
                return;
            worked = true;
            work(console, window, *page);
        },
        c.out, c.programErr);
    // The backend dies with this call, so its messages are copied out first; they are appended so
    // that those of earlier steps survive.
    c.messages.insert(c.messages.end(), console.Messages().begin(), console.Messages().end());
    return worked;
}

// Keeps apart how far a step got: NotRun means that no driver page was reached, NotLoaded that the
// configuration failed and the command was never sent, Refused that the page declined, and Failed
// that the command left no outcome or one with failures.
enum class StepResult { Done, NotRun, NotLoaded, Refused, Failed };

// Loads the configuration file (when given), then sends command as its menu or button does.
StepResult RunStep(Context& c, const core::DriverEntry& driver, const std::optional<std::string>& config,
                   int command, std::vector<tracing::FailedCall>* failures) {
    // Stays NotRun unless the page is reached, which makes the return value of WithPage
    // unnecessary here. Each step runs the program anew, so settings loaded in one step do not
    // carry over; that is why a capture passes its configuration to both start and apply.
    StepResult result = StepResult::NotRun;
    WithPage(
        c, driver, [&](tk::console::ConsoleBackend& console, tk::CDialog& window, pages::CDriverPage& page) {
            // A failed load must end the step here, since the command would otherwise act on
            // settings the user did not choose.
            if (!LoadConfig(console, window, page, config)) {
                result = StepResult::NotLoaded;
                return;
            }
            tk::console::SendCommand(window, command);
            const std::optional<tracing::Outcome>& outcome = page.LastOutcome();
            if (outcome)
                failures->insert(failures->end(), outcome->Failures().begin(), outcome->Failures().end());
            // A missing outcome is treated as a failure. An outcome that is neither Failed nor
            // Refused still has to pass Ok, so a partly successful command, with some calls
            // failed, also comes out as Failed.
            if (!outcome || outcome->kind() == tracing::Outcome::Kind::Failed)
                result = StepResult::Failed;
            else if (outcome->kind() == tracing::Outcome::Kind::Refused)
                result = StepResult::Refused;
            else
                result = outcome->Ok() ? StepResult::Done : StepResult::Failed;
        });
    return result;
}

// What the page's settings say the session logs into (for a session that does not run), and a way to save
// them as a configuration file.
struct PageSettings {
    // Names the log files as the settings describe them; meaningful only when loaded is true.
    LogFiles files;
    bool loaded = false;
};

// Without a configuration the load step cannot fail, so loaded being false then means the driver
// page was never reached. RunCollect relies on this for the wording of its message.
PageSettings ReadPageSettings(Context& c, const core::DriverEntry& driver,
                              const std::optional<std::string>& config) {
    PageSettings settings;
    WithPage(c, driver,
             [&](tk::console::ConsoleBackend& console, tk::CDialog& window, pages::CDriverPage& page) {
                 if (!LoadConfig(console, window, page, config))
                     return;
                 // The page's options record goes through the parser of the trace session itself,
                 // so the file name and mode are read by the same rules as a trace session's.
                 const tracing::TraceSettings parsed =
                     tracing::CTraceSession::ParseTraceOptions(page.TraceOptionsRecord());
                 settings.files.sessionName = std::string(driver.sessionName);
                 settings.files.logFileName = parsed.logFileName;
                 settings.files.logFileMode = parsed.logFileMode;
                 settings.loaded = true;
             });
    return settings;
}

// Gives Collect a callback that writes the settings to a path of its choosing. The callback keeps
// references to the context and the driver but its own copy of config, so it must be called while
// the context still exists. Each call runs the program again, and loads config first when there is
// one.
std::function<bool(const std::string&)> SettingsSaver(Context& c, const core::DriverEntry& driver,
                                                      const std::optional<std::string>& config) {
    return [&c, &driver, config](const std::string& path) {
        bool saved = false;
        WithPage(c, driver,
                 [&](tk::console::ConsoleBackend& console, tk::CDialog& window, pages::CDriverPage& page) {
                     if (!LoadConfig(console, window, page, config))
                         return;
                     // Saving is judged by the count of error messages rather than by an outcome.
                     // The count is taken after the load, so only errors raised by the save itself
                     // make it rise and turn the result false.
                     const int errors = console.ErrorCount();
                     console.AnswerNextFileDialog(path);
                     tk::console::SendCommand(window, res::kCmdSaveSettings);
                     saved = console.ErrorCount() == errors;
                 });
        return saved;
    };
}

// Builds the settings file's name inside the archive: a driver name of kvel gives Kvel.bqc. The
// cast to unsigned char is needed because toupper is undefined for negative values.
std::string SettingsFileName(const core::DriverEntry& driver) {
    std::string name = DriverName(driver);
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + ".bqc";
}

// Formats milliseconds as hours, minutes and seconds, dropping the fraction. 5025000 ms is 5025 s
// and gives 01:23:45. Hours do not roll over into days, so the longest capture of 30 days shows as
// 720:00:00.
std::string Clock(std::uint64_t ms) {
    const std::uint64_t seconds = ms / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// The JSON result of a support command: what changed, the archive, and every call that failed.
std::string SupportResultJson(const std::string& command, const std::string& driver, int exitStatus,
                              bool changed, const std::string& archive, bool interrupted, bool leftRunning,
                              const std::vector<tracing::FailedCall>& failures) {
    std::ostringstream json;
    const auto quoted = [](const std::string& text) {
        std::string q = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                q += '\\';
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                q += escape;
                continue;
            }
            q += c;
        }
        return q + "\"";
    };
    // An empty driver or archive is written as null, so a reader need not tell an empty string
    // from a missing value.
    json << "{\"command\": " << quoted(command)
         << ", \"driver\": " << (driver.empty() ? "null" : quoted(driver))
         << ", \"exitStatus\": " << exitStatus << ", \"ok\": " << (exitStatus == 0 ? "true" : "false")
         << ", \"changed\": " << (changed ? "true" : "false")
         << ", \"archive\": " << (archive.empty() ? "null" : quoted(core::AnsiToUtf8(archive)))
         << ", \"interrupted\": " << (interrupted ? "true" : "false")
         << ", \"sessionLeftRunning\": " << (leftRunning ? "true" : "false") << ", \"failures\": [";
    // The separator is written before each item but the first, which keeps an empty list valid as
    // [].
    for (std::size_t i = 0; i < failures.size(); ++i)
        json << (i ? ", " : "") << "{\"call\": " << quoted(std::string(failures[i].call))
             << ", \"status\": " << failures[i].status << "}";
    json << "]}\n";
    return json.str();
}

// Done can arrive here too: a stop may report success while the query afterwards still finds the
// session. It shares the plain text of Failed.
const char* StepWhy(StepResult result) {
    switch (result) {
    case StepResult::NotRun:
        return "the program ended before its main window opened";
    case StepResult::NotLoaded:
        return "the configuration file was not loaded";
    case StepResult::Refused:
        return "the page refused it";
    case StepResult::Failed:
    case StepResult::Done:
        break;
    }
    return "it failed";
}

// Chooses the log files by whether the session runs: a running one is asked for its actual files
// and flushed, a stopped one is looked up through the page's settings. A failed flush does not end
// the collection, but it stays in failures and so makes the exit status a failure even when the
// archive was written.
int RunCollect(Context& c, const SupportCommands::Arguments& a, const core::DriverEntry& driver,
               std::string* archive, std::vector<tracing::FailedCall>* failures) {
    LogFiles files;
    tracing::Outcome queried = QuerySession(std::string(driver.sessionName), &files);
    if (!queried.Ok()) {
        // The status that means no such session is an expected answer, not an error. With another
        // status it is unknown whether the session runs, so the command ends rather than collect
        // files that may be the wrong ones.
        if (queried.Failures().front().status != platform::kErrorWmiInstanceNotFound) {
            c.err << c.tool << "collect " << DriverName(driver)
                  << ": the session cannot be queried (ControlTrace, status "
                  << queried.Failures().front().status << ")\n";
            *failures = queried.Failures();
            return kFailed;
        }
        // Not running: the log files the page's settings name.
        const PageSettings settings = ReadPageSettings(c, driver, std::nullopt);
        if (!settings.loaded) {
            c.err << c.tool << "collect " << DriverName(driver)
                  << ": the program ended before its main window opened\n";
            return kFailed;
        }
        files = settings.files;
    } else {
        // Events still in the session's memory buffers are not in the log file yet; without the
        // flush the archive would miss the latest ones.
        const tracing::Outcome flushed = FlushSession(files.sessionName);
        if (!flushed.Ok()) {
            c.err << c.tool << "collect " << DriverName(driver)
                  << ": the session's buffers could not be flushed (ControlTrace, status "
                  << flushed.Failures().front().status << "); the log file may lack the latest events\n";
            failures->insert(failures->end(), flushed.Failures().begin(), flushed.Failures().end());
        }
    }
    CollectRequest request;
    request.driver = &driver;
    request.files = files;
    request.out = a.out;
    request.settingsName = SettingsFileName(driver);
    request.saveSettings = SettingsSaver(c, driver, std::nullopt);
    // Ctrl+C ends a collection, which leaves nothing behind (a capture's collection goes on: it is what the
    // interrupted capture still does).
    c.interrupts.StepBegins(CaptureStep::Collect);
    // The callback refers to the context, which outlives the call to Collect below.
    request.interrupted = [&c] { return c.interrupts.Interrupted(); };
    CollectResult result = Collect(c.host, c.machine, request, c.out, c.err);
    failures->insert(failures->end(), result.outcome.Failures().begin(), result.outcome.Failures().end());
    *archive = result.archive;
    return result.outcome.Succeeded() && failures->empty() ? kSucceeded : kFailed;
}

// Runs start, apply, wait, stop and collection in that order. A failure or an interrupt skips the
// apply and wait steps still to come, but not the stop or the collection, so a session this
// capture started is not abandoned unless leaveRunning asks for it. The status only ever changes
// from success to failure.
int RunCapture(Context& c, const SupportCommands::Arguments& a, const core::DriverEntry& driver,
               std::uint64_t durationMs, const std::optional<std::string>& config, std::string* archive,
               bool* changed, bool* leftRunning, std::vector<tracing::FailedCall>* failures) {
    const std::string what = "capture " + DriverName(driver);
    const std::string sessionName(driver.sessionName);
    int status = kSucceeded;
    LogFiles files;
    {
        // A capture must start from a session that is not running: only then can a session found
        // after the start be taken as its own and later be stopped.
        const tracing::Outcome queried = QuerySession(sessionName, &files);
        if (queried.Ok()) {
            c.err << c.tool << what << ": the session " << sessionName
                  << " already runs; nothing was done (stop it, or collect what it wrote)\n";
            return kFailed;
        }
        if (queried.Failures().front().status != platform::kErrorWmiInstanceNotFound) {
            c.err << c.tool << what << ": the session cannot be queried (ControlTrace, status "
                  << queried.Failures().front().status << "); nothing was done\n";
            *failures = queried.Failures();
            return kFailed;
        }
    }
    InterruptSource& interrupts = c.interrupts;
    if (interrupts.Interrupted()) {
        c.err << c.tool << what << ": interrupted before the start; nothing was done\n";
        return kFailed;
    }

    // An interrupt ends the capture after the step under way: it is told once, with what the capture still
    // does (stop the session it started, collect).
    const char* step = "";
    // These four flags are shared with the lambdas below by reference, so tellInterrupt describes
    // the state at the moment it is called and not the state at the time of the interrupt.
    bool stopped = false;
    bool collected = false;
    bool told = false;
    bool running = false;
    // The name is set together with the step so that an interrupt is reported under the step
    // during which it was noticed.
    const auto begin = [&](CaptureStep next, const char* name) {
        step = name;
        interrupts.StepBegins(next);
    };
    // Called after each step; told keeps the message to one even though the interrupt stays set.
    // Interrupted in the wait with --collect, it says that the session is stopped and collected;
    // interrupted in the collection itself, it promises nothing more, because collected is already
    // true.
    const auto tellInterrupt = [&] {
        if (told || !interrupts.Interrupted())
            return;
        told = true;
        c.err << c.tool << what << ": interrupted during the " << step;
        // Matches the condition of the collection further down, so the message promises a
        // collection only when one will follow.
        const bool collecting = a.collect && *changed && !collected;
        if (running && !a.leaveRunning && !stopped)
            c.err << (collecting ? "; the session is stopped and collected" : "; the session is stopped");
        else if (collecting)
            c.err << "; what the session wrote is collected";
        if (running && a.leaveRunning)
            c.err << "; the session is left running";
        c.err << "\n";
    };

    begin(CaptureStep::Start, "start");
    const StepResult started = RunStep(c, driver, config, res::kCmdStartTraceLogging, failures);
    // Whether it runs now: the capture's own from here on. A failed query does not make it stop running.
    running = started == StepResult::Done;
    {
        // The page's word alone is not enough: a start reported as failed may still have left a
        // session running, which then has to be stopped. The query also replaces the file names
        // with those the session really uses.
        LogFiles now;
        const tracing::Outcome queried = QuerySession(sessionName, &now);
        if (queried.Ok()) {
            running = true;
            files = now;
        } else if (queried.Failures().front().status != platform::kErrorWmiInstanceNotFound) {
            c.err << c.tool << what << ": the session cannot be queried (ControlTrace, status "
                  << queried.Failures().front().status << ")\n";
            failures->insert(failures->end(), queried.Failures().begin(), queried.Failures().end());
            status = kFailed;
        }
    }
    *changed = running;
    // Failure is recorded even when the session turns out to run. That skips apply and wait, and
    // the code goes straight on to the stop.
    if (started != StepResult::Done) {
        c.err << c.tool << what << ": start: not done, " << StepWhy(started) << "\n";
        status = kFailed;
    }
    tellInterrupt();
    if (running && status == kSucceeded && !interrupts.Interrupted()) {
        begin(CaptureStep::Apply, "apply");
        // The configuration is loaded again because this is a new run of the program, whose page
        // would otherwise apply its own settings.
        const StepResult applied = RunStep(c, driver, config, res::kIdApply, failures);
        if (applied != StepResult::Done) {
            c.err << c.tool << what << ": apply: not done, " << StepWhy(applied) << "\n";
            status = kFailed;
        }
        tellInterrupt();
    }

    // The wait, with the session's counts as a query gives them.
    if (running && status == kSucceeded && !interrupts.Interrupted()) {
        begin(CaptureStep::Wait, "wait");
        // A steady clock is used, so changing the system time during a long capture neither
        // shortens nor lengthens the wait.
        const auto begun = std::chrono::steady_clock::now();
        const bool terminal = OutputIsTerminal();
        // Only the first failed query is reported and recorded; with a query at least every half
        // second a lasting failure would otherwise flood the output. The wait itself goes on to
        // its end.
        bool queryFailed = false;
        std::string line;
        for (;;) {
            const std::uint64_t elapsed =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - begun)
                                               .count());
            SessionCounts counts;
            LogFiles now;
            const tracing::Outcome queried = QuerySession(sessionName, &now, &counts);
            if (!queried.Ok() && !queryFailed) {
                queryFailed = true;
                // Ends the progress line, which has no newline of its own, so that the error
                // starts on a fresh line.
                if (terminal && !line.empty())
                    c.out << "\n";
                c.err << c.tool << what << ": the session cannot be queried (ControlTrace, status "
                      << queried.Failures().front().status << ")\n";
                failures->insert(failures->end(), queried.Failures().begin(), queried.Failures().end());
                status = kFailed;
            }
            // The elapsed time is capped at the duration, so the last line reads 00:01:30 of
            // 00:01:30 even if the final wake-up came a little late.
            line = what + ": " + Clock(std::min(elapsed, durationMs)) + " of " + Clock(durationMs) + ", " +
                   std::to_string(counts.buffersWritten) + " buffers written, " +
                   std::to_string(counts.eventsLost) + " events lost";
            // The carriage return overwrites the previous line and the escape sequence clears what
            // a longer one left behind. When the output is no terminal, only the last line is
            // printed, after the loop.
            if (terminal)
                c.out << "\r" << line << "\x1b[K" << std::flush;
            // Checked after the query, so the final counts are shown before the loop ends. It also
            // guarantees that the subtraction below cannot wrap below zero.
            if (elapsed >= durationMs || interrupts.Interrupted())
                break;
            // Waits at most 500 ms at a time to keep the display current, and less at the end to
            // meet the duration: with 1200 ms and negligible query time the waits are 500, 500 and
            // 200. An interrupt ends the wait at once.
            if (interrupts.WaitOrInterrupt(
                    static_cast<unsigned>(std::min<std::uint64_t>(durationMs - elapsed, 500))))
                break;
        }
        c.out << (terminal ? "\n" : line + "\n") << std::flush;
        tellInterrupt();
    }

    // What the session wrote, and the machine's state, before it stops.
    const Status beforeStop = GatherStatus(c.host);
    if (running) {
        // The last chance to ask the session for its files, since a stopped session can no longer
        // be queried. If the query fails, the names known from the start are kept.
        LogFiles last;
        if (QuerySession(sessionName, &last).Ok())
            files = last;
    }
    // The stop, tried again while the session still runs: a page that could not see it running refuses it.
    if (running && !a.leaveRunning)
        begin(CaptureStep::Stop, "stop");
    // Makes at most three attempts and ends as soon as a query shows the session gone. No
    // configuration is loaded, since stopping does not depend on the file's settings.
    for (int attempt = 0; running && !a.leaveRunning && attempt < 3; ++attempt) {
        const StepResult stop = RunStep(c, driver, std::nullopt, res::kCmdStopTraceLogging, failures);
        LogFiles now;
        const tracing::Outcome queried = QuerySession(sessionName, &now);
        // Only the status for a missing session proves that it has stopped. A query failing in
        // another way leaves running true, so doubt leads to another attempt and to a session
        // reported as left running.
        running = queried.Ok() || queried.Failures().front().status != platform::kErrorWmiInstanceNotFound;
        stopped = !running;
        // A failed attempt leaves the status failed even if a later one succeeds, and so does a
        // stop the page reported as failed although the session is gone.
        if (stop != StepResult::Done || running) {
            c.err << c.tool << what << ": stop: not done, " << StepWhy(stop)
                  << (running ? "; the session still runs" : "") << "\n";
            if (!queried.Ok() && running)
                failures->insert(failures->end(), queried.Failures().begin(), queried.Failures().end());
            status = kFailed;
        }
    }
    *leftRunning = running;
    tellInterrupt();

    // Requires that a session was started; otherwise a log file from an earlier run could be
    // presented as the result of this capture.
    if (a.collect && *changed) {
        begin(CaptureStep::Collect, "collection");
        // Applies to a session left running on purpose or one that would not stop.
        if (running) {
            const tracing::Outcome flushed = FlushSession(sessionName);
            if (!flushed.Ok()) {
                c.err << c.tool << what
                      << ": the session's buffers could not be flushed (ControlTrace, status "
                      << flushed.Failures().front().status << ")\n";
                failures->insert(failures->end(), flushed.Failures().begin(), flushed.Failures().end());
                status = kFailed;
            }
        }
        CollectRequest request;
        request.driver = &driver;
        request.files = files;
        // Set again explicitly, so the request carries the driver's session name whatever the last
        // query wrote into files.
        request.files.sessionName = sessionName;
        request.out = a.out;
        request.settingsName = SettingsFileName(driver);
        // The same configuration is loaded before saving, so the archive holds the settings the
        // capture was run with rather than the page's own.
        request.saveSettings = SettingsSaver(c, driver, config);
        request.status = beforeStop;
        CollectResult result = Collect(c.host, c.machine, request, c.out, c.err);
        failures->insert(failures->end(), result.outcome.Failures().begin(), result.outcome.Failures().end());
        if (!result.outcome.Ok())
            status = kFailed;
        *archive = result.archive;
        collected = true;
        tellInterrupt();
    }
    // An interrupted capture fails even when its stop and collection went well, because it did not
    // run for the time asked.
    if (interrupts.Interrupted())
        status = kFailed;
    return status;
}

// Finds the log file and the settings first, disables second and collects last. Disabling clears
// the settings, so nothing about them could be learned afterwards. If the disable does not
// succeed, nothing is collected and changed stays false.
int RunGlobalLoggerDisable(Context& c, const SupportCommands::Arguments& a, std::string* archive,
                           bool* changed, std::vector<tracing::FailedCall>* failures) {
    // The file the Global Logger writes: its running session's, else the one its settings name.
    LogFiles files;
    files.sessionName = std::string(kGlobalLoggerSessionName);
    const tracing::Outcome queried = QuerySession(files.sessionName, &files);
    if (queried.Ok()) {
        const tracing::Outcome flushed = FlushSession(files.sessionName);
        if (!flushed.Ok()) {
            c.err << c.tool
                  << "gl disable: the Global Logger's buffers could not be flushed (ControlTrace, status "
                  << flushed.Failures().front().status << ")\n";
            failures->insert(failures->end(), flushed.Failures().begin(), flushed.Failures().end());
        }
    } else if (queried.Failures().front().status != platform::kErrorWmiInstanceNotFound) {
        c.err << c.tool << "gl disable: the Global Logger session cannot be queried (ControlTrace, status "
              << queried.Failures().front().status << "); nothing was done\n";
        *failures = queried.Failures();
        return kFailed;
    } else {
        const GlobalLoggerRegistry registry = c.host.GlobalLogger();
        // The values are checked for type and size before use, as registry data can hold anything;
        // one that does not fit is passed over and the field keeps its earlier value.
        for (const RegistryValue& value : registry.values) {
            // A registry string normally ends in a NUL byte, which is dropped when present; data
            // without one is taken whole. The check for empty data must come first because back
            // needs at least one byte.
            if (value.name == "FileName" && value.type == platform::kRegSz && !value.data.empty())
                files.logFileName.assign(value.data.begin(),
                                         value.data.end() - (value.data.back() == 0 ? 1 : 0));
            // Puts the four bytes together with the lowest first: 02 01 00 00 gives 0x102. The top
            // byte is widened to unsigned before the shift so that a set high bit does not land in
            // the sign of an int.
            if (value.name == "LogFileMode" && value.type == platform::kRegDword && value.data.size() == 4)
                files.logFileMode = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                    static_cast<std::uint32_t>(value.data[3]) << 24;
        }
    }
    // The settings as they were before the disable clears them, for the archive.
    const std::string regedit = RegeditFile(c.host.GlobalLogger());

    // The command needs a driver page to be sent to, and the first driver's serves. The collection
    // request below names no driver, as the Global Logger belongs to none of them.
    const core::DriverEntry& driver = core::Drivers().front();
    const StepResult disabled = RunStep(c, driver, std::nullopt, res::kCmdDisableGlobalLogger, failures);
    if (disabled != StepResult::Done) {
        c.err << c.tool << "gl disable: not done, " << StepWhy(disabled) << "; nothing was collected\n";
        return kFailed;
    }
    *changed = true;
    CollectRequest request;
    request.files = files;
    request.out = a.out;
    request.settingsName = "GlobalLogger-before-disable.reg";
    // Writes the registry text taken before the disable. The text is captured by reference, which
    // holds because Collect finishes before this function returns.
    request.saveSettings = [&regedit](const std::string& path) {
        platform::FileHandle file = 0;
        if (platform::FileOpen(path, platform::FileMode::CreateNew, &file) != platform::kSuccess)
            return false;
        const bool written = platform::FileWrite(file, regedit.data(), regedit.size()) == platform::kSuccess;
        // Closing comes first in the expression so that the handle is released even after a failed
        // write; the file counts as saved only when both succeeded.
        return platform::FileClose(file) == platform::kSuccess && written;
    };
    c.interrupts.StepBegins(CaptureStep::Collect);
    request.interrupted = [&c] { return c.interrupts.Interrupted(); };
    CollectResult result = Collect(c.host, c.machine, request, c.out, c.err);
    failures->insert(failures->end(), result.outcome.Failures().begin(), result.outcome.Failures().end());
    *archive = result.archive;
    return result.outcome.Ok() ? kSucceeded : kFailed;
}

} // namespace

// Accepts whole digits followed directly by a unit, and seconds when there is none: 90s and 90
// both give 90000. Signs, fractions and spaces are refused, so 2.5h fails because .5h is no unit.
// Zero and anything above the longest capture give no value.
std::optional<std::uint64_t> ParseDuration(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // Twelve digits are far more than the limit needs and keep stoull from overflowing, which
    // would throw.
    if (digits == 0 || digits > 12)
        return std::nullopt;
    const std::uint64_t number = std::stoull(text.substr(0, digits));
    const std::string unit = text.substr(digits);
    std::uint64_t scale = 0;
    if (unit == "ms")
        scale = 1;
    else if (unit.empty() || unit == "s")
        scale = 1000;
    else if (unit == "m" || unit == "min")
        scale = 60 * 1000;
    else if (unit == "h")
        scale = 3600 * 1000;
    else if (unit == "d")
        scale = 24 * 3600 * 1000;
    else
        return std::nullopt;
    // Dividing the limit instead of multiplying the number avoids overflow. For d the quotient is
    // 30, so 30d passes and 31d does not; for h it is 720.
    if (number == 0 || number > kLongestCaptureMs / scale)
        return std::nullopt;
    return number * scale;
}

// The three commands write into the same arguments_ object, which works because a run acts on one
// of them. The options are bound to its members by reference, so this object must stay in place
// while the command line is parsed.
SupportCommands::SupportCommands(CLI::App& cli, CLI::App& glDisable) : glDisable_(&glDisable) {
    collect_ = cli.add_subcommand(
        "collect",
        "one archive (.cab) for support: the session's log files, status, settings, Windows version");
    collect_->add_option("DRIVER", arguments_.driver, "orvalund, kvel or torsey")->required();
    collect_->add_option("--out", arguments_.out, "the archive's path (default: COMPUTER_DRIVER_TIME.cab)");
    collect_->add_flag("--json", arguments_.json, "print the result as JSON");

    capture_ =
        cli.add_subcommand("capture", "start with the file's settings, apply, wait, stop, and collect");
    capture_->add_option("DRIVER", arguments_.driver, "orvalund, kvel or torsey")->required();
    capture_->add_option("--config", arguments_.config, "a Brisquel configuration file (.bqc)")->required();
    capture_->add_option("--for", arguments_.duration, "how long: 90s, 10m, 2h, 1d (at most 30 days)")
        ->required();
    capture_->add_flag("--collect", arguments_.collect, "collect the archive afterwards");
    capture_->add_option("--out", arguments_.out, "the archive's path (with --collect)");
    capture_->add_flag("--leave-running", arguments_.leaveRunning, "do not stop the session at the end");
    capture_->add_flag("--json", arguments_.json, "print the result as JSON");

    glDisable.add_flag("--collect", arguments_.collect, "collect the Global Logger's log file afterwards");
    glDisable.add_option("--out", arguments_.out, "the archive's path (with --collect)");
}

// A plain gl disable is not claimed here. With --out alone it is, so that Run can answer that
// --out goes with --collect.
bool SupportCommands::Chosen() const {
    return collect_->parsed() || capture_->parsed() ||
           (glDisable_->parsed() && (arguments_.collect || arguments_.out));
}

// Checks the whole command line first, so a usage error leaves the machine untouched. Only then
// does it watch for interrupts, open the host, test for administrator rights and run the command.
// The driver stays null for gl disable and is dereferenced only for the other two.
int SupportCommands::Run(Host& host, std::ostream& out, std::ostream& err) {
    const SupportCommands::Arguments& a = arguments_;
    const std::string tool = host.Name() + ": ";
    // gl disable's --json and --check are the command line's own, as for every command.
    const auto given = [this](const char* name) {
        // The lookup that does not throw is needed because these options are added elsewhere; one
        // that is not defined simply counts as not given.
        const CLI::Option* option = glDisable_->get_option_no_throw(name);
        return glDisable_->parsed() && option != nullptr && option->count() > 0;
    };
    const bool json = a.json || given("--json");
    if (given("--check") && a.collect) {
        err << tool << "--check does not go with --collect: the collection cannot be foretold\n";
        return kUsageError;
    }
    const core::DriverEntry* driver = nullptr;
    if (!glDisable_->parsed()) {
        driver = DriverOfName(a.driver);
        if (driver == nullptr) {
            err << tool << "unknown driver \"" << core::Excerpt(a.driver)
                << "\"; DRIVER is orvalund | kvel | torsey\n";
            return kUsageError;
        }
    }
    if (a.out && a.out->empty()) {
        err << tool << "--out needs a file name\n";
        return kUsageError;
    }
    if (a.out && !a.collect && capture_->parsed()) {
        err << tool << "--out goes with --collect\n";
        return kUsageError;
    }
    if (glDisable_->parsed() && a.out && !a.collect) {
        err << tool << "--out goes with --collect\n";
        return kUsageError;
    }
    std::uint64_t duration = 0;
    if (capture_->parsed()) {
        const std::optional<std::uint64_t> parsed = ParseDuration(a.duration);
        if (!parsed) {
            err << tool << "--for: \"" << core::Excerpt(a.duration)
                << "\" is no duration; give a number with a unit ms, s, m, h or d, above 0 and at most 30 "
                   "days "
                   "(90s, 10m, 2h)\n";
            return kUsageError;
        }
        duration = *parsed;
    }
    std::optional<std::string> config;
    if (a.config) {
        if (a.config->empty()) {
            err << tool << "--config needs a file name\n";
            return kUsageError;
        }
        config = host.ProgramPath(*a.config);
        if (!config) {
            err << tool
                << "--config holds a character outside Windows code page 1252: " << core::Excerpt(*a.config)
                << "\n";
            return kUsageError;
        }
    }
    // A copy receives the converted output path, while the text as the user typed it stays
    // available for the messages.
    SupportCommands::Arguments programArguments = a;
    if (a.out) {
        programArguments.out = host.ProgramPath(*a.out);
        if (!programArguments.out) {
            err << tool << "--out holds a character outside Windows code page 1252: " << core::Excerpt(*a.out)
                << "\n";
            return kUsageError;
        }
    }

    // A host can collect only if it is also a SupportMachine, as Win32Host is; others are turned
    // away here.
    auto* machine = dynamic_cast<SupportMachine*>(&host);
    if (machine == nullptr) {
        err << tool << "this build cannot collect\n";
        return kFailed;
    }
    InterruptSource& interrupts = machine->Interrupts();
    // Watching starts before the host is opened, so an interrupt during the checks is already
    // noticed and a capture can end before it starts anything.
    interrupts.Watch();
    if (!host.Open(err))
        return kFailed;
    if (!host.IsAdministrator()) {
        err << tool << "administrator rights are needed; run it from an elevated command prompt\n";
        return kFailed;
    }
    // gl disable's result is every command's result: the message boxes and the tool's messages go into it.
    const bool glDisableJson = glDisable_->parsed() && json;
    std::ostringstream quiet;
    std::ostringstream notes;
    // Standard output must hold nothing but the result under --json. The program's messages
    // therefore go to standard error, or for gl disable into a buffer that is dropped, since its
    // JSON carries the recorded message boxes and notes instead.
    std::ostream& programOut = glDisableJson ? quiet : json ? err : out;
    std::ostream& programErr = glDisableJson ? quiet : err;
    Context context{host, *machine, interrupts, programOut, programErr, glDisableJson ? notes : err,
                    tool, {}};
    std::string archive;
    bool changed = false;
    bool leftRunning = false;
    std::vector<tracing::FailedCall> failures;
    int status = kFailed;
    std::string command;
    if (collect_->parsed()) {
        command = "collect";
        status = RunCollect(context, programArguments, *driver, &archive, &failures);
        changed = !archive.empty();
    } else if (capture_->parsed()) {
        command = "capture";
        status = RunCapture(context, programArguments, *driver, duration, config, &archive, &changed,
                            &leftRunning, &failures);
    } else {
        command = "gl disable";
        // The state before the disable is needed only for the JSON result, which lists the
        // differences; without --json it is not gathered.
        std::optional<Status> before;
        if (glDisableJson)
            before = GatherStatus(host);
        status = RunGlobalLoggerDisable(context, programArguments, &archive, &changed, &failures);
        if (before) {
            CommandResult result;
            result.command = command;
            result.changes = Differences(*before, GatherStatus(host));
            result.changed = !result.changes.empty() || !archive.empty();
            result.exitStatus = status;
            result.messages = context.messages;
            std::istringstream lines(notes.str());
            // Each line the tool wrote becomes one note without the leading tool name, so
            // BrisquelCtl: gl disable: not done becomes gl disable: not done. Text that cannot be
            // converted to the code page is kept as it is.
            for (std::string line; std::getline(lines, line);) {
                // the tool prints UTF-8; a note is in the machine's code page, as the program's texts are
                const std::string text = line.starts_with(tool) ? line.substr(tool.size()) : line;
                result.notes.push_back(core::Utf8ToAnsi(text).value_or(text));
            }
            result.archive = archive;
            out << ResultJson(result);
        }
    }
    // Comes after all steps of the command, so an interrupt is not marked as handled while a stop
    // or a collection is still under way.
    interrupts.Handled();
    if (json && !glDisableJson)
        out << SupportResultJson(command, driver ? DriverName(*driver) : "", status, changed, archive,
                                 interrupts.Interrupted(), leftRunning, failures);
    return status;
}

} // namespace ctl
