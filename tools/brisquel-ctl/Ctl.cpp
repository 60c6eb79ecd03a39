#include "Ctl.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "Support.h"
#include "app/BrisquelApp.h"
#include "app/BrisquelDlg.h"
#include "core/Excerpt.h"
#include "pages/DriverPage.h"
#include "resources/Resources.h"
#include "toolkit/console/ConsoleToolkit.h"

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

Result RunOperation(Operation operation, const core::DriverEntry& driver,
                    const std::optional<std::string>& config, std::ostream& out, std::ostream& err) {
    Result result = Result::NotRun;
    const auto work = [&](tk::CDialog& window) {
        const auto* mainWindow = dynamic_cast<app::CBrisquelDlg*>(&window);
        const auto* page =
            mainWindow ? dynamic_cast<pages::CDriverPage*>(mainWindow->PropertySheet().GetActivePage())
                       : nullptr;
        if (page == nullptr)
            return;
        if (config) {
            tk::console::AnswerNextFileDialog(*config);
            tk::console::SendCommand(window, res::kCmdLoadSettings);
            if (!page->LastOutcome() || !page->LastOutcome()->Ok()) {
                result = Result::NotLoaded;
                return;
            }
        }
        tk::console::SendCommand(window, FactsOf(operation).command);
        const std::optional<tracing::Outcome>& outcome = page->LastOutcome();
        if (!outcome || outcome->kind() == tracing::Outcome::Kind::Failed)
            result = Result::Failed;
        else if (outcome->kind() == tracing::Outcome::Kind::Refused)
            result = Result::Refused;
        else
            result = outcome->Ok() ? Result::Done : Result::Failed;
    };
    // The start-up choice of the one driver, as the Welcome dialog gives it.
    const std::string choice = std::string(driver.displayName) + "*";
    tk::console::Run(
        [&] {
            app::CBrisquelApp application(choice);
            application.InitInstance();
        },
        work, out, err);
    return result;
}

// The driver of a command-line name, in any letter case; null when there is none.
const core::DriverEntry* DriverOfName(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const core::DriverEntry& driver : core::Drivers()) {
        if (DriverName(driver) == name)
            return &driver;
    }
    return nullptr;
}

std::string DriverNames() {
    std::string names;
    for (const core::DriverEntry& driver : core::Drivers())
        names += (names.empty() ? "" : " | ") + DriverName(driver);
    return names;
}

enum class Command { Status, Operation };

// What follows the command line's reading: the machine is opened, the command run.
int Act(Host& host, Command command, bool json, Operation operation, const core::DriverEntry& driver,
        const std::optional<std::string>& config, const std::optional<std::string>& programConfig,
        std::ostream& out, std::ostream& err) {
    if (!host.Open(err))
        return kFailed;
    if (!host.IsAdministrator()) {
        err << host.Name() << ": administrator rights are needed; run it from an elevated command prompt\n";
        return kFailed;
    }

    if (command == Command::Status) {
        const Status facts = GatherStatus(host);
        out << (json ? StatusJson(facts) : StatusText(facts));
        return kSucceeded;
    }

    const std::string what = std::string(FactsOf(operation).name) +
                             (operation == Operation::DisableGlobalLogger ? "" : " " + DriverName(driver));
    switch (RunOperation(operation, driver, programConfig, out, err)) {
    case Result::Done:
        return kSucceeded;
    case Result::NotRun:
        err << host.Name() << ": " << what << ": the program ended before its main window opened\n";
        return kFailed;
    case Result::NotLoaded: {
        err << host.Name() << ": " << what << ": not done, the configuration file " << core::Excerpt(*config)
            << " was not loaded\n";
        const std::string hint = host.ConfigPathHint(*config);
        if (!hint.empty())
            err << host.Name() << ": " << hint << "\n";
        return kFailed;
    }
    case Result::Refused:
        err << host.Name() << ": " << what << ": not done\n";
        return kFailed;
    case Result::Failed:
        break;
    }
    return kFailed;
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

    bool json = false;
    std::string driverName;
    std::optional<std::string> config;
    CLI::App* status = cli.add_subcommand("status", "every driver's trace session and the Global Logger");
    status->add_flag("--json", json, "print JSON");
    const auto addDriver = [&](CLI::App* command) {
        command->add_option("DRIVER", driverName, "orvalund, kvel or torsey")->required();
    };
    const auto addConfig = [&](CLI::App* command, bool required) {
        CLI::Option* option = command->add_option("--config", config, "a Brisquel configuration file (.bqc)");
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
    SupportCommands support(cli, *glDisable);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A word where a command belongs that names none: say so rather than that a command is missing.
        CLI::App* level = gl->parsed() ? gl : &cli;
        const std::vector<std::string> extra = level->remaining();
        if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && level->get_subcommands().empty() &&
            !extra.empty()) {
            std::string names;
            for (const CLI::App* command : level->get_subcommands({}))
                names += (names.empty() ? "" : " | ") + command->get_name();
            err << host.Name() << ": unknown command \"" << core::Excerpt(extra.front()) << "\"; "
                << (level == gl ? "gl takes " : "COMMAND is ") << "one of " << names << "\n";
            return kUsageError;
        }
        if (error.get_exit_code() == 0)
            return cli.exit(error, out, err) == 0 ? kSucceeded : kUsageError;
        // CLI11 repeats the words it could not use: cut as every echo is. The tool's name comes first, as on
        // every other message of the tool.
        err << host.Name() << ": " << core::Excerpt(error.what()) << "\nRun with --help for more information.\n";
        return kUsageError;
    }

    if (support.Chosen())
        return support.Run(host, out, err);

    const core::DriverEntry* driver = &core::Drivers().front();
    if (!status->parsed() && !glDisable->parsed()) {
        driver = DriverOfName(driverName);
        if (driver == nullptr) {
            err << host.Name() << ": unknown driver \"" << core::Excerpt(driverName)
                << "\"; DRIVER is one of " << DriverNames() << "\n";
            return kUsageError;
        }
    }
    if (config && config->empty()) {
        err << host.Name() << ": --config needs a file name\n";
        return kUsageError;
    }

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
        programConfig = host.ProgramPath(*config);
        if (!programConfig) {
            err << host.Name()
                << ": --config holds a character outside Windows code page 1252: " << core::Excerpt(*config)
                << "\n";
            return kUsageError;
        }
    }

    return Act(host, status->parsed() ? Command::Status : Command::Operation, json, operation, *driver,
               config, programConfig, out, err);
}

} // namespace

int Main(int argc, const char* const* argv, Host& host, std::ostream& out, std::ostream& err) {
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

} // namespace ctl
