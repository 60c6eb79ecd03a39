// Driver detection against a recording stand-in for the platform calls: every interface pointer obtained is
// released once, COM is uninitialised once per successful initialisation, and an opened device is closed.
#include "app/Detection.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

// E_FAIL, whose set top bit marks an HRESULT as a failure; the literal is unsigned, hence the
// cast.
constexpr platform::HResult kFailed = static_cast<platform::HResult>(0x80004005u);

// State behind the platform functions below: they log their calls here, take their outcomes from
// it and number the objects they hand out, so a test can check order and ownership afterwards.
struct FakeMachine {
    // Compared with the names passed to Fails, so it has no effect on Release, CoUninitialize or
    // CreateFile, which do not ask it.
    std::string failingCall; // the one call that fails, or empty
    // Only zero or non-zero matters: EnumNext does not count it down.
    std::uint32_t instances = 1;
    std::vector<std::string> calls;
    std::map<platform::ComObject, std::string> liveObjects; // object -> what it is
    // Numbers go up and are not reused within one machine, so releasing an object twice cannot hit
    // a newer one.
    platform::ComObject nextObject = 0x100;
    int initialisations = 0;
    int uninitialisations = 0;
    // Numbers released while not live, either a second time or without having been handed out.
    std::vector<std::string> badReleases;

    std::string devicePresent; // the device name that opens
    std::vector<platform::DeviceHandle> openDevices;
    int closedDevices = 0;
    bool wow64 = false;

    // Logs the call before deciding its outcome, so the failing call itself also ends the expected
    // list.
    bool Fails(const std::string& call) {
        calls.push_back(call);
        return call == failingCall;
    }
    // On failure the output is left untouched and nothing becomes live, so the caller owes no
    // release for that call.
    platform::HResult Hand(const std::string& call, const std::string& kind, platform::ComObject* object) {
        if (Fails(call))
            return kFailed;
        *object = nextObject++;
        liveObjects[*object] = kind;
        return 0;
    }
};

// Set by the fixture for the length of one test; the platform functions use it without a null
// check, so they may run only inside a DetectionTest.
FakeMachine* fake = nullptr;

} // namespace

