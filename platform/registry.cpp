#include "platform/registry.h"

#include <pthread.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/private_database.h"

namespace platform {
namespace {

// How long a statement waits for another process's write lock.
constexpr int kBusyTimeoutMs = 5000;
// A store that could not be opened is tried again after this long, not at every call.
constexpr auto kReopenDelay = std::chrono::seconds(1);
constexpr size_t kDwordSize = 4;

// Schema. Key and value names are stored as written and as a case-folded lookup key.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    "  hive INTEGER NOT NULL, fold TEXT NOT NULL, path TEXT NOT NULL,"
    "  PRIMARY KEY(hive, fold)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS reg_values("
    "  hive INTEGER NOT NULL, key TEXT NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    "  type INTEGER NOT NULL, data BLOB NOT NULL,"
    "  PRIMARY KEY(hive, key, fold)) WITHOUT ROWID;";

// Each enumerator is the index of its SQL text in kStatements and of its prepared statement in
// Store::stmts_, so a new entry goes at the same position in both lists, before kStmtCount.
enum Stmt {
    kKeyExists,
    kKeyInsert,
    kValueGet,
    kValueInfo,
    kValuePut,
    kValueDelete,
    kValueNameAt,
    kSubKeyAt,
    kKeyDeleteTree,
    kValueDeleteTree,
    kValueAddIfAbsent,
    kValueDeleteIfEqual,
    kStmtCount
};

// Callers bind by the parameter numbers used here, so renumbering a parameter means changing the
// Bind calls too. In the subkey query the prefix "software\" matches "software\pelorin2004", whose
// remainder has no backslash, but not "software\pelorin2004\x", which lies one level deeper.
constexpr const char* kStatements[kStmtCount] = {
    "SELECT 1 FROM reg_keys WHERE hive=?1 AND fold=?2",
    "INSERT OR IGNORE INTO reg_keys(hive, fold, path) VALUES(?1, ?2, ?3)",
    "SELECT type, data FROM reg_values WHERE hive=?1 AND key=?2 AND fold=?3",
    "SELECT type, length(data) FROM reg_values WHERE hive=?1 AND key=?2 AND fold=?3",
    "INSERT INTO reg_values(hive, key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT(hive, key, fold) DO UPDATE SET type=excluded.type, data=excluded.data",
    "DELETE FROM reg_values WHERE hive=?1 AND key=?2 AND fold=?3",
    "SELECT name FROM reg_values WHERE hive=?1 AND key=?2 ORDER BY fold LIMIT 1 OFFSET ?3",
    // Direct subkeys of the key whose folded path plus separator is ?2 ("" for the hive).
    "SELECT path FROM reg_keys WHERE hive=?1 AND substr(fold, 1, length(?2))=?2"
    " AND length(fold)>length(?2) AND instr(substr(fold, length(?2)+1), '\\')=0"
    " ORDER BY fold LIMIT 1 OFFSET ?3",
    // A key and everything below it: ']' follows '\' in byte order.
    "DELETE FROM reg_keys WHERE hive=?1 AND (fold=?2 OR (fold>=?2||'\\' AND fold<?2||']'))",
    "DELETE FROM reg_values WHERE hive=?1 AND (key=?2 OR (key>=?2||'\\' AND key<?2||']'))",
    "INSERT INTO reg_values(hive, key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT(hive, key, fold) DO NOTHING",
    "DELETE FROM reg_values WHERE hive=?1 AND key=?2 AND fold=?3 AND type=?4 AND data=?5",
};

// Counts fork()s, so a child notices that the connection it inherited is not its own without
// asking the kernel for its process id at every call.
std::atomic<uint64_t> gForkGeneration{0};

// Runs in the child only. The child starts with a copy of the parent's counter and raises it, so
// it no longer equals the forkGeneration_ copied along with the store; the parent's own counter
// stays as it was.
void CountFork() {
    ++gForkGeneration;
}

// The process's connection. Every use holds the mutex: SQLite is opened without its own
// locking, and the prepared statements are shared.
class Store {
  public:
    Store() { pthread_atfork(nullptr, nullptr, &CountFork); }
    ~Store() { CloseLocked(); }

    // Callers take this themselves: no method of Store locks it, and all of them expect it to be
    // held.
    std::mutex mutex;

