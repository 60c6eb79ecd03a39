// The platform calls of platform/Platform.h on the simulated machine chosen by UseMachine.
//
// Handles (registry keys, files, devices, COM objects) belong to the process, as on Windows; everything else
// is the machine's: each call is one transaction on its database, and a call's fault counts are written in
// the same transaction. The machine's files are read and written after that transaction, never under its
// lock.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

#include "machine/Drivers.h"
#include "machine/MachineStore.h"
#include "machine/RegistryRows.h"
#include "machine/Sessions.h"
#include "machine/StateRows.h"
#include "machine/WindowsPaths.h"
#include "platform/Platform.h"
#include "platform/sim/SimMachine.h"

namespace platform {

namespace fs = std::filesystem;
using sim::MachineError;
using sim::Transaction;

namespace {

// Status numbers and HRESULTs only the simulated machine gives.
constexpr Status kErrorKeyDeleted = 1018;
// CoInitializeEx gives this success code to repeated calls in the same mode. The count went up for
// them too, so each still needs its own CoUninitialize.
constexpr HResult kSFalse = 1;
// Ends an enumeration: it is no error code, so a caller of EnumNext that tests only for failure
// must also look at the returned count.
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
// KEY_QUERY_VALUE or a generic right that includes it (GENERIC_READ, GENERIC_ALL). One common bit
// is enough: a handle opened with KEY_SET_VALUE alone gives 0x2 & mask = 0 and may not read.
constexpr std::uint32_t kKeyQueryValue = 0x1 | 0x80000000 | 0x10000000;
// Narrower than kKeyWriteRights: opening with KEY_CREATE_SUB_KEY (0x4) alone needs an
// administrator, yet such a handle cannot set or delete values. Each bit here must also be in
// kKeyWriteRights, because RegSetValueEx relies on the check made at opening.
constexpr std::uint32_t kKeySetValue = 0x2 | 0x40000000 | 0x10000000;
// A 32-bit program's access right that opens the key of the 64-bit view.
constexpr std::uint32_t kKeyWow64Use64BitView = 0x100;

// Windows numbers the control codes query 0, stop 1, update 2 and flush 3, which is why
// ControlTrace refuses anything above 3.
constexpr std::uint32_t kEventTraceControlFlush = 3;

constexpr std::string_view kStatusClass = "msserial_qmport_portmon_status";

// A registry handle keeps a path and not a database row, so each call looks the key up again and
// answers 1018 when it has been deleted meanwhile, perhaps by another process.
struct OpenKey {
    // Under WOW64 this is the path after redirection to the 32-bit view, so calls on the handle
    // must not redirect it a second time.
    std::string path; // below HKEY_LOCAL_MACHINE, as the program wrote it
    // The rights asked for at opening. They stay as they are when the machine's administrator
    // setting changes later.
    std::uint32_t access = 0;
};

struct OpenFile {
    sim::UniqueFd fd;
    // FileRead and FileWrite get only a handle, so the path is kept here for matching their
    // faults.
    std::string path; // as the program gave it
    FileMode mode = FileMode::Read;
};

// The kinds follow the steps of a WMI query: CoCreateInstance makes a Locator, ConnectServer a
// Services, ExecQuery an Enumerator and EnumNext a ClassObject. ObjectOf compares the kind, so a
// handle used at the wrong step is refused.
enum class ComKind { Locator, Services, Enumerator, ClassObject };

struct ComEntry {
    ComKind kind;
    // ExecQuery sets it to 1 or 0 from whether the driver is loaded at that moment; a driver
    // loaded or removed later does not change an enumerator already made.
    int remaining = 0; // objects an enumerator still hands out
};

// State of this process, not of the machine. The platform calls that use it hold mutex from start
// to end, so the helpers that take a Process& expect it locked and must not lock it again:
// std::mutex is not recursive.
struct Process {
    std::mutex mutex;
    std::optional<fs::path> machine;
    sim::MachineErrorHandler errorHandler = nullptr;
    // One counter serves keys, files, devices and COM objects: 0x1000, 0x1004, 0x1008 and so on.
    // Closed numbers are not handed out again, so a stale handle fails its lookup instead of
    // reaching a newer object, and a handle of one kind is not found among another.
    std::uintptr_t nextHandle = 0x1000;
    std::map<RegKeyHandle, OpenKey> keys;
    std::map<FileHandle, OpenFile> files;
    std::map<DeviceHandle, std::string> devices;
    std::map<ComObject, ComEntry> objects;
    // Successful CoInitializeEx calls not yet balanced by CoUninitialize. While it is above 0,
    // comMode is fixed.
    int comInitCount = 0;
    std::uint32_t comMode = 0;
    // Lets CoInitializeSecurity succeed once; it is cleared only when comInitCount returns to 0.
    bool comSecuritySet = false;

