/*
 * Translates between drive-letter paths and folders named drive_x on the host, and reshapes
 * file-dialog filters and names as pure text. The functions share no state and never touch the
 * disk, so a result says nothing about whether a file exists. The two path directions mirror each
 * other and return nullopt for what they cannot map.
 */
#include "toolkit/qt/DrivePaths.h"

#include <cctype>
#include <vector>

namespace tk::qtui {

namespace {

// Keeps empty parts: n separators give n + 1 parts, and empty text gives one empty part. Callers
// skip or test for empties themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

} // namespace

std::optional<std::filesystem::path> WindowsToHost(const std::filesystem::path& folder,
                                                   const std::string& path) {
    // The unsigned char cast matters because the cctype functions are undefined for negative char
    // values.
    if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/')) {
        return std::nullopt;
    }
    std::string drive = "drive_";
    drive += static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::filesystem::path host = folder / drive;
    std::string rest = path.substr(3);
    for (char& c : rest) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Doubled separators and "." vanish here, but any ".." is refused, even in "C:\a\..\b", which
    // would stay on the drive. "C:\" alone yields the drive folder.
    for (const std::string& part : Split(rest, '/')) {
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            host /= part;
        }
    }
    return host;
}

std::optional<std::string> HostToWindows(const std::filesystem::path& folder,
                                         const std::filesystem::path& path) {
    // Purely lexical, so symbolic links are not resolved. A path outside folder starts with ".."
    // and folder itself gives "."; both fail the drive test below.
    const std::filesystem::path relative =
        path.lexically_normal().lexically_relative(folder.lexically_normal());
    auto part = relative.begin();
    if (relative.empty() || part == relative.end()) {
        return std::nullopt;
    }
    const std::string drive = part->string();
    // Six characters of "drive_" plus one lowercase letter, the form WindowsToHost builds.
    if (drive.size() != 7 || drive.rfind("drive_", 0) != 0 ||
        !std::islower(static_cast<unsigned char>(drive[6]))) {
        return std::nullopt;
    }
    std::string windows;
    windows += static_cast<char>(std::toupper(static_cast<unsigned char>(drive[6])));
    windows += ":\\";
    bool first = true;
    for (++part; part != relative.end(); ++part) {
        const std::string name = part->string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            return std::nullopt;
        }
        if (!first) {
            windows += '\\';
        }
        windows += name;
        first = false;
    }
    return windows;
}

std::string FilterToQt(const std::string& filter) {
    const std::vector<std::string> parts = Split(filter, '|');
    std::string qt;
    // Takes description and pattern in pairs; a last description without a pattern is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& description = parts[i];
        if (description.empty()) {
            break; // the "||" that closes the list
        }
        std::string patterns;
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            if (!pattern.empty()) {
                patterns += patterns.empty() ? pattern : " " + pattern;
            }
        }
        if (!qt.empty()) {
            qt += ";;";
        }
        const std::string shown = "(" + patterns + ")";
        // Qt reads the patterns from the parentheses that end the entry.
        const bool endsWithPatterns =
            description.size() >= shown.size() &&
            description.compare(description.size() - shown.size(), shown.size(), shown) == 0;
        qt += endsWithPatterns ? description : description + " " + shown;
    }
    return qt;
}

std::string AppendDefaultExtension(const std::string& path, const std::string& extension) {
    if (extension.empty()) {
        return path;
    }
    // Only the last component counts, so "C:\a.b\f" still gains the extension, while "f." does
    // not.
    const std::size_t nameStart = path.find_last_of("\\/");
    const std::string name = nameStart == std::string::npos ? path : path.substr(nameStart + 1);
    if (name.find('.') != std::string::npos) {
        return path;
    }
    return path + "." + extension;
}

} // namespace tk::qtui
