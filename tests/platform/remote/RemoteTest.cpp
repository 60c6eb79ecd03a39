// What the contract suite does not reach of the remote platform: who may use the server, buffers and pointer
// arguments that travel in and out, the calls the suite leaves out, requests that break the protocol, and the
// end of a client whose server is gone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/remote/RemoteCalls.h"
#include "platform/remote/RemotePlatform.h"
#include "platform/remote/Wire.h"
#include "tests/platform/remote/ServerProcess.h"

namespace {

using namespace platform;
using remote::Channel;
using remote::ChannelError;
using remote::Writer;

const std::string kFolder = "C:\\Program Files\\Harlune\\Brisquel\\";

// A fresh machine and its server; a test connects when it wants the platform calls to go there.
class RemoteTest : public ::testing::Test {
protected:
    void SetUp() override { server_.emplace(machine_.Dir()); }
    void TearDown() override {
        remote::UseChannel(nullptr);
        channel_.Close();
    }
    void Connect() {
        channel_ = server_->Connect();
        remote::UseChannel(&channel_);
    }

    remotetest::MachineFolder machine_;
    std::optional<remotetest::ServerProcess> server_;
    Channel channel_;
};

// A TCP connection to the server that says nothing unless told to.
int RawConnection(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST_F(RemoteTest, OnlyAProcessToldTheTokenIsServedAndTheServerWaitsForIt) {
    const std::string token = server_->Token();
    // a peer that connects and stalls keeps no other out, nor does one that announces an endless hello
    const int stalled = RawConnection(server_->Port());
    const int endless = RawConnection(server_->Port());
    const unsigned char huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(::send(endless, huge, sizeof huge, 0), static_cast<ssize_t>(sizeof huge));

    for (const std::string& wrong :
         {std::string(), std::string("x") + token.substr(1), token.substr(0, 63), token + "0", token + " "}) {
        EXPECT_THROW(remote::ConnectChannel("127.0.0.1", server_->Port(), wrong), ChannelError) << wrong;
    }
    Connect();
    // the calls reach the server's machine: its process answers them
    EXPECT_EQ(GetCurrentProcessId(), static_cast<std::uint32_t>(server_->Pid()));
    EXPECT_TRUE(ProcessRunning(GetCurrentProcessId()));
    ::close(stalled);
    ::close(endless);

    // once it serves one client it listens no more
    EXPECT_THROW(server_->Connect(), ChannelError);
    channel_.Close();
    EXPECT_EQ(server_->Wait(10000), 0);
}

// A properties block of size bytes (at least the structure) whose other bytes, and the bytes after it, hold a
// pattern, so that a byte the call should not have written shows.
class PatternBlock {
public:
    static constexpr unsigned char kPattern = 0xA5;
    static constexpr std::size_t kAfter = 256;

    // A size above what travels gets only the structure: the call must not read further.
    explicit PatternBlock(std::uint32_t size)
        : words_((size <= remote::kMaxTraceBlockSize
                      ? std::max<std::size_t>(size, sizeof(EventTraceProperties))
                      : sizeof(EventTraceProperties)) /
                     8 +
                 kAfter / 8) {
        std::memset(words_.data(), kPattern, words_.size() * 8);
        std::memset(Bytes(), 0, sizeof(EventTraceProperties));
        Props()->Wnode.BufferSize = size;
        Props()->Wnode.Flags = kWnodeFlagTracedGuid;
    }
    EventTraceProperties* Props() { return reinterpret_cast<EventTraceProperties*>(words_.data()); }
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(words_.data()); }
    std::size_t Total() const { return words_.size() * 8; }
    void Put(std::uint32_t offset, const std::string& text) {
        std::memcpy(Bytes() + offset, text.c_str(), text.size() + 1);
    }
    std::string TextAt(std::uint32_t offset) { return reinterpret_cast<const char*>(Bytes() + offset); }
    // The bytes from..to that still hold the pattern, as a count.
    std::size_t PatternIn(std::size_t from, std::size_t to) {
        std::size_t count = 0;
        for (std::size_t i = from; i < to; ++i)
            count += Bytes()[i] == kPattern;
        return count;
    }

private:
    std::vector<std::uint64_t> words_;
};

TEST_F(RemoteTest, APropertiesBlockTravelsWholeBothWays) {
    Connect();
    const std::string name = "Brisquel Remote";
    const std::string logFile = kFolder + "far.etl";
    // both names beyond the areas the program uses: only a block sent and taken back whole has them
    PatternBlock start(4096);
    start.Props()->LogFileMode = kEventTraceFileModeSequential;
    start.Props()->LoggerNameOffset = 3000;
    start.Props()->LogFileNameOffset = 3500;
    start.Put(3500, logFile);
    TraceHandle handle = 0;
    ASSERT_EQ(StartTrace(&handle, name, start.Props()), kSuccess);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(start.Props()->Wnode.HistoricalContext, handle);
    EXPECT_EQ(start.TextAt(3000), name);
    const std::size_t nameEnd = 3000 + name.size() + 1;
    const std::size_t fileEnd = 3500 + logFile.size() + 1;
    EXPECT_EQ(start.PatternIn(sizeof(EventTraceProperties), 3000), 3000 - sizeof(EventTraceProperties));
    EXPECT_EQ(start.PatternIn(nameEnd, 3500), 3500 - nameEnd);
    EXPECT_EQ(start.PatternIn(fileEnd, start.Total()), start.Total() - fileEnd);

    // a query by handle alone: the name travels as absent, and the block comes back filled
    PatternBlock query(4096);
    query.Props()->LoggerNameOffset = 3900;
    query.Props()->LogFileNameOffset = 2500;
    ASSERT_EQ(ControlTrace(handle, nullptr, query.Props(), kEventTraceControlQuery), kSuccess);
    EXPECT_EQ(query.TextAt(3900), name);
    EXPECT_EQ(query.TextAt(2500), logFile);
    EXPECT_EQ(query.Props()->Wnode.HistoricalContext, handle);
    EXPECT_EQ(query.Props()->LogFileMode, kEventTraceFileModeSequential);
    EXPECT_EQ(query.PatternIn(4096, query.Total()), query.Total() - 4096);

    PatternBlock unnamed(kTraceBlockSize);
    EXPECT_EQ(ControlTrace(0, nullptr, unnamed.Props(), kEventTraceControlQuery), kErrorInvalidParameter);
    EXPECT_EQ(ControlTrace(handle, nullptr, unnamed.Props(), kEventTraceControlStop), kSuccess);
    EXPECT_EQ(ControlTrace(0, name.c_str(), unnamed.Props(), kEventTraceControlQuery),
              kErrorWmiInstanceNotFound);
}

TEST_F(RemoteTest, ABlockSizeOutsideTheStructureAndTheLimitStartsNothing) {
    Connect();
    const struct {
        std::uint32_t size;
        Status status;
    } cases[] = {
        {0, kErrorBadLength},  // the structure still travels: the backend reads it whatever the size says
        {48, kErrorBadLength}, // (and writes none of the bytes after it)
        {remote::kMaxTraceBlockSize + 1, kErrorInvalidParameter},
        {std::numeric_limits<std::uint32_t>::max(), kErrorInvalidParameter},
    };
    for (const auto& c : cases) {
        PatternBlock block(c.size);
        TraceHandle handle = 0;
        EXPECT_EQ(StartTrace(&handle, "Brisquel Remote", block.Props()), c.status) << c.size;
        EXPECT_EQ(handle, 0u) << c.size;
        EXPECT_EQ(block.PatternIn(sizeof(EventTraceProperties), block.Total()),
                  block.Total() - sizeof(EventTraceProperties))
            << c.size;
    }
    PatternBlock query(kTraceBlockSize);
    query.Props()->LoggerNameOffset = kLoggerNameOffset;
    EXPECT_EQ(ControlTrace(0, "Brisquel Remote", query.Props(), kEventTraceControlQuery),
              kErrorWmiInstanceNotFound);
    EXPECT_EQ(StartTrace(nullptr, "Brisquel Remote", query.Props()), kErrorInvalidParameter);
}

TEST_F(RemoteTest, AQueriedValueComesOnlyWhenItFitsAndAbsentPointersAreNotZeros) {
    Connect();
    RegKeyHandle key = 0;
    ASSERT_EQ(RegCreateKeyEx(kHKeyLocalMachine, "Software\\Brisquel Remote", 0, kKeyAllAccess, &key),
              kSuccess);
    ASSERT_EQ(RegSetValueEx(key, "Text", kRegSz, "12345", 6), kSuccess);

    const struct {
        bool withType, withData;
        std::optional<std::uint32_t> size;
        Status status;
        std::uint32_t typeAfter;
        std::optional<std::uint32_t> sizeAfter;
        std::size_t written;
    } cases[] = {
        {true, true, 16, kSuccess, kRegSz, 6, 6},
        {false, true, 6, kSuccess, 99, 6, 6},          // exactly its size
        {true, true, 5, kErrorMoreData, kRegSz, 6, 0}, // too small: the size needed, and no byte
        {true, true, 0, kErrorMoreData, kRegSz, 6, 0}, // a size of 0 is not a missing size
        {true, true, std::nullopt, kErrorInvalidParameter, 99, std::nullopt, 0},
        {true, false, 0, kSuccess, kRegSz, 6, 0},                       // the size only
        {true, false, std::nullopt, kSuccess, kRegSz, std::nullopt, 0}, // the type only
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        std::uint32_t type = 99;
        std::uint32_t size = c.size.value_or(0);
        const Status status = RegQueryValueEx(key, "Text", c.withType ? &type : nullptr,
                                              c.withData ? buffer : nullptr, c.size ? &size : nullptr);
        const std::string context = "type " + std::to_string(c.withType) + " data " +
                                    std::to_string(c.withData) + " size " +
                                    std::to_string(c.size.value_or(999));
        EXPECT_EQ(status, c.status) << context;
        EXPECT_EQ(type, c.typeAfter) << context;
        if (c.sizeAfter) {
            EXPECT_EQ(size, *c.sizeAfter) << context;
        }
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("12345\0", 6).substr(0, c.written) +
                                                          std::string(sizeof buffer - c.written, 'x'))
            << context;
    }

