// A cabinet (.cab) file: the archive every Windows opens without extra software (Explorer shows it as a
// folder, expand.exe extracts it) and Linux with its standard tools (cabextract, gcab). Each build makes it
// with its system's own library: Windows' cabinet library (FCI) in BrisquelCtl.exe, GNOME's libgcab on Linux.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ctl {

// One file of a cabinet: its name inside the cabinet and the file of this computer it is read from.
struct CabinetEntry {
    std::string name;
    std::string sourcePath;
};

// What the cabinet holds of one entry: the bytes stored, counted and digested (SHA-256, 64 lower-case
// hexadecimal digits) as the writer read them, so that the digest is that of what was stored.
struct StoredFile {
    std::uint64_t size = 0;
    std::string sha256;
};

// The cabinet's last member, made once every entry before it is stored, from what was stored of them (in
// their order): the manifest of a support archive.
struct ClosingEntry {
    std::string name;
    std::function<std::string(const std::vector<StoredFile>& stored)> make;
};

// The largest cabinet and the largest file in it: the format's sizes and offsets are 32-bit, and Windows'
// library stops short of 2 GB.
inline constexpr unsigned long long kCabinetLimitBytes = 0x7FFF8000ULL;

// How a cabinet is written.
struct CabinetOptions {
    // MSZIP, or the files stored as they are (large files, packed at about the speed of a copy).
    bool compressed = true;
    // The last member, made from what was stored before it.
    const ClosingEntry* closing = nullptr;
    // Receives what was stored of each entry.
    std::vector<StoredFile>* stored = nullptr;
    // Asked now and then while the cabinet is written, from any thread; true ends the writing, which then
    // fails.
    std::function<bool()> interrupted;
};

// Writes a cabinet at `path` (created or replaced) holding the entries in order, then the closing entry when
// there is one. Answers an empty text when it is written, else why not, naming the file; a source that
// changed while it was stored is such a reason. On failure the caller removes whatever was written at
// `path`.
std::string WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                         const CabinetOptions& options = {});

} // namespace ctl
