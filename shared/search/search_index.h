// The full-text index of every group of the database folder: one SQLite file with FTS5 tables,
// "search-index.db" beside the groups' files. It is a cache: everything in it is made again
// from the group files, so a missing, damaged or foreign file is simply made anew, and no file
// of a group is ever changed by it.
//
// Each group has a table of its own (named by a number, never by the group's name), so that a
// group that was packed, replaced or unsubscribed is indexed again alone. A group is brought up
// to date whenever the stamp of its files (size and time of its records and texts) differs from
// the one kept with its rows: new articles are added, deleted ones drop out, read marks and
// texts downloaded since are taken over, and a group whose records no longer match what was
// indexed (packed, replaced) is indexed again whole. Every group's change and its stamp are
// written in one transaction, so a program killed in the middle leaves the index as it was
// before, and the next search sees the stamp differ. A group open in another program is left as
// it was last indexed (and named in the report); in the program that holds it, it is indexed.
//
// Groups indexed whole (new to the index, or after it was made anew) are built side by side,
// each in a thread of its own into a scratch file beside the index, and each is then copied
// into the index with its stamp in one transaction; a scratch file left by a program that
// ended is removed at the next Open.
//
// The file is created owner-only, opened by SQLite alone (WAL, busy timeout, never through a
// link). At most kMaxIndexedBodyBytes of each article's text are indexed.
//
// Not thread-safe: one object per thread (the threads it starts are its own). Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace search {

inline constexpr char16_t kIndexFileName[] = u"search-index.db";
inline constexpr size_t kMaxIndexedBodyBytes = 64 * 1024;
inline constexpr int kMaxBuildThreads = 8;

struct SearchHit {
    std::u16string baseName;   // the group's base name
    std::u16string groupName;  // as its header names it
    int32_t record = -1;       // the article's record number in the group
    std::string messageId;
    int64_t time = 0;  // seconds since 1970, UTC
    std::u16string subject;
    std::u16string sender;
    bool unread = false;
};

struct [[nodiscard]] RefreshReport {
    int groupsIndexed = 0;             // groups whose rows changed
    int64_t articlesAdded = 0;         // articles indexed (again)
    std::vector<std::u16string> busy;  // groups open elsewhere, left as last indexed
    bool rebuilt = false;              // the index file was damaged or foreign and was made anew
    bool stopped = false;              // the progress callback asked to stop
};

struct SearchOptions {
    size_t limit = 200;        // at most this many hits, the newest first
    std::u16string onlyGroup;  // a base name: search that group alone
};

class SearchIndex {
  public:
    SearchIndex();
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Opens the index of the current database folder, making it when it is missing and anew
    // when it is damaged or foreign (rebuilt() tells so). False with a reason when the folder
    // does not exist (no group was ever subscribed) or the index cannot be made there.
    bool Open(std::u16string* error);
    bool rebuilt() const { return rebuilt_; }
    // Host path of the index file.
    static std::string FilePath();

    // Brings every group (or only the one of base name `only`) up to date. `progress` gets the
    // groups done and their number before each group; false from it stops (what was done stays).
    RefreshReport Refresh(std::u16string_view only = {},
                          const std::function<bool(size_t done, size_t total)>& progress = {});

    // Runs a query (search_query.h) over the groups, refreshing the stale ones first. The hits
    // are ordered newest first. False with a reason for a query that cannot be run.
    bool Search(std::string_view query, const SearchOptions& options, std::vector<SearchHit>* hits,
                std::u16string* error, RefreshReport* refreshed = nullptr);

    // The size of the index file(s) in bytes.
    int64_t SizeOnDisk() const;

    // How many threads build groups indexed whole side by side: 0 (the default) for one per
    // processor (at most kMaxBuildThreads), 1 to build every group in this thread.
    void SetBuildThreads(int threads) { buildThreads_ = threads; }

  private:
    struct Build;

    bool OpenFile(const std::string& path);
    bool Exec(const char* sql);
    bool RefreshGroup(const std::u16string& base, RefreshReport* report);
    // Builds the groups of `bases` that are new to the index side by side and copies them in
    // (named in `built`); the others are left to RefreshGroup. False when asked to stop.
    bool BuildAside(const std::vector<std::u16string>& bases, std::set<std::u16string>* built,
                    RefreshReport* report, const std::function<bool(size_t, size_t)>& progress);
    bool CopyBuilt(Build* build, RefreshReport* report);
    int BuildThreads() const;
    void Close();

    sqlite3* db_ = nullptr;
    // By group and hour: the next key to give.
    std::map<int64_t, std::map<int64_t, int64_t>> nextKeys_;
    int buildThreads_ = 0;
    bool rebuilt_ = false;
    bool damaged_ = false;
};

}  // namespace search
