/*
 * Answers whether a driver is present in one of two independent ways: by a WMI query for a
 * driver's status class, or by opening a driver's device. The device name depends on IsWow64, so
 * the probe goes through ProbedDeviceName first. No result is kept between calls except whether
 * the system offers IsWow64Process.
 */
#include "app/Detection.h"

#include <cstdint>

#include "platform/Handles.h"
#include "platform/Platform.h"

namespace app {

namespace {

constexpr char kWmiNamespace[] = "ROOT\\WMI";
constexpr char kQueryLanguage[] = "WQL";
constexpr char kPortStatusQuery[] = "SELECT * FROM MSSerial_QmPort_PortMon_Status";

// COM for this thread: one CoUninitialize for each successful CoInitializeEx, none after a failed one.
class ComApartment {
public:
    // Fails when the thread already belongs to a single-threaded apartment. A repeated
    // initialisation of the same kind succeeds and needs its own CoUninitialize.
    ComApartment()
        : initialised_(platform::Succeeded(platform::CoInitializeEx(platform::kCoInitMultithreaded))) {}
    // A copy would call CoUninitialize a second time for one initialisation.
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_)
            platform::CoUninitialize();
    }
    bool IsInitialised() const { return initialised_; }

private:
    bool initialised_;
};

} // namespace

bool DetectOrvalundDriver() {
    using namespace platform;
    const ComApartment apartment;
    if (!apartment.IsInitialised())
        return false;
    // Released in reverse order (services, enumerator, object) before the apartment closes; the locator goes
    // as soon as the services' proxy is set up.
    ComObjectRef object;
    ComObjectRef enumerator;
    ComObjectRef services;
    ComObjectRef locator;

    // Applies to the whole process, so it comes before the first call on a WMI interface.
    if (!Succeeded(CoInitializeSecurity(-1, kRpcCAuthnLevelDefault, kRpcCImpLevelImpersonate, kEoacNone)))
        return false;
    if (!Succeeded(CoCreateInstance(kClsidWbemLocator, kClsCtxInprocServer, kIidIWbemLocator, locator.Out())))
        return false;
    if (!Succeeded(ConnectServer(locator.Get(), kWmiNamespace, services.Out())))
        return false;
    // WMI acts under the caller's identity, so the proxy must allow impersonation before the query
    // is sent through it.
    if (!Succeeded(CoSetProxyBlanket(services.Get(), kRpcCAuthnWinNt, kRpcCAuthzNone, kRpcCAuthnLevelCall,
                                     kRpcCImpLevelImpersonate, kEoacNone)))
        return false;
    locator.Reset();
    // Returns before the results are there, so an error in the query itself may show only in
    // EnumNext.
    if (!Succeeded(ExecQuery(services.Get(), kQueryLanguage, kPortStatusQuery,
                             kWbemFlagForwardOnly | kWbemFlagReturnImmediately, enumerator.Out())))
        return false;

    std::uint32_t returned = 0;
    // The status is not needed: the count starts at 0 and becomes 1 only when an instance arrives,
    // so an empty result and a failure both read as absent.
    EnumNext(enumerator.Get(), kWbemInfinite, object.Out(), &returned);
    return returned == 1;
}

std::string ProbedDeviceName(core::DriverIndex driver) {
    std::string name(core::DriverByIndex(driver).deviceName);
    if (name.empty())
        return name;
    // A plain name N becomes "Nia64" on Itanium and "Nx64" on every other machine under WOW64.
    if (IsWow64()) {
        // The machine's own architecture: a 32-bit process would be told x86 by GetSystemInfo.
        name += platform::GetNativeProcessorArchitecture() == platform::kProcessorArchitectureIa64 ? "ia64"
                                                                                                   : "x64";
    }
    return name;
}

bool ProbeDriverDevice(core::DriverIndex driver) {
    const std::string name = ProbedDeviceName(driver);
    if (name.empty())
        return false;
    // kOpenExisting makes a missing device fail, and sharing both ways admits other programs that
    // have it open.
    const platform::Device device =
        platform::OpenDevice(name, platform::kGenericRead | platform::kGenericWrite,
                             platform::kFileShareRead | platform::kFileShareWrite, platform::kOpenExisting,
                             platform::kFileAttributeNormal);
    return device.IsOpen();
}

bool IsWow64() {
    static const bool hasIsWow64Process = platform::HasIsWow64Process();
    // A system without this function has no WOW64 to report.
    if (!hasIsWow64Process)
        return false;
    bool wow64 = false;
    if (!platform::IsWow64Process(&wow64))
        return true;
    return wow64;
}

} // namespace app