    std::uintptr_t NewHandle() {
        const std::uintptr_t handle = nextHandle;
        nextHandle += 4;
        return handle;
    }
};

// The static is built on first use, and the language makes that first use safe between threads.
Process& TheProcess() {
    static Process process;
    return process;
}

// Reports error through the handler; when the handler returns, the call fails with Windows' result for a
// disk it may not write (access denied) or cannot read (the file is corrupted). Without a handler the process
// ends.
template <typename Result>
Result ReportMachineError(const MachineError& error) {
    // The platform call still holds the process mutex here, so a handler must not make a platform
    // call that locks it. A handler may throw: the exception passes to the program and the call's
    // lock_guard releases the mutex.
    if (const auto handler = TheProcess().errorHandler) {
        handler(error);
        // An unwritable machine gives 5, or 0x80070005 as an HRESULT; otherwise it is 1392
        // (0x570), or 0x80070570.
        const Status status = error.GetKind() == MachineError::Kind::Unwritable ? 5 : 1392;
        // The branch is chosen at compile time from the call's result type. A new call with a type
        // not listed stops at the static_assert, so its failed result has to be decided here
        // first.
        if constexpr (std::is_same_v<Result, Status>)
            return status;
        else if constexpr (std::is_same_v<Result, HResult>)
            return static_cast<HResult>(0x80070000u | status); // HRESULT_FROM_WIN32
        else if constexpr (std::is_same_v<Result, DeviceHandle>)
            return kInvalidHandleValue;
        else if constexpr (std::is_same_v<Result, bool>)
            return false;
        else if constexpr (std::is_same_v<Result, std::uint16_t>)
            return 0xFFFF; // PROCESSOR_ARCHITECTURE_UNKNOWN
        else if constexpr (std::is_void_v<Result>)
            return;
        else
            static_assert(std::is_void_v<Result>, "no failed result for this call");
    }
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
}

// Throws while UseMachine has not run; inside OnMachine that becomes the call's failed result. The
// file calls that take a fault first have already passed this check when they ask for the folder
// again.
const fs::path& MachineDir(const Process& process) {
    if (!process.machine)
        throw MachineError("no simulated machine has been chosen for this process");
    return *process.machine;
}

// Runs one call on the machine as one transaction, committed whatever the call's result (a failing call
// changes nothing but its fault counts).
template <typename Call>
auto OnMachine(Process& process, Call&& call) -> decltype(call(std::declval<Transaction&>())) {
    // The result is returned only after Commit has succeeded; a MachineError from opening, from
    // the call's queries or from the commit replaces it. The call must return a value, and its
    // return type also selects the failed result, which is why the lambdas spell out Status,
    // HResult or bool.
    try {
        Transaction transaction(MachineDir(process));
        auto result = call(transaction);
        transaction.Commit();
        return result;
    } catch (const MachineError& error) {
        return ReportMachineError<decltype(call(std::declval<Transaction&>()))>(error);
    }
}

// Runs work outside a transaction that may need the machine (for instance to take back a start).
template <typename Work>
auto Guarded(Work&& work) -> decltype(work()) {
    // Without this, a MachineError thrown by the work would go past the handler and reach the
    // program as an exception.
    try {
        return work();
    } catch (const MachineError& error) {
        return ReportMachineError<decltype(work())>(error);
    }
}

// The test avoids the wrap itself: UINT64_MAX and 1 give UINT64_MAX, where plain addition gives 0.
// A wrapped sum of skip and times would make a fault look spent before it had fired.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Counts the call against every fault that matches it; the status of the first fault that fires, if any.
std::optional<std::uint32_t> TakeFault(Transaction& transaction, std::string_view call, std::string_view name,
                                       std::string_view otherName = {}) {
    // Only the first fault that fires sets the status, but the loop runs on so that the later
    // matching faults are counted too. Returning early would shift the calls on which they fire.
    std::optional<std::uint32_t> status;
    for (auto& [id, fault] : sim::FaultsOfCall(transaction, call)) {
        // An empty match takes every call; otherwise the text must occur in one of the names. The
        // second name is the provider GUID for EnableTrace and the replacement path for
        // FileReplace.
        if (!fault.match.empty() && !sim::ContainsFolded(name, fault.match) &&
            (otherName.empty() || !sim::ContainsFolded(otherName, fault.match)))
            continue;
        // With skip 1 and times 2, the first call makes seen 1 and passes, the next two make it 2
        // and 3 and fail. The fourth finds 3 >= 1 + 2, so it is neither counted nor failed.
        const bool spent = fault.times && fault.seen >= SaturatingAdd(fault.skip, *fault.times);
        if (spent)
            continue;
        // once an endless fault fires on every call, counting further changes nothing
        if (fault.times || fault.seen <= fault.skip) {
            // An endless fault with skip 1 counts to 1 (passes) and to 2 (fails). After that seen
            // stays 2, which is above skip, so it goes on firing without another write.
            ++fault.seen;
            sim::SetFaultSeen(transaction, id, fault.seen);
        }
        if (fault.seen > fault.skip && !status)
            status = fault.status;
    }
    return status;
}

// A call on the machine's files: its fault is counted in a transaction of its own, then the files are used.
Status FileFault(Process& process, std::string_view call, std::string_view name,
                 std::string_view otherName = {}) {
    // A machine that cannot be read also shows up here, as a status that ends the file call before
    // it touches any file.
    return OnMachine(process, [&](Transaction& t) -> Status {
        const auto fault = TakeFault(t, call, name, otherName);
        return fault ? *fault : kSuccess;
    });
}

// Read from the machine at each check, so a change made by SetAdmin, even in another process,
// counts from the next call on.
bool IsAdmin(Transaction& t) {
    return sim::ReadOptions(t).admin;
}

// The key a path from HKEY_LOCAL_MACHINE leads the program to: under WOW64, HKLM\Software is the 32-bit view.
std::string ProgramKeyPath(Transaction& t, const std::string& path) {
    // Must be applied once only. RegCreateKeyEx and RegDeleteKey use it for paths that start at
    // HKEY_LOCAL_MACHINE itself; the path behind any other handle has been through it already or
    // was opened in the 64-bit view on purpose.
    return sim::ReadOptions(t).wow64 ? sim::Wow64KeyPath(path) : path;
}

// The form in which faults name a key. The root alone gets no trailing backslash, so the value
// calls can append one and the value name without doubling it.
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
    // The predefined root is not in the map and needs no opening. It gets all rights here, so the
    // calls that write through it must check for an administrator themselves.
    if (handle == kHKeyLocalMachine)
        return OpenKey{"", kKeyAllAccess};
    const auto it = process.keys.find(handle);
    if (it == process.keys.end())
        return std::nullopt;
    return it->second;
}

// Anything but a full disk, EIO for instance, reaches the program as access denied.
Status StatusOfErrno(int error) {
    switch (error) {
    case ENOSPC:
        return 112; // ERROR_DISK_FULL
    default:
        return kErrorAccessDenied;
    }
}

// A name inside the caller's properties block, at offset, ending within the block's BufferSize bytes.
bool ReadBlockText(const EventTraceProperties* properties, std::uint32_t offset, std::string* text) {
    // BufferSize counts the whole block, the fixed struct and the names behind it, and must not
    // exceed what the caller allocated. An offset inside the struct is refused, as a name there
    // would overlap its fields.
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return false;
    const char* begin = reinterpret_cast<const char*>(properties) + offset;
    // Searches only the bytes left in the block: ten of them for a BufferSize of 400 and an offset
    // of 390. Without a zero among them the read fails and *text keeps its old content.
    const void* zero = std::memchr(begin, 0, size - offset);
    if (zero == nullptr)
        return false;
    text->assign(begin, static_cast<const char*>(zero));
    return true;
}

bool FitsBlock(const EventTraceProperties* properties, std::uint32_t offset, const std::string& text) {
    // The offset test must stay the same as in WriteBlockText: what counts as nowhere to write
    // here has to be skipped there.
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return true; // nowhere to write it: left out
    // The terminating zero needs room too: with 5 bytes left, a text of 4 characters fits and one
    // of 5 does not.
    return text.size() + 1 <= size - offset;
}

// Does not check the length, so the caller must have done it: FillProperties through FitsBlock,
// StartTrace through its own test of the name offset. Otherwise the copy could run past the end of
// the block.
void WriteBlockText(EventTraceProperties* properties, std::uint32_t offset, const std::string& text) {
    const std::uint32_t size = properties->Wnode.BufferSize;
    if (offset < sizeof(EventTraceProperties) || offset >= size)
        return;
    char* begin = reinterpret_cast<char*>(properties) + offset;
    std::memcpy(begin, text.c_str(), text.size() + 1);
}

// Fills the caller's block with the session, as a query or a stop does; 234 when a name does not fit.
Status FillProperties(EventTraceProperties* properties, const sim::SessionInfo& session) {
    // Both names are checked before the first field is written, so a 234 leaves the block as the
    // caller passed it and not half filled.
    if (!FitsBlock(properties, properties->LoggerNameOffset, session.name) ||
        !FitsBlock(properties, properties->LogFileNameOffset, session.logFileName))
        return kErrorMoreData;
    const sim::SessionStatistics& statistics = session.statistics;
    // Gives the caller the handle, so a session queried by name can be controlled by handle
    // afterwards.
    properties->Wnode.HistoricalContext = session.handle;
    properties->BufferSize = statistics.bufferSize;
    properties->MinimumBuffers = statistics.minimumBuffers;
    properties->MaximumBuffers = statistics.maximumBuffers;
    properties->NumberOfBuffers = statistics.numberOfBuffers;
    properties->FreeBuffers = statistics.freeBuffers;
    properties->EventsLost = statistics.eventsLost;
    properties->BuffersWritten = statistics.buffersWritten;
    properties->LogBuffersLost = statistics.logBuffersLost;
    properties->RealTimeBuffersLost = statistics.realTimeBuffersLost;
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
    {
        // Opening the machine and reading its options comes before the switch: when this throws,
        // the process keeps the machine it had. The block ends the transaction before the process
        // mutex is taken.
        Transaction check(dir, Transaction::Mode::Read);
        sim::ReadOptions(check);
    }
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.machine = dir;
}

void SetMachineErrorHandler(MachineErrorHandler handler) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // A null handler brings back the default, the message on standard error and the exit.
    process.errorHandler = handler;
}

} // namespace sim

