// The one owner of an open device: closes it when it goes; can be moved, never copied.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace platform {

class Device {
public:
    Device() = default;
    explicit Device(DeviceHandle handle) : handle_(handle) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    Device(Device&& other) noexcept : handle_(std::exchange(other.handle_, kInvalidHandleValue)) {}
    Device& operator=(Device&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, kInvalidHandleValue);
        }
        return *this;
    }
    ~Device() { Close(); }

    // CreateFile with these arguments; an owner that is not open when the call fails.
    static Device Open(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
        return Device(CreateFile(name, access, shareMode, creationDisposition, flagsAndAttributes));
    }

    bool IsOpen() const { return handle_ != kInvalidHandleValue; }
    explicit operator bool() const { return IsOpen(); }
    DeviceHandle Get() const { return handle_; }

    void Close() noexcept {
        if (IsOpen())
            CloseHandle(std::exchange(handle_, kInvalidHandleValue));
    }

private:
    DeviceHandle handle_ = kInvalidHandleValue;
};

} // namespace platform
