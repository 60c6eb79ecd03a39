/*
 * Keeps a registry tree in a flat ordered map indexed by the folded full path, together with the
 * path and name helpers it rests on. Lookups, creation and deletion fold the path first, so one
 * spelling finds a key made under another, while the key itself keeps the spelling shown in
 * output. Subkeys are found by scanning on from the parent's folded path plus a backslash. The
 * root lies outside the map, which is why an empty path is treated apart. Export hands copies of
 * the keys to RegTextOf; import replays the steps of ReadRegText in file order.
 */
#include "machine/Registry.h"

#include <algorithm>
#include <cstdio>

#include "machine/RegText.h"

namespace machine {

// The result has as many bytes as the text, so a position or length taken from one fits the other;
// Wow64KeyPath relies on this when it tests the folded path and cuts the original.
std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

namespace {

char FoldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// The sizes are compared first because std::equal reads b for as long as a lasts.
bool EqualsFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return FoldChar(x) == FoldChar(y); });
}

bool ContainsFolded(std::string_view text, std::string_view part) {
    // Without this, an empty part in an empty text would count as missing: std::search returns
    // begin, which equals end there.
    if (part.empty())
        return true;
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                [](char x, char y) { return FoldChar(x) == FoldChar(y); });
    return it != text.end();
}

// names is cleared first and filled on the way, so after false it holds the names before the
// fault. "A\B\" gives A and B.
bool SplitKeyPath(std::string_view path, std::vector<std::string>* names) {
    names->clear();
    if (path.empty())
        return true;
    // Just one trailing backslash goes. A path ending in two still ends in one here, so its last
    // name comes out empty and the result is false.
    if (path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (name.empty())
            return false;
        names->emplace_back(name);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool RelativeKeyPath(std::string_view fullPath, std::string* relative) {
    // substr stops at the end of a short path, which then differs in size and is refused; past
    // this test the path is at least as long as the root name, so the next substr stays in range.
    if (!EqualsFolded(fullPath.substr(0, kRootKeyName.size()), kRootKeyName))
        return false;
    std::string_view rest = fullPath.substr(kRootKeyName.size());
    if (!rest.empty()) {
        // The root name must end here: "HKEY_LOCAL_MACHINE2\A" passes the comparison above but is
        // refused for its "2".
        if (rest.front() != '\\')
            return false;
        rest.remove_prefix(1);
    }
    // A lone backslash is kept so that the check below refuses it: "HKEY_LOCAL_MACHINE\" gives the
    // root, but with a second backslash at the end it gives false. relative is written on success
    // only.
    if (rest.size() > 1 && rest.back() == '\\')
        rest.remove_suffix(1);
    // no empty name: none at either end, no doubled backslash
    if (!rest.empty() &&
        (rest.front() == '\\' || rest.back() == '\\' || rest.find("\\\\") != std::string_view::npos))
        return false;
    relative->assign(rest);
    return true;
}

std::string Wow64KeyPath(std::string_view path) {
    constexpr std::string_view kSoftware = "software";
    constexpr std::string_view kNode = "Wow6432Node";
    // A prefix counts only when a whole key name ends with it, so "softwarex\a" is not under
    // "software". Both arguments must be folded already.
    const auto under = [&](std::string_view folded, std::string_view prefix) {
        return folded.starts_with(prefix) &&
               (folded.size() == prefix.size() || folded[prefix.size()] == '\\');
    };
    const std::string folded = FoldCase(path);
    if (!under(folded, kSoftware) || under(folded, "software\\wow6432node"))
        return std::string(path);
    // The pieces are cut from the path as given, not from the folded one, so the caller's letter
    // case stays: "SOFTWARE\Acme" becomes "SOFTWARE\Wow6432Node\Acme", and "SOFTWARE" alone
    // becomes "SOFTWARE\Wow6432Node".
    std::string redirected(path.substr(0, kSoftware.size()));
    redirected += "\\";
    redirected += kNode;
    redirected += path.substr(kSoftware.size());
    return redirected;
}

// Walks the names without copying them and reports the first limit passed. "A\BC" is measured as 0
// to 1 and 2 to 4, depth 2; then start is 5, beyond the path's size of 4, and the loop ends. An
// empty path has depth 0 and passes.
std::string KeyPathBeyondLimits(std::string_view path) {
    std::size_t depth = 0;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end - start > kMaxKeyNameLength)
            return "a key name longer than " + std::to_string(kMaxKeyNameLength) + " characters";
        // Level 512 still passes; the 513th name is the first one refused.
        if (++depth > kMaxKeyDepth)
            return "a key more than " + std::to_string(kMaxKeyDepth) + " levels deep";
        start = end + 1;
    }
    return {};
}

// size counts the bytes of the value's data; a name or size exactly at its limit passes.
std::string ValueBeyondLimits(std::string_view name, std::size_t size) {
    if (name.size() > kMaxValueNameLength)
        return "a value name longer than " + std::to_string(kMaxValueNameLength) + " characters";
    if (size > kMaxValueSize)
        return "a value larger than " + std::to_string(kMaxValueSize) + " bytes";
    return {};
}

bool Registry::KeyExists(std::string_view path) const {
    return FindKey(path) != nullptr;
}

