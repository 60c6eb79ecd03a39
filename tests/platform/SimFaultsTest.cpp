// Faults make the program's platform calls fail, counted in the machine.

#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;

// Plants faults in the simulated machine and checks which platform calls then fail, with what
// result, and what state is left behind. A fault names a call, the status it gives, a text to
// match, how many matching calls to let through first, how many to fail, and a running count of
// calls seen. The fixture seeds two registry keys holding the same value name, so a query can hit
// or miss a fault by its key alone. Faults live in the machine and act on calls made after
// AddFault, so each test plants them before the calls it expects to fail.
class SimFaultsTest : public simtest::SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        M().SetValue("HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel", "ENG_LEVEL",
                     sim::RegString("1"));
        M().SetValue("HKEY_LOCAL_MACHINE\\Software\\Other", "ENG_LEVEL", sim::RegString("2"));
    }
    // Returns the status of the value query alone. Opening the key is expected to succeed, so a
    // fault planted on RegQueryValueEx is the one thing that varies between calls.
    Status Query(const std::string& subKey) {
        RegKeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyEx(kHKeyLocalMachine, subKey, 0, kKeyRead, &key), 0u);
        char buffer[80];
        std::uint32_t size = sizeof buffer;
        const Status status = RegQueryValueEx(key, "ENG_LEVEL", nullptr, buffer, &size);
        RegCloseKey(key);
        return status;
    }
};

// The count of calls seen stops once the fault's course is settled. With skip 1 and times 2 it
// ends at 3 although five calls are made; with no limit on times it ends at 1 after three failing
// calls; with times 0 it stays 0.
TEST_F(SimFaultsTest, SkipTimesAndMatch) {
    const std::string program = "Software\\Harlune Corporation\\Brisquel";
    const std::string other = "Software\\Other";
    const struct {
        const char* what;
        sim::Fault fault;
        std::vector<std::pair<std::string, Status>> calls; // key queried, result
        std::uint64_t seen;
    } cases[] = {
        {"every call",
         {"RegQueryValueEx", 2, "", 0, std::nullopt, 0},
         {{program, 2}, {other, 2}, {program, 2}},
         1},
        {"skip 1, times 2",
         {"RegQueryValueEx", 2, "", 1, 2, 0},
         {{program, 0}, {program, 2}, {other, 2}, {program, 0}, {program, 0}},
         3},
        {"times 0 never fails", {"RegQueryValueEx", 2, "", 0, 0, 0}, {{program, 0}}, 0},
        {"match counts matching calls only",
         {"RegQueryValueEx", 0x6BA, "harlune corporation\\BRISQUEL\\eng_", 1, 1, 0},
         {{other, 0}, {program, 0}, {other, 0}, {program, 0x6BA}, {program, 0}},
         2},
        {"another call's fault", {"RegSetValueEx", 5, "", 0, std::nullopt, 0}, {{program, 0}}, 0},
    };
    for (const auto& c : cases) {
        // Dropping the previous case's fault keeps it from failing this case's calls, and makes
        // the new fault the one at index 0 that is read below.
        M().ClearFaults();
        M().AddFault(c.fault);
        for (const auto& [key, expected] : c.calls)
            EXPECT_EQ(Query(key), expected) << c.what << " " << key;
        EXPECT_EQ(M().Faults().at(0).seen, c.seen) << c.what;
    }
    M().ClearFaults();
    // With the faults cleared the same query succeeds again, so a fault leaves the stored value
    // intact.
    EXPECT_EQ(Query(program), 0u);
}

TEST_F(SimFaultsTest, AFailingCallChangesNothing) {
    M().AddFault({"RegSetValueEx", 5, "FileName", 0, std::nullopt, 0});
    M().AddFault({"StartTrace", 1450, "Kvel", 0, 1, 0});
    M().AddFault({"FileOpen", 5, ".bqc", 0, std::nullopt, 0});
    // The match reaches into the subkey's name, so opening GlobalLogger itself still works and
    // creating the provider key below it fails.
    M().AddFault({"RegCreateKeyEx", 5, "GlobalLogger\\8A6C", 0, std::nullopt, 0});

    RegKeyHandle gl = 0;
    ASSERT_EQ(RegCreateKeyEx(kHKeyLocalMachine, "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger\\", 0,
                             kKeyAllAccess, &gl),
              0u);
    // The size counts the terminating null: eight characters and one more make 9.
    EXPECT_EQ(RegSetValueEx(gl, "FileName", kRegSz, "C:\\x.etl", 9), 5u);
    EXPECT_EQ(RegSetValueEx(gl, "Start", kRegSz, "1", 2), 0u);
    RegKeyHandle provider = 0;
    EXPECT_EQ(RegCreateKeyEx(gl, "8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64", 0, kKeyAllAccess, &provider), 5u);
    // A failed create leaves the caller's handle at 0.
    EXPECT_EQ(provider, 0u);
    const std::string key = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\WMI\\GlobalLogger";
    EXPECT_FALSE(M().Value(key, "FileName"));
    EXPECT_TRUE(M().Value(key, "Start"));
    EXPECT_FALSE(M().KeyExists(key + "\\8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64"));

    // The failed start registers no session and creates no log file. Its fault is limited to one
    // failure, so the same call then succeeds and creates C:\k.etl, which the file list at the end
    // includes.
    EXPECT_EQ(simtest::Start("HBC_QM_Kvel_Trace_Session", "C:\\k.etl"), 1450u);
    EXPECT_TRUE(M().Sessions().empty());
    EXPECT_TRUE(M().Files().empty());
    EXPECT_EQ(simtest::Start("HBC_QM_Kvel_Trace_Session", "C:\\k.etl"), 0u); // times 1: spent

    FileHandle file = 0;
    EXPECT_EQ(FileOpen("C:\\a.bqc", FileMode::Write, &file), 5u);
    EXPECT_EQ(FileOpen("C:\\a.txt", FileMode::Write, &file), 0u);
    FileClose(file);
    // C:\a.bqc is absent because the refused open for writing did not create it.
    EXPECT_EQ(M().Files(), (std::vector<std::string>{"C:\\a.txt", "C:\\k.etl"}));
}

