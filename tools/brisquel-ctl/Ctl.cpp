#include "tools/brisquel-ctl/Ctl.h"

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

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

enum class Outcome {
    NotRun,    // the main window never opened
    NotLoaded, // the configuration file was refused; the operation did not run
    Failed,    // the operation reported a failure
    Refused,   // the page refused the operation (its session already runs, or does not run)
    Done,
};

// Whether the operation did what was asked, told by the page's state before and after it.
bool Done(Operation operation, const pages::CDriverPage& page, bool wasRunning, std::size_t historyBefore) {
    const bool running = page.Running();
    switch (operation) {
    case Operation::Start:
        return !wasRunning && running;
    case Operation::Stop:
        return wasRunning && !running;
    case Operation::Apply:
    case Operation::EnableGlobalLogger:
        // Both add the applied state to the page's history when they succeed.
        return page.AppliedStates().size() > historyBefore;
    case Operation::DisableGlobalLogger:
        break;
    }
    return true;
}

Outcome RunOperation(Operation operation, const pages::DriverEntry& driver,
                     const std::optional<std::string>& config, std::ostream& out, std::ostream& err) {
    Outcome outcome = Outcome::NotRun;
    tk::console::ConsoleBackend console;
    const auto work = [&](tk::CDialog& window) {
        const auto* mainWindow = dynamic_cast<app::CBrisquelDlg*>(&window);
        const auto* page =
            mainWindow ? dynamic_cast<pages::CDriverPage*>(mainWindow->PropertySheet().GetActivePage())
                       : nullptr;
        if (page == nullptr)
            return;
        if (config) {
            console.AnswerNextFileDialog(*config);
            tk::console::SendCommand(window, res::kCmdLoadSettings);
            if (console.ErrorCount() > 0) {
                outcome = Outcome::NotLoaded;
                return;
            }
        }
        const bool wasRunning = page->Running();
        const std::size_t historyBefore = page->AppliedStates().size();
        tk::console::SendCommand(window, FactsOf(operation).command);
        if (console.ErrorCount() > 0)
            outcome = Outcome::Failed;
        else
            outcome = Done(operation, *page, wasRunning, historyBefore) ? Outcome::Done : Outcome::Refused;
    };
    // The start-up choice of the one driver, as the Welcome dialog gives it.
    const std::string choice = std::string(driver.displayName) + "*";
    console.Run(
        [&] {
            app::CBrisquelApp application(choice);
            application.InitInstance();
        },
        work, out, err);
    return outcome;
}

// The driver of a command-line name, in any letter case; null when there is none.
const pages::DriverEntry* DriverOfName(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const pages::DriverEntry& driver : pages::Drivers()) {
        if (DriverName(driver) == name)
            return &driver;
    }
    return nullptr;
}

std::string DriverNames() {
    std::string names;
    for (const pages::DriverEntry& driver : pages::Drivers())
        names += (names.empty() ? "" : " | ") + DriverName(driver);
    return names;
}

enum class Command { Status, Operation };

// What follows the command line's reading: the machine is opened, the command run.
int Act(Host& host, Command command, bool json, Operation operation, const pages::DriverEntry& driver,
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
    case Outcome::Done:
        return kSucceeded;
    case Outcome::NotRun:
        err << host.Name() << ": " << what << ": the program ended before its main window opened\n";
        return kFailed;
    case Outcome::NotLoaded: {
        err << host.Name() << ": " << what << ": not done, the configuration file " << text::Excerpt(*config)
            << " was not loaded\n";
        const std::string hint = host.ConfigPathHint(*config);
        if (!hint.empty())
            err << host.Name() << ": " << hint << "\n";
        return kFailed;
    }
    case Outcome::Refused:
        err << host.Name() << ": " << what << ": not done\n";
        return kFailed;
    case Outcome::Failed:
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
            err << host.Name() << ": unknown command \"" << text::Excerpt(extra.front()) << "\"; "
                << (level == gl ? "gl takes " : "COMMAND is ") << "one of " << names << "\n";
            return kUsageError;
        }
        if (error.get_exit_code() == 0)
            return cli.exit(error, out, err) == 0 ? kSucceeded : kUsageError;
        // CLI11 repeats the words it could not use: cut as every echo is.
        err << text::Excerpt(error.what()) << "\nRun with --help for more information.\n";
        return kUsageError;
    }

    const pages::DriverEntry* driver = &pages::Drivers().front();
    if (!status->parsed() && !glDisable->parsed()) {
        driver = DriverOfName(driverName);
        if (driver == nullptr) {
            err << host.Name() << ": unknown driver \"" << text::Excerpt(driverName)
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
                << ": --config holds a character outside Windows code page 1252: " << text::Excerpt(*config)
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
