// Windows paths of the simulated machine and host paths of its folder, and the common file dialogs' texts in
// Qt's terms. Plain functions, so the mapping is testable without a window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tk::qtui {

// "C:\Dir\f.bqc" -> FOLDER/drive_c/Dir/f.bqc; nothing for a path that is not "X:\..." or that would leave the
// drive (a ".." part).
std::optional<std::filesystem::path> WindowsToHost(const std::filesystem::path& folder,
                                                   const std::string& path);
// FOLDER/drive_c/Dir/f.bqc -> "C:\Dir\f.bqc"; nothing for a host path outside the machine's drives.
std::optional<std::string> HostToWindows(const std::filesystem::path& folder,
                                         const std::filesystem::path& path);
// "Brisquel Files (*.bqc)|*.bqc|All Files|*.*||" -> "Brisquel Files (*.bqc) (*.bqc);;All Files (*.*)".
std::string FilterToQt(const std::string& filter);
// Appends "." and the extension when the file name has none; an empty extension changes nothing.
std::string AppendDefaultExtension(const std::string& path, const std::string& extension);

} // namespace tk::qtui
