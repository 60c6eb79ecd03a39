// brisquel-ctl on Linux: the simulated machine in the folder given by --machine or $BRISQUEL_MACHINE.
#pragma once

#include <filesystem>
#include <string>

#include "tools/brisquel-ctl/Ctl.h"
#include "tools/brisquel-ctl/Support.h"

namespace ctl {

class SimHost : public Host, public SupportMachine {
public:
    void AddOptions(CLI::App& cli) override;
    bool Open(std::ostream& err) override;
    std::string ConfigPathHint(const std::string& path) override;
    std::optional<std::string> ProgramPath(const std::string& argument) override;

    bool IsAdministrator() override;
    SessionState Session(std::string_view sessionName, std::span<const core::Guid> providers) override;
    GlobalLoggerRegistry GlobalLogger() override;
    LastBoot LastBootOfSystem() override;

    // The host's name; the machine's files in its folder.
    std::string ComputerName() override;
    std::optional<std::string> LocalPath(const std::string& windowsPath) override;
    std::optional<std::uint64_t> FreeBytes(const std::string& windowsPath) override;
    std::optional<std::uint64_t> FileSize(const std::string& windowsPath) override;

private:
    std::string dir_;
};

} // namespace ctl
