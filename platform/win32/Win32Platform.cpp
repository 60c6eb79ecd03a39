// The platform calls on the real Windows API (the 32-bit Windows program).
#include <windows.h>
// windows.h first: the headers below build on it.
#include <evntrace.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wmistr.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The Win32 headers name the ANSI or wide function through macros that would replace our own names.
#undef CreateFile
#undef GetVersionEx
#undef RegCreateKeyEx
#undef RegQueryValueEx
#undef RegQueryInfoKey
#undef RegSetValueEx
#undef RegDeleteKey
#undef RegDeleteValue
#undef StartTrace
#undef ControlTrace
#undef GetModuleFileName

#include "platform/Platform.h"
#include "platform/ReplaceWithBackup.h"
#include "platform/TemporaryNames.h"

namespace platform {
namespace {

// Our trace properties block is handed to the controller functions as it is: it must be the SDK's layout.
#if !defined(_WIN64)
static_assert(sizeof(WnodeHeader) == sizeof(WNODE_HEADER));
// Equal sizes would not show two fields that had changed places, so the offsets are pinned as
// well. A mismatch stops the 32-bit build instead of letting the controller functions take one
// field for another.
static_assert(sizeof(EventTraceProperties) == sizeof(EVENT_TRACE_PROPERTIES));
static_assert(offsetof(EventTraceProperties, Wnode) == offsetof(EVENT_TRACE_PROPERTIES, Wnode));
static_assert(offsetof(EventTraceProperties, BufferSize) == offsetof(EVENT_TRACE_PROPERTIES, BufferSize));
static_assert(offsetof(EventTraceProperties, MinimumBuffers) ==
              offsetof(EVENT_TRACE_PROPERTIES, MinimumBuffers));
static_assert(offsetof(EventTraceProperties, MaximumBuffers) ==
              offsetof(EVENT_TRACE_PROPERTIES, MaximumBuffers));
static_assert(offsetof(EventTraceProperties, MaximumFileSize) ==
              offsetof(EVENT_TRACE_PROPERTIES, MaximumFileSize));
static_assert(offsetof(EventTraceProperties, LogFileMode) == offsetof(EVENT_TRACE_PROPERTIES, LogFileMode));
static_assert(offsetof(EventTraceProperties, FlushTimer) == offsetof(EVENT_TRACE_PROPERTIES, FlushTimer));
static_assert(offsetof(EventTraceProperties, EnableFlags) == offsetof(EVENT_TRACE_PROPERTIES, EnableFlags));
static_assert(offsetof(EventTraceProperties, AgeLimit) == offsetof(EVENT_TRACE_PROPERTIES, AgeLimit));
static_assert(offsetof(EventTraceProperties, NumberOfBuffers) ==
              offsetof(EVENT_TRACE_PROPERTIES, NumberOfBuffers));
static_assert(offsetof(EventTraceProperties, FreeBuffers) == offsetof(EVENT_TRACE_PROPERTIES, FreeBuffers));
static_assert(offsetof(EventTraceProperties, EventsLost) == offsetof(EVENT_TRACE_PROPERTIES, EventsLost));
static_assert(offsetof(EventTraceProperties, BuffersWritten) ==
              offsetof(EVENT_TRACE_PROPERTIES, BuffersWritten));
static_assert(offsetof(EventTraceProperties, LogBuffersLost) ==
              offsetof(EVENT_TRACE_PROPERTIES, LogBuffersLost));
static_assert(offsetof(EventTraceProperties, RealTimeBuffersLost) ==
              offsetof(EVENT_TRACE_PROPERTIES, RealTimeBuffersLost));
static_assert(offsetof(EventTraceProperties, LoggerThreadId) ==
              offsetof(EVENT_TRACE_PROPERTIES, LoggerThreadId));
static_assert(offsetof(EventTraceProperties, LogFileNameOffset) ==
              offsetof(EVENT_TRACE_PROPERTIES, LogFileNameOffset));
static_assert(offsetof(EventTraceProperties, LoggerNameOffset) ==
              offsetof(EVENT_TRACE_PROPERTIES, LoggerNameOffset));
static_assert(offsetof(WnodeHeader, HistoricalContext) == offsetof(WNODE_HEADER, HistoricalContext));
static_assert(offsetof(WnodeHeader, Guid) == offsetof(WNODE_HEADER, Guid));
static_assert(offsetof(WnodeHeader, ClientContext) == offsetof(WNODE_HEADER, ClientContext));
static_assert(offsetof(WnodeHeader, Flags) == offsetof(WNODE_HEADER, Flags));
#endif
// GuidOf copies these bytes straight across, so the two types must agree in size in 32-bit and
// 64-bit builds alike.
static_assert(sizeof(core::Guid) == sizeof(GUID));

// Registry handles pass through the platform layer as integers. This turns one back into the
// native type without testing whether the key is still open.
HKEY KeyOf(RegKeyHandle key) {
    return reinterpret_cast<HKEY>(key);
}

// Copying the bytes avoids reading a core::Guid through a pointer to an unrelated type, which the
// language's aliasing rules forbid.
GUID GuidOf(const core::Guid& guid) {
    GUID native;
    std::memcpy(&native, &guid, sizeof native);
    return native;
}

#if !defined(_WIN64)
// The 32-bit program hands its block to the controller functions as it is.
template <class Call>
ULONG WithNativeProperties(EventTraceProperties* properties, Call call) {
    // A null pointer passes through unchanged; otherwise the call writes its results straight into
    // the caller's block.
    return call(reinterpret_cast<PEVENT_TRACE_PROPERTIES>(properties));
}
#else
// A 64-bit build has a wider LoggerThreadId, which moves the two offsets after it: the block is copied into
// the native layout for the call and its results copied back. The name areas stay where the offsets point.
constexpr std::size_t kSharedPrefix = offsetof(EventTraceProperties, LoggerThreadId);
// The bytes before LoggerThreadId have the same places in both layouts, which lets the way back
// copy them in one piece.
static_assert(kSharedPrefix == offsetof(EVENT_TRACE_PROPERTIES, LoggerThreadId));
// The native structure has to end at or before kLoggerNameOffset, or its last fields would run
// into the name area there.
static_assert(sizeof(EVENT_TRACE_PROPERTIES) <= kLoggerNameOffset);

// LoggerThreadId starts at byte 104 in both layouts. Ours then has the two offsets at 108 and 112,
// while the 64-bit one, with its 8-byte handle, has them at 112 and 116. The native copy lives
// only until this function returns, so the callable must not keep the pointer.
template <class Call>
ULONG WithNativeProperties(EventTraceProperties* properties, Call call) {
    if (properties == nullptr)
        return call(nullptr);
    // Wnode.BufferSize counts the whole block, names included. The caller must own that many
    // bytes, because the copies in both directions go by this number.
    const std::size_t size = properties->Wnode.BufferSize;
    if (size < sizeof(EventTraceProperties))
        return ERROR_BAD_LENGTH;
    std::vector<unsigned char> block(size);
    std::memcpy(block.data(), properties, size);
    auto* native = reinterpret_cast<PEVENT_TRACE_PROPERTIES>(block.data());
    // The wider handle written here covers the place where the copied block still holds our
    // LogFileNameOffset. That is why these three values come from the caller's block and not from
    // the copy.
    native->LoggerThreadId =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(properties->LoggerThreadId));
    native->LogFileNameOffset = properties->LogFileNameOffset;
    native->LoggerNameOffset = properties->LoggerNameOffset;
    const ULONG status = call(native);
    const std::uint32_t fileNameOffset = native->LogFileNameOffset;
    const std::uint32_t loggerNameOffset = native->LoggerNameOffset;
    const auto threadId =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(native->LoggerThreadId));
    // The results go back in parts: the shared prefix, the bytes behind the structure with the
    // names, and the three fields stored separately. This also happens when the call failed, so
    // the status has to be looked at before the block.
    std::memcpy(static_cast<void*>(properties), block.data(), kSharedPrefix);
    std::memcpy(reinterpret_cast<unsigned char*>(properties) + sizeof(EventTraceProperties),
                block.data() + sizeof(EventTraceProperties), size - sizeof(EventTraceProperties));
    properties->LoggerThreadId = threadId;
    properties->LogFileNameOffset = fileNameOffset;
    properties->LoggerNameOffset = loggerNameOffset;
    return status;
}
#endif

