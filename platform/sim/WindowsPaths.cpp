/*
 * Turns path strings written the Windows way into paths inside a machine's folder on the host, and
 * lists the files there under their Windows names. Resolution first works on text alone, splitting
 * the path into names and refusing bad ones, and then walks the disk one name at a time from the
 * drive's folder. Both directions rely on the same layout, a "drive_" folder with a lowercase
 * letter per drive, and both refuse or skip symbolic links.
 */
#include "platform/sim/WindowsPaths.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/sim/Registry.h"

namespace platform::sim {

namespace fs = std::filesystem;

namespace {

// Only the part before the first dot counts, in any case: "Con.txt" and "LPT1" are reserved,
// "com0" and "com10" are not.
bool IsReservedDeviceName(std::string_view name) {
    const std::string base = FoldCase(name.substr(0, name.find('.')));
    static constexpr std::string_view kPlain[] = {"con", "prn", "aux", "nul"};
    if (std::find(std::begin(kPlain), std::end(kPlain), base) != std::end(kPlain))
        return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' &&
           base[3] <= '9';
}

bool HasForbiddenCharacter(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    });
}

// Splits on both slashes; "." goes, ".." takes back the name before it. False when ".." would leave the root.
bool AddComponents(std::string_view text, std::vector<std::string>* names) {
    std::size_t start = 0;
    // The bound includes text.size(), so empty text or a trailing slash gives one last empty name,
    // which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string name(text.substr(start, end - start));
        if (name == "..") {
            if (names->empty())
                return false;
            // This is purely textual: "a\..\b" becomes "b" even if "a" does not exist.
            names->pop_back();
        } else if (!name.empty() && name != ".") {
            // Windows drops trailing dots and blanks of a name
            while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                name.pop_back();
            names->push_back(name.empty() ? std::string(".") : name); // "..." is kept to be refused below
        }
        start = end + 1;
    }
    return true;
}

enum class Kind { Missing, Directory, Other, Link };

// Uses lstat so that a link is reported as such, not as its target. Any failure of the call counts
// as Missing.
Kind KindOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Kind::Missing;
    if (S_ISLNK(info.st_mode))
        return Kind::Link;
    return S_ISDIR(info.st_mode) ? Kind::Directory : Kind::Other;
}

} // namespace

// Writes *host only on success. Success does not mean that the file exists: a missing last name is
// accepted as spelled, while a missing folder before it is an error. "C:\" gives the drive's own
// folder.
Status ResolveWindowsPath(const fs::path& machineDir, std::string_view path, fs::path* host) {
    if (path.empty() || path.front() == '\\' || path.front() == '/')
        return kErrorPathNotFound; // a host path, a UNC name, a device name or a root-relative path
    char drive = 'c';
    std::vector<std::string> names;
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = path[0];
        if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
            return kErrorInvalidName;
        // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
        drive = static_cast<char>(letter | 0x20);
        if (path.size() == 2 || (path[2] != '\\' && path[2] != '/'))
            return kErrorPathNotFound; // "C:" and "C:name" depend on a current folder per drive
        rest = path.substr(3);
    } else {
        // A relative path starts with the program folder's names, so ".." may climb out of that
        // folder but not above the drive's root.
        AddComponents(kProgramFolder.substr(3), &names);
    }
    if (!AddComponents(rest, &names))
        return kErrorPathNotFound;
    for (const auto& name : names) {
        if (HasForbiddenCharacter(name))
            return kErrorInvalidName;
        if (name == "." || IsReservedDeviceName(name))
            return kErrorPathNotFound;
    }

    fs::path current = machineDir / (std::string("drive_") + drive);
    if (KindOf(current) != Kind::Directory)
        return kErrorPathNotFound;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        fs::path next = current / names[i];
        Kind kind = KindOf(next);
        // The exact spelling wins; only when it is missing is the folder searched without regard
        // to case, taking the first match in directory order.
        if (kind == Kind::Missing) {
            std::error_code error;
            for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
                if (EqualsFolded(it->path().filename().string(), names[i])) {
                    next = it->path();
                    kind = KindOf(next);
                    break;
                }
            }
        }
        if (kind == Kind::Link)
            return kErrorPathNotFound; // a host link could lead out of the machine
        if (!last && kind != Kind::Directory)
            return kErrorPathNotFound;
        current = std::move(next);
    }
    *host = std::move(current);
    return kSuccess;
}

std::vector<std::string> ListMachineFiles(const fs::path& machineDir) {
    std::vector<std::string> files;
    std::error_code error;
    // An error ends the loop quietly, so an unreadable folder gives an empty or partial list.
    for (fs::directory_iterator drives(machineDir, error), end; !error && drives != end;
         drives.increment(error)) {
        const std::string driveName = drives->path().filename().string();
        if (driveName.size() != 7 || !driveName.starts_with("drive_") || driveName[6] < 'a' ||
            driveName[6] > 'z' || KindOf(drives->path()) != Kind::Directory)
            continue;
        const std::string prefix = std::string(1, static_cast<char>(driveName[6] - 'a' + 'A')) + ":";
        std::error_code walkError;
        for (fs::recursive_directory_iterator it(drives->path(), walkError), stop; !walkError && it != stop;
             it.increment(walkError)) {
            // is_regular_file follows links, so links to files need the second test.
            if (!it->is_regular_file(walkError) || it->is_symlink(walkError))
                continue;
            std::string windowsPath = prefix;
            for (const auto& part : it->path().lexically_relative(drives->path())) {
                windowsPath += '\\';
                windowsPath += part.string();
            }
            files.push_back(std::move(windowsPath));
        }
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace platform::sim
