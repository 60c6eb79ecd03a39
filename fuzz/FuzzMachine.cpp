#include "fuzz/FuzzMachine.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/sim/SimMachine.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

void RemoveRoot() {
    std::error_code ignored;
    fs::remove_all(RootDir(), ignored);
}

} // namespace

const fs::path& RootDir() {
    static const fs::path root = [] {
        // In memory where the system offers it: every platform call is a transaction on the machine's files.
        std::error_code error;
        const fs::path parent =
            fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "brisquel-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        std::atexit(RemoveRoot);
        return fs::path(pattern);
    }();
    return root;
}

const fs::path& MachineDir() {
    static const fs::path dir = [] {
        const fs::path machine = RootDir() / "machine";
        platform::sim::Machine::Create(machine);
        platform::sim::UseMachine(machine);
        return machine;
    }();
    return dir;
}

void ResetMachine() {
    // The same database emptied, rather than a new one: no file to create, no connection to open again.
    platform::sim::Machine::Create(MachineDir());
}

bool WriteMachineFile(const std::string& windowsPath, const std::string& bytes) {
    const auto host = platform::sim::Machine(MachineDir()).HostPath(windowsPath);
    if (!host)
        return false;
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool NothingBesideTheMachine() {
    for (const fs::directory_entry& entry : fs::directory_iterator(RootDir())) {
        if (entry.path().filename() != "machine")
            return false;
    }
    return true;
}

} // namespace fuzz