    // each count of a key's information travels on its own
    RegKeyHandle sub = 0;
    ASSERT_EQ(RegCreateKeyEx(key, "Sub", 0, kKeyAllAccess, &sub), kSuccess);
    std::uint32_t subKeys = 99, values = 99;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, &values, nullptr), kSuccess);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(RegQueryInfoKey(key, &subKeys, nullptr, nullptr), kSuccess);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(RegSetValueEx(key, "Big", kRegSz, "x", remote::kMaxBufferSize + 1), kErrorInvalidParameter);
    EXPECT_EQ(RegSetValueEx(key, "Null", kRegSz, nullptr, 4), kErrorInvalidParameter);
    EXPECT_EQ(RegCloseKey(sub), kSuccess);
    EXPECT_EQ(RegCloseKey(key), kSuccess);
}

TEST_F(RemoteTest, AReadLargerThanCanTravelGivesWhatTheFileHolds) {
    Connect();
    FileHandle file = 0;
    ASSERT_EQ(FileOpen(kFolder + "r.txt", FileMode::Write, &file), kSuccess);
    ASSERT_EQ(FileWrite(file, "hello", 5), kSuccess);
    ASSERT_EQ(FileClose(file), kSuccess);
    ASSERT_EQ(FileOpen(kFolder + "r.txt", FileMode::Read, &file), kSuccess);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    std::size_t got = 99;
    // the caller's size is only the most it may take: the server does not make a buffer of it
    ASSERT_EQ(FileRead(file, buffer, std::numeric_limits<std::size_t>::max(), &got), kSuccess);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "hello" + std::string(11, 'x'));
    EXPECT_EQ(FileRead(file, buffer, sizeof buffer, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(FileRead(file, nullptr, 0, &got), kSuccess);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(FileClose(file), kSuccess);
}

TEST_F(RemoteTest, FindFilesGivesTheNamesInPlaceOfWhatTheListHeld) {
    Connect();
    for (const char* name : {"Kvel.bqc", "kvel2.bqc", "Torsey.bqc"}) {
        FileHandle file = 0;
        ASSERT_EQ(FileOpen(kFolder + name, FileMode::Write, &file), kSuccess);
        ASSERT_EQ(FileClose(file), kSuccess);
    }
    std::vector<std::string> names = {"left over"};
    ASSERT_EQ(FindFiles(kFolder, "KVEL", &names), kSuccess);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Kvel.bqc", "kvel2.bqc"}));
    EXPECT_EQ(FindFiles(kFolder + "Missing", "", &names), kErrorPathNotFound);
    EXPECT_EQ(FindFiles(kFolder, "", nullptr), kErrorInvalidParameter);
}

TEST_F(RemoteTest, TheDriverDetectionsWmiStepsReachTheMachine) {
    Connect();
    ASSERT_EQ(CoInitializeEx(kCoInitMultithreaded), 0);
    EXPECT_EQ(CoInitializeSecurity(-1, kRpcCAuthnLevelDefault, kRpcCImpLevelImpersonate, kEoacNone), 0);
    EXPECT_EQ(CoCreateInstance(kClsidWbemLocator, kClsCtxInprocServer, kIidIWbemLocator, nullptr),
              static_cast<HResult>(0x80004003u)); // E_POINTER: a missing out-pointer is not a zero
    ComObject locator = 0, services = 0, enumerator = 0, object = 0;
    ASSERT_EQ(CoCreateInstance(kClsidWbemLocator, kClsCtxInprocServer, kIidIWbemLocator, &locator), 0);
    ASSERT_EQ(ConnectServer(locator, "ROOT\\WMI", &services), 0);
    EXPECT_EQ(CoSetProxyBlanket(services, kRpcCAuthnWinNt, kRpcCAuthzNone, kRpcCAuthnLevelCall,
                                kRpcCImpLevelImpersonate, kEoacNone),
              0);
    ASSERT_EQ(ExecQuery(services, "WQL", "SELECT * FROM msserial_qmport_portmon_status",
                        kWbemFlagForwardOnly | kWbemFlagReturnImmediately, &enumerator),
              0);
    std::uint32_t returned = 0;
    EXPECT_EQ(EnumNext(enumerator, kWbemInfinite, &object, &returned), 0); // the Orvalund driver's instance
    EXPECT_EQ(returned, 1u);
    EXPECT_NE(object, 0u);
    Release(object);
    EXPECT_EQ(EnumNext(enumerator, kWbemInfinite, &object, &returned), 1); // WBEM_S_FALSE: no more
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(EnumNext(enumerator, kWbemInfinite, &object, nullptr), static_cast<HResult>(0x80004003u));
    for (const ComObject done : {enumerator, services, locator})
        Release(done);
    // the objects released are gone on the server
    EXPECT_NE(CoSetProxyBlanket(services, kRpcCAuthnWinNt, kRpcCAuthzNone, kRpcCAuthnLevelCall,
                                kRpcCImpLevelImpersonate, kEoacNone),
              0);
    CoUninitialize();
    EXPECT_EQ(CoInitializeSecurity(-1, kRpcCAuthnLevelDefault, kRpcCImpLevelImpersonate, kEoacNone),
              static_cast<HResult>(0x800401F0u)); // CO_E_NOTINITIALIZED: the uninitialisation arrived
}

TEST_F(RemoteTest, ExtraCallsReachTheServersOwnHandler) {
    Connect();
    const std::string payload("a\0b\xFF"
                              "c",
                              5);
    EXPECT_EQ(remote::Extra(remote::kFirstExtraCall, payload), std::string("c\xFF"
                                                                           "b\0a",
                                                                           5));
    EXPECT_EQ(remote::Extra(remote::kFirstExtraCall, ""), "");
    EXPECT_THROW(remote::Extra(remote::kFirstExtraCall - 1, payload), std::invalid_argument);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<std::uint32_t>(server_->Pid())); // the channel still works
}

