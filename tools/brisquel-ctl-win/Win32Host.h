// BrisquelCtl.exe: the machine it runs on, through the real Windows API.
#pragma once

#include "tools/brisquel-ctl/Ctl.h"
#include "tools/brisquel-ctl/Support.h"

namespace ctl {

class Win32Host : public Host, public SupportMachine {
public:
    void AddOptions(CLI::App&) override {}
    bool Open(std::ostream&) override { return true; }
    std::string Name() const override { return "BrisquelCtl"; }

    // The process's token is a member of the Administrators group (an elevated token under UAC).
    bool IsAdministrator() override;
    SessionState Session(std::string_view sessionName, std::span<const core::Guid> providers) override;
    GlobalLoggerRegistry GlobalLogger() override;
    LastBoot LastBootOfSystem() override;

    // GetComputerNameA; the paths are this computer's own; GetDiskFreeSpaceExA.
    std::string ComputerName() override;
    std::optional<std::string> LocalPath(const std::string& windowsPath) override { return windowsPath; }
    std::optional<std::uint64_t> FreeBytes(const std::string& windowsPath) override;
    std::optional<std::uint64_t> FileSize(const std::string& windowsPath) override;
};

} // namespace ctl
