// A cabinet (.cab) file: the archive every Windows opens without extra software (Explorer shows it as a
// folder, expand.exe extracts it) and Linux with its standard tools (cabextract, gcab). Each build makes it
// with its system's own library: Windows' cabinet library (FCI) in BrisquelCtl.exe, GNOME's libgcab on Linux.
#pragma once

#include <string>
#include <vector>

namespace ctl {

// One file of a cabinet: its name inside the cabinet and the file of this computer it is read from.
struct CabinetEntry {
    std::string name;
    std::string sourcePath;
};

// The largest cabinet and the largest file in it: the format's sizes and offsets are 32-bit, and Windows'
// library stops short of 2 GB.
inline constexpr unsigned long long kCabinetLimitBytes = 0x7FFF8000ULL;

// Writes a cabinet at `path` (created or replaced) holding the entries in order, compressed with MSZIP, or
// stored as they are when not `compressed` (large files, packed at about the speed of a copy).
// Answers an empty text when it is written, else why not, naming the file; on failure the caller removes
// whatever was written at `path`.
std::string WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                         bool compressed = true);

} // namespace ctl
