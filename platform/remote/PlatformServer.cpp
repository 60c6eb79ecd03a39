// The server's side of each call: the request made here as the platform call it names, and what it gave back
// sent as the reply; the encodings are those of RemoteCalls.h and Wire.h. Nothing the peer sends is trusted:
// sizes are checked against what came and against the carried limits before anything is allocated for them.
#include "platform/remote/PlatformServer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Platform.h"
#include "platform/remote/RemoteCalls.h"
#include "platform/remote/Wire.h"

namespace platform::remote {

namespace {

template <typename T>
T* PointerTo(std::optional<T>& value) {
    return value ? &*value : nullptr;
}

// What a pointer argument points at after the call, when the caller passed one.
void Back(Writer& w, const std::optional<std::uint32_t>& value) {
    if (value)
        w.U32(*value);
}
void Back(Writer& w, const std::optional<std::uint64_t>& value) {
    if (value)
        w.U64(*value);
}
template <typename Handle>
void BackHandle(Writer& w, const std::optional<Handle>& handle) {
    if (handle)
        w.HandleValue(*handle);
}

// A properties block that came: at least the structure, at most the carried limit, and exactly the size its
// Wnode.BufferSize gives it (or the structure when that is smaller), so the backend finds every byte the
// block claims. Kept in 8-byte words for the structure's alignment.
class Block {
public:
    static std::optional<Block> Read(Reader& r) {
        if (!r.Flag())
            return std::nullopt;
        const std::string bytes = r.Bytes(kMaxTraceBlockSize);
        if (bytes.size() < sizeof(EventTraceProperties))
            throw ChannelError("a properties block smaller than its structure");
        Block block(bytes);
        const std::uint32_t claimed = block.Properties()->Wnode.BufferSize;
        if (std::max<std::size_t>(claimed, sizeof(EventTraceProperties)) != bytes.size())
            throw ChannelError("a properties block of " + std::to_string(bytes.size()) +
                               " bytes that claims " + std::to_string(claimed));
        return block;
    }

    EventTraceProperties* Properties() { return reinterpret_cast<EventTraceProperties*>(words_.data()); }
    void Write(Writer& w) const { w.Bytes(words_.data(), size_); }

private:
    // Read has checked the size; the bound keeps the compiler from seeing an endless copy.
    explicit Block(const std::string& bytes)
        : size_(std::min<std::size_t>(bytes.size(), kMaxTraceBlockSize)), words_((size_ + 7) / 8) {
        std::memcpy(words_.data(), bytes.data(), size_);
    }

