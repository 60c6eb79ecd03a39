// The contract suite's backend on Linux: a fresh simulated machine for each test.
#include <filesystem>
#include <optional>

#include "platform/sim/SimMachine.h"
#include "tests/platform/SimFixture.h"
#include "tests/platform/contract/Backend.h"

namespace contract {
namespace {

std::filesystem::path machineDir;

} // namespace

void SetUpBackend() {
    machineDir = simtest::NewMachineDir();
    platform::sim::Machine::Create(machineDir);
    platform::sim::UseMachine(machineDir);
    platform::sim::SetMachineErrorHandler(&simtest::ThrowMachineError);
}

void TearDownBackend() {
    std::error_code ignored;
    std::filesystem::remove_all(machineDir, ignored);
}

std::string ScratchFolder() {
    return "C:\\Program Files\\Harlune\\Brisquel\\";
}

std::string OpenableDevice() {
    return "\\\\.\\quillm"; // the Kvel driver's device, installed on a new machine
}

} // namespace contract
