/*
 * Keeps the registry in two SQL tables, keys and vals, and offers lookup, creation, change and
 * deletion on them inside the caller's Transaction. Keys are found by their folded full path, and
 * a subtree is a range of such paths in byte order. Values hang on the id of their key, so callers
 * look up or create the key first and pass its id on. Nothing here commits; that is left to the
 * owner of the transaction.
 */
#include "platform/sim/RegistryRows.h"

namespace platform::sim {

namespace {

// The folded paths strictly below path lie in [folded + "\", folded + "]"): "]" follows "\" in byte order.
std::string BelowFrom(const std::string& folded) {
    return folded.empty() ? std::string() : folded + '\\';
}
// The keys strictly below a key other than the root.
void BindBelow(Query& query, int from, const std::string& folded) {
    // Fills two neighbouring parameters, from and from + 1. For "a\b" the bounds are "a\b\" and
    // "a\b]": "a\b\c" lies between them, "a\b c" before and "a\bc" after.
    query.BindBlob(from, BelowFrom(folded));
    query.BindBlob(from + 1, folded + ']');
}

struct KeyRow {
    KeyId id;
    std::string path;
};

std::optional<KeyRow> FindKeyRow(Transaction& t, std::string_view path) {
    Query query(t.Db(), "SELECT id, path FROM keys WHERE folded = ?1");
    query.BindBlob(1, FoldCase(path));
    if (!query.Step())
        return std::nullopt;
    return KeyRow{query.Int(0), query.Blob(1)};
}

// Has to run before the rows in keys are deleted, because the values are found through them. The
// fourth parameter switches the range of subkeys on or off.
void DeleteValuesOf(Transaction& t, const std::string& folded, bool withSubkeys) {
    Query query(t.Db(), "DELETE FROM vals WHERE key IN (SELECT id FROM keys WHERE folded = ?1 OR "
                        "(?4 AND folded >= ?2 AND folded < ?3))");
    query.BindBlob(1, folded);
    BindBelow(query, 2, folded);
    query.Bind(4, withSubkeys);
    query.Run();
}

} // namespace

std::optional<KeyId> FindKey(Transaction& t, std::string_view path) {
    const auto row = FindKeyRow(t, path);
    return row ? std::optional<KeyId>(row->id) : std::nullopt;
}

KeyId CreateKey(Transaction& t, std::string_view path) {
    // Spares the walk below when the key exists. A path with a trailing backslash is not found
    // here, but SplitKeyPath drops the backslash and the walk then arrives at the same key.
    if (const auto row = FindKeyRow(t, path))
        return row->id;
    std::vector<std::string> names;
    SplitKeyPath(path, &names);
    KeyRow parent{kRootKeyId, ""};
    std::string current;
    for (const auto& name : names) {
        if (!current.empty())
            current += '\\';
        current += name;
        if (auto row = FindKeyRow(t, current)) {
            parent = std::move(*row);
            continue;
        }
        // The new path takes its parent's stored letter case, not the one given in this call,
        // while the folded path is the same for either.
        const std::string created = parent.path.empty() ? name : parent.path + '\\' + name;
        Query insert(t.Db(), "INSERT INTO keys(path, folded) VALUES (?1, ?2) RETURNING id");
        insert.BindBlob(1, created).BindBlob(2, FoldCase(current));
        // The INSERT returns the new id as a row, so one step both adds the key and gives the
        // parent for the next name.
        if (!insert.Step())
            t.Db().Fail("cannot be changed");
        parent = KeyRow{insert.Int(0), created};
    }
    return parent.id;
}

bool HasSubkeys(Transaction& t, std::string_view path) {
    // The root needs its own query: with an empty path the range would end at "]", before any
    // folded name that begins with a letter.
    if (path.empty()) {
        Query query(t.Db(), "SELECT 1 FROM keys WHERE id != 0 LIMIT 1");
        return query.Step();
    }
    Query query(t.Db(), "SELECT 1 FROM keys WHERE folded >= ?1 AND folded < ?2 LIMIT 1");
    BindBelow(query, 1, FoldCase(path));
    return query.Step();
}

bool DeleteKey(Transaction& t, std::string_view path) {
    if (path.empty())
        return false;
    const std::string folded = FoldCase(path);
    // The values go first, while the key's row can still lead to them. Subkeys are not touched.
    DeleteValuesOf(t, folded, false);
    Query query(t.Db(), "DELETE FROM keys WHERE folded = ?1");
    query.BindBlob(1, folded).Run();
    return t.Db().Changes() > 0;
}

bool DeleteTree(Transaction& t, std::string_view path) {
    // The root cannot be deleted, and a missing key is reported as false before anything is
    // changed.
    if (path.empty() || !FindKey(t, path))
        return false;
    const std::string folded = FoldCase(path);
    DeleteValuesOf(t, folded, true);
    Query query(t.Db(), "DELETE FROM keys WHERE folded = ?1 OR (folded >= ?2 AND folded < ?3)");
    query.BindBlob(1, folded);
    BindBelow(query, 2, folded);
    query.Run();
    return true;
}

std::optional<RegValue> FindValue(Transaction& t, KeyId key, std::string_view name) {
    Query query(t.Db(), "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, key).BindBlob(2, FoldCase(name));
    if (!query.Step())
        return std::nullopt;
    return RegValue{static_cast<std::uint32_t>(query.Int(0)), query.Bytes(1)};
}

void SetValue(Transaction& t, KeyId key, std::string_view name, const RegValue& value) {
    // On a conflict just the type and data change, so the value keeps its first letter case and
    // its id, and with the id its place in ReadKeys.
    Query query(t.Db(), "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    query.Bind(1, key)
        .BindBlob(2, name)
        .BindBlob(3, FoldCase(name))
        .Bind(4, value.type)
        .BindBytes(5, value.data);
    query.Run();
}

bool DeleteValue(Transaction& t, KeyId key, std::string_view name) {
    Query query(t.Db(), "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, key).BindBlob(2, FoldCase(name)).Run();
    return t.Db().Changes() > 0;
}

// Reads a key and all keys below it, with their values, in one query. withRoot matters only for an
// empty path; another key is always part of its own result.
std::vector<RegKey> ReadKeys(Transaction& t, std::string_view path, bool withRoot) {
    const std::string folded = FoldCase(path);
    std::optional<Query> query;
    if (folded.empty()) {
        query.emplace(t.Db(),
                      "SELECT k.id, k.path, v.name, v.type, v.data FROM keys k "
                      "LEFT JOIN vals v ON v.key = k.id WHERE k.id != 0 OR ?1 ORDER BY k.folded, v.id");
        query->Bind(1, withRoot);
    } else {
        query.emplace(t.Db(), "SELECT k.id, k.path, v.name, v.type, v.data FROM keys k "
                              "LEFT JOIN vals v ON v.key = k.id WHERE k.folded = ?1 OR "
                              "(k.folded >= ?2 AND k.folded < ?3) ORDER BY k.folded, v.id");
        query->BindBlob(1, folded);
        BindBelow(*query, 2, folded);
    }
    std::vector<RegKey> keys;
    KeyId last = -1;
    while (query->Step()) {
        // The rows of one key follow each other because of the sort order, so a new id means that
        // a new key begins.
        if (keys.empty() || query->Int(0) != last) {
            last = query->Int(0);
            keys.push_back(RegKey{query->Blob(1), {}});
        }
        // A key without values comes out of the LEFT JOIN as a single row with a null name, and
        // stays in the result with an empty list.
        if (!query->IsNull(2))
            keys.back().values.push_back(
                {query->Blob(2), RegValue{static_cast<std::uint32_t>(query->Int(3)), query->Bytes(4)}});
    }
    return keys;
}

} // namespace platform::sim
