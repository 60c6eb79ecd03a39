// The platform calls of platform/Platform.h on the simulated machine chosen by UseMachine.
//
// Handles (registry keys, files, devices, COM objects) belong to the process, as on Windows; everything else
// is the machine's and is read, and written back, under the machine's lock in each call.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Platform.h"
#include "platform/sim/MachineStore.h"
#include "platform/sim/Sessions.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/WindowsPaths.h"

namespace platform {

namespace fs = std::filesystem;
using sim::MachineData;
using sim::MachineError;
using sim::Transaction;

namespace {

// Status numbers and HRESULTs only the simulated machine gives.
constexpr Status kErrorDiskFull = 112;
constexpr Status kErrorKeyDeleted = 1018;
constexpr HResult kSFalse = 1;
constexpr HResult kWbemSFalse = 1;
constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kCoENotInitialized = static_cast<HResult>(0x800401F0u);
constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106u);
constexpr HResult kRpcETooLate = static_cast<HResult>(0x80010119u);
constexpr HResult kRegdbEClassNotReg = static_cast<HResult>(0x80040154u);
constexpr HResult kWbemEInvalidClass = static_cast<HResult>(0x80041010u);
constexpr HResult kWbemEInvalidNamespace = static_cast<HResult>(0x8004100Eu);
constexpr HResult kWbemEInvalidQuery = static_cast<HResult>(0x80041017u);
constexpr HResult kWbemEInvalidQueryType = static_cast<HResult>(0x80041018u);

// Access rights that write to a key (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK, DELETE, WRITE_DAC,
// WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL).
constexpr std::uint32_t kKeyWriteRights =
    0x2 | 0x4 | 0x20 | 0x10000 | 0x40000 | 0x80000 | 0x40000000 | 0x10000000;
constexpr std::uint32_t kKeyQueryValue = 0x1 | 0x80000000 | 0x10000000;
constexpr std::uint32_t kKeySetValue = 0x2 | 0x40000000 | 0x10000000;

constexpr std::string_view kStatusClass = "msserial_qmport_portmon_status";

struct OpenKey {
    std::string path; // below HKEY_LOCAL_MACHINE, as the program wrote it
    std::uint32_t access = 0;
};

struct OpenFile {
    int fd = -1;
    std::string path; // as the program gave it
    FileMode mode = FileMode::Read;
};

enum class ComKind { Locator, Services, Enumerator, ClassObject };

struct ComEntry {
    ComKind kind;
    int remaining = 0; // objects an enumerator still hands out
};

struct Process {
    std::mutex mutex;
    std::optional<fs::path> machine;
    sim::MachineErrorHandler errorHandler = nullptr;
    std::uintptr_t nextHandle = 0x1000;
    std::map<RegKeyHandle, OpenKey> keys;
    std::map<FileHandle, OpenFile> files;
    std::map<DeviceHandle, std::string> devices;
    std::map<ComObject, ComEntry> objects;
    int comInitCount = 0;
    std::uint32_t comMode = 0;
    bool comSecuritySet = false;

