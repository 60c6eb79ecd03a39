// brisquel-ctl: the page operations of the program from a command line. Each command runs the real program on
// the console toolkit with the page set of one driver: the settings of a configuration file are loaded
// through the page's own Load Settings, the page operation runs as its menu command or button would send it,
// and the main window then ends without its exit routine, so no default configuration file is written.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "tools/brisquel-ctl/Status.h"

namespace CLI {
class App;
}

namespace ctl {

// Exit statuses.
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1; // the operation reported a failure, or did not do what was asked
inline constexpr int kUsageError = 2;

// The build's own part: the machine to act on and what it answers for `status`.
class Host : public MachineAccess {
public:
    // Adds the build's own options to the command line.
    virtual void AddOptions(CLI::App& cli) = 0;
    // Chooses the machine once the command line has been read; false, after a message on err, when it cannot.
    virtual bool Open(std::ostream& err) = 0;
    // The program's name in its help and messages.
    virtual std::string Name() const { return "brisquel-ctl"; }
    // Why a configuration file path may not be one the program can open, or "" (a hint for the user).
    virtual std::string ConfigPathHint(const std::string&) { return {}; }
    // The program's text of a path given on the command line, or nothing when the program cannot hold it.
    virtual std::optional<std::string> ProgramPath(const std::string& argument) { return argument; }
};

// Reports every failure, a damaged machine included, as a one-line message with status 1: it throws nothing.
int Main(int argc, const char* const* argv, Host& host, std::ostream& out, std::ostream& err);

} // namespace ctl