    std::size_t size_;
    std::vector<std::uint64_t> words_;
};

void WriteBlock(Writer& w, std::optional<Block>& block) {
    if (block)
        block->Write(w);
}

EventTraceProperties* PropertiesOf(std::optional<Block>& block) {
    return block ? block->Properties() : nullptr;
}

// A buffer of size bytes (already cut to the carried limit) for the backend to fill; never of none, so that
// the backend gets a pointer also for a size of 0.
std::unique_ptr<char[]> Buffer(std::size_t size) {
    return std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(size, 1));
}

std::string Answer(Call call, Reader& r) {
    Writer w;
    switch (call) {
    case Call::RegCreateKeyEx: {
        const auto parent = r.HandleValue<RegKeyHandle>();
        const std::string subKey = r.Bytes();
        const std::uint32_t options = r.U32();
        const std::uint32_t access = r.U32();
        auto key = r.OptionalHandle<RegKeyHandle>();
        r.End();
        w.U32(RegCreateKeyEx(parent, subKey, options, access, PointerTo(key)));
        BackHandle(w, key);
        break;
    }
    case Call::RegQueryValueEx: {
        const auto key = r.HandleValue<RegKeyHandle>();
        const std::string name = r.Bytes();
        auto type = r.OptionalU32();
        const bool wantsData = r.Flag();
        auto size = r.OptionalU32();
        r.End();
        // a larger buffer is offered as the carried limit: no value the machine holds is larger
        if (size)
            *size = std::min(*size, kMaxBufferSize);
        const std::uint32_t capacity = size ? *size : 0;
        const auto data = wantsData ? Buffer(capacity) : nullptr;
        const Status status = RegQueryValueEx(key, name, PointerTo(type), data.get(), PointerTo(size));
        w.U32(status);
        Back(w, type);
        Back(w, size);
        if (wantsData && size) // the value when it fitted, else nothing
            w.Bytes(data.get(), status == kSuccess ? std::min(*size, capacity) : 0);
        break;
    }
    case Call::RegQueryInfoKey: {
        const auto key = r.HandleValue<RegKeyHandle>();
        auto subKeys = r.OptionalU32();
        auto values = r.OptionalU32();
        auto lastWriteTime = r.OptionalU64();
        r.End();
        w.U32(RegQueryInfoKey(key, PointerTo(subKeys), PointerTo(values), PointerTo(lastWriteTime)));
        Back(w, subKeys);
        Back(w, values);
        Back(w, lastWriteTime);
        break;
    }
    case Call::RegSetValueEx: {
        const auto key = r.HandleValue<RegKeyHandle>();
        const std::string name = r.Bytes();
        const std::uint32_t type = r.U32();
        const std::uint32_t size = r.U32();
        std::optional<std::string> data;
        if (r.Flag()) {
            data = r.Bytes(kMaxBufferSize);
            if (data->size() != size)
                throw ChannelError("a value of " + std::to_string(data->size()) + " bytes that claims " +
                                   std::to_string(size));
        }
        r.End();
        w.U32(RegSetValueEx(key, name, type, data ? data->data() : nullptr, size));
        break;
    }
    case Call::RegDeleteKey: {
        const auto parent = r.HandleValue<RegKeyHandle>();
        const std::string subKey = r.Bytes();
        r.End();
        w.U32(RegDeleteKey(parent, subKey));
        break;
    }
    case Call::RegDeleteValue: {
        const auto key = r.HandleValue<RegKeyHandle>();
        const std::string name = r.Bytes();
        r.End();
        w.U32(RegDeleteValue(key, name));
        break;
    }
    case Call::RegCloseKey: {
        const auto key = r.HandleValue<RegKeyHandle>();
        r.End();
        w.U32(RegCloseKey(key));
        break;
    }

    case Call::StartTrace: {
        auto handle = r.OptionalU64();
        const std::string name = r.Bytes();
        auto block = Block::Read(r);
        r.End();
        w.U32(StartTrace(PointerTo(handle), name, PropertiesOf(block)));
        Back(w, handle);
        WriteBlock(w, block);
        break;
    }
    case Call::ControlTrace: {
        const TraceHandle handle = r.U64();
        std::optional<std::string> name;
        if (r.Flag())
            name = r.Bytes();
        auto block = Block::Read(r);
        const std::uint32_t code = r.U32();
        r.End();
        w.U32(ControlTrace(handle, name ? name->c_str() : nullptr, PropertiesOf(block), code));
        WriteBlock(w, block);
        break;
    }
    case Call::EnableTrace: {
        const std::uint32_t enable = r.U32();
        const std::uint32_t flags = r.U32();
        const std::uint32_t level = r.U32();
        const core::Guid guid = r.Guid();
        const TraceHandle session = r.U64();
        r.End();
        w.U32(EnableTrace(enable, flags, level, guid, session));
        break;
    }

    case Call::CoInitializeEx: {
        const std::uint32_t coInit = r.U32();
        r.End();
        w.I32(CoInitializeEx(coInit));
        break;
    }
    case Call::CoInitializeSecurity: {
        const std::int32_t count = r.I32();
        const std::uint32_t authnLevel = r.U32();
        const std::uint32_t impLevel = r.U32();
        const std::uint32_t capabilities = r.U32();
        r.End();
        w.I32(CoInitializeSecurity(count, authnLevel, impLevel, capabilities));
        break;
    }
    case Call::CoCreateInstance: {
        const core::Guid clsid = r.Guid();
        const std::uint32_t context = r.U32();
        const core::Guid iid = r.Guid();
        auto object = r.OptionalHandle<ComObject>();
        r.End();
        w.I32(CoCreateInstance(clsid, context, iid, PointerTo(object)));
        BackHandle(w, object);
        break;
    }
    case Call::ConnectServer: {
        const auto locator = r.HandleValue<ComObject>();
        const std::string nameSpace = r.Bytes();
        auto services = r.OptionalHandle<ComObject>();
        r.End();
        w.I32(ConnectServer(locator, nameSpace, PointerTo(services)));
        BackHandle(w, services);
        break;
    }
    case Call::CoSetProxyBlanket: {
        const auto services = r.HandleValue<ComObject>();
        const std::uint32_t authn = r.U32();
        const std::uint32_t authz = r.U32();
        const std::uint32_t authnLevel = r.U32();
        const std::uint32_t impLevel = r.U32();
        const std::uint32_t capabilities = r.U32();
        r.End();
        w.I32(CoSetProxyBlanket(services, authn, authz, authnLevel, impLevel, capabilities));
        break;
    }
    case Call::ExecQuery: {
        const auto services = r.HandleValue<ComObject>();
        const std::string language = r.Bytes();
        const std::string query = r.Bytes();
        const std::uint32_t flags = r.U32();
        auto enumerator = r.OptionalHandle<ComObject>();
        r.End();
        w.I32(ExecQuery(services, language, query, flags, PointerTo(enumerator)));
        BackHandle(w, enumerator);
        break;
    }
    case Call::EnumNext: {
        const auto enumerator = r.HandleValue<ComObject>();
        const std::int32_t timeout = r.I32();
        auto object = r.OptionalHandle<ComObject>();
        auto returned = r.OptionalU32();
        r.End();
        w.I32(EnumNext(enumerator, timeout, PointerTo(object), PointerTo(returned)));
        BackHandle(w, object);
        Back(w, returned);
        break;
    }
    case Call::Release: {
        const auto object = r.HandleValue<ComObject>();
        r.End();
        Release(object);
        break;
    }
    case Call::CoUninitialize:
        r.End();
        CoUninitialize();
        break;

    case Call::CreateFile: {
        const std::string name = r.Bytes();
        const std::uint32_t access = r.U32();
        const std::uint32_t share = r.U32();
        const std::uint32_t disposition = r.U32();
        const std::uint32_t attributes = r.U32();
        r.End();
        w.HandleValue(CreateFile(name, access, share, disposition, attributes));
        break;
    }
    case Call::CloseHandle: {
        const auto device = r.HandleValue<DeviceHandle>();
        r.End();
        CloseHandle(device);
        break;
    }

    case Call::GetVersionEx: {
        std::optional<OsVersionInfo> info;
        if (r.Flag()) {
            info.emplace();
            info->dwOSVersionInfoSize = r.U32();
            info->dwMajorVersion = r.U32();
            info->dwMinorVersion = r.U32();
            info->dwBuildNumber = r.U32();
            info->dwPlatformId = r.U32();
        }
        r.End();
        w.Flag(GetVersionEx(PointerTo(info)));
        if (info) {
            w.U32(info->dwOSVersionInfoSize).U32(info->dwMajorVersion).U32(info->dwMinorVersion);
            w.U32(info->dwBuildNumber).U32(info->dwPlatformId);
        }
        break;
    }
    case Call::HasIsWow64Process:
        r.End();
        w.Flag(HasIsWow64Process());
        break;
    case Call::IsWow64Process: {
        std::optional<bool> wow64;
        if (r.Flag())
            wow64 = r.Flag();
        r.End();
        w.Flag(IsWow64Process(PointerTo(wow64)));
        if (wow64)
            w.Flag(*wow64);
        break;
    }
    case Call::GetNativeProcessorArchitecture:
        r.End();
        w.U32(GetNativeProcessorArchitecture());
        break;
    case Call::GetModuleFileName:
        r.End();
        w.Bytes(GetModuleFileName());
        break;
    case Call::GetCurrentProcessId:
        r.End();
        w.U32(GetCurrentProcessId());
        break;
    case Call::GetSystemTimeAsFileTime:
        r.End();
        w.U64(GetSystemTimeAsFileTime());
        break;

    case Call::FileOpen: {
        const std::string path = r.Bytes();
        const std::uint32_t mode = r.U32();
        auto file = r.OptionalHandle<FileHandle>();
        r.End();
        if (mode > static_cast<std::uint32_t>(FileMode::CreateNew))
            throw ChannelError("a file mode of " + std::to_string(mode));
        w.U32(FileOpen(path, static_cast<FileMode>(mode), PointerTo(file)));
        BackHandle(w, file);
        break;
    }
    case Call::FileRead: {
        const auto file = r.HandleValue<FileHandle>();
        const bool wantsData = r.Flag();
        // one read may give fewer bytes than asked for: a larger one is cut to the carried limit
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(r.U64(), kMaxBufferSize));
        std::optional<std::size_t> bytesRead;
        if (r.Flag())
            bytesRead = static_cast<std::size_t>(r.U64());
        r.End();
        const auto buffer = wantsData ? Buffer(size) : nullptr;
        const Status status = FileRead(file, buffer.get(), size, PointerTo(bytesRead));
        w.U32(status);
        if (bytesRead)
            w.U64(*bytesRead);
        if (wantsData) // the bytes read, none after a failed read
            w.Bytes(buffer.get(), status == kSuccess && bytesRead ? std::min(*bytesRead, size) : 0);
        break;
    }
    case Call::FileWrite: {
        const auto file = r.HandleValue<FileHandle>();
        const std::uint64_t size = r.U64();
        std::optional<std::string> data;
        if (r.Flag()) {
            data = r.Bytes(kMaxBufferSize);
            if (data->size() != size)
                throw ChannelError("a write of " + std::to_string(data->size()) + " bytes that claims " +
                                   std::to_string(size));
        }
        r.End();
        // without a buffer the size only goes to the backend, which refuses it (a null buffer)
        w.U32(FileWrite(file, data ? data->data() : nullptr,
                        static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX))));
        break;
    }
    case Call::FileClose: {
        const auto file = r.HandleValue<FileHandle>();
        r.End();
        w.U32(FileClose(file));
        break;
    }
    case Call::FileRemove: {
        const std::string path = r.Bytes();
        r.End();
        w.U32(FileRemove(path));
        break;
    }
    case Call::FileReplace: {
        const std::string target = r.Bytes();
        const std::string replacement = r.Bytes();
        r.End();
        w.U32(FileReplace(target, replacement));
        break;
    }
    case Call::FindFiles: {
        const std::string folder = r.Bytes();
        const std::string prefix = r.Bytes();
        std::optional<std::vector<std::string>> names;
        if (r.Flag()) {
            names.emplace();
            // each name takes at least its length's 4 bytes: the message's size bounds the count
            for (std::uint32_t count = r.U32(); count > 0; --count)
                names->push_back(r.Bytes());
        }
        r.End();
        w.U32(FindFiles(folder, prefix, PointerTo(names)));
        if (names) {
            w.U32(static_cast<std::uint32_t>(names->size()));
            for (const std::string& name : *names)
                w.Bytes(name);
        }
        break;
    }
    case Call::ProcessRunning: {
        const std::uint32_t process = r.U32();
        r.End();
        w.Flag(ProcessRunning(process));
        break;
    }

    default:
        throw ChannelError("a call numbered " + std::to_string(static_cast<std::uint32_t>(call)) +
                           ", which no platform call has");
    }
    return w.Message();
}

} // namespace

void ServePlatform(Channel& channel, const ExtraHandler& extra) {
    while (const std::optional<std::string> request = channel.Receive()) {
        Reader r(*request);
        const std::uint32_t call = r.U32();
        if (call >= kFirstExtraCall) {
            if (!extra)
                throw ChannelError("an extra call numbered " + std::to_string(call) + " with none served");
            channel.Send(extra(call, request->substr(4)));
            continue;
        }
        channel.Send(Answer(static_cast<Call>(call), r));
    }
}

} // namespace platform::remote