    // Answers the statement ready for binding, or null when the store is unusable.
    sqlite3_stmt* Get(Stmt which) {
        if (!EnsureOpen())
            return nullptr;
        return stmts_[which];
    }

    // Returns the store to its unopened state, which also clears the failure mark, so the next Get
    // tries the file at once. Statements are finalized before the connection because sqlite3_close
    // refuses to close one that still has statements.
    void CloseLocked() {
        if (db_ != nullptr && forkGeneration_ == gForkGeneration) {
            for (auto& stmt : stmts_)
                sqlite3_finalize(stmt);
            sqlite3_close(db_);
        }
        // A connection inherited over fork() is abandoned, never closed: closing it would
        // disturb the parent's locks.
        for (auto& stmt : stmts_)
            stmt = nullptr;
        db_ = nullptr;
        path_.clear();
        failed_ = false;
        knownKeys_.clear();
    }

    sqlite3* db() const { return db_; }

    // Keys seen to exist on this connection. Only existence is remembered, never values: key
    // lookups happen at every SettingsStore made, and keys are hardly ever deleted.
    bool KnownKey(RegistryRoot root, const std::string& fold) const {
        // The hive is part of the entry, since the same path can exist under one root and not
        // under the other.
        return knownKeys_.count({root, fold}) != 0;
    }
    void RememberKey(RegistryRoot root, const std::string& fold) {
        knownKeys_.insert({root, fold});
    }
    void ForgetKeys() { knownKeys_.clear(); }

  private:
    // Reuses the connection while neither the device root nor the process has changed since it was
    // opened; otherwise drops it and opens the file of the current root.
    bool EnsureOpen() {
        // Read before the path is looked up below. If the root moves in between, the older number
        // is what gets stored, and the next call sees the difference and reopens.
        const uint64_t rootGeneration = DeviceRootGeneration();
        const uint64_t forkGeneration = gForkGeneration;
        const bool same = rootGeneration == rootGeneration_ && forkGeneration == forkGeneration_;
        if (db_ != nullptr && same)
            return true;
        const auto now = std::chrono::steady_clock::now();
        // After a failure at 0 s, a call at 0.4 s gives up without touching the file and a call at
        // 1 s tries again. A new root or a fork skips the wait, because the failure belonged to
        // another file or process.
        if (failed_ && same && now - failedAt_ < kReopenDelay)
            return false;
        // Must come before the generations are updated: CloseLocked compares the stored fork
        // generation with the current one to tell its own connection, which it closes, from an
        // inherited one, which it abandons.
        CloseLocked();
        rootGeneration_ = rootGeneration;
        forkGeneration_ = forkGeneration;
        path_ = RegistryFilePath();
        if (OpenFile(path_))
            return true;
        // OpenFile can stop halfway, with a connection and some statements already made.
        // Finalizing a null statement does nothing, so the whole array can be walked.
        for (auto& stmt : stmts_) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        sqlite3_close(db_);
        db_ = nullptr;
        // Set after CloseLocked, which clears the mark; together with failedAt_ it starts the
        // waiting period.
        failed_ = true;
        failedAt_ = now;
        return false;
    }

    bool OpenFile(const std::string& path) {
        // Made and opened by SQLite alone, owner-only (it holds the settings, server keys among
        // them): see private_database.h.
        if (!OpenPrivateDatabase(path, SQLITE_OPEN_NOMUTEX, kBusyTimeoutMs, &db_))
            return false;
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        if (!HasSchema()) {
            if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
                return false;
            }
            if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
                sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
        }
        for (int i = 0; i < kStmtCount; ++i) {
            if (sqlite3_prepare_v3(db_, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &stmts_[i],
                                   nullptr) != SQLITE_OK) {
                return false;
            }
        }
        return true;
    }

    // True only when both tables are there. A failed query counts as "no schema", and the creation
    // attempt that follows then decides.
    bool HasSchema() {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name IN "
                               "('reg_keys', 'reg_values')",
                               -1, &stmt, nullptr) != SQLITE_OK) {
            return false;
        }
        const bool has = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 2;
        sqlite3_finalize(stmt);
        return has;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmts_[kStmtCount] = {};
    std::string path_;
    uint64_t rootGeneration_ = 0;
    // Values of the two counters when the connection was last opened or tried; a mismatch with the
    // current ones makes it stale.
    uint64_t forkGeneration_ = 0;
    bool failed_ = false;
    std::set<std::pair<RegistryRoot, std::string>> knownKeys_;
    std::chrono::steady_clock::time_point failedAt_;
};

