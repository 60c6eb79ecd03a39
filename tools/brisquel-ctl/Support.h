// Capturing for support: `collect` gathers one driver's log files with the machine's state into one cabinet,
// `capture` starts, applies, waits, stops and collects in one command, and `gl disable --collect` disarms the
// Global Logger and collects its log file. The page operations run as the other commands run them; the
// files are read and written through the platform's file calls, so every failure is reported.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "tools/brisquel-ctl/Ctl.h"

namespace CLI {
class App;
}

namespace ctl {

// The steps of a capture, in their order.
enum class CaptureStep { Start, Apply, Wait, Stop, Collect };

// Where a request to end the command comes from. The system's source (SystemInterrupts) is Ctrl+C, and on
// Windows also Ctrl+Break and the console's closing: from the first call of Watch on, such a request sets a
// flag instead of ending the process.
class InterruptSource {
public:
    virtual ~InterruptSource() = default;
    virtual void Watch() = 0;
    virtual bool Interrupted() = 0;
    // Waits up to milliseconds, less when an interrupt comes; true when one came.
    virtual bool WaitOrInterrupt(unsigned milliseconds) = 0;
    // The work of an interrupted command is done: a console that is closing may now end the process.
    virtual void Handled() = 0;
    // The capture begins step (a request that comes now comes during it).
    virtual void StepBegins(CaptureStep) {}
};

// The system's own source, one per process.
InterruptSource& SystemInterrupts();

// What the support commands need from the build beyond the Host.
class SupportMachine {
public:
    virtual ~SupportMachine() = default;
    // The computer's name, for the archive's default name.
    virtual std::string ComputerName() = 0;
    // The file of this computer that holds the machine's file at windowsPath, for the cabinet writer; nothing
    // when the path names no file of the machine.
    virtual std::optional<std::string> LocalPath(const std::string& windowsPath) = 0;
    // The bytes free for a new file in the folder of windowsPath; nothing when that cannot be told.
    virtual std::optional<std::uint64_t> FreeBytes(const std::string& windowsPath) = 0;
    // The size of the machine's file at windowsPath; nothing when it cannot be told.
    virtual std::optional<std::uint64_t> FileSize(const std::string& windowsPath) = 0;
    // Where the support commands learn of a request to end.
    virtual InterruptSource& Interrupts() { return SystemInterrupts(); }
};

// Whether standard output is a terminal (a progress line is then rewritten in place).
bool OutputIsTerminal();

// The support commands in the command line: added by AddTo, run by Run when one of them was chosen.
class SupportCommands {
public:
    // Adds `collect` and `capture` to cli and `--collect` to the Global Logger's disable command.
    SupportCommands(CLI::App& cli, CLI::App& glDisable);
    // Whether the command line chose one of them.
    bool Chosen() const;
    int Run(Host& host, std::ostream& out, std::ostream& err);

    struct Arguments {
        std::string driver;
        std::optional<std::string> out;
        std::optional<std::string> config;
        std::string duration;
        bool collect = false;
        bool leaveRunning = false;
        bool json = false;
    };

private:
    CLI::App* collect_;
    CLI::App* capture_;
    CLI::App* glDisable_;
    Arguments arguments_;
};

// A duration of `capture --for`: a number with a unit (ms, s, m, h, d), or seconds without one. Nothing for
// a text that is none, 0, or more than 30 days.
std::optional<std::uint64_t> ParseDuration(const std::string& text); // milliseconds

} // namespace ctl
