// The calls that travel over a channel: one number for each function of platform/Platform.h, and the numbers
// from kFirstExtraCall on, which the program that uses the channel gives its own meaning.
//
// A request is the call's number (u32) and then its arguments; its reply holds what the call gave back, in
// the order the arguments came (see Wire.h for the encodings). Every call is answered, also one that returns
// nothing, so each request waits for the server to have done it.
//
// Pointer arguments: a pointer the caller passed as null travels as absent, any other as present with the
// value it points at, and that value comes back as the backend left it (a value the call does not write stays
// as the caller set it). Buffers: RegQueryValueEx and FileRead send their sizes and get back the bytes
// written; RegSetValueEx and FileWrite send their bytes; StartTrace and ControlTrace send the whole
// properties block (Wnode.BufferSize bytes, at least the structure) and get it back whole.
#pragma once

#include <cstdint>

namespace platform::remote {

enum class Call : std::uint32_t {
    // Registry
    RegCreateKeyEx = 1,
    RegQueryValueEx = 2,
    RegQueryInfoKey = 3,
    RegSetValueEx = 4,
    RegDeleteKey = 5,
    RegDeleteValue = 6,
    RegCloseKey = 7,
    // Event Tracing for Windows
    StartTrace = 20,
    ControlTrace = 21,
    EnableTrace = 22,
    // WMI through COM
    CoInitializeEx = 40,
    CoInitializeSecurity = 41,
    CoCreateInstance = 42,
    ConnectServer = 43,
    CoSetProxyBlanket = 44,
    ExecQuery = 45,
    EnumNext = 46,
    Release = 47,
    CoUninitialize = 48,
    // Devices
    CreateFile = 60,
    CloseHandle = 61,
    // System information
    GetVersionEx = 80,
    HasIsWow64Process = 81,
    IsWow64Process = 82,
    GetNativeProcessorArchitecture = 83,
    GetModuleFileName = 84,
    GetCurrentProcessId = 85,
    GetSystemTimeAsFileTime = 86,
    // Files
    FileOpen = 100,
    FileRead = 101,
    FileWrite = 102,
    FileClose = 103,
    FileRemove = 104,
    FileReplace = 105,
    FindFiles = 106,
    ProcessRunning = 107,
};

// The first number of the calls the platform does not know: the server hands them to its own handler.
inline constexpr std::uint32_t kFirstExtraCall = 0x1000;

// The largest buffer a call carries. A larger read or query buffer is offered as this size (a read may give
// fewer bytes than asked); a larger write or value fails with status 87 without reaching the server.
inline constexpr std::uint32_t kMaxBufferSize = 64u << 20;
// The largest trace properties block a call carries (the program's block takes 2168 bytes); a larger
// Wnode.BufferSize fails with status 87 without reaching the server.
inline constexpr std::uint32_t kMaxTraceBlockSize = 64u << 10;

} // namespace platform::remote
