// The time of `reg import` for each shape of file a hostile or careless user can give, at 1x, 4x and 16x
// its base size: deep keys (chains of the deepest keys Windows allows), many keys, values continued over
// many lines, many values in one key. The import is linear when the bytes per second stay the same across
// the three sizes of a shape.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/sim/SimMachine.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string DeepKeys(long scale) {
    std::string text = "REGEDIT4\n\n";
    for (long chain = 0; chain < 8 * scale; ++chain) {
        text += "[HKEY_LOCAL_MACHINE\\Chain" + std::to_string(chain);
        for (int level = 1; level < 512; ++level)
            text += "\\k";
        text += "]\n";
    }
    return text;
}

std::string ManyKeys(long scale) {
    std::string text = "REGEDIT4\n\n";
    for (long key = 0; key < 1024 * scale; ++key)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Many\\Key" + std::to_string(key) + "]\n";
    return text;
}

std::string ContinuedValues(long scale) {
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Long]\n";
    constexpr long kLinesPerValue = 32768; // 256 KB of data each
    const long lines = 8192 * scale;
    for (long line = 0; line < lines; ++line) {
        if (line % kLinesPerValue == 0)
            text += "\"Value" + std::to_string(line / kLinesPerValue) + "\"=hex:\\\n";
        const bool last = line % kLinesPerValue == kLinesPerValue - 1 || line == lines - 1;
        text += last ? "  41,42,43,44,45,46,47,48\n" : "  41,42,43,44,45,46,47,48,\\\n";
    }
    return text;
}

std::string ManyValues(long scale) {
    std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Values]\n";
    for (long value = 0; value < 1024 * scale; ++value)
        text += "\"Value" + std::to_string(value) + "\"=dword:0000002a\n";
    return text;
}

template <std::string (*Shape)(long)>
void Import(benchmark::State& state) {
    const std::string text = Shape(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("brisquel-import-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        sim::Machine machine = sim::Machine::Create(dir);
        state.ResumeTiming();
        machine.ImportRegistry(text, "bench.reg");
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_KB"] = static_cast<double>(text.size()) / 1024;
}

#define IMPORT_BENCHMARK(shape)                                                                              \
    BENCHMARK(Import<shape>)                                                                                 \
        ->Name("RegImport/" #shape)                                                                          \
        ->Arg(1)                                                                                             \
        ->Arg(4)                                                                                             \
        ->Arg(16)                                                                                            \
        ->Unit(benchmark::kMillisecond)

IMPORT_BENCHMARK(DeepKeys);
IMPORT_BENCHMARK(ManyKeys);
IMPORT_BENCHMARK(ContinuedValues);
IMPORT_BENCHMARK(ManyValues);

} // namespace

BENCHMARK_MAIN();
