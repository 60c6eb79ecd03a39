// The trace session controller: the one part of the program that acts as an Event Tracing for Windows
// controller. Each driver page owns one for its driver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DriverCatalogue.h"
#include "core/Guid.h"
#include "platform/Platform.h"
#include "tracing/Outcome.h"
#include "tracing/TraceSettings.h"

namespace tracing {

class TracePropertiesBlock; // the owned 2168-byte properties block

class CTraceSession {
public:
    // Copies the session name and the two provider GUIDs of the driver's catalogue entry, and whether the
    // driver has a single provider, and sets `running` from a query.
    explicit CTraceSession(core::DriverIndex driver);
    CTraceSession(const CTraceSession&) = delete;
    CTraceSession& operator=(const CTraceSession&) = delete;
    virtual ~CTraceSession();

    static TraceSettings ParseTraceOptions(const std::string& record);
    static TraceSettings ParseGlobalLoggerOptions(const std::string& record);

    // True when the system knows a running session of this name; shows nothing.
    bool Query();
    // Each operation below shows nothing itself: its outcome carries the messages, a failure's under the
    // operation's caption.
    Outcome Start(const TraceSettings& settings);
    // Disabling a provider that is not enabled is nothing to do.
    Outcome EnableProvider(const core::Guid& guid, std::uint32_t enable, std::uint32_t level,
                           std::uint32_t flags);
    // Disables the providers first when they are enabled; a failed disable is a failure on the way and the
    // session is stopped all the same.
    Outcome Stop();

    // Writes the Global Logger settings and this driver's provider subkeys, with the message of the result.
    // Failed when a key could not be opened or a value could not be written; everything else is written all
    // the same.
    Outcome EnableGlobalLogger(const TraceSettings& settings);
    // Stops the running Global Logger session and clears the settings of every driver. Failed when no
    // properties block can be had, or when the key cannot be opened, "Start" cannot be set to 0 or a subkey
    // or value cannot be deleted (one that does not exist counts as deleted); the rest is cleared all the
    // same. A session that cannot be stopped is a failure on the way: the settings are cleared all the same.
    Outcome DisableGlobalLogger();
    // "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64", wrapped in braces on Windows 6.0 only.
    static std::string GuidRegistryText(const core::Guid& guid);

    // The session is taken to be running: from the query at construction, then set by a successful Start and
    // cleared by a successful Stop only.
    bool Running() const { return running_; }
    // The providers were enabled by the latest successful EnableProvider; Stop disables them first.
    bool ProvidersEnabled() const { return providersEnabled_; }
    core::Guid firstProviderGuid;
    core::Guid secondProviderGuid;
    platform::TraceHandle sessionHandle = 0;
    std::string sessionName;
    std::string logFileName;

    const TracePropertiesBlock* Properties() const { return properties_.get(); }

private:
    // The single-provider rule: a driver with one provider has its second provider left out.
    bool SkipsSecondProvider() const { return singleProvider_; }

    bool running_ = false;
    bool providersEnabled_ = false;
    bool singleProvider_ = false;
    std::unique_ptr<TracePropertiesBlock> properties_;
};

} // namespace tracing
