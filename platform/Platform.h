// The Win32 calls the program makes, declared in our own words and in Win32's terms.
//
// Every function returns Win32's own status numbers (0 for success, 5 for access denied, ...) or, for the COM
// and WMI steps, HRESULTs. One backend implements these declarations: the simulated machine on Linux
// (platform/sim) or the real API on Windows (platform/win32); CMake chooses which one is linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/Status.h"
#include "platform/TraceProperties.h"

namespace platform {

using HResult = std::int32_t; // a COM result

// Win32 status numbers, named once in core; the calls below speak them.
using core::kErrorAccessDenied;
using core::kErrorAlreadyExists;
using core::kErrorBadLength;
using core::kErrorBadPathname;
using core::kErrorFileExists;
using core::kErrorFileNotFound;
using core::kErrorInvalidHandle;
using core::kErrorInvalidParameter;
using core::kErrorMoreData;
using core::kErrorNoSystemResources;
using core::kErrorOutOfMemory;
using core::kErrorPathNotFound;
using core::kErrorWmiAlreadyDisabled;
using core::kErrorWmiInstanceNotFound;
using core::kSuccess;
using core::Status;

// ---------------------------------------------------------------------------------------------------------
// Registry

using RegKeyHandle = std::uintptr_t; // an open key; 0 is no key
inline constexpr RegKeyHandle kHKeyLocalMachine = 0x80000002u;

inline constexpr std::uint32_t kRegOptionNonVolatile = 0;
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kKeyRead = 0x20019;

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

// RegCreateKeyExA(parent, subKey, 0, no class, options, access, no security attributes, out key, no
// disposition)
Status RegCreateKeyEx(RegKeyHandle parent, const std::string& subKey, std::uint32_t options,
                      std::uint32_t access, RegKeyHandle* key);
// RegQueryValueExA: type may be null; *size is the buffer size in, the data size out (234 when too small).
Status RegQueryValueEx(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                       std::uint32_t* size);
// RegQueryInfoKeyA(key, no class, ..., subKeys, ..., values, ..., no descriptor, last write time): the number
// of its subkeys and of its values, and when it was last written (a FILETIME: 100-ns steps since 1601). Any
// of the three may be null.
Status RegQueryInfoKey(RegKeyHandle key, std::uint32_t* subKeys, std::uint32_t* values,
                       std::uint64_t* lastWriteTime);
// RegSetValueExA: data and size are the value's bytes (a REG_SZ with its terminating zero).
Status RegSetValueEx(RegKeyHandle key, const std::string& name, std::uint32_t type, const void* data,
                     std::uint32_t size);
// RegDeleteKeyA: deletes a key that has no subkeys.
Status RegDeleteKey(RegKeyHandle parent, const std::string& subKey);
Status RegDeleteValue(RegKeyHandle key, const std::string& name);
Status RegCloseKey(RegKeyHandle key);

// ---------------------------------------------------------------------------------------------------------
// Event Tracing for Windows, controller side

using TraceHandle = std::uint64_t;

inline constexpr std::uint32_t kEventTraceControlQuery = 0;
inline constexpr std::uint32_t kEventTraceControlStop = 1;

// StartTraceA(&handle, name, properties): properties points at the whole block (Wnode.BufferSize bytes).
Status StartTrace(TraceHandle* handle, const std::string& sessionName, EventTraceProperties* properties);
// ControlTraceA(handle, name or null, properties, code). With no name the session is found by its handle
// (handle 1 is the Global Logger session).
Status ControlTrace(TraceHandle handle, const char* sessionName, EventTraceProperties* properties,
                    std::uint32_t controlCode);
// EnableTrace(enable, flags, level, control GUID, session handle)
Status EnableTrace(std::uint32_t enable, std::uint32_t enableFlag, std::uint32_t enableLevel,
                   const core::Guid& controlGuid, TraceHandle sessionHandle);

// ---------------------------------------------------------------------------------------------------------
// Windows Management Instrumentation through COM, one step at a time

using ComObject = std::uintptr_t; // an interface pointer; 0 is none

inline constexpr std::uint32_t kCoInitMultithreaded = 0x0;
inline constexpr std::uint32_t kRpcCAuthnLevelDefault = 0;
inline constexpr std::uint32_t kRpcCAuthnLevelCall = 3;
inline constexpr std::uint32_t kRpcCImpLevelImpersonate = 3;
inline constexpr std::uint32_t kRpcCAuthnWinNt = 10;
inline constexpr std::uint32_t kRpcCAuthzNone = 0;
inline constexpr std::uint32_t kEoacNone = 0;
inline constexpr std::uint32_t kClsCtxInprocServer = 0x1;
inline constexpr std::uint32_t kWbemFlagForwardOnly = 0x20;
inline constexpr std::uint32_t kWbemFlagReturnImmediately = 0x10;
inline constexpr std::int32_t kWbemInfinite = -1;

inline constexpr core::Guid kClsidWbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr core::Guid kIidIWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

constexpr bool Succeeded(HResult hr) {
    return hr >= 0;
}

HResult CoInitializeEx(std::uint32_t coInit);
// CoInitializeSecurity(no descriptor, authnServiceCount, no services, authnLevel, impLevel, no list,
// capabilities)
HResult CoInitializeSecurity(std::int32_t authnServiceCount, std::uint32_t authnLevel, std::uint32_t impLevel,
                             std::uint32_t capabilities);
HResult CoCreateInstance(const core::Guid& clsid, std::uint32_t clsContext, const core::Guid& iid,
                         ComObject* object);
// IWbemLocator::ConnectServer(namespace, no user, password, locale or authority, flags 0, no context)
HResult ConnectServer(ComObject locator, const std::string& nameSpace, ComObject* services);
// CoSetProxyBlanket(services, authn, authz, no principal name, authnLevel, impLevel, no identity,
// capabilities)
HResult CoSetProxyBlanket(ComObject services, std::uint32_t authnService, std::uint32_t authzService,
                          std::uint32_t authnLevel, std::uint32_t impLevel, std::uint32_t capabilities);
// IWbemServices::ExecQuery(language, query, flags, no context, out enumerator)
HResult ExecQuery(ComObject services, const std::string& language, const std::string& query,
                  std::uint32_t flags, ComObject* enumerator);
// IEnumWbemClassObject::Next(timeout, count 1, out object, out returned)
HResult EnumNext(ComObject enumerator, std::int32_t timeout, ComObject* object, std::uint32_t* returned);
void Release(ComObject object);
void CoUninitialize();

// ---------------------------------------------------------------------------------------------------------
// Devices

using DeviceHandle = std::uintptr_t;
inline constexpr DeviceHandle kInvalidHandleValue = ~DeviceHandle{0};

inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

// CreateFileA(name, access, share, no security attributes, disposition, attributes, no template).
// Returns kInvalidHandleValue on failure.
DeviceHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes);
void CloseHandle(DeviceHandle handle);

