// The one owner of an open file: closes it when it goes, can be moved, never copied.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace platform {

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, FileHandle{0})) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, FileHandle{0});
        }
        return *this;
    }
    ~File() { Reset(); }

    // Opens path; on failure *this stays without a file and the status says why.
    Status Open(const std::string& path, FileMode mode) {
        Reset();
        FileHandle handle = 0;
        const Status status = FileOpen(path, mode, &handle);
        if (status == kSuccess) {
            handle_ = handle;
        }
        return status;
    }

    bool IsOpen() const { return handle_ != 0; }
    FileHandle Handle() const { return handle_; }

    Status Read(void* buffer, std::size_t size, std::size_t* bytesRead) {
        return FileRead(handle_, buffer, size, bytesRead);
    }
    Status Write(const void* buffer, std::size_t size) { return FileWrite(handle_, buffer, size); }

    // Closes the file now and tells whether that succeeded; the owner holds no file afterwards.
    Status Close() {
        const FileHandle handle = std::exchange(handle_, FileHandle{0});
        return handle != 0 ? FileClose(handle) : kErrorInvalidHandle;
    }

private:
    void Reset() noexcept {
        if (handle_ != 0) {
            FileClose(std::exchange(handle_, FileHandle{0}));
        }
    }

    FileHandle handle_ = 0;
};

} // namespace platform