// Requests no client of ours sends: each ends the serving, with no reply and exit status 1.
TEST(RemoteProtocolTest, ARequestThatBreaksTheProtocolEndsTheServing) {
    const auto call = [](remote::Call c) { return Writer(static_cast<std::uint32_t>(c)); };
    std::string block(sizeof(EventTraceProperties), '\0');
    block[0] = static_cast<char>(kTraceBlockSize & 0xFF); // claims more than it brings
    block[1] = static_cast<char>(kTraceBlockSize >> 8);
    const struct {
        const char* what;
        std::string request;
    } cases[] = {
        {"an unknown call", Writer(999).Message()},
        {"an extra call the server has no answer to", Writer(remote::kFirstExtraCall + 7).Message()},
        {"no call number", std::string("\x01\x00", 2)},
        {"a handle cut short", call(remote::Call::RegCloseKey).U32(0x1000).Message()},
        {"bytes after the arguments", call(remote::Call::GetCurrentProcessId).U8(0).Message()},
        {"a flag neither 0 nor 1", call(remote::Call::RegQueryInfoKey).U64(0x1000).U8(2).Message()},
        {"a string longer than its message",
         call(remote::Call::FileRemove).U32(std::numeric_limits<std::uint32_t>::max()).Message()},
        {"a value shorter than its size", call(remote::Call::RegSetValueEx)
                                              .U64(0x1000)
                                              .Bytes("v")
                                              .U32(kRegSz)
                                              .U32(10)
                                              .Flag(true)
                                              .Bytes("abc")
                                              .Message()},
        {"a properties block shorter than its size",
         call(remote::Call::StartTrace).Flag(false).Bytes("s").Flag(true).Bytes(block).Message()},
        {"a file mode no call has", call(remote::Call::FileOpen).Bytes("C:\\x").U32(4).Flag(false).Message()},
    };
    for (const auto& c : cases) {
        remotetest::MachineFolder machine;
        remotetest::ServerProcess server(machine.Dir());
        Channel channel = server.Connect();
        channel.Send(c.request);
        EXPECT_EQ(channel.Receive(), std::nullopt) << c.what;
        EXPECT_EQ(server.Wait(10000), 1) << c.what;
    }
}