    std::uintptr_t NewHandle() {
        const std::uintptr_t handle = nextHandle;
        nextHandle += 4;
        return handle;
    }
};

Process& TheProcess() {
    static Process process;
    return process;
}

[[noreturn]] void ReportMachineError(const MachineError& error) {
    if (const auto handler = TheProcess().errorHandler)
        handler(error);
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
}

// Runs one call on the machine under its lock and writes back what the call changed.
template <typename Call>
auto OnMachine(Process& process, Call&& call) -> decltype(call(std::declval<Transaction&>())) {
    try {
        if (!process.machine)
            throw MachineError("no simulated machine has been chosen for this process");
        Transaction transaction(*process.machine);
        auto result = call(transaction);
        transaction.Commit();
        return result;
    } catch (const MachineError& error) {
        ReportMachineError(error);
    }
}

// Counts the call against every fault that matches it; the status of the first fault that fires, if any.
std::optional<std::uint32_t> TakeFault(Transaction& transaction, std::string_view call, std::string_view name,
                                       std::string_view otherName = {}) {
    MachineData& data = transaction.Data();
    std::optional<std::uint32_t> status;
    for (auto& fault : data.faults) {
        if (fault.call != call)
            continue;
        if (!fault.match.empty() && !sim::ContainsFolded(name, fault.match) &&
            (otherName.empty() || !sim::ContainsFolded(otherName, fault.match)))
            continue;
        const bool spent = fault.times && fault.seen >= fault.skip + *fault.times;
        if (spent)
            continue;
        // once an endless fault fires on every call, counting further changes nothing
        if (fault.times || fault.seen <= fault.skip) {
            ++fault.seen;
            transaction.DataChanged();
        }
        if (fault.seen > fault.skip && !status)
            status = fault.status;
    }
    return status;
}

std::string FullKeyPath(std::string_view relative) {
    std::string full(sim::kRootKeyName);
    if (!relative.empty()) {
        full += '\\';
        full += relative;
    }
    return full;
}

std::string JoinKeyPath(std::string_view parent, std::string_view subKey) {
    std::string joined(parent);
    std::string_view rest = subKey;
    while (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    if (!rest.empty()) {
        if (!joined.empty())
            joined += '\\';
        joined += rest;
    }
    return joined;
}

// The key behind a handle: its path, or nothing for a handle the process does not hold.
std::optional<OpenKey> KeyOf(Process& process, RegKeyHandle handle) {
    if (handle == kHKeyLocalMachine)
        return OpenKey{"", kKeyAllAccess};
    const auto it = process.keys.find(handle);
    if (it == process.keys.end())
        return std::nullopt;
    return it->second;
}

Status StatusOfErrno(int error) {
    switch (error) {
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case ENOSPC:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    default:
        return kErrorAccessDenied;
    }
}

bool IsDirectory(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A name inside the caller's properties block, at offset, ending within the block's BufferSize bytes.
bool ReadBlockText(const EventTraceProperties* properties, std::uint32_t offset, std::string* text) {
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return false;
    const char* begin = reinterpret_cast<const char*>(properties) + offset;
    const void* zero = std::memchr(begin, 0, size - offset);
    if (zero == nullptr)
        return false;
    text->assign(begin, static_cast<const char*>(zero));
    return true;
}

bool FitsBlock(const EventTraceProperties* properties, std::uint32_t offset, const std::string& text) {
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return true; // nowhere to write it: left out
    return text.size() + 1 <= size - offset;
}

void WriteBlockText(EventTraceProperties* properties, std::uint32_t offset, const std::string& text) {
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return;
    char* begin = reinterpret_cast<char*>(properties) + offset;
    std::memcpy(begin, text.c_str(), text.size() + 1);
}

// Fills the caller's block with the session, as a query or a stop does; 234 when a name does not fit.
Status FillProperties(EventTraceProperties* properties, const sim::SessionInfo& session) {
    if (!FitsBlock(properties, properties->LoggerNameOffset, session.name) ||
        !FitsBlock(properties, properties->LogFileNameOffset, session.logFileName))
        return kErrorMoreData;
    properties->Wnode.HistoricalContext = session.handle;
    properties->BufferSize = session.bufferSize;
    properties->MaximumFileSize = session.maximumFileSize;
    properties->LogFileMode = session.logFileMode;
    properties->FlushTimer = session.flushTimer;
    properties->EnableFlags = session.enableFlags;
    WriteBlockText(properties, properties->LoggerNameOffset, session.name);
    WriteBlockText(properties, properties->LogFileNameOffset, session.logFileName);
    return kSuccess;
}

} // namespace

namespace sim {

void UseMachine(const fs::path& dir) {
    { Transaction check(dir); }
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.machine = dir;
}

void SetMachineErrorHandler(MachineErrorHandler handler) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.errorHandler = handler;
}

} // namespace sim

// ---------------------------------------------------------------------------------------------------------
// Registry

Status RegCreateKeyEx(RegKeyHandle parent, const std::string& subKey, std::uint32_t /*options*/,
                      std::uint32_t access, RegKeyHandle* key) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto parentKey = KeyOf(process, parent);
    const std::string path = JoinKeyPath(parentKey ? parentKey->path : "", subKey);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "RegCreateKeyEx", FullKeyPath(path)))
            return *fault;
        if (key == nullptr)
            return kErrorInvalidParameter;
        if (!parentKey)
            return kErrorInvalidHandle;
        std::vector<std::string> names;
        if (!sim::SplitKeyPath(subKey, &names))
            return kErrorBadPathname;
        sim::Registry& registry = t.Reg();
        if (!registry.KeyExists(parentKey->path))
            return kErrorKeyDeleted;
        const bool exists = registry.KeyExists(path);
        if (!t.Data().options.admin && ((access & kKeyWriteRights) != 0 || !exists))
            return kErrorAccessDenied;
        if (!exists) {
            registry.CreateKey(path);
            t.RegistryChanged();
        }
        const RegKeyHandle handle = process.NewHandle();
        process.keys[handle] = OpenKey{path, access};
        *key = handle;
        return kSuccess;
    });
}