// A ComObject is an interface pointer held as an integer. The cast makes no QueryInterface call,
// so Interface must be the type the object was obtained as, or a base of it such as IUnknown.
template <class Interface>
Interface* InterfaceOf(ComObject object) {
    return reinterpret_cast<Interface*>(object);
}

// The reference count does not change: whoever receives the number also takes over the reference
// and gives it up through Release.
ComObject ObjectOf(void* pointer) {
    return reinterpret_cast<ComObject>(pointer);
}

// A BSTR made from an ANSI text, freed when it goes.
class Bstr {
public:
    // The first conversion has no output buffer and only counts the wide characters; the second
    // fills the string. Empty text skips both, since MultiByteToWideChar treats a source length of
    // 0 as an error, and still gets a real BSTR of length 0.
    explicit Bstr(const std::string& text) {
        const int length = text.empty() ? 0
                                        : ::MultiByteToWideChar(CP_ACP, 0, text.data(),
                                                                static_cast<int>(text.size()), nullptr, 0);
        // With a null source SysAllocStringLen reserves the characters and a terminator but leaves
        // the characters unset. If memory runs out, value_ is null and Get returns null.
        value_ = ::SysAllocStringLen(nullptr, static_cast<UINT>(length));
        if (value_ != nullptr && length > 0)
            ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), value_, length);
    }
    // A copied Bstr would free the same string a second time.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    // SysFreeString accepts null, so a failed allocation needs no test here.
    ~Bstr() { ::SysFreeString(value_); }
    BSTR Get() const { return value_; }

