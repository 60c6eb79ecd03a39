// The whole program, from its start to its end, on a fresh simulated machine, played by a script of arbitrary
// user actions: it ends normally or the script is refused, and nothing is written outside the machine.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/BrisquelApp.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"
#include "toolkit/scripted/ScriptedToolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tk::scripted::ScriptedBackend backend;
    const std::string script(reinterpret_cast<const char*>(data), size);
    fuzz::ResetMachine();
    std::ostringstream transcript;
    const int status = backend.Run(script, transcript, [] {
        app::CBrisquelApp application;
        application.InitInstance();
    });
    FUZZ_CHECK(status == tk::scripted::kEnded || status == tk::scripted::kScriptError ||
               status == tk::scripted::kLeftOpen);
    FUZZ_CHECK(fuzz::NothingBesideTheMachine());
    return 0;
}