namespace platform {

// From here on these definitions take the place of the real platform layer, so the detection code
// runs against the fake.
HResult CoInitializeEx(std::uint32_t coInit) {
    EXPECT_EQ(coInit, kCoInitMultithreaded);
    if (fake->Fails("CoInitializeEx"))
        return kFailed;
    // Counted only on success, because a failed initialisation must not be paired with
    // CoUninitialize.
    ++fake->initialisations;
    return 0;
}

HResult CoInitializeSecurity(std::int32_t authnServiceCount, std::uint32_t authnLevel, std::uint32_t impLevel,
                             std::uint32_t capabilities) {
    EXPECT_EQ(authnServiceCount, -1);
    EXPECT_EQ(authnLevel, kRpcCAuthnLevelDefault);
    EXPECT_EQ(impLevel, kRpcCImpLevelImpersonate);
    EXPECT_EQ(capabilities, kEoacNone);
    return fake->Fails("CoInitializeSecurity") ? kFailed : 0;
}

HResult CoCreateInstance(const core::Guid& clsid, std::uint32_t clsContext, const core::Guid& iid,
                         ComObject* object) {
    EXPECT_EQ(clsid, kClsidWbemLocator);
    EXPECT_EQ(clsContext, kClsCtxInprocServer);
    EXPECT_EQ(iid, kIidIWbemLocator);
    return fake->Hand("CoCreateInstance", "locator", object);
}

HResult ConnectServer(ComObject locator, const std::string& nameSpace, ComObject* services) {
    // Indexing the map adds an empty entry for an unknown number, so a wrong pointer fails here
    // and may also show up as a live object at the end.
    EXPECT_EQ(fake->liveObjects[locator], "locator");
    EXPECT_EQ(nameSpace, "ROOT\\WMI");
    return fake->Hand("ConnectServer", "services", services);
}

HResult CoSetProxyBlanket(ComObject services, std::uint32_t authnService, std::uint32_t authzService,
                          std::uint32_t authnLevel, std::uint32_t impLevel, std::uint32_t capabilities) {
    EXPECT_EQ(fake->liveObjects[services], "services");
    EXPECT_EQ(authnService, kRpcCAuthnWinNt);
    EXPECT_EQ(authzService, kRpcCAuthzNone);
    EXPECT_EQ(authnLevel, kRpcCAuthnLevelCall);
    EXPECT_EQ(impLevel, kRpcCImpLevelImpersonate);
    EXPECT_EQ(capabilities, kEoacNone);
    return fake->Fails("CoSetProxyBlanket") ? kFailed : 0;
}

HResult ExecQuery(ComObject services, const std::string& language, const std::string& query,
                  std::uint32_t flags, ComObject* enumerator) {
    EXPECT_EQ(fake->liveObjects[services], "services");
    EXPECT_EQ(language, "WQL");
    EXPECT_EQ(query, "SELECT * FROM MSSerial_QmPort_PortMon_Status");
    EXPECT_EQ(flags, 0x30u);
    return fake->Hand("ExecQuery", "enumerator", enumerator);
}

HResult EnumNext(ComObject enumerator, std::int32_t timeout, ComObject* object, std::uint32_t* returned) {
    EXPECT_EQ(fake->liveObjects[enumerator], "enumerator");
    EXPECT_EQ(timeout, kWbemInfinite);
    if (fake->Fails("EnumNext"))
        return kFailed;
    // The end of the enumeration is a success code, not an error, so the caller has to look at the
    // returned count to see that there is no object.
    if (fake->instances == 0) {
        *returned = 0;
        return 1; // WBEM_S_FALSE: no more objects
    }
    *returned = 1;
    *object = fake->nextObject++;
    // The caller now owns this object as well as the enumerator and must release both.
    fake->liveObjects[*object] = "object";
    return 0;
}

// Logs the kind instead of the number, which keeps the expected lists readable; a number that is
// not live goes to badReleases and leaves the call log alone.
void Release(ComObject object) {
    const auto found = fake->liveObjects.find(object);
    if (found == fake->liveObjects.end()) {
        fake->badReleases.push_back(std::to_string(object));
        return;
    }
    // The kind has to be read before erase invalidates the iterator.
    fake->calls.push_back("Release " + found->second);
    fake->liveObjects.erase(found);
}

void CoUninitialize() {
    fake->calls.push_back("CoUninitialize");
    ++fake->uninitialisations;
}

DeviceHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
    EXPECT_EQ(access, kGenericRead | kGenericWrite);
    EXPECT_EQ(shareMode, kFileShareRead | kFileShareWrite);
    EXPECT_EQ(creationDisposition, kOpenExisting);
    EXPECT_EQ(flagsAndAttributes, kFileAttributeNormal);
    fake->calls.push_back("CreateFile " + name);
    if (name != fake->devicePresent)
        return kInvalidHandleValue;
    // Handles follow the count of earlier opens: the first is 0x40, the second 0x41.
    fake->openDevices.push_back(0x40 + fake->openDevices.size());
    return fake->openDevices.back();
}

void CloseHandle(DeviceHandle handle) {
    EXPECT_NE(handle, kInvalidHandleValue);
    ++fake->closedDevices;
}

bool HasIsWow64Process() {
    return true;
}

// Together with the fixed AMD64 answer below, the default false describes a native 64-bit process.
bool IsWow64Process(bool* wow64) {
    *wow64 = fake->wow64;
    return true;
}

std::uint16_t GetNativeProcessorArchitecture() {
    return kProcessorArchitectureAmd64;
}

} // namespace platform

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an unused machine.
class DetectionTest : public ::testing::Test {
protected:
    void SetUp() override { fake = &machine; }
    void TearDown() override { fake = nullptr; }
    FakeMachine machine;
};

