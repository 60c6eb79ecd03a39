// What the simulated machine tells about itself: version, WOW64, architecture, WMI and the drivers' devices.

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;

class SimSystemTest : public simtest::SimMachineTest {};

// Walks the WMI sequence from COM start-up to the enumerator and tells whether the status class
// has an instance. The steps are joined by &&, so the first one that fails skips the rest and the
// result stays false.
bool DetectStatusClass() {
    bool found = false;
    if (!Succeeded(CoInitializeEx(kCoInitMultithreaded)))
        return false;
    ComObject locator = 0, services = 0, enumerator = 0, object = 0;
    // Starts at 7, which neither outcome checked below accepts, so the check also fails if
    // EnumNext leaves the count unwritten.
    std::uint32_t returned = 7;
    if (Succeeded(CoInitializeSecurity(-1, kRpcCAuthnLevelDefault, kRpcCImpLevelImpersonate, kEoacNone)) &&
        Succeeded(CoCreateInstance(kClsidWbemLocator, kClsCtxInprocServer, kIidIWbemLocator, &locator)) &&
        Succeeded(ConnectServer(locator, "ROOT\\WMI", &services)) &&
        Succeeded(CoSetProxyBlanket(services, kRpcCAuthnWinNt, kRpcCAuthzNone, kRpcCAuthnLevelCall,
                                    kRpcCImpLevelImpersonate, kEoacNone)) &&
        Succeeded(ExecQuery(services, "WQL", "SELECT * FROM MSSerial_QmPort_PortMon_Status",
                            kWbemFlagForwardOnly | kWbemFlagReturnImmediately, &enumerator))) {
        // Two answers are accepted: result 0 with one object, or result 1 with none. Anything else
        // fails the expectation and counts as not found.
        const HResult hr = EnumNext(enumerator, kWbemInfinite, &object, &returned);
        found = hr == 0 && returned == 1;
        EXPECT_TRUE(found || (hr == 1 && returned == 0)) << hr << " " << returned;
        EXPECT_EQ(EnumNext(enumerator, kWbemInfinite, &object, &returned), 1); // one instance at most
    }
    // Runs whichever step failed, so handles that are still 0 are passed to Release as well. COM
    // is closed only after the objects are released.
    for (const ComObject o : {locator, services, enumerator, object})
        Release(o);
    CoUninitialize();
    return found;
}

TEST_F(SimSystemTest, TheOrvalundDriverAnswersTheStatusQuery) {
    EXPECT_TRUE(DetectStatusClass());
    // Replaces the driver list by one without orvalund. The same query must then still run, but
    // end with result 1 and no object.
    M().SetDrivers({"kvel", "torsey"});
    EXPECT_FALSE(DetectStatusClass());
}

TEST_F(SimSystemTest, WmiStepsCheckTheirArguments) {
    ASSERT_EQ(CoInitializeEx(kCoInitMultithreaded), 0);
    EXPECT_EQ(CoInitializeEx(kCoInitMultithreaded), 1); // S_FALSE: already initialised
    // Undoes the second initialisation only; the first one stays in force for the calls below and
    // is undone at the end of the test.
    CoUninitialize();
    ASSERT_EQ(CoInitializeSecurity(-1, 0, 3, 0), 0);
    EXPECT_EQ(CoInitializeSecurity(-1, 0, 3, 0), static_cast<HResult>(0x80010119u)); // too late
    ComObject locator = 0, services = 0, enumerator = 0;
    // An interface identifier stands where the class identifier belongs, so no such class is
    // found. The next call differs only in that argument and succeeds.
    EXPECT_EQ(CoCreateInstance(kIidIWbemLocator, 1, kIidIWbemLocator, &locator),
              static_cast<HResult>(0x80040154u));
    ASSERT_EQ(CoCreateInstance(kClsidWbemLocator, 1, kIidIWbemLocator, &locator), 0);
    EXPECT_EQ(ConnectServer(locator, "ROOT\\CIMV3", &services), static_cast<HResult>(0x8004100Eu));
    // The namespace is written in lower case here and in upper case in DetectStatusClass; both
    // must connect.
    ASSERT_EQ(ConnectServer(locator, "root\\wmi", &services), 0);
    // The three queries fail for different reasons, each with its own code: an unknown query
    // language, an unknown class, and text that is no complete query.
    EXPECT_EQ(ExecQuery(services, "SQL", "SELECT * FROM MSSerial_QmPort_PortMon_Status", 0x30, &enumerator),
              static_cast<HResult>(0x80041018u));
    EXPECT_EQ(ExecQuery(services, "WQL", "SELECT * FROM Win32_Nothing", 0x30, &enumerator),
              static_cast<HResult>(0x80041010u));
    EXPECT_EQ(ExecQuery(services, "WQL", "SELECT FROM", 0x30, &enumerator),
              static_cast<HResult>(0x80041017u));
    Release(services);
    Release(locator);
    CoUninitialize();
}

