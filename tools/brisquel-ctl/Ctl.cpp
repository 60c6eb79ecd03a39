/*
 * Runs the tool's command line by driving the Brisquel program through a console backend, and
 * turns what happened into text or JSON and an exit status. Main decides whether output is
 * buffered for JSON and calls Guarded, which turns exceptions around Run into messages. Run parses
 * the arguments and hands a support command to its own runner and the others to Act. For an
 * operation, Act takes the machine's status, lets RunOperation send the menu command to the
 * driver's page, and reports the differences; with --check a prediction stands in for the
 * operation.
 */
#include "tools/brisquel-ctl/Ctl.h"

#include <cctype>
#include <functional>
#include <optional>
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
#include "tools/brisquel-ctl/Result.h"
#include "tools/brisquel-ctl/Support.h"

namespace ctl {
namespace {

enum class Operation { Start, Apply, Stop, EnableGlobalLogger, DisableGlobalLogger };

struct OperationFacts {
    const char* name; // for the tool's own messages
    int command;      // the menu command or button that runs it
};

OperationFacts FactsOf(Operation operation) {
    switch (operation) {
    case Operation::Start:
        return {"start", res::kCmdStartTraceLogging};
    case Operation::Apply:
        return {"apply", res::kIdApply};
    case Operation::Stop:
        return {"stop", res::kCmdStopTraceLogging};
    case Operation::EnableGlobalLogger:
        return {"gl enable", res::kCmdEnableGlobalLogger};
    case Operation::DisableGlobalLogger:
        // The last operation is handled by the return after the switch, so every path returns a
        // value.
        break;
    }
    return {"gl disable", res::kCmdDisableGlobalLogger};
}

enum class Result {
    NotRun,    // the main window never opened
    NotLoaded, // the configuration file was not loaded; the operation did not run
    Failed,    // the operation failed, or a call failed on the way (the program's error messages say which)
    Refused,   // the page refused the operation (its session already runs, or does not run)
    Done,      // it did what was asked, with nothing failing on the way
};

// instead: when given, what runs in place of the operation, on the page with its settings loaded.
Result RunOperation(Operation operation, const core::DriverEntry& driver,
                    const std::optional<std::string>& config,
                    const std::function<void(const pages::CDriverPage&)>& instead,
                    tk::console::ConsoleBackend& console, std::ostream& out, std::ostream& err) {
    Result result = Result::NotRun;
    const auto work = [&](tk::CDialog& window) {
        const auto* mainWindow = dynamic_cast<app::CBrisquelDlg*>(&window);
        const auto* page =
            mainWindow ? dynamic_cast<pages::CDriverPage*>(mainWindow->PropertySheet().GetActivePage())
                       : nullptr;
        // Without a main window that shows a driver page nothing is sent, and result stays NotRun.
        if (page == nullptr)
            return;
        if (config) {
            // The answer is set before the command is sent, because loading asks for its file in a
            // dialog and no user is there to answer it.
            console.AnswerNextFileDialog(*config);
            tk::console::SendCommand(window, res::kCmdLoadSettings);
            // An absent outcome counts as not loaded too. Stopping here keeps the operation from
            // running with settings other than those asked for.
            if (!page->LastOutcome() || !page->LastOutcome()->Ok()) {
                result = Result::NotLoaded;
                return;
            }
        }
        if (instead) {
            // The operation's own command is not sent on this path; Done then means only that the
            // function given was run.
            instead(*page);
            result = Result::Done;
            return;
        }
        tk::console::SendCommand(window, FactsOf(operation).command);
        const std::optional<tracing::Outcome>& outcome = page->LastOutcome();
        // An absent outcome counts as a failure. An outcome that is neither Failed nor Refused
        // must also be Ok, since a call may have failed on the way although the operation went
        // through.
        if (!outcome || outcome->kind() == tracing::Outcome::Kind::Failed)
            result = Result::Failed;
        else if (outcome->kind() == tracing::Outcome::Kind::Refused)
            result = Result::Refused;
        else
            result = outcome->Ok() ? Result::Done : Result::Failed;
    };
    // The start-up choice of the one driver, as the Welcome dialog gives it.
    const std::string choice = std::string(driver.displayName) + "*";
    console.Run(
        [&] {
            app::CBrisquelApp application(choice);
            application.InitInstance();
        },
        work, out, err);
    return result;
}

std::string DriverNames() {
    std::string names;
    for (const core::DriverEntry& driver : core::Drivers())
        names += (names.empty() ? "" : " | ") + DriverName(driver);
    return names;
}

enum class Command { Status, Operation };

// How the result is wanted: as JSON, and whether the command is only checked.
struct Wanted {
    bool json = false;
    bool check = false;
};

// The command line asks for JSON: also for a command line the parser refuses.
bool WantsJson(int argc, const char* const* argv) {
    // Looks at every argument after the program's name, whatever its place, so it also counts
    // where the parser would see something else, such as the value of another option.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json")
            return true;
    }
    return false;
}

// The operation's exit status, with the tool's own messages about it in result.notes.
int Conclude(Result ran, Host& host, const std::string& what, const std::optional<std::string>& config,
             CommandResult& result) {
    switch (ran) {
    case Result::Done:
        return kSucceeded;
    case Result::NotRun:
        result.notes.push_back(what + ": the program ended before its main window opened");
        return kFailed;
    // This result arises only when a configuration path was passed to RunOperation. Run derives
    // that path from config, so config holds a value here.
    case Result::NotLoaded: {
        result.notes.push_back(what + ": not done, the configuration file " + core::Excerpt(*config) +
                               " was not loaded");
        const std::string hint = host.ConfigPathHint(*config);
        if (!hint.empty())
            result.notes.push_back(hint);
        return kFailed;
    }
    case Result::Refused:
        result.notes.push_back(what + ": not done");
        return kFailed;
    // No note is added: the program's own messages tell the failure, and Act puts them into the
    // result.
    case Result::Failed:
        break;
    }
    return kFailed;
}

// What follows the command line's reading: the machine is opened, the command run.
int Act(Host& host, Command command, const Wanted& wanted, Operation operation,
        const core::DriverEntry& driver, const std::optional<std::string>& config,
        const std::optional<std::string>& programConfig, std::ostream& out, std::ostream& err) {
    CommandResult result;
    result.command = command == Command::Status ? "status" : FactsOf(operation).name;
    // Disabling the Global Logger concerns every driver, and the driver passed in then only serves
    // to open a page, so it is not named in the result.
    if (command == Command::Operation && operation != Operation::DisableGlobalLogger)
        result.driver = DriverName(driver);
    result.check = wanted.check;
    // The tool's own messages: lines on the error stream, or notes of the JSON result.
    const auto finish = [&](int exitStatus) {
        // The common end of the paths below that have a result to report: it prints the JSON
        // object or the notes, not both, and returns the status for the caller to pass on.
        result.exitStatus = exitStatus;
        if (wanted.json) {
            out << ResultJson(result);
        } else {
            for (const std::string& note : result.notes)
                err << host.Name() << ": " << note << "\n";
        }
        return exitStatus;
    };

    // Open writes its own message to err and no result is printed here. With --json, Main sees the
    // empty output and builds the result from that message.
    if (!host.Open(err))
        return kFailed;
    if (!host.IsAdministrator()) {
        result.notes.push_back("administrator rights are needed; run it from an elevated command prompt");
        return finish(kFailed);
    }

    // A status has a JSON form of its own and does not go through finish.
    if (command == Command::Status) {
        const Status facts = GatherStatus(host);
        out << (wanted.json ? StatusJson(facts) : StatusText(facts));
        return kSucceeded;
    }

    const std::string what = std::string(FactsOf(operation).name) +
                             (operation == Operation::DisableGlobalLogger ? "" : " " + DriverName(driver));
    // Every message box is recorded for the result; with --json the result alone is printed.
    RecordingBackend recorder;
    // With --json the program's text goes into this stream and is dropped, as anything beside the
    // result would spoil the JSON; the message boxes are still kept by the recorder.
    std::ostringstream quiet;
    std::ostream& programOut = wanted.json ? quiet : out;
    std::ostream& programErr = wanted.json ? quiet : err;

    // Must be taken before RunOperation: it is the base of the differences, and of the prediction
    // under --check.
    const Status before = GatherStatus(host);
    Status predicted;
    std::string refusal;
    std::function<void(const pages::CDriverPage&)> check;
    // Left empty without --check, which is what makes RunOperation send the operation.
    if (wanted.check)
        check = [&](const pages::CDriverPage& page) {
            // Runs while the program is open, on the page with the file's settings loaded, so the
            // prediction sees what the operation would have used.
            predicted = Predict(before, FactsOf(operation).name, page, &refusal);
        };
    const Result ran =
        RunOperation(operation, driver, programConfig, check, recorder, programOut, programErr);
    int exitStatus = Conclude(ran, host, what, config, result);
    result.messages = recorder.Messages();
    if (wanted.check) {
        // Only then has the prediction been made. After any other result predicted is still empty,
        // and comparing with it would list changes that nobody foresaw.
        if (ran == Result::Done) {
            if (!refusal.empty()) {
                // RunOperation reports Done for a check that ran, so a refusal found by the
                // prediction has to turn the exit status into a failure here.
                result.notes.push_back(what + ": would not be done: " + refusal);
                exitStatus = kFailed;
            } else
                result.changes = Differences(before, predicted);
        }
        result.changed = !result.changes.empty();
        if (!wanted.json && exitStatus == kSucceeded) {
            out << what << (result.changed ? " would change:\n" : " would change nothing\n");
            for (const std::string& change : result.changes)
                out << "  " << core::AnsiToUtf8(change) << "\n";
        }
        return finish(exitStatus);
    }

    // Read after a failed operation too, since it may have changed something before it failed.
    const Status after = GatherStatus(host);
    result.changes = Differences(before, after);
    result.changed = !result.changes.empty();
    // A start refused because the session already runs gets advice about that session; the
    // sessions of other drivers are passed over.
    if (ran == Result::Refused && operation == Operation::Start) {
        for (const DriverStatus& each : after.drivers) {
            // Compares addresses, so driver must be the very entry the status points to and not a
            // copy of it.
            if (each.driver == &driver && each.session.running)
                for (const std::string& line : LeftOverAdvice(host.Name(), each))
                    result.notes.push_back(line);
        }
    }
    return finish(exitStatus);
}

int Run(int argc, const char* const* argv, Host& host, std::ostream& out, std::ostream& err) {
    CLI::App cli{
        "Controls the trace sessions of the Harlune serial-port drivers and the Global Logger, with the "
        "operations and messages of Brisquel.",
        host.Name()};
    cli.require_subcommand(1);
    cli.footer(
        "DRIVER: " + DriverNames() +
        "\nExit status: 0 when the operation succeeded, 1 when it reported a failure or was refused, 2 "
        "for a usage error.");
    host.AddOptions(cli);

    Wanted wanted;
    // One flag serves all these commands: whichever is parsed sets the same variable.
    bool& json = wanted.json;
    std::string driverName;
    std::optional<std::string> config;
    CLI::App* status = cli.add_subcommand("status", "every driver's trace session and the Global Logger");
    status->add_flag("--json", json, "print JSON");
    const auto addDriver = [&](CLI::App* command) {
        command->add_option("DRIVER", driverName, "orvalund, kvel or torsey")->required();
    };
    const auto addConfig = [&](CLI::App* command, bool required) {
        CLI::Option* option = command->add_option("--config", config, "a Brisquel configuration file (.bqc)");
        // Apply needs a file to say what should change; start and "gl enable" can do without one.
        if (required)
            option->required();
    };
    CLI::App* start = cli.add_subcommand(
        "start",
        "Start Trace Logging with the file's settings (default: the driver's default configuration file)");
    addDriver(start);
    addConfig(start, false);
    CLI::App* apply =
        cli.add_subcommand("apply", "Apply Changes of the file's settings to the running session");
    addDriver(apply);
    addConfig(apply, true);
    CLI::App* stop = cli.add_subcommand("stop", "Stop Trace Logging");
    addDriver(stop);
    CLI::App* gl =
        cli.add_subcommand("gl", "the Global Logger, which traces the drivers from the next boot on");
    gl->require_subcommand(1);
    CLI::App* glEnable =
        gl->add_subcommand("enable", "Enable / Update Global Logger with the file's settings");
    addDriver(glEnable);
    addConfig(glEnable, false);
    CLI::App* glDisable = gl->add_subcommand("disable", "Disable Global Logger (for every driver)");
    for (CLI::App* command : {start, apply, stop, glEnable, glDisable}) {
        command->add_flag("--json", json, "print the result as one JSON object");
        command->add_flag("--check", wanted.check, "tell what would change, and change nothing");
    }
    // Built before the parse because its commands have to be part of cli by then.
    SupportCommands support(cli, *glDisable);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A word where a command belongs that names none: say so rather than that a command is missing.
        CLI::App* level = gl->parsed() ? gl : &cli;
        const std::vector<std::string> extra = level->remaining();
        // For "statsu" the parser only says that a command is required. Missing command plus
        // leftover word means a misspelling, so the message names the word and lists the choices.
        if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && level->get_subcommands().empty() &&
            !extra.empty()) {
            std::string names;
            // With an empty filter this gives every command defined at the level; the call without
            // arguments above gives only those that were parsed.
            for (const CLI::App* command : level->get_subcommands({}))
                names += (names.empty() ? "" : " | ") + command->get_name();
            err << host.Name() << ": unknown command \"" << core::Excerpt(extra.front()) << "\"; "
                << (level == gl ? "gl takes " : "COMMAND is ") << "one of " << names << "\n";
            return kUsageError;
        }
        // Asking for help also arrives as a ParseError, with exit code 0; it is printed to out and
        // counts as success.
        if (error.get_exit_code() == 0)
            return cli.exit(error, out, err) == 0 ? kSucceeded : kUsageError;
        // CLI11 repeats the words it could not use: cut as every echo is. The tool's name comes first, as on
        // every other message of the tool.
        err << host.Name() << ": " << core::Excerpt(error.what())
            << "\nRun with --help for more information.\n";
        return kUsageError;
    }

    if (support.Chosen())
        return support.Run(host, out, err);

    // status and "gl disable" take no DRIVER, yet Act needs an entry and RunOperation a driver
    // page, so the first driver serves for both.
    const core::DriverEntry* driver = &core::Drivers().front();
    if (!status->parsed() && !glDisable->parsed()) {
        driver = DriverOfName(driverName);
        if (driver == nullptr) {
            err << host.Name() << ": unknown driver \"" << core::Excerpt(driverName)
                << "\"; DRIVER is one of " << DriverNames() << "\n";
            return kUsageError;
        }
    }
    // Refused here because an empty name is still a value to the parser, which lets "--config="
    // through.
    if (config && config->empty()) {
        err << host.Name() << ": --config needs a file name\n";
        return kUsageError;
    }

    // What is left when none of the commands below was parsed; for status the value is not used.
    Operation operation = Operation::DisableGlobalLogger;
    if (start->parsed())
        operation = Operation::Start;
    else if (apply->parsed())
        operation = Operation::Apply;
    else if (stop->parsed())
        operation = Operation::Stop;
    else if (glEnable->parsed())
        operation = Operation::EnableGlobalLogger;

    std::optional<std::string> programConfig;
    if (config) {
        // The program gets this converted path, while config keeps the text as typed for the
        // messages. An empty result means that the name cannot be written in the program's code
        // page.
        programConfig = host.ProgramPath(*config);
        if (!programConfig) {
            err << host.Name()
                << ": --config holds a character outside Windows code page 1252: " << core::Excerpt(*config)
                << "\n";
            return kUsageError;
        }
    }

    return Act(host, status->parsed() ? Command::Status : Command::Operation, wanted, operation, *driver,
               config, programConfig, out, err);
}

} // namespace