Status RegQueryValueEx(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                       std::uint32_t* size) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto openKey = KeyOf(process, key);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault =
                TakeFault(t, "RegQueryValueEx", FullKeyPath(openKey ? openKey->path : "") + "\\" + name))
            return *fault;
        if (!openKey)
            return kErrorInvalidHandle;
        if (data != nullptr && size == nullptr)
            return kErrorInvalidParameter;
        if ((openKey->access & kKeyQueryValue) == 0)
            return kErrorAccessDenied;
        const sim::Registry& registry = t.Reg();
        if (!registry.KeyExists(openKey->path))
            return kErrorKeyDeleted;
        const sim::RegValue* value = registry.FindValue(openKey->path, name);
        if (value == nullptr)
            return kErrorFileNotFound;
        const auto needed = static_cast<std::uint32_t>(value->data.size());
        if (type != nullptr)
            *type = value->type;
        if (data != nullptr && *size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        if (data != nullptr && needed > 0)
            std::memcpy(data, value->data.data(), needed);
        if (size != nullptr)
            *size = needed;
        return kSuccess;
    });
}

Status RegSetValueEx(RegKeyHandle key, const std::string& name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto openKey = KeyOf(process, key);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault =
                TakeFault(t, "RegSetValueEx", FullKeyPath(openKey ? openKey->path : "") + "\\" + name))
            return *fault;
        if (!openKey)
            return kErrorInvalidHandle;
        if (data == nullptr && size > 0)
            return kErrorInvalidParameter;
        if ((openKey->access & kKeySetValue) == 0 || (key == kHKeyLocalMachine && !t.Data().options.admin))
            return kErrorAccessDenied;
        sim::Registry& registry = t.Reg();
        if (!registry.KeyExists(openKey->path))
            return kErrorKeyDeleted;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        registry.SetValue(openKey->path, name,
                          sim::RegValue{type, std::vector<std::uint8_t>(bytes, bytes + size)});
        t.RegistryChanged();
        return kSuccess;
    });
}

Status RegDeleteKey(RegKeyHandle parent, const std::string& subKey) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto parentKey = KeyOf(process, parent);
    const std::string path = JoinKeyPath(parentKey ? parentKey->path : "", subKey);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "RegDeleteKey", FullKeyPath(path)))
            return *fault;
        if (!parentKey)
            return kErrorInvalidHandle;
        std::vector<std::string> names;
        if (!sim::SplitKeyPath(subKey, &names))
            return kErrorBadPathname;
        if (path.empty() || !t.Data().options.admin)
            return kErrorAccessDenied;
        sim::Registry& registry = t.Reg();
        if (!registry.KeyExists(parentKey->path))
            return kErrorKeyDeleted;
        if (!registry.KeyExists(path))
            return kErrorFileNotFound;
        if (registry.HasSubkeys(path))
            return kErrorAccessDenied;
        registry.DeleteKey(path);
        t.RegistryChanged();
        return kSuccess;
    });
}

