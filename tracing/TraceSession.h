// The trace session controller: the one part of the program that acts as an Event Tracing for Windows
// controller. Each driver page owns one for its driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DriverCatalogue.h"
#include "core/Guid.h"
#include "platform/Platform.h"
#include "tracing/TraceSettings.h"

namespace tracing {

class TracePropertiesBlock; // the owned 2168-byte properties block

class CTraceSession {
public:
    // Copies the session name and the two provider GUIDs of the driver type's catalogue entry and sets
    // `running` from a query.
    explicit CTraceSession(pages::DriverType driverType);
    CTraceSession(const CTraceSession&) = delete;
    CTraceSession& operator=(const CTraceSession&) = delete;
    virtual ~CTraceSession();

    static TraceSettings ParseTraceOptions(const std::string& record);
    static TraceSettings ParseGlobalLoggerOptions(const std::string& record);

    bool Query();
    bool Start(const TraceSettings& settings);
    bool EnableProvider(const platform::Guid& guid, std::uint32_t enable, std::uint32_t level,
                        std::uint32_t flags);
    bool Stop();

    // Writes the Global Logger settings and this driver's provider subkeys and shows the outcome. False when
    // a key could not be opened or a value could not be written; everything else is written all the same.
    bool EnableGlobalLogger(const TraceSettings& settings);
    // Stops the running Global Logger session and clears the settings of every driver, then shows the
    // outcome. False when no properties block can be had, or when the key cannot be opened, "Start" cannot be
    // set to 0 or a subkey or value cannot be deleted (one that does not exist counts as deleted); the rest
    // is cleared all the same.
    bool DisableGlobalLogger();
    // "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64", wrapped in braces on Windows 6.0 only.
    static std::string GuidRegistryText(const platform::Guid& guid);

    // The operation status message for status, in an error message box with no owner, under caption.
    static void ReportStatus(const std::string& caption, std::uint32_t status);

    int running = 0;
    int providersEnabled = 0;
    platform::Guid firstProviderGuid;
    platform::Guid secondProviderGuid;
    platform::TraceHandle sessionHandle = 0;
    std::string sessionName;
    std::string logFileName;

    const TracePropertiesBlock* Properties() const { return properties_.get(); }

private:
    // The single-provider rule: the second provider is left out when the session name holds "Kvel", the
    // one driver with a single provider.
    bool SkipsSecondProvider() const;

    std::unique_ptr<TracePropertiesBlock> properties_;
};

} // namespace tracing