// ---------------------------------------------------------------------------------------------------------
// Registry

Status RegCreateKeyEx(RegKeyHandle parent, const std::string& subKey, std::uint32_t /*options*/,
                      std::uint32_t access, RegKeyHandle* key) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // A bad parent handle is not reported yet, because the fault is counted first; in that case it
    // is matched against subKey alone.
    const auto parentKey = KeyOf(process, parent);
    const std::string given = JoinKeyPath(parentKey ? parentKey->path : "", subKey);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "RegCreateKeyEx", FullKeyPath(given)))
            return *fault;
        // With kKeyWow64Use64BitView a path from the root is not redirected, and the new handle
        // keeps it that way, so keys opened below that handle stay in the 64-bit view without the
        // flag.
        const std::string path = parent == kHKeyLocalMachine && (access & kKeyWow64Use64BitView) == 0
                                     ? ProgramKeyPath(t, given)
                                     : given;
        if (key == nullptr)
            return kErrorInvalidParameter;
        if (!parentKey)
            return kErrorInvalidHandle;
        std::vector<std::string> names;
        if (!sim::SplitKeyPath(subKey, &names))
            return kErrorBadPathname;
        if (!sim::KeyPathBeyondLimits(path).empty())
            return kErrorInvalidParameter;
        // An open handle does not keep its key alive, so the parent may be gone. Testing it before
        // CreateKey keeps this call from making a key below a deleted parent.
        if (!sim::FindKey(t, parentKey->path))
            return kErrorKeyDeleted;
        const bool exists = sim::FindKey(t, path).has_value();
        // Without administrator rights only opening an existing key for reading works. A missing
        // key gives access denied and not file not found, since this call would have to create it.
        if (!IsAdmin(t) && ((access & kKeyWriteRights) != 0 || !exists))
            return kErrorAccessDenied;
        if (!exists)
            sim::CreateKey(t, path);
        // The handle is made last, so a refused call leaves no entry in the map.
        const RegKeyHandle handle = process.NewHandle();
        process.keys[handle] = OpenKey{path, access};
        *key = handle;
        return kSuccess;
    });
}

