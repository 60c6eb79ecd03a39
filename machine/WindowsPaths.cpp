/*
 * Turns a Windows path into a drive letter and a list of names, then walks the machine's drive
 * folder to the host entry behind them. Parse does the textual half and refuses what has no place
 * in the machine; Locate adds the disk half and fills an Entry that holds the parent folder open.
 * Opening, removing and renaming then act on a name inside that open folder, not on a path looked
 * up a second time. No state outlives a call, and host errors become Windows statuses before they
 * reach a caller that gets one.
 */
#include "machine/WindowsPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/Registry.h"
#include "platform/TemporaryNames.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

// The part before the first dot decides, so "con.txt" and "COM1.etl" are reserved, while "com0"
// and "com10" are not.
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
        // Without the cast, a byte of 0x80 or more would be negative where char is signed and
        // count as a control character, which would refuse non-ASCII names.
        return static_cast<unsigned char>(c) < 0x20 ||
               std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    });
}

// Splits on both slashes; "." goes, ".." takes back the name before it. False when ".." would leave the root.
bool AddComponents(std::string_view text, std::vector<std::string>* names) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string name(text.substr(start, end - start));
        if (name == "..") {
            // With the program's three folders already in names, "..\..\x" leaves "Program Files"
            // and "x", while a fourth ".." in a row fails here.
            if (names->empty())
                return false;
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

// With no names it stands for the drive itself, which has to be handled before anyone asks for a
// last name. Relative paths keep the default drive.
struct WindowsPath {
    char drive = 'c';
    std::vector<std::string> names; // at least one for a file
};

// Works on the text alone and never looks at the disk. Names are appended to what parsed holds, so
// it must come in fresh, and after a failure it may be partly filled.
Status Parse(std::string_view path, WindowsPath* parsed) {
    if (path.empty() || path.front() == '\\' || path.front() == '/')
        return kErrorPathNotFound; // a host path, a UNC name, a device name or a root-relative path
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = path[0];
        if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
            return kErrorInvalidName;
        // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63), the spelling
        // OpenDrive needs for "drive_c".
        parsed->drive = static_cast<char>(letter | 0x20);
        if (path.size() == 2 || (path[2] != '\\' && path[2] != '/'))
            return kErrorPathNotFound; // "C:" and "C:name" depend on a current folder per drive
        rest = path.substr(3);
    } else {
        // The result needs no look, as the constant holds no "..". A relative "logs\a.etl" becomes
        // Program Files, Harlune, Brisquel, logs, a.etl on drive c.
        AddComponents(kProgramFolder.substr(3), &parsed->names);
    }
    if (!AddComponents(rest, &parsed->names))
        return kErrorPathNotFound;
    // Names are checked after ".." has been worked out, so one that was taken back is not looked
    // at: "C:\con\..\a.etl" parses to just a.etl.
    for (const auto& name : parsed->names) {
        if (HasForbiddenCharacter(name))
            return kErrorInvalidName;
        if (name == "." || IsReservedDeviceName(name))
            return kErrorPathNotFound;
        if (name.size() > 255)
            return kErrorFilenameTooLong;
    }
    return kSuccess;
}

// missing is the caller's answer to ENOENT: a folder lost on the way means path not found, a lost
// last name means file not found.
Status StatusOfErrno(int error, Status missing) {
    switch (error) {
    case ENOENT:
        return missing;
    case ENOTDIR:
    case ELOOP:
    case EXDEV:
        return kErrorPathNotFound;
    case ENOSPC:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    default:
        return kErrorAccessDenied;
    }
}

