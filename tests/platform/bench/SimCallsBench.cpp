// The cost of each kind of platform call on a simulated machine with 64 trace sessions and a few hundred
// registry values: every call locks the machine, reads its state and writes back what it changed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

const Guid kProvider = *GuidFromString("E780CD10-DAAE-4CA0-A080-65371D9A8B4C");
const std::string kKey = "Software\\Harlune Corporation\\Brisquel";

struct Block {
    alignas(8) unsigned char bytes[kTraceBlockSize] = {};
    explicit Block(const std::string& logFile = "") {
        Props()->Wnode.BufferSize = kTraceBlockSize;
        Props()->LoggerNameOffset = kLoggerNameOffset;
        Props()->LogFileNameOffset = kLogFileNameOffset;
        Props()->LogFileMode = kEventTraceUseGlobalSequence;
        std::memcpy(bytes + kLogFileNameOffset, logFile.c_str(), logFile.size() + 1);
    }
    EventTraceProperties* Props() { return reinterpret_cast<EventTraceProperties*>(bytes); }
};

// The machine every benchmark runs on: 63 sessions (one more is started and stopped by the benchmarks), each
// with providers, and 400 registry values in 40 keys.
class Machine {
public:
    Machine() : dir_(fs::temp_directory_path() / ("brisquel-sim-bench-" + std::to_string(::getpid()))) {
        sim::Machine machine = sim::Machine::Create(dir_);
        for (int k = 0; k < 40; ++k) {
            for (int v = 0; v < 10; ++v) {
                const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Bench\\Key" + std::to_string(k);
                machine.SetValue(key, "Value" + std::to_string(v),
                                 v % 2 ? sim::RegDword(v)
                                       : sim::RegString("C:\\Some\\Text\\" + std::to_string(v)));
            }
        }
        sim::UseMachine(dir_);
        for (int s = 0; s < 63; ++s) {
            Block block("C:\\Session" + std::to_string(s) + ".etl");
            TraceHandle handle = 0;
            StartTrace(&handle, "Session" + std::to_string(s), block.Props());
            if (s < 8)
                EnableTrace(1, 0xFF, 5, kProvider, handle);
            EnableTrace(1, 0x1, 4, Guid{static_cast<std::uint32_t>(s), 1, 2, {}}, handle);
        }
        RegCreateKeyEx(kHKeyLocalMachine, kKey, 0, kKeyAllAccess, &key_);
        RegSetValueEx(key_, "ENG_LEVEL", kRegSz, "1", 2);
        Block block;
        ControlTrace(0, "Session10", block.Props(), kEventTraceControlQuery);
        session_ = block.Props()->Wnode.HistoricalContext;
        FileHandle file = 0;
        FileOpen("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.bqc", FileMode::Write, &file);
        FileWrite(file, std::string(1760, 'x').data(), 1760);
        FileClose(file);
    }
    ~Machine() { fs::remove_all(dir_); }

    RegKeyHandle key_ = 0;
    TraceHandle session_ = 0;

private:
    fs::path dir_;
};

Machine& TheMachine() {
    static Machine machine;
    return machine;
}

void RegOpenClose(benchmark::State& state) {
    TheMachine();
    for (auto _ : state) {
        RegKeyHandle key = 0;
        benchmark::DoNotOptimize(RegCreateKeyEx(kHKeyLocalMachine, kKey, 0, kKeyAllAccess, &key));
        RegCloseKey(key);
    }
}

void RegQuery(benchmark::State& state) {
    const RegKeyHandle key = TheMachine().key_;
    for (auto _ : state) {
        char buffer[80];
        std::uint32_t size = sizeof buffer;
        benchmark::DoNotOptimize(RegQueryValueEx(key, "ENG_LEVEL", nullptr, buffer, &size));
    }
}

void RegSet(benchmark::State& state) {
    const RegKeyHandle key = TheMachine().key_;
    for (auto _ : state)
        benchmark::DoNotOptimize(RegSetValueEx(key, "ENG_LEVEL", kRegSz, "0", 2));
}

void RegSetAndDeleteValue(benchmark::State& state) {
    const RegKeyHandle key = TheMachine().key_;
    for (auto _ : state) {
        RegSetValueEx(key, "Extra", kRegSz, "0", 2);
        benchmark::DoNotOptimize(RegDeleteValue(key, "Extra"));
    }
}

void RegCreateAndDeleteKey(benchmark::State& state) {
    TheMachine();
    for (auto _ : state) {
        RegKeyHandle key = 0;
        RegCreateKeyEx(kHKeyLocalMachine, kKey + "\\Sub", 0, kKeyAllAccess, &key);
        RegCloseKey(key);
        benchmark::DoNotOptimize(RegDeleteKey(kHKeyLocalMachine, kKey + "\\Sub"));
    }
}

void TraceStartAndStop(benchmark::State& state) {
    TheMachine();
    for (auto _ : state) {
        Block start("C:\\Extra.etl");
        TraceHandle handle = 0;
        StartTrace(&handle, "Extra", start.Props());
        Block stop;
        benchmark::DoNotOptimize(ControlTrace(0, "Extra", stop.Props(), kEventTraceControlStop));
    }
}

void TraceQuery(benchmark::State& state) {
    TheMachine();
    for (auto _ : state) {
        Block block;
        benchmark::DoNotOptimize(ControlTrace(0, "Session62", block.Props(), kEventTraceControlQuery));
    }
}

void TraceEnableAndDisable(benchmark::State& state) {
    const TraceHandle session = TheMachine().session_;
    for (auto _ : state) {
        EnableTrace(1, 0x10, 5, kProvider, session);
        benchmark::DoNotOptimize(EnableTrace(0, 0, 5, kProvider, session));
    }
}

void WmiDetection(benchmark::State& state) { // eight calls, CoInitializeEx to EnumNext
    TheMachine();
    for (auto _ : state) {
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
    TheMachine();
    for (auto _ : state) {
        const DeviceHandle device =
            CreateFile("\\\\.\\quillmx64", kGenericRead | kGenericWrite, 3, kOpenExisting, 0x80);
        benchmark::DoNotOptimize(device);
        CloseHandle(device);
    }
}

void SystemInformation(benchmark::State& state) { // three calls
    TheMachine();
    for (auto _ : state) {
        OsVersionInfo info;
        info.dwOSVersionInfoSize = kOsVersionInfoExSize;
        benchmark::DoNotOptimize(GetVersionEx(&info));
        bool wow64 = false;
        benchmark::DoNotOptimize(IsWow64Process(&wow64));
        benchmark::DoNotOptimize(GetNativeProcessorArchitecture());
    }
}

void FileReadWhole(benchmark::State& state) { // open, read, close
    TheMachine();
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
    TheMachine();
    const std::string data(1760, 'y');
    for (auto _ : state) {
        FileHandle file = 0;
        FileOpen("C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.new", FileMode::Write, &file);
        FileWrite(file, data.data(), data.size());
        FileClose(file);
        benchmark::DoNotOptimize(FileReplace("C:\\Program Files\\Harlune\\Brisquel\\Copy.bqc",
                                             "C:\\Program Files\\Harlune\\Brisquel\\QMKvelDef.new"));
        benchmark::DoNotOptimize(FileRemove("C:\\Program Files\\Harlune\\Brisquel\\Copy.bqc"));
    }
}

#define SIM_BENCHMARK(name)                                                                                  \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true)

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
