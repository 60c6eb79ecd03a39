// A fresh simulated machine for each test, chosen for this process's platform calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"

namespace simtest {

namespace fs = std::filesystem;

inline fs::path NewMachineDir() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "t") + "_" + (info ? info->name() : "t");
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    const fs::path dir = fs::path(::testing::TempDir()) / ("brisquel-sim-" + std::to_string(::getpid()) +
                                                           "-" + std::to_string(counter++) + "-" + name);
    fs::remove_all(dir);
    return dir;
}

[[noreturn]] inline void ThrowMachineError(const platform::sim::MachineError& error) {
    throw error;
}

class SimMachineTest : public ::testing::Test {
protected:
    void SetUp() override { Reset({}); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // A new machine with these options, used by this process's platform calls.
    void Reset(const platform::sim::MachineOptions& options) {
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
        dir_ = NewMachineDir();
        machine_.emplace(platform::sim::Machine::Create(dir_, options));
        platform::sim::UseMachine(dir_);
        platform::sim::SetMachineErrorHandler(&ThrowMachineError);
    }

    platform::sim::Machine& M() { return *machine_; }

    fs::path dir_;
    std::optional<platform::sim::Machine> machine_;
};

// The program's properties block: the structure, a session name area and a log file name area.
struct TraceBlock {
    alignas(8) unsigned char bytes[platform::kTraceBlockSize] = {};

    explicit TraceBlock(const std::string& logFile = "",
                        std::uint32_t mode = platform::kEventTraceUseGlobalSequence,
                        std::uint32_t maxSize = 0) {
        auto* p = Props();
        p->Wnode.BufferSize = platform::kTraceBlockSize;
        p->Wnode.Flags = platform::kWnodeFlagTracedGuid;
        p->LoggerNameOffset = platform::kLoggerNameOffset;
        p->LogFileMode = mode;
        p->MaximumFileSize = maxSize;
        if (!logFile.empty()) {
            p->LogFileNameOffset = platform::kLogFileNameOffset;
            std::memcpy(bytes + platform::kLogFileNameOffset, logFile.c_str(), logFile.size() + 1);
        }
    }
    platform::EventTraceProperties* Props() {
        return reinterpret_cast<platform::EventTraceProperties*>(bytes);
    }
    std::string TextAt(std::uint32_t offset) const { return reinterpret_cast<const char*>(bytes + offset); }
};

// A query block as the trace session controller makes it.
inline TraceBlock QueryBlock() {
    TraceBlock block;
    block.Props()->LogFileMode = 0;
    block.Props()->LogFileNameOffset = platform::kLogFileNameOffset;
    return block;
}

inline platform::Status Start(const std::string& name, const std::string& logFile = "C:\\trace.etl",
                              std::uint32_t mode = platform::kEventTraceUseGlobalSequence,
                              std::uint32_t maxSize = 0, platform::TraceHandle* handle = nullptr) {
    TraceBlock block(logFile, mode, maxSize);
    platform::TraceHandle ignored = 0;
    return platform::StartTrace(handle ? handle : &ignored, name, block.Props());
}

inline platform::Status Stop(const std::string& name) {
    TraceBlock block = QueryBlock();
    return platform::ControlTrace(0, name.c_str(), block.Props(), platform::kEventTraceControlStop);
}

// Forks two processes that write to one machine at once. Child c, rounds times: creates
// HKEY_LOCAL_MACHINE\Software\Shared, sets the DWORD value <prefix><c>_<i> to i, reads it back and closes the
// key; withSessions also starts and stops a session named C<c>. Each exits with the number of calls that
// failed (at most 100; 100 when a call threw).
inline std::vector<pid_t> ForkSharedWriters(const std::string& prefix, int rounds, bool withSessions) {
    using namespace platform;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            break;
        }
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        int failures = 0;
        try {
            for (int i = 0; i < rounds; ++i) {
                RegKeyHandle key = 0;
                failures +=
                    RegCreateKeyEx(kHKeyLocalMachine, "Software\\Shared", 0, kKeyAllAccess, &key) != 0;
                const std::string name = prefix + std::to_string(child) + "_" + std::to_string(i);
                const std::uint32_t value = static_cast<std::uint32_t>(i);
                failures += RegSetValueEx(key, name, kRegDword, &value, 4) != 0;
                std::uint32_t read = 0;
                std::uint32_t size = 4;
                failures += RegQueryValueEx(key, name, nullptr, &read, &size) != 0 || read != value;
                failures += RegCloseKey(key) != 0;
                if (withSessions) {
                    const std::string session = "C" + std::to_string(child);
                    failures += Start(session, "C:\\" + session + ".etl") != 0;
                    failures += Stop(session) != 0;
                }
            }
        } catch (...) {
            failures = 100;
        }
        ::_exit(failures > 100 ? 100 : failures);
    }
    return children;
}

} // namespace simtest