Status RegDeleteValue(RegKeyHandle key, const std::string& name) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto openKey = KeyOf(process, key);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault =
                TakeFault(t, "RegDeleteValue", FullKeyPath(openKey ? openKey->path : "") + "\\" + name))
            return *fault;
        if (!openKey)
            return kErrorInvalidHandle;
        if ((openKey->access & kKeySetValue) == 0 || !t.Data().options.admin)
            return kErrorAccessDenied;
        sim::Registry& registry = t.Reg();
        if (!registry.KeyExists(openKey->path))
            return kErrorKeyDeleted;
        if (!registry.DeleteValue(openKey->path, name))
            return kErrorFileNotFound;
        t.RegistryChanged();
        return kSuccess;
    });
}

Status RegCloseKey(RegKeyHandle key) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    if (key == kHKeyLocalMachine)
        return kSuccess;
    return process.keys.erase(key) > 0 ? kSuccess : kErrorInvalidHandle;
}

// ---------------------------------------------------------------------------------------------------------
// Event Tracing for Windows

Status StartTrace(TraceHandle* handle, const std::string& sessionName, EventTraceProperties* properties) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "StartTrace", sessionName))
            return *fault;
        if (handle == nullptr || properties == nullptr)
            return kErrorInvalidParameter;
        if (!t.Data().options.admin)
            return kErrorAccessDenied;
        if (properties->Wnode.BufferSize < sizeof(EventTraceProperties))
            return kErrorBadLength;
        const std::uint32_t nameOffset = properties->LoggerNameOffset;
        if (nameOffset != 0) {
            if (nameOffset < sizeof(EventTraceProperties))
                return kErrorInvalidParameter;
            if (nameOffset >= properties->Wnode.BufferSize ||
                sessionName.size() + 1 > properties->Wnode.BufferSize - nameOffset)
                return kErrorBadLength;
        }
        sim::StartRequest request;
        request.name = sessionName;
        if (properties->LogFileNameOffset != 0 &&
            !ReadBlockText(properties, properties->LogFileNameOffset, &request.logFileName))
            return kErrorInvalidParameter;
        request.logFileMode = properties->LogFileMode;
        request.maximumFileSize = properties->MaximumFileSize;
        request.flushTimer = properties->FlushTimer;
        request.bufferSize = properties->BufferSize;
        request.enableFlags = properties->EnableFlags;
        TraceHandle started = 0;
        if (const Status status = sim::StartSession(t, request, &started); status != kSuccess)
            return status;
        *handle = started;
        properties->Wnode.HistoricalContext = started;
        if (nameOffset != 0)
            WriteBlockText(properties, nameOffset, sessionName);
        return kSuccess;
    });
}

Status ControlTrace(TraceHandle handle, const char* sessionName, EventTraceProperties* properties,
                    std::uint32_t controlCode) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const bool named = sessionName != nullptr && sessionName[0] != '\0';
    return OnMachine(process, [&](Transaction& t) -> Status {
        MachineData& data = t.Data();
        sim::SessionInfo* session = handle != 0 ? sim::FindSessionByHandle(data, handle)
                                    : named     ? sim::FindSessionByName(data, sessionName)
                                                : nullptr;
        const std::string name = named ? sessionName : session ? session->name : "";
        if (const auto fault = TakeFault(t, "ControlTrace", name))
            return *fault;
        if (properties == nullptr || (handle == 0 && !named) || controlCode > 3)
            return kErrorInvalidParameter;
        if (!data.options.admin)
            return kErrorAccessDenied;
        if (properties->Wnode.BufferSize < sizeof(EventTraceProperties))
            return kErrorBadLength;
        if (session == nullptr)
            return kErrorWmiInstanceNotFound;
        if (controlCode == 2) { // update: the flush timer and the kernel flags may change
            session->flushTimer = properties->FlushTimer;
            session->enableFlags = properties->EnableFlags;
            t.DataChanged();
        }
        const Status filled = FillProperties(properties, *session);
        if (filled != kSuccess)
            return filled;
        if (controlCode == kEventTraceControlStop) {
            sim::StopSession(data, session->name);
            t.DataChanged();
        }
        return kSuccess;
    });
}