struct ComCase {
    const char* failingCall;
    std::uint32_t instances;
    bool found;
    std::vector<std::string> calls;
};

// Fails each step of the COM sequence in turn and compares the whole log, so a missing, extra or
// reordered cleanup call shows up. In the first case the locator is 0x100, the services 0x101, the
// enumerator 0x102 and the object 0x103, and all four must be gone at the end.
TEST_F(DetectionTest, ReleasesEverythingAndUninitialisesOncePerInitialisation) {
    // The locator is released before the query, even when CoSetProxyBlanket fails; the services go
    // before the enumerator, and CoUninitialize comes last.
    const ComCase cases[] = {
        {"",
         1,
         true,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
          "Release locator", "ExecQuery", "EnumNext", "Release services", "Release enumerator",
          "Release object", "CoUninitialize"}},
        {"",
         0,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
          "Release locator", "ExecQuery", "EnumNext", "Release services", "Release enumerator",
          "CoUninitialize"}},
        {"CoInitializeEx", 1, false, {"CoInitializeEx"}},
        {"CoInitializeSecurity", 1, false, {"CoInitializeEx", "CoInitializeSecurity", "CoUninitialize"}},
        {"CoCreateInstance",
         1,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "CoUninitialize"}},
        {"ConnectServer",
         1,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "Release locator",
          "CoUninitialize"}},
        {"CoSetProxyBlanket",
         1,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
          "Release locator", "Release services", "CoUninitialize"}},
        {"ExecQuery",
         1,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
          "Release locator", "ExecQuery", "Release services", "CoUninitialize"}},
        {"EnumNext",
         1,
         false,
         {"CoInitializeEx", "CoInitializeSecurity", "CoCreateInstance", "ConnectServer", "CoSetProxyBlanket",
          "Release locator", "ExecQuery", "EnumNext", "Release services", "Release enumerator",
          "CoUninitialize"}},
    };
    for (const ComCase& c : cases) {
        // Assigning keeps the address, so fake stays valid while the log, counters and numbering
        // start again.
        machine = FakeMachine{};
        machine.failingCall = c.failingCall;
        machine.instances = c.instances;

        EXPECT_EQ(app::DetectOrvalundDriver(), c.found) << c.failingCall;

        EXPECT_EQ(machine.calls, c.calls) << c.failingCall;
        EXPECT_TRUE(machine.liveObjects.empty()) << c.failingCall;
        EXPECT_TRUE(machine.badReleases.empty()) << c.failingCall;
        // Also covers a failed CoInitializeEx, where both counts must be 0.
        EXPECT_EQ(machine.uninitialisations, machine.initialisations) << c.failingCall;
    }
}

TEST_F(DetectionTest, OpenedDeviceIsClosedAgain) {
    machine.devicePresent = "\\\\.\\qmhubs";
    EXPECT_TRUE(app::ProbeDriverDevice(core::kTorseyIndex));
    EXPECT_FALSE(app::ProbeDriverDevice(core::kKvelIndex));
    // CloseHandle is not logged, so only the two attempts to open appear, and closing is checked
    // by its count.
    EXPECT_EQ(machine.calls,
              (std::vector<std::string>{"CreateFile \\\\.\\qmhubs", "CreateFile \\\\.\\quillm"}));
    // One, not two: the second open gave kInvalidHandleValue, which must not be closed.
    EXPECT_EQ(machine.closedDevices, 1);
}

TEST_F(DetectionTest, DriverWithoutDeviceIsNotProbed) {
    EXPECT_FALSE(app::ProbeDriverDevice(core::kOrvalundIndex));
    // An empty log shows that the answer came without even trying CreateFile.
    EXPECT_TRUE(machine.calls.empty());
}

} // namespace
