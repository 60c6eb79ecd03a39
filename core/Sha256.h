// SHA-256 of a stream of bytes, for the manifest of a support archive: each file's digest lets support see
// that what arrived is what was collected. Written here because the oldest Windows the programs run on has no
// SHA-256 in its own libraries: BrisquelCtl.exe's cabinet writer digests with it. The Linux build digests
// with OpenSSL's, which uses the processor's SHA instructions; the tests hold each against the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

class Sha256 {
public:
    Sha256();
    // Adds bytes to what has been hashed; may be called any number of times.
    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // The digest of everything added; the object then starts again from nothing.
    std::array<std::uint8_t, 32> Finish();
    // The digest as 64 lower-case hexadecimal digits.
    std::string FinishHex();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_;
    std::size_t pendingSize_;
    std::uint64_t totalBytes_;
};

// Bytes as lower-case hexadecimal digits, two for each: how a digest is written down.
std::string LowerHex(const std::uint8_t* bytes, std::size_t size);

} // namespace core