Status EnableTrace(std::uint32_t enable, std::uint32_t enableFlag, std::uint32_t enableLevel,
                   const Guid& controlGuid, TraceHandle sessionHandle) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        MachineData& data = t.Data();
        sim::SessionInfo* session = sim::FindSessionByHandle(data, sessionHandle);
        if (const auto fault =
                TakeFault(t, "EnableTrace", session ? session->name : "", GuidToString(controlGuid)))
            return *fault;
        if (!data.options.admin)
            return kErrorAccessDenied;
        if (sessionHandle == 0)
            return kErrorInvalidParameter;
        if (session == nullptr)
            return kErrorInvalidHandle;
        const Status status =
            sim::EnableProvider(data, *session, enable != 0, controlGuid, enableLevel, enableFlag);
        if (status == kSuccess)
            t.DataChanged();
        return status;
    });
}

// ---------------------------------------------------------------------------------------------------------
// WMI through COM

namespace {

ComObject NewObject(Process& process, ComKind kind, int remaining = 0) {
    const ComObject object = process.NewHandle();
    process.objects[object] = ComEntry{kind, remaining};
    return object;
}

ComEntry* ObjectOf(Process& process, ComObject object, ComKind kind) {
    const auto it = process.objects.find(object);
    return it != process.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

HResult FaultResult(std::uint32_t status) {
    return static_cast<HResult>(status);
}

} // namespace

HResult CoInitializeEx(std::uint32_t coInit) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "CoInitializeEx", ""))
            return FaultResult(*fault);
        if (process.comInitCount > 0 && process.comMode != coInit)
            return kRpcEChangedMode;
        process.comMode = coInit;
        return process.comInitCount++ > 0 ? kSFalse : 0;
    });
}

HResult CoInitializeSecurity(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "CoInitializeSecurity", ""))
            return FaultResult(*fault);
        if (process.comInitCount == 0)
            return kCoENotInitialized;
        if (process.comSecuritySet)
            return kRpcETooLate;
        process.comSecuritySet = true;
        return 0;
    });
}

HResult CoCreateInstance(const Guid& clsid, std::uint32_t, const Guid& iid, ComObject* object) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "CoCreateInstance", ""))
            return FaultResult(*fault);
        if (object == nullptr)
            return kEPointer;
        *object = 0;
        if (process.comInitCount == 0)
            return kCoENotInitialized;
        if (clsid != kClsidWbemLocator)
            return kRegdbEClassNotReg;
        if (iid != kIidIWbemLocator)
            return kENoInterface;
        *object = NewObject(process, ComKind::Locator);
        return 0;
    });
}

HResult ConnectServer(ComObject locator, const std::string& nameSpace, ComObject* services) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "ConnectServer", nameSpace))
            return FaultResult(*fault);
        if (services == nullptr)
            return kEPointer;
        *services = 0;
        if (ObjectOf(process, locator, ComKind::Locator) == nullptr)
            return kEInvalidArg;
        if (!sim::EqualsFolded(nameSpace, "ROOT\\WMI"))
            return kWbemEInvalidNamespace;
        *services = NewObject(process, ComKind::Services);
        return 0;
    });
}

HResult CoSetProxyBlanket(ComObject services, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "CoSetProxyBlanket", ""))
            return FaultResult(*fault);
        return ObjectOf(process, services, ComKind::Services) != nullptr ? 0 : kEInvalidArg;
    });
}

HResult ExecQuery(ComObject services, const std::string& language, const std::string& query, std::uint32_t,
                  ComObject* enumerator) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "ExecQuery", query))
            return FaultResult(*fault);
        if (enumerator == nullptr)
            return kEPointer;
        *enumerator = 0;
        if (ObjectOf(process, services, ComKind::Services) == nullptr)
            return kEInvalidArg;
        if (!sim::EqualsFolded(language, "WQL"))
            return kWbemEInvalidQueryType;
        // SELECT * FROM class
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at < query.size()) {
            const std::size_t start = query.find_first_not_of(" \t\r\n", at);
            if (start == std::string::npos)
                break;
            const std::size_t end = std::min(query.find_first_of(" \t\r\n", start), query.size());
            words.push_back(query.substr(start, end - start));
            at = end;
        }
        if (words.size() != 4 || !sim::EqualsFolded(words[0], "select") || words[1] != "*" ||
            !sim::EqualsFolded(words[2], "from"))
            return kWbemEInvalidQuery;
        if (!sim::EqualsFolded(words[3], kStatusClass))
            return kWbemEInvalidClass;
        *enumerator = NewObject(process, ComKind::Enumerator, t.Data().HasDriver("orvalund") ? 1 : 0);
        return 0;
    });
}