private:
    BSTR value_ = nullptr;
};

HANDLE FileOf(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

// Call this directly after the failed API call, because any later call may overwrite the thread's
// error code. A code of ERROR_SUCCESS becomes kErrorInvalidParameter, so that a failure is not
// reported as success.
Status LastError() {
    const DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? kErrorInvalidParameter : static_cast<Status>(error);
}

// Functions newer than Windows 2000 are found at run time, so that the program still loads where they are
// missing; the import table holds only what Windows 2000 exports (scripts/check-imports keeps it so).
template <class Function>
Function Kernel32Entry(const char* name) {
    // kernel32 is loaded in every Win32 process, so its handle needs neither loading nor freeing.
    // Function must match the export exactly, calling convention included, or the 32-bit program's
    // stack would be left unbalanced.
    HMODULE kernel = ::GetModuleHandleA("kernel32");
    return kernel == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

// The lookup runs on the first call only, and its answer is kept even when it is null.
IsWow64ProcessFunction IsWow64ProcessEntry() {
    static const auto entry = Kernel32Entry<IsWow64ProcessFunction>("IsWow64Process");
    return entry;
}

GetNativeSystemInfoFunction GetNativeSystemInfoEntry() {
    static const auto entry = Kernel32Entry<GetNativeSystemInfoFunction>("GetNativeSystemInfo");
    return entry;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Registry

Status RegCreateKeyEx(RegKeyHandle parent, const std::string& subKey, std::uint32_t options,
                      std::uint32_t access, RegKeyHandle* key) {
    // An existing key is opened and a missing one created; the status does not tell which. *key
    // receives a handle to be closed with RegCloseKey, or 0 on failure. Without a key pointer the
    // new handle is closed here, since nobody else could do it.
    HKEY created = nullptr;
    const LONG status = ::RegCreateKeyExA(KeyOf(parent), subKey.c_str(), 0, nullptr, options, access, nullptr,
                                          &created, nullptr);
    if (key != nullptr)
        *key = status == ERROR_SUCCESS ? reinterpret_cast<RegKeyHandle>(created) : 0;
    else if (status == ERROR_SUCCESS)
        ::RegCloseKey(created);
    return static_cast<Status>(status);
}

Status RegQueryValueEx(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                       std::uint32_t* size) {
    DWORD nativeType = 0;
    DWORD nativeSize = size != nullptr ? *size : 0;
    const LONG status =
        ::RegQueryValueExA(KeyOf(key), name.c_str(), nullptr, type != nullptr ? &nativeType : nullptr,
                           static_cast<LPBYTE>(data), size != nullptr ? &nativeSize : nullptr);
    if (type != nullptr)
        *type = nativeType;
    // The size goes back whatever the status is. With ERROR_MORE_DATA it is the number of bytes
    // needed, so the caller can enlarge its buffer and ask again; with null data the call only
    // reports the size.
    if (size != nullptr)
        *size = nativeSize;
    return static_cast<Status>(status);
}

Status RegQueryInfoKey(RegKeyHandle key, std::uint32_t* subKeys, std::uint32_t* values,
                       std::uint64_t* lastWriteTime) {
    DWORD nativeSubKeys = 0;
    DWORD nativeValues = 0;
    FILETIME written{};
    const LONG status = ::RegQueryInfoKeyA(KeyOf(key), nullptr, nullptr, nullptr, &nativeSubKeys, nullptr,
                                           nullptr, &nativeValues, nullptr, nullptr, nullptr, &written);
    // On failure the caller's variables keep their former values.
    if (status == ERROR_SUCCESS) {
        if (subKeys != nullptr)
            *subKeys = nativeSubKeys;
        if (values != nullptr)
            *values = nativeValues;
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. For example, high 2 and low 5 give 2 * 4294967296 + 5 = 8589934597.
        if (lastWriteTime != nullptr)
            *lastWriteTime = std::uint64_t{written.dwHighDateTime} << 32 | written.dwLowDateTime;
    }
    return static_cast<Status>(status);
}

// The size is in bytes and is passed on unchanged, so for text values the caller has to count the
// terminating null.
Status RegSetValueEx(RegKeyHandle key, const std::string& name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
    return static_cast<Status>(
        ::RegSetValueExA(KeyOf(key), name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
}

// RegDeleteKeyA refuses a key that still has subkeys, so a tree has to be deleted from its leaves
// upwards.
Status RegDeleteKey(RegKeyHandle parent, const std::string& subKey) {
    return static_cast<Status>(::RegDeleteKeyA(KeyOf(parent), subKey.c_str()));
}

Status RegDeleteValue(RegKeyHandle key, const std::string& name) {
    return static_cast<Status>(::RegDeleteValueA(KeyOf(key), name.c_str()));
}

Status RegCloseKey(RegKeyHandle key) {
    return static_cast<Status>(::RegCloseKey(KeyOf(key)));
}

// ---------------------------------------------------------------------------------------------------------
// Event Tracing for Windows, controller side

Status StartTrace(TraceHandle* handle, const std::string& sessionName, EventTraceProperties* properties) {
    // The handle is stored even when the start fails, so the status, not the handle, tells whether
    // the session was started.
    TRACEHANDLE started = 0;
    const ULONG status = WithNativeProperties(properties, [&](PEVENT_TRACE_PROPERTIES native) {
        return ::StartTraceA(&started, sessionName.c_str(), native);
    });
    if (handle != nullptr)
        *handle = started;
    return static_cast<Status>(status);
}

// sessionName is a plain pointer so that it can be null when the handle identifies the session.
// Results arrive in the caller's properties block, as with StartTrace.
Status ControlTrace(TraceHandle handle, const char* sessionName, EventTraceProperties* properties,
                    std::uint32_t controlCode) {
    return static_cast<Status>(WithNativeProperties(properties, [&](PEVENT_TRACE_PROPERTIES native) {
        return ::ControlTraceA(handle, sessionName, native, controlCode);
    }));
}

Status EnableTrace(std::uint32_t enable, std::uint32_t enableFlag, std::uint32_t enableLevel,
                   const core::Guid& controlGuid, TraceHandle sessionHandle) {
    const GUID guid = GuidOf(controlGuid);
    return static_cast<Status>(::EnableTrace(enable, enableFlag, enableLevel, &guid, sessionHandle));
}

// ---------------------------------------------------------------------------------------------------------
// Windows Management Instrumentation

HResult CoInitializeEx(std::uint32_t coInit) {
    // S_FALSE is a success too: COM was already initialised on this thread. Each successful call
    // needs its own CoUninitialize.
    return ::CoInitializeEx(nullptr, coInit);
}

// These settings hold for the whole process and can be made only once. The call has to come before
// COM settles on defaults by itself; after that it returns RPC_E_TOO_LATE.
HResult CoInitializeSecurity(std::int32_t authnServiceCount, std::uint32_t authnLevel, std::uint32_t impLevel,
                             std::uint32_t capabilities) {
    return ::CoInitializeSecurity(nullptr, authnServiceCount, nullptr, nullptr, authnLevel, impLevel, nullptr,
                                  capabilities, nullptr);
}

// *object takes over the single reference the call made, or becomes 0 on failure. Without an
// object pointer that reference is released here, as it would otherwise be lost.
HResult CoCreateInstance(const core::Guid& clsid, std::uint32_t clsContext, const core::Guid& iid,
                         ComObject* object) {
    const GUID nativeClsid = GuidOf(clsid);
    const GUID nativeIid = GuidOf(iid);
    void* created = nullptr;
    const HRESULT hr = ::CoCreateInstance(nativeClsid, nullptr, clsContext, nativeIid, &created);
    if (object != nullptr)
        *object = SUCCEEDED(hr) ? ObjectOf(created) : 0;
    else if (SUCCEEDED(hr) && created != nullptr)
        static_cast<IUnknown*>(created)->Release();
    return hr;
}

// The null user and password connect as the current user. After E_POINTER nothing has been
// written; after any other failure *services is 0.
HResult ConnectServer(ComObject locator, const std::string& nameSpace, ComObject* services) {
    if (locator == 0 || services == nullptr)
        return E_POINTER;
    const Bstr path(nameSpace);
    IWbemServices* connected = nullptr;
    const HRESULT hr = InterfaceOf<IWbemLocator>(locator)->ConnectServer(
        path.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &connected);
    *services = SUCCEEDED(hr) ? ObjectOf(connected) : 0;
    return hr;
}

// This sets the security of calls made through this one proxy, so it has to follow the
// ConnectServer call that yields the proxy. The null identity makes those calls use the process's
// own credentials.
HResult CoSetProxyBlanket(ComObject services, std::uint32_t authnService, std::uint32_t authzService,
                          std::uint32_t authnLevel, std::uint32_t impLevel, std::uint32_t capabilities) {
    return ::CoSetProxyBlanket(InterfaceOf<IUnknown>(services), authnService, authzService, nullptr,
                               authnLevel, impLevel, nullptr, capabilities);
}

// If the flags ask for an immediate return, success here does not yet prove the query good: an
// error in it can first show up in EnumNext.
HResult ExecQuery(ComObject services, const std::string& language, const std::string& query,
                  std::uint32_t flags, ComObject* enumerator) {
    if (services == 0 || enumerator == nullptr)
        return E_POINTER;
    const Bstr nativeLanguage(language);
    const Bstr nativeQuery(query);
    IEnumWbemClassObject* result = nullptr;
    const HRESULT hr = InterfaceOf<IWbemServices>(services)->ExecQuery(
        nativeLanguage.Get(), nativeQuery.Get(), static_cast<long>(flags), nullptr, &result);
    *enumerator = SUCCEEDED(hr) ? ObjectOf(result) : 0;
    return hr;
}

// This fetches one object at a time. The end of the results and a timeout are both success codes
// with a count of 0, so a loop must look at *returned and not only at SUCCEEDED; the result code
// tells the two apart. Each object received needs its own Release.
HResult EnumNext(ComObject enumerator, std::int32_t timeout, ComObject* object, std::uint32_t* returned) {
    if (enumerator == 0 || object == nullptr || returned == nullptr)
        return E_POINTER;
    IWbemClassObject* next = nullptr;
    ULONG count = 0;
    const HRESULT hr = InterfaceOf<IEnumWbemClassObject>(enumerator)->Next(timeout, 1, &next, &count);
    *object = count > 0 ? ObjectOf(next) : 0;
    *returned = count;
    return hr;
}

// Accepting 0 lets callers pass on what a failed call above stored, without a test of their own.
void Release(ComObject object) {
    if (object != 0)
        InterfaceOf<IUnknown>(object)->Release();
}

void CoUninitialize() {
    ::CoUninitialize();
}

// ---------------------------------------------------------------------------------------------------------
// Devices

DeviceHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
    // Failure comes back as INVALID_HANDLE_VALUE, not as 0, and the reason stays in the thread's
    // last error.
    const HANDLE handle = ::CreateFileA(name.c_str(), access, shareMode, nullptr, creationDisposition,
                                        flagsAndAttributes, nullptr);
    return reinterpret_cast<DeviceHandle>(handle);
}

// Both 0 and kInvalidHandleValue are skipped, so clean-up code can run whether or not the device
// was opened.
void CloseHandle(DeviceHandle handle) {
    if (handle != 0 && handle != kInvalidHandleValue)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// ---------------------------------------------------------------------------------------------------------
// System information

bool GetVersionEx(OsVersionInfo* info) {
    if (info == nullptr)
        return false;
    // The caller states through the size field which of the two structures it uses; it must be set
    // before the call.
    if (info->dwOSVersionInfoSize != kOsVersionInfoExSize &&
        info->dwOSVersionInfoSize != kOsVersionInfoSize) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    static_assert(sizeof(OSVERSIONINFOEXA) == kOsVersionInfoExSize);
    static_assert(sizeof(OSVERSIONINFOA) == kOsVersionInfoSize);
    // The native block is always the larger structure, while its size field repeats the caller's
    // choice. Windows therefore has room for either form.
    OSVERSIONINFOEXA native{};
    native.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL done = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&native));
#pragma GCC diagnostic pop
    if (!done)
        return false;
    // Only these four numbers go back; the other fields of *info stay as the caller left them.
    info->dwMajorVersion = native.dwMajorVersion;
    info->dwMinorVersion = native.dwMinorVersion;
    info->dwBuildNumber = native.dwBuildNumber;
    info->dwPlatformId = native.dwPlatformId;
    return true;
}

// This separates a Windows without the function from a failed call, as IsWow64Process returns
// false for both.
bool HasIsWow64Process() {
    return IsWow64ProcessEntry() != nullptr;
}

// The return value only says whether the question was answered; the answer itself is in *wow64,
// which stays untouched when the result is false.
bool IsWow64Process(bool* wow64) {
    const IsWow64ProcessFunction entry = IsWow64ProcessEntry();
    if (entry == nullptr || wow64 == nullptr)
        return false;
    BOOL result = FALSE;
    if (!entry(::GetCurrentProcess(), &result))
        return false;
    *wow64 = result != FALSE;
    return true;
}

std::uint16_t GetNativeProcessorArchitecture() {
    SYSTEM_INFO info{};
    // Without GetNativeSystemInfo (Windows 2000) there is no WOW64: the process sees the machine as it is.
    if (const GetNativeSystemInfoFunction entry = GetNativeSystemInfoEntry())
        entry(&info);
    else
        ::GetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

std::string GetModuleFileName() {
    char path[MAX_PATH + 1] = {};
    // A name of MAX_PATH characters or more comes back cut to the buffer (and, from Windows XP on, with
    // ERROR_INSUFFICIENT_BUFFER): a length that fills the buffer means the name was cut.
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The longest name accepted has MAX_PATH - 1 = 259 characters. A failure and a cut name both
    // give an empty string, so callers have to test for that.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::string(path, length);
}

std::uint32_t GetCurrentProcessId() {
    return ::GetCurrentProcessId();
}

std::uint64_t GetSystemTimeAsFileTime() {
    FILETIME time{};
    ::GetSystemTimeAsFileTime(&time);
    // The time is in steps of 100 nanoseconds since 1601, in UTC, the same form as the last write
    // time from RegQueryInfoKey.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// ---------------------------------------------------------------------------------------------------------
// Files as raw bytes

Status FileOpen(const std::string& path, FileMode mode, FileHandle* file) {
    if (file == nullptr)
        return kErrorInvalidParameter;
    *file = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Read admits other readers at the same time, while the writing modes share the file with
    // nobody. Write empties an existing file. CreateNew fails when the name is taken, with test
    // and creation in one step, so two programs cannot both succeed. Append keeps the contents and
    // creates a missing file.
    switch (mode) {
    case FileMode::Read:
        handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    case FileMode::Write:
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        break;
    case FileMode::CreateNew:
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        break;
    case FileMode::Append:
        handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        // INVALID_SET_FILE_POINTER alone does not prove a failure, so the last error is asked as
        // well.
        if (handle != INVALID_HANDLE_VALUE &&
            ::SetFilePointer(handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
            ::GetLastError() != NO_ERROR) {
            // The error is taken before CloseHandle can overwrite it.
            const Status status = LastError();
            ::CloseHandle(handle);
            return status;
        }
        break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return LastError();
    *file = reinterpret_cast<FileHandle>(handle);
    return kSuccess;
}

// Success with *bytesRead at 0, when size was not 0, means the end of the file. A call may deliver
// fewer bytes than asked for, so a caller that needs them all has to loop.
Status FileRead(FileHandle file, void* buffer, std::size_t size, std::size_t* bytesRead) {
    if (bytesRead == nullptr || (buffer == nullptr && size > 0))
        return kErrorInvalidParameter;
    *bytesRead = 0;
    if (file == 0)
        return kErrorInvalidHandle;
    // ReadFile counts in 32 bits, so a larger request is cut to 4294967295 bytes.
    const DWORD wanted = size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                                  : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!::ReadFile(FileOf(file), buffer, wanted, &read, nullptr))
        return LastError();
    *bytesRead = read;
    return kSuccess;
}

Status FileWrite(FileHandle file, const void* buffer, std::size_t size) {
    if (buffer == nullptr && size > 0)
        return kErrorInvalidParameter;
    if (file == 0)
        return kErrorInvalidHandle;
    const char* next = static_cast<const char*>(buffer);
    // In a 64-bit build 5368709120 bytes go out as up to 4294967295 first and then the rest, at
    // least 1073741825. The position moves by what was really written, not by the chunk. After an
    // error the earlier chunks are already in the file; a size of 0 succeeds without a write.
    while (size > 0) {
        const DWORD chunk = size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                                     : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(FileOf(file), next, chunk, &written, nullptr))
            return LastError();
        // Without this test a call that succeeds but writes nothing would repeat the loop for
        // ever.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        next += written;
        size -= written;
    }
    return kSuccess;
}

Status FileClose(FileHandle file) {
    if (file == 0)
        return kErrorInvalidHandle;
    return ::CloseHandle(FileOf(file)) ? kSuccess : LastError();
}

// A missing file counts as a failure, with ERROR_FILE_NOT_FOUND.
Status FileRemove(const std::string& path) {
    return ::DeleteFileA(path.c_str()) ? kSuccess : LastError();
}

// The last step of a safe save: the new contents reach the disk before they take the target's place, so a
// power cut leaves the old file or the new one, never an empty one. An existing target is replaced by
// ReplaceFileA, which keeps its attributes and security, through a backup of its old contents, so that
// whichever step fails the old contents or the new ones stay under the target's name; a missing target is
// made by a write-through move.
Status FileReplace(const std::string& target, const std::string& replacement) {
    // The replacement's writer must have closed it: with a share mode of 0 this open fails while
    // another handle is in use. FlushFileBuffers needs the write access.
    const HANDLE file = ::CreateFileA(replacement.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return LastError();
    const bool flushed = ::FlushFileBuffers(file) != FALSE;
    const Status flushStatus = flushed ? kSuccess : LastError();
    ::CloseHandle(file);
    if (!flushed)
        return flushStatus;
    const auto move = [](const std::string& from, const std::string& to) -> Status {
        return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? kSuccess
                   : LastError();
    };
    // A target that appears between this test and the move is still covered, because the move may
    // replace an existing file.
    if (::GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES)
        return move(replacement, target);
    const std::string backup = NextTemporaryName(target);
    // The flag lets the swap go on when attributes or access lists cannot be merged. The status is
    // fixed now, because the steps handed to SettleReplace make further API calls that can change
    // the last error.
    const Status replaced = ::ReplaceFileA(target.c_str(), replacement.c_str(), backup.c_str(),
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                ? kSuccess
                                : LastError();
    return SettleReplace(replaced, target, replacement, backup,
                         FileSteps{move, [](const std::string& path) { ::DeleteFileA(path.c_str()); },
                                   [](const std::string& path) {
                                       return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
                                   }});
}

Status FindFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
    if (names == nullptr)
        return kErrorInvalidParameter;
    names->clear();
    // Folder "C:\Logs" and prefix "run" give "C:\Logs\run*"; a folder that already ends in a
    // backslash gets no second one. An empty folder leaves "run*", which searches the current
    // directory.
    const std::string pattern = folder + (folder.empty() || folder.back() == '\\' ? "" : "\\") + prefix + "*";
    WIN32_FIND_DATAA found{};
    const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const Status status = LastError();
        // No match is a valid answer: an empty list and kSuccess. A folder that does not exist
        // gives a different error, which is passed on.
        return status == ERROR_FILE_NOT_FOUND ? kSuccess : status;
    }
    do {
        // Subfolders can match the pattern too and are left out. The names stored are bare,
        // without the folder.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names->push_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return kSuccess;
}

// The answer is about the process that has this number now; Windows may give the number of an
// ended process to a new one.
bool ProcessRunning(std::uint32_t process) {
    const HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, process);
    // Being denied access still proves that the process exists, so it counts as running.
    if (handle == nullptr)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process can still be opened while someone holds a handle to it. Its object is
    // signalled from the moment it ends, so a wait of 0 milliseconds times out only for a live
    // one.
    const bool running = ::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    ::CloseHandle(handle);
    return running;
}

} // namespace platform
