// The platform calls of platform/Platform.h as requests over the channel installed by UseChannel; the
// encodings are those of RemoteCalls.h and Wire.h.
#include "platform/remote/RemotePlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/Platform.h"
#include "platform/remote/RemoteCalls.h"
#include "platform/remote/Wire.h"

namespace platform {

namespace {

using remote::Call;
using remote::ChannelError;
using remote::Reader;
using remote::Writer;

remote::Channel* theChannel = nullptr;

// Ends the process as the simulated machine's backend does when its machine cannot be used: without the
// server there is no machine to go on with.
[[noreturn]] void ServerGone(const std::string& why) {
    std::fflush(nullptr);
    std::fprintf(stderr, "brisquel: the machine's server is gone: %s\n", why.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

Writer Request(Call call) {
    return Writer(static_cast<std::uint32_t>(call));
}

// Sends one message and returns its reply.
std::string Exchange(const std::string& message) {
    if (theChannel == nullptr || !theChannel->IsOpen())
        ServerGone("no channel to it is open");
    try {
        theChannel->Send(message);
        std::optional<std::string> reply = theChannel->Receive();
        if (!reply)
            ServerGone("it closed the connection");
        return std::move(*reply);
    } catch (const ChannelError& error) {
        ServerGone(error.what());
    }
}

// Sends the request and reads its reply with read, which must take all of it.
template <typename Read>
auto Ask(const Writer& request, Read&& read) {
    const std::string reply = Exchange(request.Message());
    try {
        Reader reader(reply);
        auto result = read(reader);
        reader.End();
        return result;
    } catch (const ChannelError& error) {
        ServerGone(std::string("its reply makes no sense: ") + error.what());
    }
}

// A call whose reply is its status alone.
Status AskStatus(const Writer& request) {
    return Ask(request, [](Reader& r) { return r.U32(); });
}

// A call that returns nothing: its empty reply tells that the server has done it.
void AskDone(const Writer& request) {
    Ask(request, [](Reader&) { return 0; });
}

// What a pointer argument points at after the call, when the caller passed one.
void Back(Reader& r, std::uint32_t* value) {
    if (value != nullptr)
        *value = r.U32();
}
void Back(Reader& r, std::uint64_t* value) {
    if (value != nullptr)
        *value = r.U64();
}
template <typename Handle>
void BackHandle(Reader& r, Handle* handle) {
    if (handle != nullptr)
        *handle = r.HandleValue<Handle>();
}

// The properties block as it travels: the whole of Wnode.BufferSize bytes, and at least the structure, which
// the call reads whatever the size says; nullopt when it is too large to carry.
std::optional<std::uint32_t> BlockSize(const EventTraceProperties* properties) {
    if (properties == nullptr)
        return 0; // no block travels
    const std::uint32_t size =
        std::max<std::uint32_t>(properties->Wnode.BufferSize, sizeof(EventTraceProperties));
    if (size > remote::kMaxTraceBlockSize)
        return std::nullopt;
    return size;
}

void PutBlock(Writer& w, const EventTraceProperties* properties, std::uint32_t size) {
    w.Flag(properties != nullptr);
    if (properties != nullptr)
        w.Bytes(properties, size);
}

// The block as the backend left it: the same bytes that went.
void BackBlock(Reader& r, EventTraceProperties* properties, std::uint32_t size) {
    if (properties == nullptr)
        return;
    const std::string block = r.Bytes(size);
    if (block.size() != size)
        throw ChannelError("a properties block came back with another size");
    std::memcpy(properties, block.data(), size);
}

std::size_t SizeFromWire(std::uint64_t size) {
    if (size > std::numeric_limits<std::size_t>::max())
        throw ChannelError("a size of " + std::to_string(size) + " does not fit this process");
    return static_cast<std::size_t>(size);
}

} // namespace

namespace remote {

void UseChannel(Channel* channel) {
    theChannel = channel;
}

std::string Extra(std::uint32_t call, const std::string& payload) {
    if (call < kFirstExtraCall)
        throw std::invalid_argument("call " + std::to_string(call) + " is a platform call, not an extra one");
    return Exchange(Writer(call).Message() + payload);
}

} // namespace remote

// ---------------------------------------------------------------------------------------------------------
// Registry

Status RegCreateKeyEx(RegKeyHandle parent, const std::string& subKey, std::uint32_t options,
                      std::uint32_t access, RegKeyHandle* key) {
    Writer w = Request(Call::RegCreateKeyEx);
    w.HandleValue(parent).Bytes(subKey).U32(options).U32(access).OptionalHandle(key);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        BackHandle(r, key);
        return status;
    });
}

Status RegQueryValueEx(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                       std::uint32_t* size) {
    Writer w = Request(Call::RegQueryValueEx);
    w.HandleValue(key).Bytes(name).Optional(type).Flag(data != nullptr).Optional(size);
    const std::uint32_t capacity = size != nullptr ? *size : 0;
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        Back(r, type);
        Back(r, size);
        if (data != nullptr && size != nullptr) {
            const std::string bytes = r.Bytes(capacity); // what the call wrote: only a value that fits
            std::memcpy(data, bytes.data(), bytes.size());
        }
        return status;
    });
}

