// A fresh simulated machine for each test, chosen for this process's platform calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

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

} // namespace simtest
