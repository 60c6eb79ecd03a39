// The owners of the platform's handles: registry keys, files, devices and COM objects. Each is one shape, an
// owner that closes what it holds when it goes, can be moved and is never copied; only how a handle is closed
// and what "no handle" is differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace platform {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.Release();
        }
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    bool IsOpen() const { return handle_ != Traits::kNone; }
    explicit operator bool() const { return IsOpen(); }
    Handle Get() const { return handle_; }
    // Where a call that hands out a handle puts it; whatever was held is closed first.
    Handle* Out() {
        Reset();
        return &handle_;
    }
    // Gives the handle up without closing it; the owner holds none afterwards.
    Handle Release() noexcept { return std::exchange(handle_, Traits::kNone); }
    // Closes the handle held, if any, without asking how that went.
    void Reset() noexcept {
        if (IsOpen())
            Traits::Close(Release());
    }

private:
    Handle handle_ = Traits::kNone;
};

struct RegistryKeyTraits {
    using Handle = RegKeyHandle;
    static constexpr Handle kNone = 0;
    static void Close(Handle key) noexcept { RegCloseKey(key); }
};
struct FileTraits {
    using Handle = FileHandle;
    static constexpr Handle kNone = 0;
    static void Close(Handle file) noexcept { FileClose(file); }
};
struct DeviceTraits {
    using Handle = DeviceHandle;
    static constexpr Handle kNone = kInvalidHandleValue;
    static void Close(Handle device) noexcept { CloseHandle(device); }
};
struct ComObjectTraits {
    using Handle = ComObject;
    static constexpr Handle kNone = 0;
    static void Close(Handle object) noexcept { Release(object); }
};

using RegistryKey = UniqueHandle<RegistryKeyTraits>;
using File = UniqueHandle<FileTraits>;
using Device = UniqueHandle<DeviceTraits>;
using ComObjectRef = UniqueHandle<ComObjectTraits>;

// RegCreateKeyEx under parent: the open key, or an owner without a key when the call fails (status tells
// why).
inline RegistryKey CreateRegistryKey(RegKeyHandle parent, const std::string& subKey, std::uint32_t options,
                                     std::uint32_t access, Status* status = nullptr) {
    RegKeyHandle key = 0;
    const Status result = RegCreateKeyEx(parent, subKey, options, access, &key);
    if (status != nullptr)
        *status = result;
    return result == kSuccess ? RegistryKey(key) : RegistryKey();
}

// CreateFile with these arguments: the open device, or an owner without one when the call fails.
inline Device OpenDevice(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                         std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
    return Device(CreateFile(name, access, shareMode, creationDisposition, flagsAndAttributes));
}

// Opens path into file (closing what it held); on failure file holds none and the status says why.
inline Status OpenFile(const std::string& path, FileMode mode, File& file) {
    file.Reset();
    FileHandle handle = 0;
    const Status status = FileOpen(path, mode, &handle);
    if (status == kSuccess)
        file = File(handle);
    return status;
}

// Closes the file now and tells whether that succeeded; file holds none afterwards.
inline Status CloseFile(File& file) {
    const FileHandle handle = file.Release();
    return handle != 0 ? FileClose(handle) : kErrorInvalidHandle;
}

} // namespace platform
