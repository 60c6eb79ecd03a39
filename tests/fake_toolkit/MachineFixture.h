// A fresh simulated machine in a folder of its own for every test, with the program's platform calls going to
// it and the shown message boxes recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sim/SimMachine.h"
#include "tests/fake_toolkit/FakeToolkit.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("brisquel-test-") + std::to_string(::getpid()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        dir_ = std::filesystem::temp_directory_path() / name;
        Reset({});
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Creates the machine anew with these options; messages shown so far are forgotten.
    void Reset(const platform::sim::MachineOptions& options) {
        machine_.emplace(platform::sim::Machine::Create(dir_, options));
        platform::sim::UseMachine(dir_);
        fake::Toolkit().Reset();
    }

    platform::sim::Machine& Machine() { return *machine_; }
    // The machine's folder on the host.
    const std::filesystem::path& Dir() const { return dir_; }
    static std::vector<fake::ShownMessage>& Messages() { return fake::Toolkit().messages; }

    // Makes `call` fail with status for calls whose name argument contains match; the first `skip` pass.
    void Fail(const std::string& call, std::uint32_t status, const std::string& match = "",
              std::uint64_t skip = 0) {
        platform::sim::Fault fault;
        fault.call = call;
        fault.status = status;
        fault.match = match;
        fault.skip = skip;
        Machine().AddFault(fault);
    }
    // Counts the calls of `call` (whose name argument contains match) from now on, failing none of them.
    void Count(const std::string& call, const std::string& match = "") { Fail(call, 5, match, 1'000'000); }
    // How many matching calls the fault set at position `fault` (in order of setting) has seen.
    std::uint64_t Seen(std::size_t fault) { return Machine().Faults().at(fault).seen; }

private:
    std::filesystem::path dir_;
    std::optional<platform::sim::Machine> machine_;
};
