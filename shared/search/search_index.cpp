#include "shared/search/search_index.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/private_database.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/message/codepages.h"
#include "shared/search/search_query.h"
#include "shared/settings/database_folder.h"

namespace search {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int64_t kCheckpointArticles = 10000;
constexpr char kFormat[] = "3";
// SQLite counts every allocation of every connection under one lock of the process: groups
// built in several threads waited on it for most of their time, at a fifth of their speed on
// eight. Nothing in the programs reads the counts, so they are turned off as the program starts,
// before any database is opened (should something have opened one earlier, the call fails and
// the builds only run slower).
[[maybe_unused]] const bool kAllocationCountsOff =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Candidates asked of each group's table per hit wanted, before the filters.
constexpr size_t kCandidatesPerHit = 4;

// The articles' rows, keyed by group and time (below); a scratch file has this table alone.
constexpr char kDocsTable[] =
    "CREATE TABLE IF NOT EXISTS docs(grp INTEGER NOT NULL, id INTEGER NOT NULL,"
    "  record INTEGER NOT NULL, message_id TEXT NOT NULL, time INTEGER NOT NULL,"
    "  deleted INTEGER NOT NULL, unread INTEGER NOT NULL, has_text INTEGER NOT NULL,"
    "  subject TEXT NOT NULL, sender TEXT NOT NULL, PRIMARY KEY(grp, id)) WITHOUT ROWID;";
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS groups(id INTEGER PRIMARY KEY, base TEXT NOT NULL UNIQUE,"
    "  name TEXT NOT NULL, stamp TEXT NOT NULL DEFAULT '', records INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS docs_record ON docs(grp, record);";
constexpr char kDocColumns[] =
    "id, record, message_id, time, deleted, unread, has_text, subject, sender";

// A group built aside is written as group 0 of a scratch file of its own, with the tables of the
// index, and without a journal: the file is thrown away whenever it is not finished.
constexpr char kScratchSuffix[] = "-build-";
constexpr char kScratchTable[] = "f";
constexpr int64_t kScratchGroup = 0;
// Groups of fewer records are indexed in place and merged as they grow: building them aside or
// merging them once at the end gains nothing.
constexpr int32_t kMinBulkRecords = 2000;
// How long the thread that waits for the builds goes without asking the progress callback.
constexpr std::chrono::milliseconds kProgressInterval{100};

// While a group is indexed whole its table merges nothing but writes segments (a level merged
// only once it has kBulkCrisisMerge of them), and the segments are merged into one at the end:
// every text is written twice rather than once per level. Then the table is set back to the
// library's defaults, which keep it small as articles are added a few at a time.
constexpr int kBulkCrisisMerge = 1000;
constexpr int kDefaultAutomerge = 4;
constexpr int kDefaultCrisisMerge = 16;

// Rows are keyed by time: the key of an article is the hour of its time shifted left by
// kKeyHourShift, with a number in the bits below that counts the articles of that hour (its
// lowest bit 0); the row of a text that arrived later has the same key with the lowest bit 1.
// So the newest matches come first in key order, a date filter is a range of keys that the
// full-text table itself narrows to, and keys of neighbouring articles lie close together,
// which keeps the table's lists small. An hour with more articles than its bits hold goes on
// into the hours after it.
constexpr int kKeyHourShift = 16;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kKeysPerHour = int64_t{1} << kKeyHourShift;

int64_t KeyFloor(int64_t seconds) {
    return (seconds / kSecondsPerHour) << kKeyHourShift;
}

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

std::string TableOf(int64_t group) {
    return "fts_" + std::to_string(group);
}

// The full-text table, the same in the index and in a scratch file: only then can the rows of
// its shadow tables (name_data, name_idx, name_config) be copied from one into the other.
std::string CreateTable(const std::string& table) {
    return "CREATE VIRTUAL TABLE IF NOT EXISTS " + table +
           " USING fts5(subject, sender, body, content='', columnsize=0,"
           " tokenize='unicode61 remove_diacritics 2')";
}

std::string CreateTable(int64_t group) {
    return CreateTable(TableOf(group));
}

bool Run(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SetOption(sqlite3* db, const std::string& table, const char* option, int value) {
    return Run(db, "INSERT INTO " + table + "(" + table + ", rank) VALUES('" + option + "', " +
                       std::to_string(value) + ")");
}

bool BeginBulk(sqlite3* db, const std::string& table) {
    return SetOption(db, table, "automerge", 0) &&
           SetOption(db, table, "crisismerge", kBulkCrisisMerge);
}

bool EndBulk(sqlite3* db, const std::string& table) {
    return Run(db, "INSERT INTO " + table + "(" + table + ") VALUES('optimize')") &&
           SetOption(db, table, "automerge", kDefaultAutomerge) &&
           SetOption(db, table, "crisismerge", kDefaultCrisisMerge);
}

// The scratch files of this process are named by its process number; those of a process that
// no longer runs are left over from a crash.
std::string ScratchPrefix(const std::string& indexPath) {
    return indexPath + kScratchSuffix;
}

void RemoveDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        unlink((path + suffix).c_str());
}

void RemoveLeftScratchFiles(const std::string& indexPath) {
    namespace fs = std::filesystem;
    const fs::path index(indexPath);
    const std::string prefix = index.filename().string() + kScratchSuffix;
    std::error_code ec;
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(index.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            continue;
        left.push_back(entry.path().string());
    }
    for (const std::string& path : left)
        unlink(path.c_str());
}

// The stamp of a group's files: what changes whenever records or texts do.
std::string StampOf(const std::u16string& base) {
    std::string stamp;
    const std::u16string folder = settings::DatabaseFolder() + u"\\" + base;
    for (const char16_t* extension : {u".ttl", u".bdy", u".eco"}) {
        struct stat info = {};
        if (stat(platform::HostPath(folder + extension).c_str(), &info) != 0) {
            stamp += "-:";
            continue;
        }
        stamp += std::to_string(info.st_size) + "." + std::to_string(info.st_mtim.tv_sec) + "." +
                 std::to_string(info.st_mtim.tv_nsec) + ":";
    }
    return stamp;
}

// One prepared statement, finalized when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& Bind(int i, int64_t value) {
        sqlite3_bind_int64(stmt_, i, value);
        return *this;
    }
    Statement& Bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
    bool Run() {
        const int rc = Step();
        sqlite3_reset(stmt_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    void Reset() { sqlite3_reset(stmt_); }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    bool Null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The code page the current record's texts are read in, as the window reads them.
uint32_t CodePageOf(const groupdb::GroupDatabase& db) {
    return db.TextCodePage(db.current());
}

// 8-bit text of the current record as UTF-8.
std::string RecordText(const groupdb::GroupDatabase& db, std::string_view bytes) {
    return message::ToUtf8(bytes, CodePageOf(db));
}

// The article's text for the index: UTF-8, CJK set apart, at most kMaxIndexedBodyBytes of it
// (cut at a character boundary).
std::string BodyOf(groupdb::GroupDatabase& db) {
    std::string bytes;
    if (!db.StoredText(&bytes))
        return std::string();
    if (bytes.size() > kMaxIndexedBodyBytes)
        bytes.resize(kMaxIndexedBodyBytes);
    const std::string body = RecordText(db, bytes);
    return SegmentForIndex(message::Utf8Prefix(body, kMaxIndexedBodyBytes));
}

// Adds a group's articles to the docs table and a full-text table of one database: the index
// itself, or the scratch file a group is built in aside. Keys are given by `nextKeys` (the
// group's hours and the next key of each), looked up in the docs table for an hour not seen yet.
class ArticleWriter {
  public:
    ArticleWriter(sqlite3* db, int64_t group, const std::string& table,
                  std::map<int64_t, int64_t>* nextKeys)
        : db_(db),
          group_(group),
          nextKeys_(nextKeys),
          insertDoc_(db, std::string("INSERT INTO docs(grp, ") + kDocColumns +
                             ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
          insertText_(
              db, "INSERT INTO " + table + "(rowid, subject, sender, body) VALUES(?1, ?2, ?3, ?4)"),
          lastOfHour_(db, "SELECT max(id) FROM docs WHERE grp=?1 AND id>=?2 AND id<?3"),
          last_(db, "SELECT max(id) FROM docs WHERE grp=?1") {}

    bool ok() const {
        return insertDoc_.ok() && insertText_.ok() && lastOfHour_.ok() && last_.ok();
    }

    // Indexes the record `n` of `db`.
    bool Add(groupdb::GroupDatabase& db, int32_t n) {
        if (!db.SelectByNumber(n))
            return false;
        const std::string subject = RecordText(db, db.current().subject());
        const std::string sender = RecordText(db, db.current().from());
        const int64_t time = UnixSeconds(db.current().time());
        // The next key of the article's hour.
        const int64_t hour = KeyFloor(time);
        auto next = nextKeys_->find(hour);
        if (next == nextKeys_->end()) {
            lastOfHour_.Bind(1, group_).Bind(2, hour).Bind(3, hour + kKeysPerHour);
            int64_t key = hour;
            if (lastOfHour_.Step() == SQLITE_ROW && !lastOfHour_.Null(0))
                key = (lastOfHour_.Int(0) | 1) + 1;
            lastOfHour_.Reset();
            next = nextKeys_->emplace(hour, key).first;
        }
        int64_t doc = next->second;
        bool ok = false;
        for (int attempt = 0; attempt < 2; ++attempt) {
            insertDoc_.Bind(1, group_)
                .Bind(2, doc)
                .Bind(3, n)
                .Bind(4, db.MessageId())
                .Bind(5, time)
                .Bind(6, db.IsDeleted() ? 1 : 0)
                .Bind(7, db.IsRead() ? 0 : 1)
                .Bind(8, db.HasText() ? 1 : 0)
                .Bind(9, subject)
                .Bind(10, sender);
            const int rc = insertDoc_.Step();
            insertDoc_.Reset();
            ok = rc == SQLITE_DONE;
            if (ok || sqlite3_extended_errcode(db_) != SQLITE_CONSTRAINT_PRIMARYKEY)
                break;
            // An hour so full that it ran into the next one: after every key there is.
            last_.Bind(1, group_);
            doc = last_.Step() == SQLITE_ROW ? (last_.Int(0) | 1) + 1 : doc + 2;
            last_.Reset();
        }
        next->second = doc + 2;
        insertText_.Bind(1, doc)
            .Bind(2, SegmentForIndex(subject))
            .Bind(3, SegmentForIndex(sender))
            .Bind(4, BodyOf(db));
        return ok && insertText_.Run();
    }

  private:
    sqlite3* db_;
    int64_t group_;
    std::map<int64_t, int64_t>* nextKeys_;
    Statement insertDoc_, insertText_, lastOfHour_, last_;
};

bool GroupMatches(const std::string& name, const std::vector<std::string>& patterns) {
    if (patterns.empty())
        return true;
    const std::u16string folded = platform::FoldCase(platform::Utf8ToUtf16(name));
    for (const std::string& pattern : patterns) {
        std::u16string wanted = platform::FoldCase(platform::Utf8ToUtf16(pattern));
        if (!wanted.empty() && wanted.back() == u'*') {
            wanted.pop_back();
            if (folded.compare(0, wanted.size(), wanted) == 0)
                return true;
        } else if (folded == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace

SearchIndex::SearchIndex() = default;

SearchIndex::~SearchIndex() {
    Close();
}

void SearchIndex::Close() {
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::string SearchIndex::FilePath() {
    return platform::HostPath(settings::DatabaseFolder() + u"\\" + kIndexFileName);
}

bool SearchIndex::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SearchIndex::OpenFile(const std::string& path) {
    // Owner-only, as every file of the device, and made and opened by SQLite alone.
    if (!platform::OpenPrivateDatabase(path, 0, kBusyTimeoutMs, &db_))
        return false;
    if (!Exec("PRAGMA synchronous=NORMAL") || !Exec(kDocsTable) || !Exec(kSchema))
        return false;
    Statement format(db_, "SELECT value FROM meta WHERE key='format'");
    if (!format.ok())
        return false;
    if (format.Step() == SQLITE_ROW)
        return format.Text(0) == kFormat;
    Statement write(db_, "INSERT INTO meta(key, value) VALUES('format', ?1)");
    return write.Bind(1, std::string(kFormat)).Run();
}

bool SearchIndex::Open(std::u16string* error) {
    Close();
    rebuilt_ = false;
    damaged_ = false;
    // The index lives beside the groups; without their folder there is nothing to index, and
    // nothing is made (a device folder that is going away is not brought back).
    if (!platform::FolderExists(settings::DatabaseFolder())) {
        *error = u"There are no groups to search yet.";
        return false;
    }
    const std::string path = FilePath();
    RemoveLeftScratchFiles(path);
    if (OpenFile(path))
        return true;
    // Damaged, foreign or of another format: made anew. Nothing but the index is lost.
    Close();
    for (const char* suffix : {"", "-wal", "-shm"})
        unlink((path + suffix).c_str());
    rebuilt_ = true;
    if (OpenFile(path))
        return true;
    Close();
    *error = u"The search index cannot be made in " + settings::DatabaseFolder();
    return false;
}

int64_t SearchIndex::SizeOnDisk() const {
    int64_t size = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info = {};
        if (stat((FilePath() + suffix).c_str(), &info) == 0)
            size += info.st_size;
    }
    return size;
}

RefreshReport SearchIndex::Refresh(std::u16string_view only,
                                   const std::function<bool(size_t, size_t)>& progress) {
    RefreshReport report;
    report.rebuilt = rebuilt_;
    if (db_ == nullptr)
        return report;
    const std::vector<std::u16string> groups = groupdb::ListGroups(only);
    // Groups that are gone (unsubscribed) lose their rows.
    if (only.empty()) {
        std::set<std::string> present;
        for (const std::u16string& base : groups)
            present.insert(Utf8(base));
        std::vector<std::pair<int64_t, std::string>> known;
        Statement list(db_, "SELECT id, base FROM groups");
        while (list.ok() && list.Step() == SQLITE_ROW)
            known.emplace_back(list.Int(0), list.Text(1));
        for (const auto& [id, base] : known) {
            if (present.count(base) != 0)
                continue;
            Exec("BEGIN IMMEDIATE");
            Exec(("DROP TABLE IF EXISTS " + TableOf(id)).c_str());
            Statement docs(db_, "DELETE FROM docs WHERE grp=?1");
            docs.Bind(1, id).Run();
            Statement row(db_, "DELETE FROM groups WHERE id=?1");
            row.Bind(1, id).Run();
            Exec("COMMIT");
            nextKeys_.erase(id);
        }
    }
    std::set<std::u16string> built;
    if (!BuildAside(groups, &built, &report, progress) || db_ == nullptr)
        return report;
    size_t done = built.size();
    for (const std::u16string& base : groups) {
        if (built.count(base) != 0)
            continue;
        if (progress && !progress(done, groups.size())) {
            report.stopped = true;
            break;
        }
        RefreshGroup(base, &report);
        ++done;
    }
    // After much was added, the journal goes into the file, so the index takes no more room
    // than it needs.
    if (report.articlesAdded >= kCheckpointArticles)
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return report;
}

bool SearchIndex::RefreshGroup(const std::u16string& base, RefreshReport* report) {
    const std::string baseText = Utf8(base);
    const std::string stamp = StampOf(base);
    int64_t id = 0;
    std::string knownStamp;
    int64_t indexed = 0;
    {
        Statement find(db_, "SELECT id, stamp, records FROM groups WHERE base=?1");
        find.Bind(1, baseText);
        if (find.Step() == SQLITE_ROW) {
            id = find.Int(0);
            knownStamp = find.Text(1);
            indexed = find.Int(2);
        }
    }
    if (id != 0 && knownStamp == stamp)
        return true;
    // Read without the group's busy marker: indexing never keeps a synchronization or the
    // window from opening a group. A group open somewhere is left as it was last indexed.
    groupdb::GroupDatabase db;
    const store::OpenStatus opened = db.OpenToRead(base);
    if (!opened) {
        if (opened.reason == store::OpenReason::kBusy)
            report->busy.push_back(base);
        return false;
    }
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    // Another program may have indexed the group meanwhile.
    {
        Statement again(db_, "SELECT stamp, records FROM groups WHERE id=?1");
        again.Bind(1, id);
        if (id != 0 && again.Step() == SQLITE_ROW) {
            if (again.Text(0) == stamp) {
                Exec("COMMIT");
                return true;
            }
            indexed = again.Int(1);
        }
    }
    const std::string name = Utf8(db.groupName().empty() ? base : db.groupName());
    if (id == 0) {
        Statement add(db_, "INSERT INTO groups(base, name) VALUES(?1, ?2)");
        if (!add.Bind(1, baseText).Bind(2, name).Run()) {
            Exec("ROLLBACK");
            return false;
        }
        id = sqlite3_last_insert_rowid(db_);
    }
    const std::string table = TableOf(id);
    Exec(CreateTable(id).c_str());
    Statement insertText(
        db_, "INSERT INTO " + table + "(rowid, subject, sender, body) VALUES(?1, ?2, ?3, ?4)");
    Statement updateDoc(
        db_, "UPDATE docs SET deleted=?3, unread=?4, has_text=?5 WHERE grp=?1 AND id=?2");

    const int32_t records = db.RecordCount();
    // The rows kept for the records indexed before: their marks and texts are taken over; a
    // record that is no longer the one indexed (the group was packed or replaced) means the
    // whole group is indexed again.
    bool again = indexed > records;
    if (!again && indexed > 0) {
        Statement known(db_,
                        "SELECT id, record, message_id, deleted, unread, has_text FROM docs "
                        "WHERE grp=?1 ORDER BY record");
        known.Bind(1, id);
        int64_t expected = 0;
        while (!again && known.Step() == SQLITE_ROW) {
            const int32_t record = static_cast<int32_t>(known.Int(1));
            if (record != expected || !db.SelectByNumber(record) ||
                db.MessageId() != known.Text(2)) {
                again = true;
                break;
            }
            ++expected;
            const int deleted = db.IsDeleted() ? 1 : 0;
            const int unread = db.IsRead() ? 0 : 1;
            const int hasText = db.HasText() ? 1 : 0;
            if (deleted == known.Int(3) && unread == known.Int(4) && hasText == known.Int(5))
                continue;
            updateDoc.Bind(1, id)
                .Bind(2, known.Int(0))
                .Bind(3, deleted)
                .Bind(4, unread)
                .Bind(5, hasText);
            updateDoc.Run();
            if (hasText == 1 && known.Int(5) == 0) {
                // A text downloaded since: indexed in a row of its own.
                insertText.Bind(1, known.Int(0) | 1)
                    .Bind(2, std::string())
                    .Bind(3, std::string())
                    .Bind(4, BodyOf(db));
                insertText.Run();
            }
        }
        again = again || expected != indexed;
    }
    if (again) {
        Exec(("DROP TABLE IF EXISTS " + table).c_str());
        Statement drop(db_, "DELETE FROM docs WHERE grp=?1");
        drop.Bind(1, id).Run();
        Exec(CreateTable(id).c_str());
        nextKeys_.erase(id);
        indexed = 0;
    }
    // A group indexed whole is written in bulk, merged once at the end.
    const bool bulk = indexed == 0 && records >= kMinBulkRecords;
    bool ok = !bulk || BeginBulk(db_, table);
    {
        // A new table after a drop needs its statements made anew.
        ArticleWriter writer(db_, id, table, &nextKeys_[id]);
        ok = ok && writer.ok();
        for (int32_t n = static_cast<int32_t>(indexed); ok && n < records; ++n) {
            ok = writer.Add(db, n);
            ++report->articlesAdded;
        }
    }
    ok = ok && (!bulk || EndBulk(db_, table));
    // Written while it was read: the next refresh looks at it again.
    const std::string kept = StampOf(base) == stamp ? stamp : std::string();
    Statement mark(db_, "UPDATE groups SET stamp=?2, records=?3, name=?4 WHERE id=?1");
    ok = ok && mark.Bind(1, id).Bind(2, kept).Bind(3, records).Bind(4, name).Run();
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        return false;
    }
    ++report->groupsIndexed;
    return true;
}

// A group built aside: read from its files in a thread of its own into a scratch file.
struct SearchIndex::Build {
    Build() = default;
    ~Build() {
        if (out != nullptr)
            sqlite3_close_v2(out);
        if (!path.empty())
            RemoveDatabase(path);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    std::u16string base;
    std::string stamp;  // of the files when they were opened
    groupdb::GroupDatabase db;
    int32_t records = 0;
    std::string path;  // the scratch file
    sqlite3* out = nullptr;
    bool ok = false;  // the scratch file holds every record
};

namespace {

bool OpenScratch(const std::string& path, sqlite3** db) {
    RemoveDatabase(path);
    return platform::OpenPrivateDatabase(path, 0, kBusyTimeoutMs, db) &&
           Run(*db, "PRAGMA journal_mode=OFF") && Run(*db, "PRAGMA synchronous=OFF") &&
           Run(*db, kDocsTable) && Run(*db, CreateTable(kScratchTable));
}

// Runs in a thread of its own: only `db` and `out` are touched.
bool FillScratch(groupdb::GroupDatabase& db, int32_t records, sqlite3* out,
                 const std::atomic<bool>& stop) {
    std::map<int64_t, int64_t> keys;
    if (!Run(out, "BEGIN") || !BeginBulk(out, kScratchTable))
        return false;
    {
        ArticleWriter writer(out, kScratchGroup, kScratchTable, &keys);
        if (!writer.ok())
            return false;
        for (int32_t n = 0; n < records; ++n) {
            if (stop.load(std::memory_order_relaxed) || !writer.Add(db, n))
                return false;
        }
    }
    return EndBulk(out, kScratchTable) && Run(out, "COMMIT");
}

}  // namespace

int SearchIndex::BuildThreads() const {
    if (buildThreads_ > 0)
        return std::min(buildThreads_, kMaxBuildThreads);
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    // The thread that waits for them only copies finished groups in.
    return std::clamp(processors, 1, kMaxBuildThreads);
}

bool SearchIndex::BuildAside(const std::vector<std::u16string>& bases,
                             std::set<std::u16string>* built, RefreshReport* report,
                             const std::function<bool(size_t, size_t)>& progress) {
    const int threads = BuildThreads();
    if (threads < 2)
        return true;
    // The groups without rows yet whose files changed, and large enough.
    std::vector<std::unique_ptr<Build>> builds;
    {
        Statement find(db_, "SELECT stamp, records FROM groups WHERE base=?1");
        for (const std::u16string& base : bases) {
            find.Bind(1, Utf8(base));
            const bool known = find.Step() == SQLITE_ROW;
            const std::string knownStamp = known ? find.Text(0) : std::string();
            const int64_t indexed = known ? find.Int(1) : 0;
            find.Reset();
            auto build = std::make_unique<Build>();
            build->stamp = StampOf(base);
            if (indexed != 0 || (known && knownStamp == build->stamp))
                continue;
            // A group that cannot be opened (open elsewhere) is left to RefreshGroup to say so.
            if (!build->db.OpenToRead(base))
                continue;
            build->records = build->db.RecordCount();
            if (build->records < kMinBulkRecords)
                continue;
            build->base = base;
            builds.push_back(std::move(build));
        }
    }
    if (builds.size() < 2)
        return true;
    // The scratch files are opened here: their connections go to the threads.
    const std::string prefix = ScratchPrefix(FilePath()) + std::to_string(getpid()) + "-";
    for (size_t i = 0; i < builds.size(); ++i) {
        builds[i]->path = prefix + std::to_string(i);
        if (!OpenScratch(builds[i]->path, &builds[i]->out)) {
            builds.resize(i);  // disk full or the like: the rest is indexed in place
            break;
        }
    }

    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finishedOne;
    std::vector<Build*> finished;
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < builds.size();) {
            Build* build = builds[i].get();
            build->ok = FillScratch(build->db, build->records, build->out, stop);
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(build);
            finishedOne.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < std::min(builds.size(), static_cast<size_t>(threads)); ++t)
        pool.emplace_back(work);
    // Each group is copied in as its build ends, while the others go on.
    for (size_t handled = 0; handled < builds.size();) {
        Build* build = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            finishedOne.wait_for(lock, kProgressInterval, [&] { return !finished.empty(); });
            if (!finished.empty()) {
                build = finished.front();
                finished.erase(finished.begin());
            }
        }
        if (progress && !progress(built->size(), bases.size())) {
            stop = true;
            report->stopped = true;
            break;
        }
        if (build == nullptr)
            continue;
        ++handled;
        sqlite3_close_v2(build->out);
        build->out = nullptr;
        if (build->ok && CopyBuilt(build, report))
            built->insert(build->base);
        RemoveDatabase(build->path);
    }
    for (std::thread& thread : pool)
        thread.join();
    // The full-text tables were filled under their library's feet: this connection forgets
    // what it knew of them.
    Close();
    if (!OpenFile(FilePath()))
        Close();
    return !report->stopped;
}

bool SearchIndex::CopyBuilt(Build* build, RefreshReport* report) {
    {
        Statement attach(db_, "ATTACH ?1 AS build");
        if (!attach.Bind(1, build->path).Run())
            return false;
    }
    int64_t id = 0;
    bool done = false;
    bool ok = Exec("BEGIN IMMEDIATE");
    {
        // Every statement on the scratch file is gone before it is detached.
        const std::string baseText = Utf8(build->base);
        if (ok) {
            // Another program may have indexed the group meanwhile.
            Statement find(db_, "SELECT id, stamp FROM groups WHERE base=?1");
            find.Bind(1, baseText);
            if (find.Step() == SQLITE_ROW) {
                id = find.Int(0);
                done = find.Text(1) == build->stamp;
            }
        }
        const std::string name =
            Utf8(build->db.groupName().empty() ? build->base : build->db.groupName());
        if (ok && !done && id == 0) {
            Statement add(db_, "INSERT INTO groups(base, name) VALUES(?1, ?2)");
            ok = add.Bind(1, baseText).Bind(2, name).Run();
            id = sqlite3_last_insert_rowid(db_);
        }
        if (ok && !done) {
            const std::string table = TableOf(id);
            Statement drop(db_, "DELETE FROM docs WHERE grp=?1");
            ok = drop.Bind(1, id).Run() && Exec(("DROP TABLE IF EXISTS " + table).c_str()) &&
                 Exec(CreateTable(id).c_str());
            for (const char* shadow : {"_data", "_idx", "_config"}) {
                ok = ok && Exec(("DELETE FROM " + table + shadow).c_str()) &&
                     Exec(("INSERT INTO " + table + shadow + " SELECT * FROM build." +
                           kScratchTable + shadow)
                              .c_str());
            }
            Statement docs(db_, std::string("INSERT INTO docs(grp, ") + kDocColumns +
                                    ") SELECT ?1, " + kDocColumns + " FROM build.docs");
            ok = ok && docs.Bind(1, id).Run();
            // Written while it was read: the next refresh looks at it again.
            const std::string kept =
                StampOf(build->base) == build->stamp ? build->stamp : std::string();
            Statement mark(db_, "UPDATE groups SET stamp=?2, records=?3, name=?4 WHERE id=?1");
            ok = ok && mark.Bind(1, id).Bind(2, kept).Bind(3, build->records).Bind(4, name).Run();
        }
    }
    ok = ok && Exec("COMMIT");
    if (!ok)
        Exec("ROLLBACK");
    // Should it stay attached, the next copy cannot attach its file and is indexed in place.
    Exec("DETACH build");
    if (!ok || done)
        return ok;
    nextKeys_.erase(id);
    ++report->groupsIndexed;
    report->articlesAdded += build->records;
    return true;
}

bool SearchIndex::Search(std::string_view text, const SearchOptions& options,
                         std::vector<SearchHit>* hits, std::u16string* error,
                         RefreshReport* refreshed) {
    hits->clear();
    const ParsedQuery query = ParseQuery(text);
    if (!query.error.empty()) {
        *error = query.error;
        return false;
    }
    if (db_ == nullptr) {
        *error = u"The search index is not open.";
        return false;
    }
    RefreshReport report = Refresh(options.onlyGroup);
    if (refreshed != nullptr)
        *refreshed = report;
    if (db_ == nullptr) {
        *error = u"The search index cannot be read.";
        return false;
    }

    struct Group {
        int64_t id;
        std::u16string base;
        std::u16string name;
    };
    std::vector<Group> groups;
    {
        Statement list(db_, "SELECT id, base, name FROM groups ORDER BY id");
        while (list.Step() == SQLITE_ROW) {
            Group group{list.Int(0), platform::Utf8ToUtf16(list.Text(1)),
                        platform::Utf8ToUtf16(list.Text(2))};
            if (!options.onlyGroup.empty() &&
                platform::FoldCase(group.base) != platform::FoldCase(options.onlyGroup))
                continue;
            if (!GroupMatches(list.Text(2), query.groups) &&
                !GroupMatches(list.Text(1), query.groups))
                continue;
            groups.push_back(std::move(group));
        }
    }
    // Dates as ranges of keys: [after, before).
    const int64_t lowKey = query.after != 0 ? KeyFloor(query.after) : INT64_MIN;
    const int64_t highKey = query.before != 0 ? KeyFloor(query.before) : INT64_MAX;
    const std::string filters =
        std::string(" AND deleted=0") + (query.unread ? " AND unread=1" : "");
    const auto take = [&](Statement& row, const Group& group) {
        SearchHit hit;
        hit.baseName = group.base;
        hit.groupName = group.name;
        hit.record = static_cast<int32_t>(row.Int(0));
        hit.messageId = row.Text(1);
        hit.time = row.Int(2);
        hit.unread = row.Int(3) != 0;
        hit.subject = platform::Utf8ToUtf16(row.Text(4));
        hit.sender = platform::Utf8ToUtf16(row.Text(5));
        hits->push_back(std::move(hit));
    };
    const std::string columns =
        "SELECT record, message_id, time, unread, subject, sender FROM docs";
    for (const Group& group : groups) {
        if (query.match.empty()) {
            Statement rows(db_, columns + " WHERE grp=?1 AND id>=?3 AND id<?4" + filters +
                                    " ORDER BY id DESC LIMIT ?2");
            rows.Bind(1, group.id)
                .Bind(2, static_cast<int64_t>(options.limit))
                .Bind(3, lowKey)
                .Bind(4, highKey);
            while (rows.Step() == SQLITE_ROW)
                take(rows, group);
            continue;
        }
        // The newest matches of the group first, then their rows through the filters; more
        // are asked for while the filters leave too few.
        const std::string table = TableOf(group.id);
        Statement matches(db_, "SELECT rowid FROM " + table + " WHERE " + table +
                                   " MATCH ?1 AND rowid>=?4 AND rowid<?5"
                                   " ORDER BY rowid DESC LIMIT ?2 OFFSET ?3");
        Statement row(db_, columns + " WHERE grp=?2 AND id=?1" + filters);
        if (!matches.ok() || !row.ok()) {
            *error = u"The search index cannot be read.";
            return false;
        }
        std::set<int64_t> seen;
        size_t found = 0;
        const int64_t batch = static_cast<int64_t>(options.limit * kCandidatesPerHit + 16);
        for (int64_t offset = 0; found < options.limit; offset += batch) {
            matches.Bind(1, query.match)
                .Bind(2, batch)
                .Bind(3, offset)
                .Bind(4, lowKey)
                .Bind(5, highKey);
            int64_t rows = 0;
            int rc;
            while ((rc = matches.Step()) == SQLITE_ROW) {
                ++rows;
                const int64_t doc = matches.Int(0) & ~int64_t{1};
                if (!seen.insert(doc).second)
                    continue;
                row.Bind(1, doc).Bind(2, group.id);
                if (row.Step() == SQLITE_ROW) {
                    take(row, group);
                    ++found;
                }
                row.Reset();
            }
            matches.Reset();
            if (rc != SQLITE_DONE) {
                *error = u"The search cannot be run: " + platform::Utf8ToUtf16(sqlite3_errmsg(db_));
                return false;
            }
            if (rows < batch)
                break;
        }
    }
    std::stable_sort(hits->begin(), hits->end(),
                     [](const SearchHit& a, const SearchHit& b) { return a.time > b.time; });
    if (hits->size() > options.limit)
        hits->resize(options.limit);
    return true;
}

}  // namespace search