// ---------------------------------------------------------------------------------------------------------
// System information

// OSVERSIONINFOA (148 bytes) and OSVERSIONINFOEXA (156 bytes) share their first members.
struct OsVersionInfo {
    std::uint32_t dwOSVersionInfoSize = 0; // 156 or 148
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
};
inline constexpr std::uint32_t kOsVersionInfoExSize = 156;
inline constexpr std::uint32_t kOsVersionInfoSize = 148;

// GetVersionExA: true on success. Fails when dwOSVersionInfoSize is neither 148 nor 156.
bool GetVersionEx(OsVersionInfo* info);

// Whether kernel32 exports IsWow64Process (looked up once per process).
bool HasIsWow64Process();
// IsWow64Process(current process, &wow64): true when the call succeeded.
bool IsWow64Process(bool* wow64);

inline constexpr std::uint16_t kProcessorArchitectureIntel = 0;
inline constexpr std::uint16_t kProcessorArchitectureIa64 = 6;
inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
// The machine's own processor architecture, also for a 32-bit process under WOW64 (GetNativeSystemInfo).
std::uint16_t GetNativeProcessorArchitecture();

// GetModuleFileNameA of the program itself; empty when the name does not fit in MAX_PATH (260) characters:
// Windows then hands back a cut name, which would name another folder.
std::string GetModuleFileName();

// GetCurrentProcessId.
std::uint32_t GetCurrentProcessId();
// GetSystemTimeAsFileTime: the time in 100-nanosecond steps since 1601.
std::uint64_t GetSystemTimeAsFileTime();

// ---------------------------------------------------------------------------------------------------------
// Files as raw bytes

using FileHandle = std::uintptr_t; // 0 is no file

enum class FileMode {
    Read,      // existing file, for reading
    Write,     // created, or emptied when it exists
    Append,    // created when missing, written at its end
    CreateNew, // created; fails with kErrorFileExists when the name is taken
};

Status FileOpen(const std::string& path, FileMode mode, FileHandle* file);
// One read of up to size bytes; *bytesRead tells how many came.
Status FileRead(FileHandle file, void* buffer, std::size_t size, std::size_t* bytesRead);
// One write of all size bytes.
Status FileWrite(FileHandle file, const void* buffer, std::size_t size);
Status FileClose(FileHandle file);
Status FileRemove(const std::string& path);
// Replaces the file at target by the file at replacement (the last step of a safe save), atomically.
Status FileReplace(const std::string& target, const std::string& replacement);
// The names, without the folder, of the files in folder whose names begin with prefix, letter case aside
// (FindFirstFileA, FindNextFileA and FindClose over "folder\prefix*", folders left out): 0, or 3 when the
// folder is missing.
Status FindFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names);

// Whether a process with this id runs (OpenProcess with SYNCHRONIZE, then WaitForSingleObject with no wait).
// A process that cannot be looked at (access denied) counts as running.
bool ProcessRunning(std::uint32_t process);

} // namespace platform