// Serves two uses: with data null it reports only type and size, so that the caller can allocate;
// with data, *size is the buffer's capacity on entry and the value's length on return. The bytes
// are copied as stored, and no zero is added to a string that lacks one.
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
        const auto keyId = sim::FindKey(t, openKey->path);
        if (!keyId)
            return kErrorKeyDeleted;
        const auto value = sim::FindValue(t, *keyId, name);
        if (!value)
            return kErrorFileNotFound;
        const auto needed = static_cast<std::uint32_t>(value->data.size());
        // Set before the size check, so a caller whose buffer is too small still learns the type
        // along with the needed size.
        if (type != nullptr)
            *type = value->type;
        // A 10-byte value and a capacity of 4 set *size to 10 and leave the buffer untouched; a
        // capacity of exactly 10 goes on to the copy.
        if (data != nullptr && *size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        // An empty vector may return a null data(), which memcpy must not be given.
        if (data != nullptr && needed > 0)
            std::memcpy(data, value->data.data(), needed);
        if (size != nullptr)
            *size = needed;
        return kSuccess;
    });
}

// Counts the key's direct subkeys, not the tree below them. Each of the three results may be left
// out with a null pointer.
Status RegQueryInfoKey(RegKeyHandle key, std::uint32_t* subKeys, std::uint32_t* values,
                       std::uint64_t* lastWriteTime) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto openKey = KeyOf(process, key);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "RegQueryInfoKey", FullKeyPath(openKey ? openKey->path : "")))
            return *fault;
        if (!openKey)
            return kErrorInvalidHandle;
        if ((openKey->access & kKeyQueryValue) == 0)
            return kErrorAccessDenied;
        const auto keyId = sim::FindKey(t, openKey->path);
        if (!keyId)
            return kErrorKeyDeleted;
        // Works for a query with one parameter, the key's row, and one integer column; no row
        // counts as 0.
        const auto count = [&](const char* sql) {
            sim::Query query(t.Db(), sql);
            query.Bind(1, *keyId);
            return query.Step() ? static_cast<std::uint32_t>(query.Int(0)) : 0u;
        };
        if (subKeys != nullptr)
            *subKeys = count("SELECT count(*) FROM keys WHERE parent = ?1");
        if (values != nullptr)
            *values = count("SELECT count(*) FROM vals WHERE key = ?1");
        if (lastWriteTime != nullptr)
            *lastWriteTime = sim::KeyWriteTime(t, *keyId).value_or(0);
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
        // Null data is allowed only with size 0, which stores an empty value. The check must come
        // before the vector is built from bytes to bytes + size below.
        if ((data == nullptr && size > 0) || !sim::ValueBeyondLimits(name, size).empty())
            return kErrorInvalidParameter;
        // A handle from RegCreateKeyEx carries one of these rights only when the program was an
        // administrator at opening, so the bit is enough for it. The predefined root has every
        // right without being opened, hence its extra check.
        if ((openKey->access & kKeySetValue) == 0 || (key == kHKeyLocalMachine && !IsAdmin(t)))
            return kErrorAccessDenied;
        const auto keyId = sim::FindKey(t, openKey->path);
        if (!keyId)
            return kErrorKeyDeleted;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sim::SetValue(t, *keyId, name, sim::RegValue{type, std::vector<std::uint8_t>(bytes, bytes + size)});
        return kSuccess;
    });
}