namespace {

int Guarded(int argc, const char* const* argv, Host& host, std::ostream& out, std::ostream& err) {
    // Both handlers flush out first, so that what was printed before the failure comes ahead of
    // its message.
    try {
        return Run(argc, argv, host, out, err);
    } catch (const std::exception& error) {
        // A damaged machine, or a failure no message box of the program covers.
        out.flush();
        err << host.Name() << ": " << error.what() << "\n";
        return kFailed;
    } catch (...) {
        out.flush();
        err << host.Name() << ": internal error\n";
        return kFailed;
    }
}

} // namespace

// With --json everything is held back until the command has ended, because only then is it known
// whether a result was printed. The messages go to err in either case.
int Main(int argc, const char* const* argv, Host& host, std::ostream& out, std::ostream& err) {
    if (!WantsJson(argc, argv))
        return Guarded(argc, argv, host, out, err);
    std::ostringstream printed;
    std::ostringstream messages;
    const int exitStatus = Guarded(argc, argv, host, printed, messages);
    err << messages.str();
    // Whatever was printed goes out unchanged, and no second JSON object is added to it.
    if (!printed.str().empty()) {
        out << printed.str();
        return exitStatus;
    }
    // It ended before its command ran (a usage error, a machine that cannot be used): the tool's messages
    // become the result's notes.
    CommandResult result;
    result.exitStatus = exitStatus;
    std::istringstream lines(messages.str());
    for (std::string line; std::getline(lines, line);) {
        // Only lines that start with the tool's name become notes, without that name and the ": "
        // after it. The parser's "Run with --help" line is left out this way.
        if (line.starts_with(host.Name() + ": "))
            result.notes.push_back(line.substr(host.Name().size() + 2));
    }
    out << ResultJson(result);
    return exitStatus;
}

} // namespace ctl