Status RegQueryInfoKey(RegKeyHandle key, std::uint32_t* subKeys, std::uint32_t* values,
                       std::uint64_t* lastWriteTime) {
    Writer w = Request(Call::RegQueryInfoKey);
    w.HandleValue(key).Optional(subKeys).Optional(values).Optional(lastWriteTime);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        Back(r, subKeys);
        Back(r, values);
        Back(r, lastWriteTime);
        return status;
    });
}

Status RegSetValueEx(RegKeyHandle key, const std::string& name, std::uint32_t type, const void* data,
                     std::uint32_t size) {
    if (data != nullptr && size > remote::kMaxBufferSize)
        return kErrorInvalidParameter;
    Writer w = Request(Call::RegSetValueEx);
    w.HandleValue(key).Bytes(name).U32(type).U32(size).Flag(data != nullptr);
    if (data != nullptr)
        w.Bytes(data, size);
    return AskStatus(w);
}

Status RegDeleteKey(RegKeyHandle parent, const std::string& subKey) {
    Writer w = Request(Call::RegDeleteKey);
    w.HandleValue(parent).Bytes(subKey);
    return AskStatus(w);
}

Status RegDeleteValue(RegKeyHandle key, const std::string& name) {
    Writer w = Request(Call::RegDeleteValue);
    w.HandleValue(key).Bytes(name);
    return AskStatus(w);
}

Status RegCloseKey(RegKeyHandle key) {
    Writer w = Request(Call::RegCloseKey);
    w.HandleValue(key);
    return AskStatus(w);
}

// ---------------------------------------------------------------------------------------------------------
// Event Tracing for Windows

Status StartTrace(TraceHandle* handle, const std::string& sessionName, EventTraceProperties* properties) {
    const std::optional<std::uint32_t> size = BlockSize(properties);
    if (!size)
        return kErrorInvalidParameter;
    Writer w = Request(Call::StartTrace);
    w.Optional(handle).Bytes(sessionName);
    PutBlock(w, properties, *size);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        Back(r, handle);
        BackBlock(r, properties, *size);
        return status;
    });
}

Status ControlTrace(TraceHandle handle, const char* sessionName, EventTraceProperties* properties,
                    std::uint32_t controlCode) {
    const std::optional<std::uint32_t> size = BlockSize(properties);
    if (!size)
        return kErrorInvalidParameter;
    Writer w = Request(Call::ControlTrace);
    w.U64(handle).Flag(sessionName != nullptr);
    if (sessionName != nullptr)
        w.Bytes(sessionName);
    PutBlock(w, properties, *size);
    w.U32(controlCode);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        BackBlock(r, properties, *size);
        return status;
    });
}

Status EnableTrace(std::uint32_t enable, std::uint32_t enableFlag, std::uint32_t enableLevel,
                   const core::Guid& controlGuid, TraceHandle sessionHandle) {
    Writer w = Request(Call::EnableTrace);
    w.U32(enable).U32(enableFlag).U32(enableLevel).Guid(controlGuid).U64(sessionHandle);
    return AskStatus(w);
}

// ---------------------------------------------------------------------------------------------------------
// WMI through COM