Status RegDeleteKey(RegKeyHandle parent, const std::string& subKey) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto parentKey = KeyOf(process, parent);
    const std::string given = JoinKeyPath(parentKey ? parentKey->path : "", subKey);
    return OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "RegDeleteKey", FullKeyPath(given)))
            return *fault;
        // There is no access argument to ask for the 64-bit view, so under WOW64 a path from the
        // root means the 32-bit one. A key of the other view is reached through a parent handle
        // opened with kKeyWow64Use64BitView.
        const std::string path = parent == kHKeyLocalMachine ? ProgramKeyPath(t, given) : given;
        if (!parentKey)
            return kErrorInvalidHandle;
        std::vector<std::string> names;
        if (!sim::SplitKeyPath(subKey, &names))
            return kErrorBadPathname;
        // An empty path is the root itself, which not even an administrator may delete. As this
        // test precedes the lookups, a program without rights gets access denied whether or not
        // the key exists.
        if (path.empty() || !IsAdmin(t))
            return kErrorAccessDenied;
        if (!sim::FindKey(t, parentKey->path))
            return kErrorKeyDeleted;
        if (!sim::FindKey(t, path))
            return kErrorFileNotFound;
        // As with Windows' RegDeleteKey, a key that still has subkeys stays; a caller that wants a
        // tree gone deletes from the leaves upwards.
        if (sim::HasSubkeys(t, path))
            return kErrorAccessDenied;
        sim::DeleteKey(t, path);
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
        // Needs both the right on the handle and the administrator setting at the time of the
        // call, so a handle opened earlier as administrator no longer suffices once the setting is
        // off.
        if ((openKey->access & kKeySetValue) == 0 || !IsAdmin(t))
            return kErrorAccessDenied;
        const auto keyId = sim::FindKey(t, openKey->path);
        if (!keyId)
            return kErrorKeyDeleted;
        if (!sim::DeleteValue(t, *keyId, name))
            return kErrorFileNotFound;
        return kSuccess;
    });
}

Status RegCloseKey(RegKeyHandle key) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // Closing the predefined root succeeds and changes nothing. Any other handle works once: a
    // second close no longer finds it in the map and fails.
    if (key == kHKeyLocalMachine)
        return kSuccess;
    return process.keys.erase(key) > 0 ? kSuccess : kErrorInvalidHandle;
}

// ---------------------------------------------------------------------------------------------------------
// Event Tracing for Windows

Status StartTrace(TraceHandle* handle, const std::string& sessionName, EventTraceProperties* properties) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // Both live outside the lambda because the second step needs started after the first
    // transaction has been committed.
    sim::SessionInfo request;
    sim::StartedSession started;
    const Status recorded = OnMachine(process, [&](Transaction& t) -> Status {
        if (const auto fault = TakeFault(t, "StartTrace", sessionName))
            return *fault;
        if (handle == nullptr || properties == nullptr)
            return kErrorInvalidParameter;
        if (!IsAdmin(t))
            return kErrorAccessDenied;
        if (properties->Wnode.BufferSize < sizeof(EventTraceProperties))
            return kErrorBadLength;
        const std::uint32_t nameOffset = properties->LoggerNameOffset;
        // An offset of 0 means the caller does not want the name written back, so no room is
        // needed for it.
        if (nameOffset != 0) {
            if (nameOffset < sizeof(EventTraceProperties))
                return kErrorInvalidParameter;
            // The >= test comes first so that the unsigned subtraction cannot wrap. With a
            // BufferSize of 200 and an offset of 190, 10 bytes remain: enough for a name of 9
            // characters and its zero.
            if (nameOffset >= properties->Wnode.BufferSize ||
                sessionName.size() + 1 > properties->Wnode.BufferSize - nameOffset)
                return kErrorBadLength;
        }
        request.name = sessionName;
        if (properties->LogFileNameOffset != 0 &&
            !ReadBlockText(properties, properties->LogFileNameOffset, &request.logFileName))
            return kErrorInvalidParameter;
        request.logFileMode = properties->LogFileMode;
        request.maximumFileSize = properties->MaximumFileSize;
        request.flushTimer = properties->FlushTimer;
        request.bufferSize = properties->BufferSize;
        request.minimumBuffers = properties->MinimumBuffers;
        request.maximumBuffers = properties->MaximumBuffers;
        request.enableFlags = properties->EnableFlags;
        return sim::RecordStart(t, request, &started);
    });
    // Reached by a fault, a failed check and an unreadable machine alike; in these cases the log
    // file step must not run.
    if (recorded != kSuccess)
        return recorded;
    // the log file is made after the start's transaction; a file that cannot be made takes the start back
    const Status finished = Guarded([&] { return sim::FinishStart(MachineDir(process), started); });
    // The caller's handle and block are written only after both steps have succeeded.
    if (finished != kSuccess)
        return finished;
    *handle = started.session.handle;
    properties->Wnode.HistoricalContext = started.session.handle;
    // The room for this copy was checked before the session was recorded; finding out here that it
    // is missing would be too late, with the session already running.
    if (properties->LoggerNameOffset != 0)
        WriteBlockText(properties, properties->LoggerNameOffset, sessionName);
    return kSuccess;
}