HResult EnumNext(ComObject enumerator, std::int32_t, ComObject* object, std::uint32_t* returned) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (object != nullptr)
            *object = 0;
        if (returned != nullptr)
            *returned = 0;
        if (const auto fault = TakeFault(t, "EnumNext", ""))
            return FaultResult(*fault);
        if (object == nullptr || returned == nullptr)
            return kEPointer;
        ComEntry* entry = ObjectOf(process, enumerator, ComKind::Enumerator);
        if (entry == nullptr)
            return kEInvalidArg;
        if (entry->remaining == 0)
            return kWbemSFalse;
        --entry->remaining;
        *object = NewObject(process, ComKind::ClassObject);
        *returned = 1;
        return 0;
    });
}

void Release(ComObject object) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.objects.erase(object);
}

void CoUninitialize() {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    if (process.comInitCount > 0 && --process.comInitCount == 0)
        process.comSecuritySet = false;
}

// ---------------------------------------------------------------------------------------------------------
// Devices

DeviceHandle CreateFile(const std::string& name, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> DeviceHandle {
        if (TakeFault(t, "CreateFile", name))
            return kInvalidHandleValue;
        const MachineData& data = t.Data();
        const std::string suffix = data.options.architecture == sim::Architecture::X64    ? "x64"
                                   : data.options.architecture == sim::Architecture::Ia64 ? "ia64"
                                                                                          : "";
        const struct {
            const char* driver;
            std::string device;
        } devices[] = {{"kvel", "\\\\.\\quillm"}, {"torsey", "\\\\.\\qmhubs"}};
        for (const auto& device : devices) {
            if (!data.HasDriver(device.driver))
                continue;
            if (sim::EqualsFolded(name, device.device) ||
                (!suffix.empty() && sim::EqualsFolded(name, device.device + suffix))) {
                const DeviceHandle handle = process.NewHandle();
                process.devices[handle] = name;
                return handle;
            }
        }
        return kInvalidHandleValue;
    });
}

void CloseHandle(DeviceHandle handle) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.devices.erase(handle);
}

// ---------------------------------------------------------------------------------------------------------
// System information

namespace {

std::uint32_t BuildNumber(std::uint32_t major, std::uint32_t minor) {
    const struct {
        std::uint32_t major, minor, build;
    } builds[] = {{5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790}, {6, 0, 6002},
                  {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
    for (const auto& b : builds) {
        if (b.major == major && b.minor == minor)
            return b.build;
    }
    return 0;
}

} // namespace

bool GetVersionEx(OsVersionInfo* info) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> bool {
        if (TakeFault(t, "GetVersionEx", ""))
            return false;
        if (info == nullptr || (info->dwOSVersionInfoSize != kOsVersionInfoSize &&
                                info->dwOSVersionInfoSize != kOsVersionInfoExSize))
            return false;
        const auto& options = t.Data().options;
        info->dwMajorVersion = options.windowsMajor;
        info->dwMinorVersion = options.windowsMinor;
        info->dwBuildNumber = BuildNumber(options.windowsMajor, options.windowsMinor);
        info->dwPlatformId = 2; // VER_PLATFORM_WIN32_NT
        return true;
    });
}

bool HasIsWow64Process() {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> bool {
        const auto& options = t.Data().options;
        return options.windowsMajor > 5 || (options.windowsMajor == 5 && options.windowsMinor >= 1);
    });
}

bool IsWow64Process(bool* wow64) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> bool {
        if (TakeFault(t, "IsWow64Process", ""))
            return false;
        if (wow64 == nullptr)
            return false;
        *wow64 = t.Data().options.wow64;
        return true;
    });
}

std::uint16_t GetNativeProcessorArchitecture() {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> std::uint16_t {
        switch (t.Data().options.architecture) {
        case sim::Architecture::X86:
            return kProcessorArchitectureIntel;
        case sim::Architecture::Ia64:
            return kProcessorArchitectureIa64;
        case sim::Architecture::X64:
            break;
        }
        return kProcessorArchitectureAmd64;
    });
}