Store& TheStore() {
    // Built at the first call, which the language makes thread-safe, so the fork handler is
    // registered once per process.
    static Store store;
    return store;
}

// One statement in use: bound, stepped and reset before the lock is released.
class Query {
  public:
    // lock_ is declared before stmt_ and so is initialised first: Get runs with the mutex held.
    // The order reverses at the end, where the destructor's body resets the statement before lock_
    // lets go.
    explicit Query(Stmt which) : lock_(TheStore().mutex), stmt_(TheStore().Get(which)) {}
    ~Query() {
        if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive the
    // Query. Callers declare their strings before the Query, which is then destroyed first. A
    // temporary must not be passed here.
    void Bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void BindBlob(int index, const void* data, size_t size) {
        // A zero-length blob still needs a non-null pointer to be a blob rather than NULL.
        static const char kEmpty = 0;
        sqlite3_bind_blob(stmt_, index, size == 0 ? &kEmpty : data, static_cast<int>(size),
                          SQLITE_STATIC);
    }

    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return sqlite3_step(stmt_); }

    // The count belongs to the connection's last finished write, so it is only meaningful right
    // after this Query's own Step.
    int Changes() const { return sqlite3_changes(TheStore().db()); }

  private:
    std::lock_guard<std::mutex> lock_;
    sqlite3_stmt* stmt_;
};

// "\\Software\\\\Pelorin2004\\" -> "Software\\Pelorin2004".
std::string NormaliseKeyPath(std::u16string_view path) {
    std::u16string out;
    std::u16string part;
    // Adds the collected component to the result, with a backslash only between components. Empty
    // ones are dropped, which removes leading, doubled and trailing backslashes.
    auto flush = [&]() {
        if (part.empty())
            return;
        if (!out.empty())
            out.push_back(u'\\');
        out += part;
        part.clear();
    };
    for (char16_t c : path) {
        // An embedded NUL ends the path, as it would in a C string.
        if (c == u'\0')
            break;
        if (c == u'\\') {
            flush();
        } else {
            part.push_back(c);
        }
    }
    // The last component usually has no backslash after it; without this call
    // "Software\Pelorin2004" would come out as "Software".
    flush();
    return Utf16ToUtf8(out);
}

// Folding works on UTF-16, hence the round trip. Creating, opening and deleting keys all go
// through this function, so differently cased spellings meet in the same row.
std::string FoldUtf8(const std::string& text) {
    return Utf16ToUtf8(FoldCase(Utf8ToUtf16(text)));
}

std::string FoldName(std::u16string_view name) {
    return Utf16ToUtf8(FoldCase(name));
}

// Runs `which`, an insert of (hive, key, fold, name, type, data); answers how many rows it
// changed, or -1 on failure.
int PutValue(Stmt which, RegistryRoot root, const std::string& keyFold, std::u16string_view name,
             RegistryType type, const void* data, size_t size) {
    // SQLite takes sizes as int; a larger one would not survive the cast in BindBlob.
    if (size > static_cast<size_t>(INT32_MAX))
        return -1;
    // Both strings are made before the Query, so they outlive its bindings and the conversion does
    // not hold up other threads.
    const std::string fold = FoldName(name);
    const std::string spelled = Utf16ToUtf8(name);
    Query q(which);
    if (!q.ok())
        return -1;
    q.Bind(1, static_cast<int64_t>(root));
    q.Bind(2, keyFold);
    q.Bind(3, fold);
    q.Bind(4, spelled);
    q.Bind(5, static_cast<int64_t>(type));
    q.BindBlob(6, data, size);
    // An upsert counts one row whether it inserts or replaces. The add-if-absent statement counts
    // 0 when the name was already taken, which is success here, not failure.
    return q.Step() == SQLITE_DONE ? q.Changes() : -1;
}

bool WriteValue(RegistryRoot root, const std::string& keyFold, std::u16string_view name,
                RegistryType type, const void* data, size_t size) {
    return PutValue(kValuePut, root, keyFold, name, type, data, size) >= 0;
}

