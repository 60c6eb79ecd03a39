/*
 * Stores the key tree and its values in SQL tables: a key row names its parent's id, a value row
 * its key's id, and key_times holds when a key was last written. A path is resolved by walking
 * down from the root id, one query per folded name, and the value functions then work with the id
 * found. New keys and changes of values stamp the key's time through TouchKey. KeyCache shortens
 * the walk during a series of creations, and ReadKeys goes the other way, building full paths from
 * the single names with a recursive query. Every statement runs on the database of the caller's
 * transaction.
 */
#include "machine/RegistryRows.h"

#include "machine/TraceLog.h"

namespace machine {

namespace {

// The keys at and below a key, each with its path below HKEY_LOCAL_MACHINE and that path with letter case
// folded, built from the names on the way (a row holds its own name only, so a deep key costs its name, not
// its path).
constexpr const char* kTreeSql =
    "WITH RECURSIVE tree(id, path, folded) AS ("
    "  SELECT ?1, CAST(?2 AS BLOB), CAST(?3 AS BLOB)"
    "  UNION ALL"
    "  SELECT k.id,"
    "    CAST(CASE WHEN tree.id = 0 THEN k.name ELSE tree.path || x'5c' || k.name END"
    "      AS BLOB),"
    "    CAST(CASE WHEN tree.id = 0 THEN k.folded ELSE tree.folded || x'5c' || k.folded END"
    "      AS BLOB)"
    "  FROM keys k JOIN tree ON k.parent = tree.id) ";

struct KeyRow {
    KeyId id;
    std::string path; // as stored: each name in the letter case it was created with
};

// Returns the id along with the path in its stored spelling: "SOFTWARE\acme" can come back as
// "Software\Acme". An empty path has no names, so it gives the root without a query.
std::optional<KeyRow> FindKeyRow(Transaction& t, std::string_view path) {
    std::vector<std::string> names;
    SplitKeyPath(path, &names);
    KeyRow row{kRootKeyId, ""};
    for (const std::string& name : names) {
        Query query(t.Db(), "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
        query.Bind(1, row.id).BindBlob(2, FoldCase(name));
        if (!query.Step())
            return std::nullopt;
        // The id just found is the parent that the next round searches below.
        row.id = query.Int(0);
        row.path += (row.path.empty() ? "" : "\\") + query.Blob(1);
    }
    return row;
}

} // namespace

std::optional<KeyId> FindKey(Transaction& t, std::string_view path) {
    const auto row = FindKeyRow(t, path);
    return row ? std::optional<KeyId>(row->id) : std::nullopt;
}

void TouchKey(Transaction& t, KeyId key) {
    // One row per key: the new time replaces the old one. The time is stored as a signed 64-bit
    // number, and KeyWriteTime casts it back.
    Query query(t.Db(), "INSERT OR REPLACE INTO key_times(key, written) VALUES (?1, ?2)");
    query.Bind(1, key).Bind(2, static_cast<std::int64_t>(FileTimeNow()));
    query.Run();
}

std::optional<std::uint64_t> KeyWriteTime(Transaction& t, KeyId key) {
    Query query(t.Db(), "SELECT written FROM key_times WHERE key = ?1");
    query.Bind(1, key);
    if (!query.Step())
        return std::nullopt;
    return static_cast<std::uint64_t>(query.Int(0));
}

namespace {

// Finds or makes the key of these names below the key `from`.
KeyId CreateBelow(Transaction& t, KeyId from, const std::vector<std::string>& names) {
    KeyId id = from;
    bool found = true; // below a key just created, nothing is there to find
    for (const std::string& name : names) {
        const std::string folded = FoldCase(name);
        // Lookups stop at the first missing name. For A\B\C with only A present, A and B are
        // looked up, then B and C are inserted.
        if (found) {
            Query query(t.Db(), "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
            query.Bind(1, id).BindBlob(2, folded);
            if (query.Step()) {
                id = query.Int(0);
                continue;
            }
            found = false;
        }
        // RETURNING hands back the new row's id in the same step; it becomes the parent of the
        // next name.
        Query insert(t.Db(), "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3) RETURNING id");
        insert.Bind(1, id).BindBlob(2, name).BindBlob(3, folded);
        if (!insert.Step())
            t.Db().Fail("cannot be changed");
        id = insert.Int(0);
        // Only a key made here is stamped; keys found on the way, the parent of the new one among
        // them, keep their times.
        TouchKey(t, id);
    }
    return id;
}

} // namespace

KeyId CreateKey(Transaction& t, std::string_view path) {
    std::vector<std::string> names;
    SplitKeyPath(path, &names);
    return CreateBelow(t, kRootKeyId, names);
}

// Tries the full path, then its parent, and walks from the root only when neither is cached. After
// "Software\Acme", a call for "Software\Acme\App" needs to look up or insert just "App". A
// deletion must be followed by Forget, or a cached id could name a row that is gone.
KeyId KeyCache::CreateKey(Transaction& t, std::string_view path) {
    std::string folded = FoldCase(path);
    if (const auto it = ids_.find(folded); it != ids_.end())
        return it->second;
    KeyId id = kRootKeyId;
    const std::size_t slash = path.rfind('\\');
    // The slash was found in path but cuts folded, which works because folding keeps the length.
    const auto parent = slash == std::string_view::npos ? ids_.end() : ids_.find(folded.substr(0, slash));
    // The free function below is called with its namespace, since the member of the same name
    // hides it.
    if (parent != ids_.end())
        id = CreateBelow(t, parent->second, {std::string(path.substr(slash + 1))});
    else
        id = machine::CreateKey(t, path);
    // Only the path asked for is entered, not the parents made on the way. folded is moved here,
    // after its last use.
    ids_.emplace(std::move(folded), id);
    return id;
}

bool HasSubkeys(Transaction& t, std::string_view path) {
    const auto key = FindKey(t, path);
    if (!key)
        return false;
    // One row is enough for the answer, so the query stops at the first child. A missing key gives
    // false as well.
    Query query(t.Db(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    query.Bind(1, *key);
    return query.Step();
}

bool DeleteKey(Transaction& t, std::string_view path) {
    const auto key = path.empty() ? std::nullopt : FindKey(t, path);
    if (!key)
        return false;
    // Subkeys are not looked for: rows left below a deleted parent could no longer be reached by a
    // path.
    Query(t.Db(), "DELETE FROM vals WHERE key = ?1").Bind(1, *key).Run();
    Query(t.Db(), "DELETE FROM keys WHERE id = ?1").Bind(1, *key).Run();
    Query(t.Db(), "DELETE FROM key_times WHERE key = ?1").Bind(1, *key).Run();
    return true;
}

bool DeleteTree(Transaction& t, std::string_view path) {
    const auto key = path.empty() ? std::nullopt : FindKey(t, path);
    if (!key)
        return false;
    // The recursion starts with the key itself, so the deletes below cover it as well as its
    // subkeys.
    constexpr const char* kBelow = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                                   "SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id) ";
    static const std::string deleteValues = std::string(kBelow) + "DELETE FROM vals WHERE key IN tree";
    static const std::string deleteKeys = std::string(kBelow) + "DELETE FROM keys WHERE id IN tree";
    static const std::string deleteTimes = std::string(kBelow) + "DELETE FROM key_times WHERE key IN tree";
    Query(t.Db(), deleteValues.c_str()).Bind(1, *key).Run();
    Query(t.Db(), deleteTimes.c_str()).Bind(1, *key).Run();
    // The keys must go last: each statement works out the tree anew from the keys table, and with
    // those rows gone the other two would find only the top key.
    Query(t.Db(), deleteKeys.c_str()).Bind(1, *key).Run();
    return true;
}

std::optional<RegValue> FindValue(Transaction& t, KeyId key, std::string_view name) {
    Query query(t.Db(), "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, key).BindBlob(2, FoldCase(name));
    if (!query.Step())
        return std::nullopt;
    return RegValue{static_cast<std::uint32_t>(query.Int(0)), query.Bytes(1)};
}

// An existing value gets a new type and data but keeps its row, with its id and the first spelling
// of its name. ReadKeys sorts by that id, so an overwritten value keeps its place. The key's time
// moves even when the data is the same.
void SetValue(Transaction& t, KeyId key, std::string_view name, const RegValue& value) {
    Query query(t.Db(), "INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    query.Bind(1, key)
        .BindBlob(2, name)
        .BindBlob(3, FoldCase(name))
        .Bind(4, value.type)
        .BindBytes(5, value.data);
    query.Run();
    TouchKey(t, key);
}

bool DeleteValue(Transaction& t, KeyId key, std::string_view name) {
    Query query(t.Db(), "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    query.Bind(1, key).BindBlob(2, FoldCase(name)).Run();
    // The count belongs to the delete just run, so it has to be read before TouchKey writes a row.
    // A missing value leaves the key's time alone.
    if (t.Db().Changes() == 0)
        return false;
    TouchKey(t, key);
    return true;
}

std::vector<RegKey> ReadKeys(Transaction& t, std::string_view path, bool withRoot) {
    const auto base = FindKeyRow(t, path);
    if (!base)
        return {};
    // The left join keeps keys without values as one row of nulls. The paths are cast to BLOB,
    // which sorts by bytes, the same order as the folded map in Registry. ?4 decides only about
    // the root, whose empty path sorts first.
    static const std::string sql = std::string(kTreeSql) +
                                   "SELECT tree.id, tree.path, v.name, v.type, v.data FROM tree "
                                   "LEFT JOIN vals v ON v.key = tree.id WHERE tree.id != 0 OR ?4 "
                                   "ORDER BY tree.folded, v.id";
    Query query(t.Db(), sql.c_str());
    // The tree's first row takes its path from here; the paths below are built onto it, so they
    // carry the stored spelling and not the caller's.
    query.Bind(1, base->id).BindBlob(2, base->path).BindBlob(3, FoldCase(base->path)).Bind(4, withRoot);
    std::vector<RegKey> keys;
    KeyId last = -1;
    while (query.Step()) {
        // The rows of one key follow each other thanks to the sort order, so a change of id starts
        // the next key.
        if (keys.empty() || query.Int(0) != last) {
            last = query.Int(0);
            keys.push_back(RegKey{query.Blob(1), {}});
        }
        // A null name marks a key without values; it stays in the result with an empty list.
        if (!query.IsNull(2))
            keys.back().values.push_back(
                {query.Blob(2), RegValue{static_cast<std::uint32_t>(query.Int(3)), query.Bytes(4)}});
    }
    return keys;
}

std::uint32_t DwordValueOr(const std::optional<RegValue>& value, std::uint32_t fallback) {
    // A value of the right type but not four bytes long gives the fallback too.
    if (!value || value->type != kRegDword || value->data.size() != 4)
        return fallback;
    // The lowest byte comes first: 10 27 00 00 in hex is 0x2710, or 10000. The top byte is made
    // unsigned before the shift, since 0x80 or more shifted by 24 does not fit an int.
    return value->data[0] | (value->data[1] << 8) | (value->data[2] << 16) |
           (static_cast<std::uint32_t>(value->data[3]) << 24);
}

} // namespace machine
