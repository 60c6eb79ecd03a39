// The machine's registry (HKEY_LOCAL_MACHINE) as rows of its database: a row per key, found by its parent and
// its name with letter case folded, and a row per value, found by its key and its folded name. Paths are
// below HKEY_LOCAL_MACHINE, key names joined by single backslashes; "" is the root key, which always exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/MachineStore.h"
#include "machine/Registry.h"

namespace machine {

using KeyId = std::int64_t;
inline constexpr KeyId kRootKeyId = 0;

std::optional<KeyId> FindKey(Transaction& t, std::string_view path);
// Creates the key and its missing parents (each new key keeps its parent's letter case and its own given
// name); returns the key's id.
KeyId CreateKey(Transaction& t, std::string_view path);

// The keys one series of changes (a file's import) has found or made, by folded path: a key below one of
// them is found from there, not from the root. Forgotten when keys are deleted.
class KeyCache {
public:
    KeyId CreateKey(Transaction& t, std::string_view path);
    void Forget() { ids_.clear(); }

private:
    std::unordered_map<std::string, KeyId> ids_;
};
bool HasSubkeys(Transaction& t, std::string_view path);
// A key's last write time (100-ns steps since 1601): when it was made or a value of it was last set or
// deleted. Nothing for a key last written before the machine kept these times.
std::optional<std::uint64_t> KeyWriteTime(Transaction& t, KeyId key);
void TouchKey(Transaction& t, KeyId key);
// Deletes one key and its values; false when missing. The caller makes sure it has no subkeys.
bool DeleteKey(Transaction& t, std::string_view path);
// Deletes the key, all its subkeys and their values; false when missing.
bool DeleteTree(Transaction& t, std::string_view path);

std::optional<RegValue> FindValue(Transaction& t, KeyId key, std::string_view name);
// A REG_DWORD value's number, or fallback for a missing value or one of another type.
std::uint32_t DwordValueOr(const std::optional<RegValue>& value, std::uint32_t fallback);
void SetValue(Transaction& t, KeyId key, std::string_view name, const RegValue& value);
bool DeleteValue(Transaction& t, KeyId key, std::string_view name);

// The key at path and every key below it (every key but the root for ""), sorted by folded path (a parent
// before its children), each with its values in the order they were first set. withRoot: the root key comes
// first when path is "".
std::vector<RegKey> ReadKeys(Transaction& t, std::string_view path, bool withRoot);

} // namespace machine