// A DWORD as stored: 4 bytes, little-endian.
struct DwordBytes {
    explicit DwordBytes(uint32_t value) {
        // Shifting gives the same bytes on any host: 0x12345678 is stored as 78 56 34 12.
        for (size_t i = 0; i < kDwordSize; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    unsigned char bytes[kDwordSize];
};

// Reads a value's type and data; false when absent or on failure.
bool ReadValue(RegistryRoot root, const std::string& keyFold, std::u16string_view name,
               RegistryType* type, std::string* data) {
    const std::string fold = FoldName(name);
    Query q(kValueGet);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root));
    q.Bind(2, keyFold);
    q.Bind(3, fold);
    if (q.Step() != SQLITE_ROW)
        return false;
    *type = static_cast<RegistryType>(sqlite3_column_int64(q.get(), 0));
    // The blob belongs to SQLite and is valid only until the statement is reset, so it is copied
    // while the Query is alive. A zero-length blob comes back as a null pointer and gives an empty
    // string.
    const void* blob = sqlite3_column_blob(q.get(), 1);
    const int size = sqlite3_column_bytes(q.get(), 1);
    data->assign(static_cast<const char*>(blob), blob == nullptr ? 0 : static_cast<size_t>(size));
    return true;
}

bool KeyExists(RegistryRoot root, const std::string& fold) {
    if (fold.empty())
        return true;  // the hive itself
    Query q(kKeyExists);
    if (!q.ok())
        return false;
    // Asked only after the Query is made: that takes the mutex, and if the store had to be
    // reopened for a new root or process, it has also emptied the remembered keys.
    if (TheStore().KnownKey(root, fold))
        return true;
    q.Bind(1, static_cast<int64_t>(root));
    q.Bind(2, fold);
    if (q.Step() != SQLITE_ROW)
        return false;
    // Only hits are remembered. A missing key is looked up again each time, since another process
    // may create it.
    TheStore().RememberKey(root, fold);
    return true;
}

bool CreateKeyChain(RegistryRoot root, const std::string& path) {
    // Parents first, each in its own atomic statement; a parent made by another process at
    // the same moment is simply kept.
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '\\')
            continue;
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty())
            continue;
        const std::string fold = FoldUtf8(prefix);
        // Lives for one pass only, so the mutex is free again before the next pass locks it.
        Query q(kKeyInsert);
        if (!q.ok())
            return false;
        q.Bind(1, static_cast<int64_t>(root));
        q.Bind(2, fold);
        q.Bind(3, prefix);
        if (q.Step() != SQLITE_DONE)
            return false;
    }
    return true;
}

// Leaves out the separator when one side is empty: below a hive, whose path is "", the child
// "Software" must not become "\Software".
std::string JoinKey(const std::string& parent, const std::string& child) {
    if (parent.empty())
        return child;
    if (child.empty())
        return parent;
    return parent + "\\" + child;
}

}  // namespace

std::string RegistryFilePath() {
    std::string root = DeviceRoot();
    if (root.empty() || root.back() != '/')
        root.push_back('/');
    return root + kRegistryFileName;
}

void CloseRegistryStore() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Clears the failure mark as well, so the next call does not sit out the reopen delay.
    store.CloseLocked();
}

bool RegistryKey::Open(RegistryRoot root, std::u16string_view path) {
    Close();
    std::string normal = NormaliseKeyPath(path);
    std::string fold = FoldUtf8(normal);
    if (!KeyExists(root, fold))
        return false;
    root_ = root;
    // path_ keeps the spelling the caller used, which may differ in case from the stored one; the
    // queries use only fold_.
    path_ = std::move(normal);
    fold_ = std::move(fold);
    open_ = true;
    return true;
}

bool RegistryKey::Create(RegistryRoot root, std::u16string_view path) {
    Close();
    std::string normal = NormaliseKeyPath(path);
    std::string fold = FoldUtf8(normal);
    // An existing key is settled by the lookup, often from memory, without a write. If another
    // process creates the key between the two steps, the insert is ignored and the call still
    // succeeds.
    if (!KeyExists(root, fold) && !CreateKeyChain(root, normal))
        return false;
    root_ = root;
    path_ = std::move(normal);
    fold_ = std::move(fold);
    open_ = true;
    return true;
}

