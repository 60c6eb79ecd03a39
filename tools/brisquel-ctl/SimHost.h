// brisquel-ctl on Linux: the simulated machine in the folder given by --machine or $BRISQUEL_MACHINE.
#pragma once

#include <filesystem>
#include <string>

#include "tools/brisquel-ctl/Ctl.h"

namespace ctl {

class SimHost : public Host {
public:
    void AddOptions(CLI::App& cli) override;
    bool Open(std::ostream& err) override;
    std::string ConfigPathHint(const std::string& path) override;
    std::optional<std::string> ProgramPath(const std::string& argument) override;

    bool IsAdministrator() override;
    SessionState Session(std::string_view sessionName, std::span<const core::Guid> providers) override;
    GlobalLoggerRegistry GlobalLogger() override;
    LastBoot LastBootOfSystem() override;

private:
    std::string dir_;
};

} // namespace ctl