using RemoteDeathTest = RemoteTest;

TEST_F(RemoteDeathTest, AClientWhoseServerIsGoneEndsWithItsMessage) {
    Connect();
    ASSERT_EQ(GetCurrentProcessId(), static_cast<std::uint32_t>(server_->Pid()));
    // gone in the middle of a call: the server ends without an answer
    EXPECT_EXIT(remote::Extra(remote::kFirstExtraCall + 1, ""), ::testing::ExitedWithCode(1),
                "^brisquel: the machine's server is gone: [^\n]+\n$");
    EXPECT_EQ(server_->Wait(10000), 3);
    // gone before the call
    EXPECT_EXIT(RegCloseKey(kHKeyLocalMachine), ::testing::ExitedWithCode(1),
                "^brisquel: the machine's server is gone: [^\n]+\n$");
}

TEST_F(RemoteDeathTest, AClientWithoutAChannelEndsAsWhenItsServerIsGone) {
    EXPECT_EXIT(GetSystemTimeAsFileTime(), ::testing::ExitedWithCode(1),
                "^brisquel: the machine's server is gone: [^\n]+\n$");
}

// A handle of a 32-bit process travels as a 64-bit one: INVALID_HANDLE_VALUE as all ones, every other as it
// is; a handle that does not fit 32 bits is refused rather than cut.
TEST(RemoteWireTest, HandlesOfEitherWidthTravelAsU64) {
    constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(remote::HandleToWire<std::uint32_t>(0xFFFFFFFFu), kAllOnes);
    EXPECT_EQ(remote::HandleToWire<std::uint64_t>(kAllOnes), kAllOnes);
    EXPECT_EQ(remote::HandleFromWire<std::uint32_t>(kAllOnes), 0xFFFFFFFFu);
    EXPECT_EQ(remote::HandleFromWire<std::uint64_t>(kAllOnes), kAllOnes);
    for (const std::uint32_t handle : {0u, 0x1000u, 0x80000002u, 0xFFFFFFFEu}) {
        EXPECT_EQ(remote::HandleToWire(handle), handle);
        EXPECT_EQ(remote::HandleFromWire<std::uint32_t>(remote::HandleToWire(handle)), handle);
        EXPECT_EQ(remote::HandleFromWire<std::uint64_t>(remote::HandleToWire(handle)), handle);
    }
    EXPECT_THROW(remote::HandleFromWire<std::uint32_t>(0xFFFFFFFFu), ChannelError); // not the invalid one
    EXPECT_THROW(remote::HandleFromWire<std::uint32_t>(0x100000000u), ChannelError);

    // and a device that does not open comes back as this process's INVALID_HANDLE_VALUE
    remotetest::MachineFolder machine;
    remotetest::ServerProcess server(machine.Dir());
    Channel channel = server.Connect();
    remote::UseChannel(&channel);
    EXPECT_EQ(CreateFile("\\\\.\\qmnosuchdevice", kGenericRead, 0, kOpenExisting, 0), kInvalidHandleValue);
    const DeviceHandle device = CreateFile("\\\\.\\quillm", kGenericRead, 0, kOpenExisting, 0);
    EXPECT_NE(device, kInvalidHandleValue);
    CloseHandle(device);
    remote::UseChannel(nullptr);
}

} // namespace