TEST_F(SimFaultsTest, EveryKindOfCallCanFail) {
    ASSERT_EQ(simtest::Start("S"), 0u);
    const TraceHandle handle = M().FindSession("S")->handle;
    const std::string guid = "E780CD10-DAAE-4CA0-A080-65371D9A8B4C";
    M().AddFault({"CreateFile", 2, "quillm", 0, std::nullopt, 0});
    // A status of 0 still makes the call fail: GetVersionEx and IsWow64Process report failure by
    // returning false, not through a status.
    M().AddFault({"GetVersionEx", 0, "", 0, std::nullopt, 0});
    M().AddFault({"IsWow64Process", 0, "", 0, std::nullopt, 0});
    M().AddFault({"CoInitializeSecurity", 0x80010119u, "", 0, std::nullopt, 0});
    M().AddFault({"EnableTrace", 87, guid, 0, std::nullopt, 0});
    M().AddFault({"ControlTrace", 4201, "S", 0, std::nullopt, 0});
    M().AddFault({"FileReplace", 5, "new", 0, std::nullopt, 0});

    EXPECT_EQ(CreateFile("\\\\.\\quillm", kGenericRead | kGenericWrite, 3, kOpenExisting, 0x80),
              kInvalidHandleValue);
    // The same call on another device name does not contain the match text, so it still opens.
    const DeviceHandle torsey =
        CreateFile("\\\\.\\qmhubs", kGenericRead | kGenericWrite, 3, kOpenExisting, 0x80);
    EXPECT_NE(torsey, kInvalidHandleValue);
    CloseHandle(torsey);
    OsVersionInfo info;
    info.dwOSVersionInfoSize = kOsVersionInfoExSize;
    EXPECT_FALSE(GetVersionEx(&info));
    bool wow64 = true;
    EXPECT_FALSE(IsWow64Process(&wow64));
    EXPECT_EQ(CoInitializeEx(kCoInitMultithreaded), 0);
    // The fault holds the code as an unsigned number, and the call returns it as an HResult, hence
    // the cast before comparing.
    EXPECT_EQ(CoInitializeSecurity(-1, 0, 3, 0), static_cast<HResult>(0x80010119u));
    CoUninitialize();
    EXPECT_EQ(EnableTrace(1, 1, 5, *core::GuidFromString(guid), handle), 87u);
    EXPECT_EQ(EnableTrace(1, 1, 5, *core::GuidFromString("8A6C8056-C4F5-4FC8-BB3B-E2E0477F3E64"), handle),
              0u);
    // The query passes a handle and a null name, yet the fault matching "S" applies, so the match
    // works on the session the handle leads to.
    simtest::TraceBlock block = simtest::QueryBlock();
    EXPECT_EQ(ControlTrace(handle, nullptr, block.Props(), kEventTraceControlQuery),
              4201u); // found by handle
    EXPECT_EQ(FileReplace("C:\\a", "C:\\a.new"), 5u);
}

// Setting up state through the machine directly neither fails nor counts against a fault, so a
// test can plant faults first and still prepare sessions and values without using up skip or
// times.
TEST_F(SimFaultsTest, FaultsDoNotBindTheMachinesOwnFunctions) {
    M().AddFault({"StartTrace", 5, "", 0, std::nullopt, 0});
    M().AddFault({"RegSetValueEx", 5, "", 0, std::nullopt, 0});
    EXPECT_EQ(M().StartSession("Outside"), 0u);
    M().SetValue("HKEY_LOCAL_MACHINE\\Software\\X", "v", sim::RegDword(1));
    EXPECT_TRUE(M().Value("HKEY_LOCAL_MACHINE\\Software\\X", "v"));
    for (const auto& fault : M().Faults())
        EXPECT_EQ(fault.seen, 0u);
}

} // namespace
