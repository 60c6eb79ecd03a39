// brisquel-script --machine DIR SCRIPT
// Runs the whole program, from its start to its end, on the simulated machine in DIR, with SCRIPT playing the
// user; prints the transcript on standard output. Exit status: 0 when the program ended, 2 after an error of
// the script (or of the command line), 3 when a dialog stayed open after the script had run out, 1 when the
// machine cannot be used (missing or damaged) or another failure stops the run, with a one-line message.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>

#include "app/BrisquelApp.h"
#include "core/Excerpt.h"
#include "platform/sim/SimMachine.h"
#include "toolkit/scripted/ScriptedToolkit.h"

namespace {

// A platform call that finds the machine damaged ends the run; main reports it.
[[noreturn]] void ThrowMachineError(const platform::sim::MachineError& error) {
    throw error;
}

int Main(int argc, char** argv) {
    tk::scripted::ScriptedBackend backend; // installed for the run
    CLI::App cli{
        "Runs Brisquel on a simulated machine with a script of user actions and prints a transcript."};
    std::string machine;
    std::string scriptPath;
    cli.add_option("--machine", machine, "the folder of the simulated machine")->required();
    cli.add_option("SCRIPT", scriptPath, "the script of user actions")->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return cli.exit(error);
        // CLI11 repeats the words it could not use: cut as every echo is.
        std::cerr << core::Excerpt(error.what()) << "\nRun with --help for more information.\n";
        return tk::scripted::kScriptError;
    }

    std::ifstream file(scriptPath, std::ios::binary);
    if (!file) {
        std::cerr << "brisquel-script: cannot read the script " << core::Excerpt(scriptPath) << "\n";
        return tk::scripted::kScriptError;
    }
    const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    try {
        platform::sim::UseMachine(machine);
    } catch (const std::exception& error) {
        std::cerr << "brisquel-script: " << error.what() << "\n";
        return tk::scripted::kScriptError;
    }
    platform::sim::SetMachineErrorHandler(&ThrowMachineError);
    return backend.Run(script, std::cout, [] {
        app::CBrisquelApp application;
        application.InitInstance();
    });
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "brisquel-script: " << error.what() << "\n";
    } catch (...) {
        std::cout.flush();
        std::cerr << "brisquel-script: internal error\n";
    }
    return 1;
}