HResult CoInitializeEx(std::uint32_t coInit) {
    Writer w = Request(Call::CoInitializeEx);
    w.U32(coInit);
    return Ask(w, [](Reader& r) { return r.I32(); });
}

HResult CoInitializeSecurity(std::int32_t authnServiceCount, std::uint32_t authnLevel, std::uint32_t impLevel,
                             std::uint32_t capabilities) {
    Writer w = Request(Call::CoInitializeSecurity);
    w.I32(authnServiceCount).U32(authnLevel).U32(impLevel).U32(capabilities);
    return Ask(w, [](Reader& r) { return r.I32(); });
}

HResult CoCreateInstance(const core::Guid& clsid, std::uint32_t clsContext, const core::Guid& iid,
                         ComObject* object) {
    Writer w = Request(Call::CoCreateInstance);
    w.Guid(clsid).U32(clsContext).Guid(iid).OptionalHandle(object);
    return Ask(w, [&](Reader& r) {
        const HResult result = r.I32();
        BackHandle(r, object);
        return result;
    });
}

HResult ConnectServer(ComObject locator, const std::string& nameSpace, ComObject* services) {
    Writer w = Request(Call::ConnectServer);
    w.HandleValue(locator).Bytes(nameSpace).OptionalHandle(services);
    return Ask(w, [&](Reader& r) {
        const HResult result = r.I32();
        BackHandle(r, services);
        return result;
    });
}

HResult CoSetProxyBlanket(ComObject services, std::uint32_t authnService, std::uint32_t authzService,
                          std::uint32_t authnLevel, std::uint32_t impLevel, std::uint32_t capabilities) {
    Writer w = Request(Call::CoSetProxyBlanket);
    w.HandleValue(services)
        .U32(authnService)
        .U32(authzService)
        .U32(authnLevel)
        .U32(impLevel)
        .U32(capabilities);
    return Ask(w, [](Reader& r) { return r.I32(); });
}

HResult ExecQuery(ComObject services, const std::string& language, const std::string& query,
                  std::uint32_t flags, ComObject* enumerator) {
    Writer w = Request(Call::ExecQuery);
    w.HandleValue(services).Bytes(language).Bytes(query).U32(flags).OptionalHandle(enumerator);
    return Ask(w, [&](Reader& r) {
        const HResult result = r.I32();
        BackHandle(r, enumerator);
        return result;
    });
}

HResult EnumNext(ComObject enumerator, std::int32_t timeout, ComObject* object, std::uint32_t* returned) {
    Writer w = Request(Call::EnumNext);
    w.HandleValue(enumerator).I32(timeout).OptionalHandle(object).Optional(returned);
    return Ask(w, [&](Reader& r) {
        const HResult result = r.I32();
        BackHandle(r, object);
        Back(r, returned);
        return result;
    });
}

void Release(ComObject object) {
    Writer w = Request(Call::Release);
    w.HandleValue(object);
    AskDone(w);
}

void CoUninitialize() {
    AskDone(Request(Call::CoUninitialize));
}

// ---------------------------------------------------------------------------------------------------------
// Devices

DeviceHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                        std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
    Writer w = Request(Call::CreateFile);
    w.Bytes(name).U32(access).U32(shareMode).U32(creationDisposition).U32(flagsAndAttributes);
    return Ask(w, [](Reader& r) { return r.HandleValue<DeviceHandle>(); });
}

void CloseHandle(DeviceHandle handle) {
    Writer w = Request(Call::CloseHandle);
    w.HandleValue(handle);
    AskDone(w);
}

// ---------------------------------------------------------------------------------------------------------
// System information

bool GetVersionEx(OsVersionInfo* info) {
    Writer w = Request(Call::GetVersionEx);
    w.Flag(info != nullptr);
    if (info != nullptr) {
        w.U32(info->dwOSVersionInfoSize).U32(info->dwMajorVersion).U32(info->dwMinorVersion);
        w.U32(info->dwBuildNumber).U32(info->dwPlatformId);
    }
    return Ask(w, [&](Reader& r) {
        const bool done = r.Flag();
        if (info != nullptr) {
            info->dwOSVersionInfoSize = r.U32();
            info->dwMajorVersion = r.U32();
            info->dwMinorVersion = r.U32();
            info->dwBuildNumber = r.U32();
            info->dwPlatformId = r.U32();
        }
        return done;
    });
}