UniqueFd OpenDrive(const fs::path& machineDir, char drive) {
    return UniqueFd(::open((machineDir / (std::string("drive_") + drive)).c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The name of the entry of folder that matches name regardless of letter case: name itself when it exists,
// else the first entry whose name folds to the same; "" when there is none.
std::string FindEntry(int folder, const std::string& name) {
    struct stat info {};
    // Trying the exact name first settles entries that differ only in case: with both "a.etl" and
    // "A.etl" present, each is found by its own spelling. Links match too and are left for the
    // callers to refuse.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    // The listing needs a descriptor of its own, because closedir closes the one it was given and
    // folder still belongs to the caller.
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return {};
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != ".." && EqualsFolded(entryName, name)) {
            found = entryName;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Opens a folder below from through openat2, which refuses every symbolic link and every way out of from.
// Returns -1 with errno ENOSYS when the kernel (or a sandbox) does not offer it.
int OpenBeneath(int from, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, from, relative.c_str(), &how, sizeof how);
    return static_cast<int>(fd);
}

// Opens the folder that holds the path's last name; *actual gets the host names of the folders on the way.
Status OpenParent(const fs::path& machineDir, const WindowsPath& path, UniqueFd* parent,
                  std::vector<std::string>* actual) {
    UniqueFd folder = OpenDrive(machineDir, path.drive);
    if (!folder.Valid())
        return kErrorPathNotFound;
    actual->clear();
    // Needs at least one name, which Locate ensures; an empty list would wrap around. For dir,
    // sub, f.etl the count is 2 and relative becomes "dir/sub".
    const std::size_t count = path.names.size() - 1;
    if (count > 0) {
        // the names as given, when they exist as given: one call
        std::string relative;
        for (std::size_t i = 0; i < count; ++i)
            relative += (i ? "/" : "") + path.names[i];
        const int fd = OpenBeneath(folder.Get(), relative);
        if (fd >= 0) {
            *parent = UniqueFd(fd);
            actual->assign(path.names.begin(), path.names.begin() + static_cast<std::ptrdiff_t>(count));
            return kSuccess;
        }
        // These errors refuse the path at once. Others, such as ENOENT for a name in another
        // letter case, or ENOSYS, leave it to the slower walk below.
        if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV)
            return kErrorPathNotFound;
    }
    // name by name, each found regardless of letter case and opened without following a link
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = FindEntry(folder.Get(), path.names[i]);
        if (name.empty())
            return kErrorPathNotFound;
        // FindEntry reports links as well, so O_NOFOLLOW is what stops one here, even one put in
        // place after the lookup.
        UniqueFd next(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid())
            return StatusOfErrno(errno, kErrorPathNotFound);
        actual->push_back(name);
        folder = std::move(next);
    }
    *parent = std::move(folder);
    return kSuccess;
}

// Holding parent open pins the folder: a later openat, unlinkat or renameat works in it even when
// a folder above is renamed meanwhile. info has a meaning only while exists is true.
struct Entry {
    UniqueFd parent;
    std::string name; // the existing entry's name, else the last name as given
    bool exists = false;
    struct stat info {};
    std::vector<std::string> folders;
};

// A missing last name is still a success, with exists false, so that callers can create it; a
// missing folder on the way is a failure.
Status Locate(const fs::path& machineDir, std::string_view windowsPath, Entry* entry) {
    WindowsPath path;
    if (const Status status = Parse(windowsPath, &path); status != kSuccess)
        return status;
    if (path.names.empty())
        return kErrorPathNotFound; // the drive itself
    if (const Status status = OpenParent(machineDir, path, &entry->parent, &entry->folders);
        status != kSuccess)
        return status;
    entry->name = FindEntry(entry->parent.Get(), path.names.back());
    entry->exists = !entry->name.empty() && ::fstatat(entry->parent.Get(), entry->name.c_str(), &entry->info,
                                                      AT_SYMLINK_NOFOLLOW) == 0;
    if (!entry->exists)
        entry->name = path.names.back();
    return kSuccess;
}

// A refusal for an existing entry that is not a plain regular file.
Status CheckRegular(const struct stat& info) {
    if (S_ISLNK(info.st_mode))
        return kErrorPathNotFound; // a host link could lead out of the machine
    if (!S_ISREG(info.st_mode))
        return kErrorAccessDenied; // a folder, a FIFO, a device, a socket
    return kSuccess;
}

} // namespace

// Purely textual, so the file need not exist. "logs/./A.ETL" gives "c:\program
// files\harlune\brisquel\logs\a.etl" and "C:\" gives "c:". On failure canonical is left untouched.
Status CanonicalWindowsPath(std::string_view windowsPath, std::string* canonical) {
    WindowsPath path;
    if (const Status status = Parse(windowsPath, &path); status != kSuccess)
        return status;
    std::string text = std::string(1, path.drive) + ":";
    for (const auto& name : path.names)
        text += "\\" + name;
    *canonical = FoldCase(text);
    return kSuccess;
}

bool IsNetworkPath(std::string_view windowsPath) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    // Each size test guards the index after it. "\\server" passes and "\\.\x" does not, yet "\\.a"
    // passes, since a dot is refused only when the text ends there or a slash follows.
    return windowsPath.size() > 2 && slash(windowsPath[0]) && slash(windowsPath[1]) &&
           !slash(windowsPath[2]) &&
           !((windowsPath[2] == '.' || windowsPath[2] == '?') &&
             (windowsPath.size() == 3 || slash(windowsPath[3])));
}