Status ControlTrace(TraceHandle handle, const char* sessionName, EventTraceProperties* properties,
                    std::uint32_t controlCode) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // A null and an empty name both count as no name; without a handle either, the call is
    // invalid.
    const bool named = sessionName != nullptr && sessionName[0] != '\0';
    return OnMachine(process, [&](Transaction& t) -> Status {
        // A nonzero handle decides alone, even when a name is given as well. The lookup precedes
        // the fault check because a call by handle has no other way to supply the session name
        // that faults match.
        std::optional<sim::SessionInfo> session = handle != 0 ? sim::FindSessionByHandle(t, handle)
                                                  : named     ? sim::FindSessionByName(t, sessionName)
                                                              : std::nullopt;
        // A handle that finds no session leaves the name empty, so only a fault without text can
        // match the call.
        const std::string name = named ? sessionName : session ? session->name : "";
        if (const auto fault = TakeFault(t, "ControlTrace", name))
            return *fault;
        // the buffers whose flush timer has come are written first, as Windows' logger would have meanwhile
        if (sim::FlushDueBuffers(t) && session)
            session = sim::FindSessionByHandle(t, session->handle);
        if (properties == nullptr || (handle == 0 && !named) || controlCode > 3)
            return kErrorInvalidParameter;
        if (!IsAdmin(t))
            return kErrorAccessDenied;
        if (properties->Wnode.BufferSize < sizeof(EventTraceProperties))
            return kErrorBadLength;
        if (!session)
            return kErrorWmiInstanceNotFound;
        if (controlCode == 2) { // update: the flush timer and the kernel flags may change
            // The copy is changed together with the database row, because FillProperties reports
            // from the copy.
            session->flushTimer = properties->FlushTimer;
            session->enableFlags = properties->EnableFlags;
            sim::UpdateSession(t, session->handle, session->flushTimer, session->enableFlags);
        }
        // a flush and a stop write what the buffers hold; the block gets the statistics after that
        if (controlCode == kEventTraceControlStop || controlCode == kEventTraceControlFlush) {
            // The lookup after the flush cannot come back empty: the session is deleted only
            // further down, and it is all one transaction.
            sim::FlushSession(t, *session);
            session->statistics = sim::FindSessionByHandle(t, session->handle)->statistics;
        }
        // a stop stops the session even when the caller's block is too small for its names (234), as Windows
        // documents
        if (controlCode == kEventTraceControlStop)
            sim::DeleteSession(t, session->handle);
        // May return 234 after an update, flush or stop has been done. OnMachine commits all the
        // same, so that status does not mean that nothing happened.
        return FillProperties(properties, *session);
    });
}

Status EnableTrace(std::uint32_t enable, std::uint32_t enableFlag, std::uint32_t enableLevel,
                   const core::Guid& controlGuid, TraceHandle sessionHandle) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> Status {
        // Handle 0 is not looked up and ends as an invalid parameter, while a nonzero handle
        // without a session ends as an invalid handle. Both are reported only after the fault has
        // been counted.
        const auto session = sessionHandle != 0 ? sim::FindSessionByHandle(t, sessionHandle) : std::nullopt;
        if (const auto fault =
                TakeFault(t, "EnableTrace", session ? session->name : "", core::GuidToString(controlGuid)))
            return *fault;
        if (!IsAdmin(t))
            return kErrorAccessDenied;
        if (sessionHandle == 0)
            return kErrorInvalidParameter;
        if (!session)
            return kErrorInvalidHandle;
        return sim::EnableProvider(t, session->handle, enable != 0, controlGuid, enableLevel, enableFlag);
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

// Null for an unknown handle and for one of another kind. The pointer leads into the map and holds
// until that entry is erased.
ComEntry* ObjectOf(Process& process, ComObject object, ComKind kind) {
    const auto it = process.objects.find(object);
    return it != process.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// A fault stores the HRESULT's bits as an unsigned number; the cast hands the same bits to the
// program, so 0x80070005 remains access denied.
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
        // The mode can change only after the count has returned to 0. This refusal does not raise
        // the count, so it must not be paired with a CoUninitialize.
        if (process.comInitCount > 0 && process.comMode != coInit)
            return kRpcEChangedMode;
        process.comMode = coInit;
        // The old count is tested: the first call sees 0 and returns 0, the second sees 1 and
        // returns kSFalse, and both raise it.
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

HResult CoCreateInstance(const core::Guid& clsid, std::uint32_t, const core::Guid& iid, ComObject* object) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        if (const auto fault = TakeFault(t, "CoCreateInstance", ""))
            return FaultResult(*fault);
        // A fault returns before this point and leaves *object alone; the failures further down
        // leave it 0.
        if (object == nullptr)
            return kEPointer;
        *object = 0;
        if (process.comInitCount == 0)
            return kCoENotInitialized;
        // The two refusals differ as in COM: another class is not registered, while the known
        // class asked for another interface does not support it.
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
        // Compared as a whole with letter case ignored, so root\wmi is accepted but a path with a
        // server in front is not.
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
        // Only checks the handle. ExecQuery does not ask whether this call was made, so nothing is
        // remembered.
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
        // Splits the query at blanks. SELECT * FROM x gives the four words wanted; SELECT *FROM x
        // gives three, and a WHERE clause more than four, so both are refused as invalid queries.
        std::size_t at = 0;
        while (at < query.size()) {
            const std::size_t start = query.find_first_not_of(" \t\r\n", at);
            if (start == std::string::npos)
                break;
            // For the last word find_first_of returns npos, the largest size_t, and the minimum
            // turns that into the end of the query.
            const std::size_t end = std::min(query.find_first_of(" \t\r\n", start), query.size());
            words.push_back(query.substr(start, end - start));
            at = end;
        }
        if (words.size() != 4 || !sim::EqualsFolded(words[0], "select") || words[1] != "*" ||
            !sim::EqualsFolded(words[2], "from"))
            return kWbemEInvalidQuery;
        if (!sim::EqualsFolded(words[3], kStatusClass))
            return kWbemEInvalidClass;
        *enumerator = NewObject(process, ComKind::Enumerator, sim::IsLoaded(t, "orvalund") ? 1 : 0);
        return 0;
    });
}

