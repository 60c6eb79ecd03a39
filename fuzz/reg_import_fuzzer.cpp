// The registry import of the simulated machine (`brisquel-sim reg import`) on arbitrary bytes: a refused
// file changes nothing, and the registry an accepted one leaves, exported and imported into an empty
// registry, is the same registry again, in either version of the format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"
#include "platform/sim/SimMachine.h"

namespace {

namespace sim = platform::sim;

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

// A fresh machine with a few keys and values a file may change or delete.
sim::Machine FreshMachine() {
    fuzz::ResetMachine();
    sim::Machine machine(fuzz::MachineDir());
    machine.SetValue("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                     sim::RegString("1"));
    machine.SetValue("HKEY_LOCAL_MACHINE\\Software\\Base", "n", sim::RegDword(7));
    machine.SetValue("HKEY_LOCAL_MACHINE\\Software\\Base\\Sub", "", sim::RegValue{3, {0, 0xFF}});
    return machine;
}

std::string Export(const sim::Machine& machine, sim::RegFormat format, bool asFile) {
    const std::optional<std::string> text = machine.ExportRegistry(kRoot, format, asFile);
    FUZZ_CHECK(text.has_value());
    return *text;
}

// Imports bytes written by the machine's own export into an empty registry; they must be accepted.
sim::Machine ImportExported(const std::string& bytes) {
    fuzz::ResetMachine();
    sim::Machine machine(fuzz::MachineDir());
    for (const std::string& key : machine.Keys())
        machine.DeleteKeyTree(key); // false for a key already gone with its parent
    FUZZ_CHECK(machine.Keys().empty());
    try {
        machine.ImportRegistry(bytes, "exported.reg");
    } catch (const sim::MachineError& error) {
        std::fprintf(stderr, "own export refused: %s\n", error.what());
        FUZZ_CHECK(!"the machine reads back what it exports");
    }
    return machine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    sim::Machine machine = FreshMachine();
    const std::string before = Export(machine, sim::RegFormat::Regedit5, true);
    try {
        machine.ImportRegistry(input, "fuzz.reg");
    } catch (const sim::MachineError& error) {
        FUZZ_CHECK(std::string_view(error.what()).find("fuzz.reg") != std::string_view::npos);
        FUZZ_CHECK(Export(machine, sim::RegFormat::Regedit5, true) == before);
        return 0;
    }

    // Version 5: the file as regedit writes it, and the UTF-8 text for reading, give the same registry.
    const std::string file5 = Export(machine, sim::RegFormat::Regedit5, true);
    const std::string text5 = Export(machine, sim::RegFormat::Regedit5, false);
    const std::string file4 = Export(machine, sim::RegFormat::Regedit4, true);
    FUZZ_CHECK(Export(ImportExported(file5), sim::RegFormat::Regedit5, true) == file5);
    FUZZ_CHECK(Export(ImportExported(text5), sim::RegFormat::Regedit5, true) == file5);
    // REGEDIT4 holds texts in ANSI, so it is compared with itself.
    FUZZ_CHECK(Export(ImportExported(file4), sim::RegFormat::Regedit4, true) == file4);
    return 0;
}
