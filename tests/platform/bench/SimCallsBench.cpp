// The cost of each kind of platform call on simulated machines of several sizes: 0, 1k and 100k registry
// values (in keys of 100 values) and 0, 32 and 63 other trace sessions, each with providers. Every call is
// one transaction on the machine's database; the arguments of each result are (values, sessions).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Both texts must be well-formed GUIDs, since the result of each parse is dereferenced directly.
const core::Guid kProvider = *core::GuidFromString("E780CD10-DAAE-4CA0-A080-65371D9A8B4C");
// TraceEnableAndDisable uses it: as the set-up enables it in no session, each iteration starts and
// ends with it disabled.
const core::Guid kOwnProvider =
    *core::GuidFromString("9D4FCD9B-2E5B-4F27-8F3C-62A5E2C0A1B7"); // enabled nowhere
const std::string kKey = "Software\\Harlune Corporation\\Brisquel";

// One buffer holds the properties structure and, at fixed offsets behind it, the session and log
// file names. It starts zeroed, so the fields the constructor leaves alone are 0, and it is
// aligned to 8 because Props() reads the raw bytes as the structure.
struct Block {
    alignas(8) unsigned char bytes[kTraceBlockSize] = {};
    // The log file name and its terminator must fit between kLogFileNameOffset and the end of the
    // block. The default, an empty name, serves the query and stop calls, which name their session
    // by an argument.
    explicit Block(const std::string& logFile = "") {
        Props()->Wnode.BufferSize = kTraceBlockSize;
        Props()->LoggerNameOffset = kLoggerNameOffset;
        Props()->LogFileNameOffset = kLogFileNameOffset;
        Props()->LogFileMode = kEventTraceUseGlobalSequence;
        std::memcpy(bytes + kLogFileNameOffset, logFile.c_str(), logFile.size() + 1);
    }
    EventTraceProperties* Props() { return reinterpret_cast<EventTraceProperties*>(bytes); }
};

