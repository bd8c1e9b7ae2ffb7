// The cached group list of a news server: one file per server in the database folder, named
// after the host of its key ("news.example.org.txt"), holding every group name the server
// listed, UTF-8, one name per line ("\n"), sorted.
//
//     GroupListResult r = DownloadGroupList(nntp, key, progress);   // nntp already connected
//     if (!r.ok) report(r.error);
//     GroupFilter filter(u"comp.*");
//     for (const std::u16string& name : ReadGroupList(key, filter)) show(name);
//
// A download replaces the cached list only when it is complete: the names are collected, sorted
// and written to a temporary file in the database folder (a name starting with '.', which no
// host maps to), and that file is synced and renamed over the list. A refused LIST, a
// connection lost in the middle of the list, an abort or a failed write keep the previous list
// as it was and leave no temporary file behind.
//
// No Qt and no widgets: the download runs on a worker thread and reports through
// GroupListProgress, which the caller forwards to its dialog. Everything here is reentrant.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace usenet {

class NntpTransport;

// The texts of the download, shown as they are.
inline constexpr char16_t kReadingGroupList[] = u"Reading group list...";
inline constexpr char16_t kReadingGroupListCount[] = u"Reading group list (%d)...";
inline constexpr char16_t kSortingGroupList[] = u"Sorting groups list...";
inline constexpr char16_t kGroupListAborted[] = u"Process aborted by user";
inline constexpr char16_t kErrorWritingGroupList[] = u"The group list could not be written: ";
inline constexpr char16_t kErrorReadingGroupList[] = u"The group list could not be read: ";
// What the caller puts in front of the transport's error when Connect fails.
inline constexpr char16_t kErrorConnectingToNetwork[] = u"Error connecting to network : ";

// Names count every this many names in the status while reading.
inline constexpr int kGroupCountStatusEvery = 12;
// The progress range while reading; the position goes round it once per this many + 1 names.
inline constexpr int kReadingProgressRange = 100;
// Names are sorted by their first this many UTF-16 code units.
inline constexpr size_t kGroupSortKeyLength = 50;
// The longest file name GroupListFileName gives, ".txt" included.
inline constexpr size_t kMaxGroupListFileName = 128;
// A cached list larger than this is not read.
inline constexpr size_t kMaxGroupListBytes = 256u * 1024 * 1024;

// The file name of the list of `host`, with ".txt". The host is case folded first
// (platform::FoldCase: host names ignore case); then ASCII letters, digits, '.', '-' and '_' are
// kept, and every other character is written as "%XX" per UTF-8 byte ('%' too), and a leading '.'
// as "%2E", so that no host can name a folder, a hidden file or another host's list. An empty host
// gives "%.txt". A name longer than kMaxGroupListFileName is cut and ends in '~' and a hash of the
// whole host.
std::u16string GroupListFileName(std::u16string_view host);

// The device path of the list of the server of `serverKey`: database folder, '\\', the file
// name of ParseServerKey(serverKey).host.
std::u16string GroupListPath(std::u16string_view serverKey);

// Sorts names by their first kGroupSortKeyLength UTF-16 code units, compared as unsigned code
// units; names whose keys are equal keep their order.
void SortGroupNames(std::vector<std::u16string>* names);

// What the download reports; implemented by the caller (on another thread than the download,
// as a rule, so every call must only hand the value on).
class GroupListProgress {
  public:
    virtual ~GroupListProgress() = default;
    virtual void SetStatus(std::u16string_view text) = 0;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPosition(int position) = 0;
    // Read after every name received and every line written: true ends the download.
    virtual bool AbortRequested() = 0;
};

struct [[nodiscard]] GroupListResult {
    bool ok = false;
    // When not ok: the server's answer to a refused LIST, the transport's error, a write
    // failure (kErrorWritingGroupList and the file), or kGroupListAborted.
    std::u16string error;
    // When ok: the names as stored, in file order, so that the caller can show them without
    // reading the file back.
    std::vector<std::u16string> names;
};

// Lists the groups of the server that `transport` is connected to (LIST), sorts them and
// stores them as the cached list of `serverKey`. Reports:
//  - once the server accepts LIST: status kReadingGroupList, range 0..100, position 0;
//  - per name: the position one further, from 100 back to 0; every kGroupCountStatusEvery
//    names the status kReadingGroupListCount with the count so far;
//  - after the last name: status kSortingGroupList, range 0..count, and per line written the
//    position (the number of lines written).
// The transport's listing is left where the download stopped; a later command reads past the
// rest of it.
GroupListResult DownloadGroupList(NntpTransport& transport, std::u16string_view serverKey,
                                  GroupListProgress& progress);

// The filter of the group list page. The text is trimmed; empty or "*" passes every name; text
// with '*' (any run of characters) or '?' (one character) is a pattern over the whole name;
// other text must occur in the name. Letter case is ignored (platform::FoldCase).
class GroupFilter {
  public:
    explicit GroupFilter(std::u16string_view text = {});
    bool Passes(std::u16string_view name) const;
    bool passesAll() const { return kind_ == Kind::kAll; }

  private:
    enum class Kind { kAll, kPattern, kSubstring };
    Kind kind_ = Kind::kAll;
    std::u16string folded_;  // the pattern or the substring, case folded
};

// The names of a cached list (device path) that pass `filter`, in file order. Line ends ("\n",
// "\r\n") are dropped, empty lines skipped, bytes that are not UTF-8 read as U+FFFD. A missing
// file gives an empty list; an unreadable one too, with kErrorReadingGroupList and the path in
// `error` when given.
std::vector<std::u16string> ReadGroupListFile(std::u16string_view devicePath,
                                              const GroupFilter& filter,
                                              std::u16string* error = nullptr);
// The same for the cached list of `serverKey`.
std::vector<std::u16string> ReadGroupList(std::u16string_view serverKey, const GroupFilter& filter,
                                          std::u16string* error = nullptr);

}  // namespace usenet
