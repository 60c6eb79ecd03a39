#include "app/OperatingLevel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "core/TraceOptionsRecord.h"
#include "platform/Handles.h"
#include "platform/Platform.h"

namespace app {

namespace {
constexpr std::uint32_t kLevelBufferSize = 80;
}

int ReadOperatingLevel() {
    const platform::RegistryKey key =
        platform::CreateRegistryKey(platform::kHKeyLocalMachine, std::string(kProgramKey),
                                    platform::kRegOptionNonVolatile, platform::kKeyAllAccess);
    if (!key)
        return 0;

    std::array<char, kLevelBufferSize> buffer{};
    std::uint32_t size = kLevelBufferSize;
    const std::string name(kOperatingLevelValue);
    const platform::Status status = platform::RegQueryValueEx(key.Get(), name, nullptr, buffer.data(), &size);
    if (status == platform::kSuccess) {
        // The text read ends at its first zero byte, or at the end of the data when it has none.
        const std::size_t length = std::min<std::size_t>(size, buffer.size());
        const std::string_view data(buffer.data(), length);
        return core::DecimalValue(data.substr(0, data.find('\0')));
    }

    // A value that does not exist is created, and one too long to be any level is replaced; one that exists
    // but cannot be read now (access denied, a passing failure) stays as the administrator set it.
    if (status == platform::kErrorFileNotFound || status == platform::kErrorMoreData) {
        static constexpr char kZero[] = "0";
        platform::RegSetValueEx(key.Get(), name, platform::kRegSz, kZero, sizeof kZero);
    }
    return 0;
}

} // namespace app
