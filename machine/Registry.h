// Registry key paths and names, and a registry (HKEY_LOCAL_MACHINE) held in memory with its regedit export
// text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "machine/Types.h"

namespace machine {

inline constexpr std::string_view kRootKeyName = "HKEY_LOCAL_MACHINE";

// Windows' registry limits ("Registry element size limits"): a key name of 255 characters, a tree of 512
// levels below the root, a value name of 16,383 characters, and a value of 1 MB (the standard format).
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxValueSize = 1024 * 1024;
// The longest path below HKEY_LOCAL_MACHINE within them.
inline constexpr std::size_t kMaxKeyPathLength = kMaxKeyDepth * (kMaxKeyNameLength + 1) - 1;

// Which of those limits a path below HKEY_LOCAL_MACHINE, or a value, exceeds; "" when none.
std::string KeyPathBeyondLimits(std::string_view path);
std::string ValueBeyondLimits(std::string_view name, std::size_t size);

// ASCII letters in lower case; every other byte as it is. Registry and file names compare this way.
std::string FoldCase(std::string_view text);
bool EqualsFolded(std::string_view a, std::string_view b);
bool ContainsFolded(std::string_view text, std::string_view part);

// Splits a path below HKEY_LOCAL_MACHINE into its key names. A trailing backslash is allowed; an empty name
// elsewhere (a leading or doubled backslash) gives false.
bool SplitKeyPath(std::string_view path, std::vector<std::string>* names);
// "HKEY_LOCAL_MACHINE\A\B" (letter case free, a trailing backslash allowed) to "A\B"; false for another root.
bool RelativeKeyPath(std::string_view fullPath, std::string* relative);

// The key a path below HKEY_LOCAL_MACHINE names in the 32-bit view of 64-bit Windows: Software and its
// subkeys lie in Software\Wow6432Node (a path already there stays); every other key is shared.
std::string Wow64KeyPath(std::string_view path);

class Registry {
public:
    // Paths are below HKEY_LOCAL_MACHINE, key names joined by single backslashes; "" is the root key.
    bool KeyExists(std::string_view path) const;
    const RegKey* FindKey(std::string_view path) const;
    RegKey* FindKey(std::string_view path);
    // Creates the key and its missing parents; the root always exists.
    RegKey& CreateKey(std::string_view path);
    bool HasSubkeys(std::string_view path) const;
    // Deletes one key; false when missing. The caller makes sure it has no subkeys.
    bool DeleteKey(std::string_view path);
    // Deletes the key and all its subkeys; false when missing.
    bool DeleteTree(std::string_view path);

    const RegValue* FindValue(std::string_view path, std::string_view name) const;
    // The key must exist.
    void SetValue(std::string_view path, std::string_view name, RegValue value);
    bool DeleteValue(std::string_view path, std::string_view name);

    // Every key but the root, sorted by folded path (a parent before its children).
    std::vector<const RegKey*> Keys() const;

    // The regedit export text ("REGEDIT4"; texts are ANSI, as regedit writes them).
    std::string ToText() const;
    // Reads an export text of either version; throws MachineError naming fileName and the line of the first
    // fault (a deletion is one: a snapshot holds none).
    static Registry FromText(std::string_view text, const std::string& fileName);

private:
    RegKey root_;
    std::map<std::string, RegKey> keys_; // by folded path
};

} // namespace machine