std::string GetModuleFileName() {
    return std::string(sim::kProgramFolder) + "\\Brisquel.exe";
}

// ---------------------------------------------------------------------------------------------------------
// Files

Status FileOpen(const std::string& path, FileMode mode, FileHandle* file) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "FileOpen", path))
            return *fault;
        if (file == nullptr)
            return kErrorInvalidParameter;
        fs::path host;
        if (const Status status = sim::ResolveWindowsPath(t.Dir(), path, &host); status != kSuccess)
            return status;
        if (IsDirectory(host))
            return kErrorAccessDenied;
        int flags = O_CLOEXEC;
        switch (mode) {
        case FileMode::Read:
            flags |= O_RDONLY;
            break;
        case FileMode::Write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case FileMode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        }
        const int fd = ::open(host.c_str(), flags, 0644);
        if (fd < 0)
            return StatusOfErrno(errno);
        const FileHandle handle = process.NewHandle();
        process.files[handle] = OpenFile{fd, path, mode};
        *file = handle;
        return kSuccess;
    });
}

Status FileRead(FileHandle file, void* buffer, std::size_t size, std::size_t* bytesRead) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto it = process.files.find(file);
    const std::string path = it != process.files.end() ? it->second.path : "";
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (bytesRead != nullptr)
            *bytesRead = 0;
        if (const auto fault = TakeFault(t, "FileRead", path))
            return *fault;
        if (it == process.files.end())
            return kErrorInvalidHandle;
        if (bytesRead == nullptr || (buffer == nullptr && size > 0))
            return kErrorInvalidParameter;
        if (it->second.mode != FileMode::Read)
            return kErrorAccessDenied;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(it->second.fd, static_cast<char*>(buffer) + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return StatusOfErrno(errno);
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        *bytesRead = done;
        return kSuccess;
    });
}

Status FileWrite(FileHandle file, const void* buffer, std::size_t size) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto it = process.files.find(file);
    const std::string path = it != process.files.end() ? it->second.path : "";
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "FileWrite", path))
            return *fault;
        if (it == process.files.end())
            return kErrorInvalidHandle;
        if (buffer == nullptr && size > 0)
            return kErrorInvalidParameter;
        if (it->second.mode == FileMode::Read)
            return kErrorAccessDenied;
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(it->second.fd, static_cast<const char*>(buffer) + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return StatusOfErrno(errno);
            done += static_cast<std::size_t>(n);
        }
        return kSuccess;
    });
}

Status FileClose(FileHandle file) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto it = process.files.find(file);
    if (it == process.files.end())
        return kErrorInvalidHandle;
    ::close(it->second.fd);
    process.files.erase(it);
    return kSuccess;
}

Status FileRemove(const std::string& path) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "FileRemove", path))
            return *fault;
        fs::path host;
        if (const Status status = sim::ResolveWindowsPath(t.Dir(), path, &host); status != kSuccess)
            return status;
        if (!Exists(host))
            return kErrorFileNotFound;
        if (IsDirectory(host))
            return kErrorAccessDenied;
        return ::unlink(host.c_str()) == 0 ? kSuccess : StatusOfErrno(errno);
    });
}

Status FileReplace(const std::string& target, const std::string& replacement) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "FileReplace", target, replacement))
            return *fault;
        fs::path targetHost;
        fs::path replacementHost;
        if (const Status status = sim::ResolveWindowsPath(t.Dir(), replacement, &replacementHost);
            status != kSuccess)
            return status;
        if (const Status status = sim::ResolveWindowsPath(t.Dir(), target, &targetHost); status != kSuccess)
            return status;
        if (!Exists(replacementHost))
            return kErrorFileNotFound;
        if (IsDirectory(replacementHost) || IsDirectory(targetHost))
            return kErrorAccessDenied;
        return ::rename(replacementHost.c_str(), targetHost.c_str()) == 0 ? kSuccess : StatusOfErrno(errno);
    });
}

} // namespace platform