bool RegistryKey::OpenSubKey(std::u16string_view name, RegistryKey* out) const {
    if (!open_)
        return false;
    // The name may hold several components, and an empty one opens this same key. The full path is
    // built before Open closes `out`, so `out` may be this handle itself.
    return out->Open(root_, Utf8ToUtf16(JoinKey(path_, NormaliseKeyPath(name))));
}

bool RegistryKey::CreateSubKey(std::u16string_view name, RegistryKey* out) const {
    if (!open_)
        return false;
    return out->Create(root_, Utf8ToUtf16(JoinKey(path_, NormaliseKeyPath(name))));
}

void RegistryKey::Close() {
    open_ = false;
    path_.clear();
    fold_.clear();
}

bool RegistryKey::ReadDword(std::u16string_view name, uint32_t* value) const {
    RegistryType type;
    std::string data;
    if (!open_ || !ReadValue(root_, fold_, name, &type, &data))
        return false;
    // The size is checked as well as the type, because the loop below reads exactly four bytes.
    if (type != RegistryType::kDword || data.size() != kDwordSize)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < kDwordSize; ++i) {
        // Going through unsigned char matters where char is signed: a byte FF would otherwise
        // widen to FFFFFFFF and overwrite the higher bytes.
        v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    *value = v;
    return true;
}

bool RegistryKey::ReadString(std::u16string_view name, std::u16string* text,
                             size_t maxBytes) const {
    RegistryType type;
    std::string data;
    if (!open_ || !ReadValue(root_, fold_, name, &type, &data))
        return false;
    // The limit is compared with the stored size, terminator included: "abc" takes 8 bytes, so a
    // limit of 6 makes it read as absent rather than cut short.
    if (type != RegistryType::kSz || data.size() > maxBytes)
        return false;
    std::u16string out;
    // Joins low and high byte into one UTF-16 unit; an odd byte at the end is ignored.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                 (static_cast<unsigned char>(data[i + 1]) << 8));
        if (c == u'\0')
            break;
        out.push_back(c);
    }
    *text = std::move(out);
    return true;
}

bool RegistryKey::ReadBinary(std::u16string_view name, std::string* data) const {
    RegistryType type;
    std::string bytes;
    if (!open_ || !ReadValue(root_, fold_, name, &type, &bytes))
        return false;
    if (type != RegistryType::kBinary)
        return false;
    *data = std::move(bytes);
    return true;
}

bool RegistryKey::QueryInfo(std::u16string_view name, RegistryType* type, uint32_t* size) const {
    if (!open_)
        return false;
    const std::string fold = FoldName(name);
    // This statement asks SQLite for length(data), so the blob is not copied out. For a string the
    // size includes the terminator.
    Query q(kValueInfo);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root_));
    q.Bind(2, fold_);
    q.Bind(3, fold);
    if (q.Step() != SQLITE_ROW)
        return false;
    *type = static_cast<RegistryType>(sqlite3_column_int64(q.get(), 0));
    *size = static_cast<uint32_t>(sqlite3_column_int64(q.get(), 1));
    return true;
}

bool RegistryKey::WriteDword(std::u16string_view name, uint32_t value) {
    if (!open_)
        return false;
    const DwordBytes dword(value);
    return WriteValue(root_, fold_, name, RegistryType::kDword, dword.bytes, kDwordSize);
}

bool RegistryKey::WriteString(std::u16string_view name, std::u16string_view text) {
    if (!open_)
        return false;
    std::string bytes;
    // Two bytes per UTF-16 unit plus the terminator: "Hi" becomes 48 00 69 00 00 00.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    bytes.append(2, '\0');
    return WriteValue(root_, fold_, name, RegistryType::kSz, bytes.data(), bytes.size());
}

bool RegistryKey::WriteBinary(std::u16string_view name, std::string_view data) {
    if (!open_)
        return false;
    return WriteValue(root_, fold_, name, RegistryType::kBinary, data.data(), data.size());
}

bool RegistryKey::DeleteValue(std::u16string_view name) {
    if (!open_)
        return false;
    const std::string fold = FoldName(name);
    Query q(kValueDelete);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root_));
    q.Bind(2, fold_);
    q.Bind(3, fold);
    // Deleting nothing is also a successful statement, so the row count is what tells whether the
    // value existed.
    return q.Step() == SQLITE_DONE && q.Changes() > 0;
}