// A machine with `values` registry values besides the program's own and `sessions` running sessions (the
// first eight with kProvider enabled, every one with a provider of its own).
class BenchMachine {
public:
    // The process id, value count and session count in the folder's name keep machines of
    // different sizes, and of benchmark processes running together, apart.
    BenchMachine(long values, long sessions)
        : dir_(fs::temp_directory_path() / ("brisquel-sim-bench-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(values) + "-" + std::to_string(sessions))) {
        sim::Machine machine = sim::Machine::Create(dir_);
        std::string text = "REGEDIT4\n\n";
        for (long v = 0; v < values; ++v) {
            // A new key header is written before values 0, 100, 200 and so on: 250 values give
            // Key0 and Key1 with 100 each and Key2 with 50. With 0 values the text is the REGEDIT4
            // header alone.
            if (v % 100 == 0)
                text += "\n[HKEY_LOCAL_MACHINE\\Software\\Bench\\Key" + std::to_string(v / 100) + "]\n";
            // Odd values are numbers and even ones strings: 17 becomes "Value17"=dword:00000007,
            // and 18 the text C:\Some\Text\18, whose backslashes are doubled in the file because
            // .reg strings escape them.
            text += "\"Value" + std::to_string(v) + "\"=" +
                    (v % 2 ? "dword:0000000" + std::to_string(v % 10)
                           : "\"C:\\\\Some\\\\Text\\\\" + std::to_string(v) + "\"") +
                    "\n";
        }
        machine.ImportRegistry(text, "bench.reg");
        // The import works on the machine object, but the free functions below act on the machine
        // in use, so it has to be chosen before the first of them.
        sim::UseMachine(dir_);
        for (long s = 0; s < sessions; ++s) {
            Block block("C:\\Session" + std::to_string(s) + ".etl");
            TraceHandle handle = 0;
            StartTrace(&handle, "Session" + std::to_string(s), block.Props());
            // For 63 sessions this makes 8 + 63 = 71 enabled providers, for 32 it makes 40, and
            // for none 0.
            if (s < 8)
                EnableTrace(1, 0xFF, 5, kProvider, handle);
            // The session's number is the first field of the GUID, so no two sessions share this
            // provider.
            EnableTrace(1, 0x1, 4, core::Guid{static_cast<std::uint32_t>(s), 1, 2, {}}, handle);
        }
        // The handle stays open after the constructor, and the value benchmarks take it from key_,
        // so opening the key is not part of their time.
        RegCreateKeyEx(kHKeyLocalMachine, kKey, 0, kKeyAllAccess, &key_);
        // The size counts the terminator: one digit and a zero byte. RegSet later writes a text of
        // the same length.
        RegSetValueEx(key_, "ENG_LEVEL", kRegSz, "1", 2);
        FileHandle file = 0;
        FileOpen("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc", FileMode::Write, &file);
        // FileReadWhole reads this file into a buffer of the same 1760 bytes.
        FileWrite(file, std::string(1760, 'x').data(), 1760);
        FileClose(file);
    }
    ~BenchMachine() { fs::remove_all(dir_); }

    void Use() const { sim::UseMachine(dir_); }

    RegKeyHandle key_ = 0;

private:
    fs::path dir_;
};

// The machine of a benchmark's size, made once per process, and chosen for the platform calls.
BenchMachine& MachineFor(const benchmark::State& state) {
    // Static, so the benchmarks and repetitions of one size share a machine, and the folders are
    // removed when the map is destroyed at exit. A benchmark must therefore undo what it adds, or
    // later ones measure a different machine.
    static std::map<std::pair<long, long>, std::unique_ptr<BenchMachine>> machines;
    auto& machine = machines[{state.range(0), state.range(1)}];
    // The entry is null the first time a size is asked for. The benchmarks call this before their
    // loop, so building the machine is not timed.
    if (!machine)
        machine = std::make_unique<BenchMachine>(state.range(0), state.range(1));
    // Needed for a machine made earlier too, since another size may have been chosen in between.
    machine->Use();
    return *machine;
}

// A session the benchmark queries or enables providers in, for the benchmark's duration.
class TargetSession {
public:
    // Starts in whichever machine is in use, so MachineFor must have run first. Beside 63 other
    // sessions it is the 64th.
    TargetSession() {
        Block block("C:\\Target.etl");
        StartTrace(&handle_, "Target", block.Props());
    }
    ~TargetSession() {
        // The stop goes by name, and frees "Target" for the next repetition to start.
        Block block;
        ControlTrace(0, "Target", block.Props(), kEventTraceControlStop);
    }
    TraceHandle Handle() const { return handle_; }

private:
    TraceHandle handle_ = 0;
};

// The key was made with the machine, so the create call opens an existing key here.
void RegOpenClose(benchmark::State& state) {
    MachineFor(state);
    for (auto _ : state) {
        RegKeyHandle key = 0;
        benchmark::DoNotOptimize(RegCreateKeyEx(kHKeyLocalMachine, kKey, 0, kKeyAllAccess, &key));
        RegCloseKey(key);
    }
}

void RegQuery(benchmark::State& state) {
    const RegKeyHandle key = MachineFor(state).key_;
    for (auto _ : state) {
        char buffer[80];
        // Set anew for each query, because the call takes the buffer's capacity in it and returns
        // the data's size there.
        std::uint32_t size = sizeof buffer;
        if (RegQueryValueEx(key, "ENG_LEVEL", nullptr, buffer, &size) != kSuccess)
            state.SkipWithError("query refused");
    }
}

void RegSet(benchmark::State& state) {
    const RegKeyHandle key = MachineFor(state).key_;
    for (auto _ : state) {
        if (RegSetValueEx(key, "ENG_LEVEL", kRegSz, "0", 2) != kSuccess)
            state.SkipWithError("set refused");
    }
}

// Deleting the value each time makes the next set add a value rather than overwrite one.
void RegSetAndDeleteValue(benchmark::State& state) { // two calls
    const RegKeyHandle key = MachineFor(state).key_;
    for (auto _ : state) {
        RegSetValueEx(key, "Extra", kRegSz, "0", 2);
        if (RegDeleteValue(key, "Extra") != kSuccess)
            state.SkipWithError("delete refused");
    }
}

void RegCreateAndDeleteKey(benchmark::State& state) { // three calls
    MachineFor(state);
    for (auto _ : state) {
        RegKeyHandle key = 0;
        // Creating and deleting the same leaf below the program's key leaves the registry's size
        // unchanged between iterations.
        RegCreateKeyEx(kHKeyLocalMachine, kKey + "\\Sub", 0, kKeyAllAccess, &key);
        RegCloseKey(key);
        if (RegDeleteKey(kHKeyLocalMachine, kKey + "\\Sub") != kSuccess)
            state.SkipWithError("delete refused");
    }
}

void TraceStartAndStop(benchmark::State& state) { // two calls, and the log file made
    MachineFor(state);
    for (auto _ : state) {
        // The stop must follow in the same iteration, as the next one starts a session of the same
        // name.
        Block start("C:\\Extra.etl");
        TraceHandle handle = 0;
        StartTrace(&handle, "Extra", start.Props());
        Block stop;
        if (ControlTrace(0, "Extra", stop.Props(), kEventTraceControlStop) != kSuccess)
            state.SkipWithError("stop refused");
    }
}

void TraceQuery(benchmark::State& state) {
    MachineFor(state);
    // Made after the machine is chosen and before the loop, so its start and stop are not timed.
    const TargetSession target;
    for (auto _ : state) {
        Block block;
        if (ControlTrace(0, "Target", block.Props(), kEventTraceControlQuery) != kSuccess)
            state.SkipWithError("query refused");
    }
}

void TraceEnableAndDisable(benchmark::State& state) { // two calls
    MachineFor(state);
    const TargetSession target;
    for (auto _ : state) {
        // The disable runs only when the enable succeeded, and returns the session to its state
        // before the iteration.
        if (EnableTrace(1, 0x10, 5, kOwnProvider, target.Handle()) != kSuccess ||
            EnableTrace(0, 0, 5, kOwnProvider, target.Handle()) != kSuccess)
            state.SkipWithError("enable or disable refused");
    }
}

void WmiDetection(benchmark::State& state) { // eight calls, CoInitializeEx to EnumNext
    MachineFor(state);
    for (auto _ : state) {
        // COM must be initialized before the calls that follow, each of which works on the object
        // the one before it obtained. The releases and CoUninitialize are inside the timed loop as
        // well.
        CoInitializeEx(kCoInitMultithreaded);
        CoInitializeSecurity(-1, 0, 3, 0);
        ComObject locator = 0, services = 0, enumerator = 0, object = 0;
        std::uint32_t returned = 0;
        CoCreateInstance(kClsidWbemLocator, 1, kIidIWbemLocator, &locator);
        ConnectServer(locator, "ROOT\\WMI", &services);
        CoSetProxyBlanket(services, 10, 0, 3, 3, 0);
        ExecQuery(services, "WQL", "SELECT * FROM MSSerial_QmPort_PortMon_Status", 0x30, &enumerator);
        benchmark::DoNotOptimize(EnumNext(enumerator, -1, &object, &returned));
        Release(object);
        Release(enumerator);
        Release(services);
        Release(locator);
        CoUninitialize();
    }
}

void DeviceOpen(benchmark::State& state) {
    MachineFor(state);
    for (auto _ : state) {
        const DeviceHandle device =
            CreateFile("\\\\.\\quillmx64", kGenericRead | kGenericWrite, 3, kOpenExisting, 0x80);
        benchmark::DoNotOptimize(device);
        CloseHandle(device);
    }
}

void SystemInformation(benchmark::State& state) { // three calls
    MachineFor(state);
    for (auto _ : state) {
        OsVersionInfo info;
        // GetVersionEx learns from this field which form of the structure it is given, so it is
        // set before the call.
        info.dwOSVersionInfoSize = kOsVersionInfoExSize;
        benchmark::DoNotOptimize(GetVersionEx(&info));
        bool wow64 = false;
        benchmark::DoNotOptimize(IsWow64Process(&wow64));
        benchmark::DoNotOptimize(GetNativeProcessorArchitecture());
    }
}

void FileReadWhole(benchmark::State& state) { // open, read, close
    MachineFor(state);
    for (auto _ : state) {
        FileHandle file = 0;
        FileOpen("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc", FileMode::Read, &file);
        char buffer[1760];
        std::size_t read = 0;
        benchmark::DoNotOptimize(FileRead(file, buffer, sizeof buffer, &read));
        FileClose(file);
    }
}

void FileSafeSave(benchmark::State& state) { // open, write, close, replace, remove
    MachineFor(state);
    const std::string data(1760, 'y');
    for (auto _ : state) {
        FileHandle file = 0;
        // The new data goes to a file of its own, which then takes the place of Copy.bqc. Removing
        // the copy ends the iteration without either file, and QMKvelDef.bqc, which FileReadWhole
        // reads, is not touched.
        FileOpen("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.new", FileMode::Write, &file);
        FileWrite(file, data.data(), data.size());
        FileClose(file);
        benchmark::DoNotOptimize(FileReplace("C:\\Program Files\\Harlune\\Brisquel\\Copy.bqc",
                                             "C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.new"));
        benchmark::DoNotOptimize(FileRemove("C:\\Program Files\\Harlune\\Brisquel\\Copy.bqc"));
    }
}

// Three value counts times three session counts give nine sizes per benchmark. The order of the
// lists matters: MachineFor reads range(0) as values and range(1) as sessions. Each size runs five
// times, and the report holds just the aggregates, such as mean and median.
#define SIM_BENCHMARK(name)                                                                                  \
    BENCHMARK(name)                                                                                          \
        ->ArgsProduct({{0, 1000, 100000}, {0, 32, 63}})                                                      \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)

// Benchmarks run in the order registered, so in a full run this first one has the machines of all
// nine sizes built, and the later ones reuse them.
SIM_BENCHMARK(RegOpenClose);
SIM_BENCHMARK(RegQuery);
SIM_BENCHMARK(RegSet);
SIM_BENCHMARK(RegSetAndDeleteValue);
SIM_BENCHMARK(RegCreateAndDeleteKey);
SIM_BENCHMARK(TraceStartAndStop);
SIM_BENCHMARK(TraceQuery);
SIM_BENCHMARK(TraceEnableAndDisable);
SIM_BENCHMARK(WmiDetection);
SIM_BENCHMARK(DeviceOpen);
SIM_BENCHMARK(SystemInformation);
SIM_BENCHMARK(FileReadWhole);
SIM_BENCHMARK(FileSafeSave);

} // namespace

BENCHMARK_MAIN();