Status ResolveWindowsPath(const fs::path& machineDir, std::string_view windowsPath, fs::path* host) {
    if (WindowsPath drive; Parse(windowsPath, &drive) == kSuccess && drive.names.empty()) {
        // the drive itself, when the machine has it
        if (!OpenDrive(machineDir, drive.drive).Valid())
            return kErrorPathNotFound;
        *host = machineDir / (std::string("drive_") + drive.drive);
        return kSuccess;
    }
    Entry entry;
    if (const Status status = Locate(machineDir, windowsPath, &entry); status != kSuccess)
        return status;
    if (entry.exists && S_ISLNK(entry.info.st_mode))
        return kErrorPathNotFound;
    // Entry does not keep the drive letter, so the text is parsed again; it passed inside Locate
    // and therefore passes here.
    WindowsPath path;
    Parse(windowsPath, &path);
    fs::path result = machineDir / (std::string("drive_") + path.drive);
    // These are the spellings found on the host: "c:\DIR\new.etl" with a host folder Dir gives
    // drive_c/Dir/new.etl, a missing file keeping the name as given.
    for (const auto& folder : entry.folders)
        result /= folder;
    *host = result / entry.name;
    return kSuccess;
}

Status ListMachineFolder(const fs::path& machineDir, std::string_view windowsFolder, std::string_view prefix,
                         std::vector<std::string>* names) {
    names->clear();
    UniqueFd folder;
    if (WindowsPath drive; Parse(windowsFolder, &drive) == kSuccess && drive.names.empty()) {
        folder = OpenDrive(machineDir, drive.drive);
    } else {
        Entry entry;
        if (const Status status = Locate(machineDir, windowsFolder, &entry); status != kSuccess)
            return status;
        if (!entry.exists || !S_ISDIR(entry.info.st_mode))
            return kErrorPathNotFound;
        folder = UniqueFd(::openat(entry.parent.Get(), entry.name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!folder.Valid())
        return kErrorPathNotFound;
    // Ownership moves to the listing, whose closedir closes the descriptor. When fdopendir fails
    // it has taken nothing over, so the descriptor is closed by hand.
    const int listed = folder.Release();
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return kErrorPathNotFound;
    }
    while (const dirent* found = ::readdir(listing)) {
        const std::string_view name = found->d_name;
        struct stat info {};
        // The name test comes first and spares an fstatat for names that do not match. A prefix
        // "LOG" takes "log1.etl"; an empty prefix takes every regular file.
        if (name.size() >= prefix.size() && EqualsFolded(name.substr(0, prefix.size()), prefix) &&
            ::fstatat(::dirfd(listing), found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names->emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names->begin(), names->end());
    return kSuccess;
}

Status OpenMachineFile(const fs::path& machineDir, std::string_view windowsPath, FileAccess access,
                       UniqueFd* file) {
    Entry entry;
    if (const Status status = Locate(machineDir, windowsPath, &entry); status != kSuccess)
        return status;
    // This judges what Locate saw. The name may stand for something else by the time it is opened,
    // so the open file is judged again by fstat below.
    if (entry.exists) {
        if (access == FileAccess::CreateNew)
            return kErrorFileExists;
        if (const Status status = CheckRegular(entry.info); status != kSuccess)
            return status;
    } else if (access == FileAccess::Read || access == FileAccess::UpdateExisting) {
        return kErrorFileNotFound;
    }
    // without waiting (a FIFO swapped in would block), never through a link, never emptied before the checks
    int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (access == FileAccess::Read)
        flags |= O_RDONLY;
    else
        flags |= access == FileAccess::UpdateExisting ? O_WRONLY : (O_WRONLY | O_CREAT);
    if (access == FileAccess::Append)
        flags |= O_APPEND;
    // An entry that appears after Locate makes the open fail with EEXIST, instead of handing over
    // a file that someone else made.
    if (access == FileAccess::CreateNew)
        flags |= O_EXCL;
    UniqueFd fd(::openat(entry.parent.Get(), entry.name.c_str(), flags, 0644));
    if (!fd.Valid())
        return errno == EEXIST ? kErrorFileExists : StatusOfErrno(errno, kErrorFileNotFound);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return kErrorAccessDenied;
    if (const Status status = CheckRegular(info); status != kSuccess)
        return status;
    if (info.st_nlink > 1)
        return kErrorAccessDenied; // its other names may be outside the machine
    if (access == FileAccess::Write && ::ftruncate(fd.Get(), 0) != 0)
        return StatusOfErrno(errno, kErrorFileNotFound);
    // O_NONBLOCK was meant for the open alone. The current flags are read first so that O_APPEND
    // survives the change.
    const int current = ::fcntl(fd.Get(), F_GETFL);
    if (current < 0 || ::fcntl(fd.Get(), F_SETFL, current & ~O_NONBLOCK) != 0)
        return kErrorAccessDenied;
    *file = std::move(fd);
    return kSuccess;
}

Status RemoveMachineFile(const fs::path& machineDir, std::string_view windowsPath) {
    Entry entry;
    if (const Status status = Locate(machineDir, windowsPath, &entry); status != kSuccess)
        return status;
    if (!entry.exists)
        return kErrorFileNotFound;
    if (const Status status = CheckRegular(entry.info); status != kSuccess)
        return status;
    // With flags 0 unlinkat removes no folder, even one that took the name after the check. A file
    // that vanished meanwhile gives kErrorFileNotFound.
    if (::unlinkat(entry.parent.Get(), entry.name.c_str(), 0) != 0)
        return StatusOfErrno(errno, kErrorFileNotFound);
    return kSuccess;
}

Status ReplaceMachineFile(const fs::path& machineDir, std::string_view target, std::string_view replacement) {
    Entry from;
    if (const Status status = Locate(machineDir, replacement, &from); status != kSuccess)
        return status;
    Entry to;
    if (const Status status = Locate(machineDir, target, &to); status != kSuccess)
        return status;
    if (!from.exists)
        return kErrorFileNotFound;
    if (const Status status = CheckRegular(from.info); status != kSuccess)
        return status;
    if (to.exists) {
        if (const Status status = CheckRegular(to.info); status != kSuccess)
            return status;
    }
    // to.name is the spelling already on the host, so replacing "LOG.ETL" where "Log.etl" exists
    // overwrites that entry and adds no second one. The rename is a single step, so an existing
    // target name is never without a file.
    if (::renameat(from.parent.Get(), from.name.c_str(), to.parent.Get(), to.name.c_str()) != 0)
        return StatusOfErrno(errno, kErrorFileNotFound);
    return kSuccess;
}

void CreateMachineFolders(const fs::path& machineDir, std::string_view windowsFolder) {
    WindowsPath path;
    if (Parse(windowsFolder, &path) != kSuccess)
        return;
    UniqueFd folder = OpenDrive(machineDir, path.drive);
    for (const auto& wanted : path.names) {
        if (!folder.Valid())
            return;
        std::string name = FindEntry(folder.Get(), wanted);
        // An existing folder in another letter case is reused, so no "windows" appears beside
        // "Windows". The result of mkdirat is not looked at: the open below shows whether the
        // folder is there, and the next round returns if it is not.
        if (name.empty()) {
            name = wanted;
            ::mkdirat(folder.Get(), name.c_str(), 0755);
        }
        folder =
            UniqueFd(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

std::vector<std::string> ListMachineFiles(const fs::path& machineDir) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator drives(machineDir, error), end; !error && drives != end;
         drives.increment(error)) {
        const std::string driveName = drives->path().filename().string();
        // Takes exactly "drive_" and a lower-case letter, the names OpenDrive builds, and passes
        // over a drive folder that is a link, as OpenDrive does.
        if (driveName.size() != 7 || !driveName.starts_with("drive_") || driveName[6] < 'a' ||
            driveName[6] > 'z' || drives->is_symlink() || !drives->is_directory())
            continue;
        const std::string prefix = std::string(1, static_cast<char>(driveName[6] - 'a' + 'A')) + ":";
        std::error_code walkError;
        for (fs::recursive_directory_iterator it(drives->path(), walkError), stop; !walkError && it != stop;
             it.increment(walkError)) {
            // a save's temporary file is no file of the machine yet, or no longer one
            if (it->is_symlink(walkError) || !it->is_regular_file(walkError) ||
                IsTemporaryName(it->path().filename().string()))
                continue;
            std::string windowsPath = prefix;
            // drive_c/Dir/f.etl relative to drive_c is Dir/f.etl, which becomes "C:\Dir\f.etl".
            for (const auto& part : it->path().lexically_relative(drives->path())) {
                windowsPath += '\\';
                windowsPath += part.string();
            }
            files.push_back(std::move(windowsPath));
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace machine