bool RegistryKey::AddDwordIfAbsent(std::u16string_view name, uint32_t value) {
    if (!open_)
        return false;
    const DwordBytes dword(value);
    // Above zero means a row was inserted; 0 is a name already taken and -1 a failure. When
    // several processes try at once, only one gets true.
    return PutValue(kValueAddIfAbsent, root_, fold_, name, RegistryType::kDword, dword.bytes,
                    kDwordSize) > 0;
}

bool RegistryKey::DeleteDwordIfEqual(std::u16string_view name, uint32_t value) {
    if (!open_)
        return false;
    const DwordBytes dword(value);
    const std::string fold = FoldName(name);
    Query q(kValueDeleteIfEqual);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root_));
    q.Bind(2, fold_);
    q.Bind(3, fold);
    q.Bind(4, static_cast<int64_t>(RegistryType::kDword));
    // Type and bytes are compared inside the DELETE, using the encoding WriteDword stores. A
    // marker that another owner has written meanwhile does not match and stays.
    q.BindBlob(5, dword.bytes, kDwordSize);
    return q.Step() == SQLITE_DONE && q.Changes() > 0;
}

bool RegistryKey::EnumValueName(uint32_t index, std::u16string* name) const {
    if (!open_)
        return false;
    Query q(kValueNameAt);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root_));
    q.Bind(2, fold_);
    q.Bind(3, static_cast<int64_t>(index));
    if (q.Step() != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    const int size = sqlite3_column_bytes(q.get(), 0);
    *name = Utf8ToUtf16(std::string_view(text == nullptr ? "" : text, static_cast<size_t>(size)));
    return true;
}

bool RegistryKey::EnumSubKeyName(uint32_t index, std::u16string* name) const {
    if (!open_)
        return false;
    // The trailing backslash keeps "soft" from matching keys below "software". For a hive the
    // prefix is empty and matches every key, of which the query keeps those without a backslash.
    const std::string prefix = fold_.empty() ? std::string() : fold_ + "\\";
    Query q(kSubKeyAt);
    if (!q.ok())
        return false;
    q.Bind(1, static_cast<int64_t>(root_));
    q.Bind(2, prefix);
    q.Bind(3, static_cast<int64_t>(index));
    if (q.Step() != SQLITE_ROW)
        return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    const int size = sqlite3_column_bytes(q.get(), 0);
    std::string path(text == nullptr ? "" : text, static_cast<size_t>(size));
    // The row holds the full path in its stored spelling; only the part after the last backslash
    // is the name. A top-level key has no backslash and is returned whole.
    const size_t slash = path.rfind('\\');
    *name = Utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    return true;
}

bool RegistryKey::DeleteKey(RegistryRoot root, std::u16string_view path) {
    const std::string fold = FoldUtf8(NormaliseKeyPath(path));
    if (fold.empty())
        return false;  // never a whole hive
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Fetched under a lock taken by hand, since two Query objects in one thread would block on the
    // mutex.
    sqlite3_stmt* keys = store.Get(kKeyDeleteTree);
    sqlite3_stmt* values = store.Get(kValueDeleteTree);
    if (keys == nullptr || values == nullptr)
        return false;
    // Keys and values go in one transaction, so no reader ever sees half a tree.
    if (sqlite3_exec(store.db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    bool ok = true;
    bool existed = false;
    // After a failure the remaining statement is not run, but each one is still reset and unbound,
    // because the bindings point into the local `fold`.
    for (sqlite3_stmt* stmt : {keys, values}) {
        sqlite3_bind_int64(stmt, 1, static_cast<int64_t>(root));
        sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
        // Taken from the key rows only, before the second DELETE replaces the connection's count.
        if (ok && stmt == keys)
            existed = sqlite3_changes(store.db()) > 0;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
    ok = ok && sqlite3_exec(store.db(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Remembered keys may lie inside the deleted tree. Dropping them all, even when the commit
    // failed, costs no more than fresh lookups.
    store.ForgetKeys();
    // The connection is shared, so a transaction left open here would swallow later writes and
    // make the next BEGIN fail.
    if (!ok)
        sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    return ok && existed;
}

}  // namespace platform
