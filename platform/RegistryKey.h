// The one owner of an open registry key: closes it when it goes; can be moved, never copied.
#pragma once

#include <string>
#include <utility>

#include "platform/Platform.h"

namespace platform {

class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(RegKeyHandle key) : key_(key) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, 0)) {}
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        if (this != &other) {
            Close();
            key_ = std::exchange(other.key_, 0);
        }
        return *this;
    }
    ~RegistryKey() { Close(); }

    // RegCreateKeyEx under parent: the open key, or an empty owner when the call fails (status tells why).
    static RegistryKey Create(RegKeyHandle parent, const std::string& subKey, std::uint32_t options,
                              std::uint32_t access, Status* status = nullptr) {
        RegKeyHandle key = 0;
        const Status result = RegCreateKeyEx(parent, subKey, options, access, &key);
        if (status != nullptr)
            *status = result;
        return result == kSuccess ? RegistryKey(key) : RegistryKey();
    }

    bool IsOpen() const { return key_ != 0; }
    explicit operator bool() const { return IsOpen(); }
    RegKeyHandle Get() const { return key_; }

    void Close() noexcept {
        if (key_ != 0)
            RegCloseKey(std::exchange(key_, 0));
    }

private:
    RegKeyHandle key_ = 0;
};

} // namespace platform