bool HasIsWow64Process() {
    return Ask(Request(Call::HasIsWow64Process), [](Reader& r) { return r.Flag(); });
}

bool IsWow64Process(bool* wow64) {
    Writer w = Request(Call::IsWow64Process);
    w.Flag(wow64 != nullptr);
    if (wow64 != nullptr)
        w.Flag(*wow64);
    return Ask(w, [&](Reader& r) {
        const bool done = r.Flag();
        if (wow64 != nullptr)
            *wow64 = r.Flag();
        return done;
    });
}

std::uint16_t GetNativeProcessorArchitecture() {
    return Ask(Request(Call::GetNativeProcessorArchitecture), [](Reader& r) {
        const std::uint32_t architecture = r.U32();
        if (architecture > 0xFFFF)
            throw ChannelError("an architecture of " + std::to_string(architecture));
        return static_cast<std::uint16_t>(architecture);
    });
}

std::string GetModuleFileName() {
    return Ask(Request(Call::GetModuleFileName), [](Reader& r) { return r.Bytes(); });
}

std::uint32_t GetCurrentProcessId() {
    return Ask(Request(Call::GetCurrentProcessId), [](Reader& r) { return r.U32(); });
}

std::uint64_t GetSystemTimeAsFileTime() {
    return Ask(Request(Call::GetSystemTimeAsFileTime), [](Reader& r) { return r.U64(); });
}

// ---------------------------------------------------------------------------------------------------------
// Files

Status FileOpen(const std::string& path, FileMode mode, FileHandle* file) {
    Writer w = Request(Call::FileOpen);
    w.Bytes(path).U32(static_cast<std::uint32_t>(mode)).OptionalHandle(file);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        BackHandle(r, file);
        return status;
    });
}

Status FileRead(FileHandle file, void* buffer, std::size_t size, std::size_t* bytesRead) {
    Writer w = Request(Call::FileRead);
    w.HandleValue(file).Flag(buffer != nullptr).U64(size).Flag(bytesRead != nullptr);
    if (bytesRead != nullptr)
        w.U64(*bytesRead);
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        if (bytesRead != nullptr)
            *bytesRead = SizeFromWire(r.U64());
        if (buffer != nullptr) {
            const std::string bytes = r.Bytes(size); // the bytes read, never more than asked for
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        return status;
    });
}

Status FileWrite(FileHandle file, const void* buffer, std::size_t size) {
    if (buffer != nullptr && size > remote::kMaxBufferSize)
        return kErrorInvalidParameter;
    Writer w = Request(Call::FileWrite);
    w.HandleValue(file).U64(size).Flag(buffer != nullptr);
    if (buffer != nullptr)
        w.Bytes(buffer, size);
    return AskStatus(w);
}

Status FileClose(FileHandle file) {
    Writer w = Request(Call::FileClose);
    w.HandleValue(file);
    return AskStatus(w);
}

Status FileRemove(const std::string& path) {
    Writer w = Request(Call::FileRemove);
    w.Bytes(path);
    return AskStatus(w);
}

Status FileReplace(const std::string& target, const std::string& replacement) {
    Writer w = Request(Call::FileReplace);
    w.Bytes(target).Bytes(replacement);
    return AskStatus(w);
}

Status FindFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>* names) {
    Writer w = Request(Call::FindFiles);
    w.Bytes(folder).Bytes(prefix).Flag(names != nullptr);
    if (names != nullptr) {
        w.U32(static_cast<std::uint32_t>(names->size()));
        for (const std::string& name : *names)
            w.Bytes(name);
    }
    return Ask(w, [&](Reader& r) {
        const Status status = r.U32();
        if (names != nullptr) {
            std::vector<std::string> found;
            for (std::uint32_t count = r.U32(); count > 0; --count)
                found.push_back(r.Bytes());
            *names = std::move(found);
        }
        return status;
    });
}

bool ProcessRunning(std::uint32_t process) {
    Writer w = Request(Call::ProcessRunning);
    w.U32(process);
    return Ask(w, [](Reader& r) { return r.Flag(); });
}

} // namespace platform