// The pointer stays good while other keys come and go, since std::map does not move its nodes; it
// ends with the deletion of this key.
const RegKey* Registry::FindKey(std::string_view path) const {
    if (path.empty())
        return &root_;
    const auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

RegKey* Registry::FindKey(std::string_view path) {
    // The const overload does the lookup; casting const away is sound because this object is not
    // const here.
    return const_cast<RegKey*>(static_cast<const Registry*>(this)->FindKey(path));
}

RegKey& Registry::CreateKey(std::string_view path) {
    std::vector<std::string> names;
    SplitKeyPath(path, &names);
    RegKey* key = &root_;
    std::string current;
    for (const auto& name : names) {
        if (!current.empty())
            current += '\\';
        current += name;
        // An existing key is left untouched, values and path included. If "Software" exists,
        // creating "SOFTWARE\Acme" finds it under "software" and adds "software\acme" with the
        // path "Software\Acme".
        auto [it, inserted] = keys_.try_emplace(FoldCase(current));
        if (inserted) {
            // a new key keeps the letter case of its parent's existing path and its own given name
            it->second.path = key == &root_ ? name : key->path + '\\' + name;
        }
        key = &it->second;
    }
    return *key;
}

bool Registry::HasSubkeys(std::string_view path) const {
    // The backslash keeps neighbours out: "softwarex" does not make "software" a parent. For the
    // root the prefix is empty, so one key in the map is enough.
    const std::string prefix = path.empty() ? std::string() : FoldCase(path) + '\\';
    const auto it = keys_.lower_bound(prefix);
    return it != keys_.end() && it->first.starts_with(prefix);
}

bool Registry::DeleteKey(std::string_view path) {
    // The root is not in the map and cannot be deleted.
    if (path.empty())
        return false;
    return keys_.erase(FoldCase(path)) > 0;
}

bool Registry::DeleteTree(std::string_view path) {
    if (path.empty() || !KeyExists(path))
        return false;
    const std::string folded = FoldCase(path);
    const std::string prefix = folded + '\\';
    // The subkeys lie side by side in the map, so the scan can stop at the first key without the
    // prefix.
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);)
        it = keys_.erase(it);
    // The key itself goes in a step of its own, as it need not stand next to its subkeys: "a b"
    // sorts between "a" and "a\c", because a space comes before a backslash.
    keys_.erase(folded);
    return true;
}

// The pointer leads into the key's vector of values, so adding or deleting a value of that key can
// make it stale. Nothing is returned alike for a missing key and a missing value.
const RegValue* Registry::FindValue(std::string_view path, std::string_view name) const {
    const RegKey* key = FindKey(path);
    if (key == nullptr)
        return nullptr;
    for (const auto& entry : key->values) {
        if (EqualsFolded(entry.name, name))
            return &entry.value;
    }
    return nullptr;
}

void Registry::SetValue(std::string_view path, std::string_view name, RegValue value) {
    RegKey* key = FindKey(path);
    for (auto& entry : key->values) {
        if (EqualsFolded(entry.name, name)) {
            // Replacing keeps the entry's place and the spelling of its name, so values stay in
            // the order they were first set.
            entry.value = std::move(value);
            return;
        }
    }
    key->values.push_back({std::string(name), std::move(value)});
}

bool Registry::DeleteValue(std::string_view path, std::string_view name) {
    RegKey* key = FindKey(path);
    if (key == nullptr)
        return false;
    const auto it = std::find_if(key->values.begin(), key->values.end(),
                                 [&](const RegValueEntry& entry) { return EqualsFolded(entry.name, name); });
    if (it == key->values.end())
        return false;
    key->values.erase(it);
    return true;
}

std::vector<const RegKey*> Registry::Keys() const {
    // The pointers lead into the map: each holds until its key is deleted or the registry is gone.
    std::vector<const RegKey*> keys;
    keys.reserve(keys_.size());
    for (const auto& [folded, key] : keys_)
        keys.push_back(&key);
    return keys;
}

std::string Registry::ToText() const {
    std::vector<RegKey> keys;
    // The root gets a section only when it has values, and then the first one.
    if (!root_.values.empty())
        keys.push_back(root_);
    for (const auto& [folded, key] : keys_)
        keys.push_back(key);
    return RegTextOf(keys, RegFormat::Regedit4, "\n");
}

Registry Registry::FromText(std::string_view text, const std::string& fileName) {
    Registry registry;
    for (auto& step : ReadRegText(text, fileName)) {
        switch (step.kind) {
        case RegTextStep::Kind::CreateKey:
            registry.CreateKey(step.key);
            break;
        case RegTextStep::Kind::SetValue:
            // SetValue uses the key without checking for it, so a CreateKey step for the same key
            // has to come earlier in the list.
            registry.SetValue(step.key, step.name, std::move(step.value));
            break;
        case RegTextStep::Kind::DeleteKey:
        case RegTextStep::Kind::DeleteValue:
            // The registry filled so far is a local object and is dropped with the exception; the
            // caller never sees half a snapshot.
            throw MachineError(fileName + " line " + std::to_string(step.line) +
                               ": a deletion has no place in a registry snapshot");
        }
    }
    return registry;
}

} // namespace machine
