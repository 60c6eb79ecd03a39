// Runs brisquel-ctl on a simulated machine of the end-to-end tests, and writes configuration files onto it.
#pragma once

#include <string>
#include <vector>

#include "core/DriverCatalogue.h"
#include "tests/e2e/ProgramRun.h"

namespace ctltest {

// brisquel-ctl with these arguments (no --machine added) and these environment entries ("NAME=VALUE") only.
e2e::ProcessResult RunCtlWith(const std::vector<std::string>& args,
                              const std::vector<std::string>& environment);
// brisquel-ctl --machine DIR args...
e2e::ProcessResult RunCtl(const e2e::Machine& machine, const std::vector<std::string>& args);

// Writes a configuration file of driver at windowsPath ("C:\Support\Kvel.bqc") on the machine: every third
// check box on, from the first, and the two records.
void WriteConfigFile(const e2e::Machine& machine, const std::string& windowsPath,
                     const core::DriverEntry& driver, const std::string& traceOptions,
                     const std::string& globalLoggerOptions);

} // namespace ctltest