HResult EnumNext(ComObject enumerator, std::int32_t, ComObject* object, std::uint32_t* returned) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> HResult {
        // Cleared before the fault is taken, unlike in the calls above, so a call that a fault
        // makes fail also reports no object.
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
        // With a loaded driver the first call hands out one object and returns 0; the second finds
        // remaining at 0 and returns kWbemSFalse with a count of 0.
        --entry->remaining;
        *object = NewObject(process, ComKind::ClassObject);
        *returned = 1;
        return 0;
    });
}

// There are no reference counts: one Release ends an object of any kind, and an unknown handle is
// ignored. Objects made from it have entries of their own, so a services object outlives its
// locator.
void Release(ComObject object) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.objects.erase(object);
}

void CoUninitialize() {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // Testing the count first keeps a surplus call from taking it below 0. When the last call
    // balances the first, security may be set again.
    if (process.comInitCount > 0 && --process.comInitCount == 0)
        process.comSecuritySet = false;
}

// ---------------------------------------------------------------------------------------------------------
// Devices

DeviceHandle CreateFile(const std::string& name, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> DeviceHandle {
        // The call returns a handle and no status, so whatever status the fault carries, the
        // program sees only kInvalidHandleValue.
        if (TakeFault(t, "CreateFile", name))
            return kInvalidHandleValue;
        const sim::MachineOptions options = sim::ReadOptions(t);
        // On x64 the kvel device answers to \\.\quillm and to \\.\quillmx64. On x86 the suffix is
        // empty and only the plain name opens it.
        const std::string suffix = options.architecture == sim::Architecture::X64    ? "x64"
                                   : options.architecture == sim::Architecture::Ia64 ? "ia64"
                                                                                     : "";
        const struct {
            const char* driver;
            std::string device;
        } devices[] = {{"kvel", "\\\\.\\quillm"}, {"torsey", "\\\\.\\qmhubs"}};
        for (const auto& device : devices) {
            // A driver that is not loaded has no device, so its names end like unknown ones.
            if (!sim::IsLoaded(t, device.driver))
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

// Looks only among device handles: a key, file or COM handle passed here stays open, and an
// unknown one is ignored.
void CloseHandle(DeviceHandle handle) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    process.devices.erase(handle);
}

// ---------------------------------------------------------------------------------------------------------
// System information

namespace {

// Version 6.1 gives 7601. One that is not in the table gives 0, and GetVersionEx still succeeds
// with that.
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
        // The caller must set the size field beforehand; it tells which of the two structs was
        // passed. Only the fields filled below are written in either case.
        if (info == nullptr || (info->dwOSVersionInfoSize != kOsVersionInfoSize &&
                                info->dwOSVersionInfoSize != kOsVersionInfoExSize))
            return false;
        const sim::MachineOptions options = sim::ReadOptions(t);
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
        const sim::MachineOptions options = sim::ReadOptions(t);
        // Version 5.0 fails both tests, 5.2 passes the second and 6.0 the first. IsWow64Process
        // does not check the version itself, so a program has to ask here first.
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
        *wow64 = sim::ReadOptions(t).wow64;
        return true;
    });
}