TEST_F(SimSystemTest, DriverDevicesOpenUnderTheirNames) {
    const struct {
        sim::Architecture arch;
        std::vector<std::string> drivers;
        std::vector<std::string> opening; // of the six names below
    } cases[] = {
        {sim::Architecture::X86, {"kvel", "torsey"}, {"\\\\.\\quillm", "\\\\.\\qmhubs"}},
        {sim::Architecture::X64,
         {"kvel", "torsey"},
         {"\\\\.\\quillm", "\\\\.\\qmhubs", "\\\\.\\quillmx64", "\\\\.\\qmhubsx64"}},
        {sim::Architecture::Ia64, {"kvel"}, {"\\\\.\\quillm", "\\\\.\\quillmia64"}},
        {sim::Architecture::X64, {"orvalund"}, {}},
    };
    const std::string names[] = {"\\\\.\\quillm",    "\\\\.\\qmhubs",     "\\\\.\\quillmx64",
                                 "\\\\.\\qmhubsx64", "\\\\.\\quillmia64", "\\\\.\\qmhubsia64"};
    // Each case gets a machine of its own through Reset, so no device of the case before can still
    // open.
    for (const auto& c : cases) {
        sim::MachineOptions options;
        options.architecture = c.arch;
        options.drivers = c.drivers;
        Reset(options);
        for (const auto& name : names) {
            const DeviceHandle device =
                CreateFile(name, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                           kOpenExisting, kFileAttributeNormal);
            // All six names are tried in each case, so a device that opens without being listed
            // fails too. On the Ia64 machine with kvel, quillm and quillmia64 must open and the
            // other four must not.
            const bool expected = std::find(c.opening.begin(), c.opening.end(), name) != c.opening.end();
            EXPECT_EQ(device != kInvalidHandleValue, expected)
                << sim::ArchitectureName(c.arch) << " " << name;
            CloseHandle(device);
        }
    }
}

TEST_F(SimSystemTest, VersionWow64AndArchitecture) {
    const struct {
        std::uint32_t major, minor;
        sim::Architecture arch;
        bool wow64;
        bool hasIsWow64;
        std::uint16_t native;
    } cases[] = {
        {5, 0, sim::Architecture::X86, false, false, kProcessorArchitectureIntel},
        {5, 1, sim::Architecture::X86, false, true, kProcessorArchitectureIntel},
        {6, 0, sim::Architecture::X64, true, true, kProcessorArchitectureAmd64},
        {5, 2, sim::Architecture::Ia64, true, true, kProcessorArchitectureIa64},
    };
    for (const auto& c : cases) {
        Reset({c.major, c.minor, c.arch, c.wow64, {}, true});
        // Both structure sizes must be accepted and give the same version.
        for (const std::uint32_t size : {kOsVersionInfoExSize, kOsVersionInfoSize}) {
            OsVersionInfo info;
            info.dwOSVersionInfoSize = size;
            ASSERT_TRUE(GetVersionEx(&info));
            EXPECT_EQ(info.dwMajorVersion, c.major);
            EXPECT_EQ(info.dwMinorVersion, c.minor);
        }
        OsVersionInfo wrong;
        // The plain size of this program's structure is neither of the two accepted sizes, so the
        // call must refuse it.
        wrong.dwOSVersionInfoSize = sizeof wrong;
        EXPECT_FALSE(GetVersionEx(&wrong));
        // Starts as the opposite of the expected answer, so a call that succeeds without writing
        // its result is noticed.
        bool wow64 = !c.wow64;
        ASSERT_TRUE(IsWow64Process(&wow64));
        EXPECT_EQ(wow64, c.wow64);
        EXPECT_EQ(HasIsWow64Process(), c.hasIsWow64);
        EXPECT_EQ(GetNativeProcessorArchitecture(), c.native);
    }
}

} // namespace