std::uint16_t GetNativeProcessorArchitecture() {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    return OnMachine(process, [&](Transaction& t) -> std::uint16_t {
        // Reports the machine's own processor even to a program under WOW64, as the wow64 setting
        // is not looked at.
        switch (sim::ReadOptions(t).architecture) {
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

std::uint32_t GetCurrentProcessId() {
    // The host's process number, which fits ProcessRunning: that asks the host about the same
    // numbers.
    return static_cast<std::uint32_t>(::getpid());
}

std::uint64_t GetSystemTimeAsFileTime() {
    // 100-nanosecond steps from 1601 to 1970, the start of the system clock
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
    // The host's clock, not a setting of the machine. One second after the start of 1970 is
    // 1000000000 nanoseconds, or 10000000 steps, and gives 116444736010000000.
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return kUnixEpoch + static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

// ---------------------------------------------------------------------------------------------------------
// Files

Status FileOpen(const std::string& path, FileMode mode, FileHandle* file) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // The fault comes before the check of the arguments, so a call that would fail anyway is
    // counted too.
    if (const Status fault = FileFault(process, "FileOpen", path); fault != kSuccess)
        return fault;
    if (file == nullptr)
        return kErrorInvalidParameter;
    const sim::FileAccess access = mode == FileMode::Read        ? sim::FileAccess::Read
                                   : mode == FileMode::Write     ? sim::FileAccess::Write
                                   : mode == FileMode::CreateNew ? sim::FileAccess::CreateNew
                                                                 : sim::FileAccess::Append;
    sim::UniqueFd fd;
    if (const Status status = sim::OpenMachineFile(MachineDir(process), path, access, &fd);
        status != kSuccess)
        return status;
    const FileHandle handle = process.NewHandle();
    process.files[handle] = OpenFile{std::move(fd), path, mode};
    *file = handle;
    return kSuccess;
}

Status FileRead(FileHandle file, void* buffer, std::size_t size, std::size_t* bytesRead) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // The iterator stays valid across FileFault, because the mutex is held and nothing there
    // changes the map of files.
    const auto it = process.files.find(file);
    // Set first so that a failure reports 0 bytes, even one in the middle of the loop after some
    // bytes have reached the buffer.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    if (const Status fault = FileFault(process, "FileRead", it != process.files.end() ? it->second.path : "");
        fault != kSuccess)
        return fault;
    if (it == process.files.end())
        return kErrorInvalidHandle;
    if (bytesRead == nullptr || (buffer == nullptr && size > 0))
        return kErrorInvalidParameter;
    if (it->second.mode != FileMode::Read)
        return kErrorAccessDenied;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(it->second.fd.Get(), static_cast<char*>(buffer) + done, size - done);
        // A signal interrupted the read before any byte arrived; it is repeated instead of being
        // reported as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return StatusOfErrno(errno);
        // End of the file: the call succeeds with fewer bytes than asked for, and with 0 when the
        // file was already at its end.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    *bytesRead = done;
    return kSuccess;
}

Status FileWrite(FileHandle file, const void* buffer, std::size_t size) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    const auto it = process.files.find(file);
    if (const Status fault =
            FileFault(process, "FileWrite", it != process.files.end() ? it->second.path : "");
        fault != kSuccess)
        return fault;
    if (it == process.files.end())
        return kErrorInvalidHandle;
    if (buffer == nullptr && size > 0)
        return kErrorInvalidParameter;
    if (it->second.mode == FileMode::Read)
        return kErrorAccessDenied;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(it->second.fd.Get(), static_cast<const char*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return StatusOfErrno(errno);
        // One write may take only a part, say 4096 of 10000 bytes, and the loop goes on with the
        // other 5904. After an error the bytes already written stay in the file, and the caller
        // learns only the status.
        done += static_cast<std::size_t>(n);
    }
    return kSuccess;
}

Status FileClose(FileHandle file) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // Erasing the entry destroys its UniqueFd. Neither a fault nor the database is involved, so a
    // file can be closed even when the machine has become unreadable.
    return process.files.erase(file) > 0 ? kSuccess : kErrorInvalidHandle;
}

Status FileRemove(const std::string& path) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    if (const Status fault = FileFault(process, "FileRemove", path); fault != kSuccess)
        return fault;
    return sim::RemoveMachineFile(MachineDir(process), path);
}

Status FindFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    if (names == nullptr)
        return kErrorInvalidParameter;
    return sim::ListMachineFolder(MachineDir(process), folder, prefix, names);
}

bool ProcessRunning(std::uint32_t process) {
    // The machine's processes are the host's: a signal 0 tells whether one of that id exists.
    if (process == 0 || process > static_cast<std::uint32_t>(INT32_MAX)) // no process, or a group
        return false;
    // EPERM means the process exists but belongs to someone this user may not signal; other
    // errors, such as ESRCH, count as not running.
    return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

Status FileReplace(const std::string& target, const std::string& replacement) {
    Process& process = TheProcess();
    std::lock_guard lock(process.mutex);
    // A fault set on either path hits the call, and it is counted once even when both paths match.
    if (const Status fault = FileFault(process, "FileReplace", target, replacement); fault != kSuccess)
        return fault;
    return sim::ReplaceMachineFile(MachineDir(process), target, replacement);
}

} // namespace platform
