// GroupDatabase: one group's open files (the seven files of one base name in the database
// folder), a copy of its header, the current article record, the article operations the reader's
// screens use, the thread iterator, and pack. Backup, restore and unsubscribe are in
// maintenance.h.
//
// Results: operations answer true on success and false on failure; ArticleText keeps the text of
// a transport error in LastError(). Every change to a record or the header is written and
// committed at once.
//
// Exclusion: while an object has a group open, the registry value "Locked-<base name in lower
// case>" (the busy marker) exists and names this process (see settings/busy_markers.h); an open
// of a group that another program holds is refused. One object is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/groupdb/format.h"
#include "shared/groupdb/records.h"
#include "shared/groupdb/transport_session.h"
#include "shared/progress/progress.h"
#include "shared/store/open_status.h"

// The engine's files stay behind the group database: its users see none of their headers.
namespace store {
class BlobFile;
class FileSystem;
class KeyIndex;
class LegacyContainer;
class RecordFile;
class SortedTable;
}  // namespace store

namespace groupdb {

// The reason given when a group is open in another program.
inline constexpr char16_t kGroupBusyText[] = u"group is busy";

// The counts of a group for the group list.
struct GroupCounts {
    int32_t total = 0;   // records minus deleted ones
    int32_t unread = 0;  // not read, not locked, not deleted
    int32_t locked = 0;
    bool passive = false;
};

struct ArticleTextOptions {
    bool reload = false;           // fetch the article again, whole, through the transport
    bool withAttachments = false;  // give the stored raw source to the attachment writer
    bool markRead = false;         // set the read mark
};

// How ArticleText came by its answer.
// clang-format off
enum class [[nodiscard]] ArticleTextResult {
    // clang-format on
    kStored,     // the stored text
    kFetched,    // a complete article, fetched through the transport
    kNoArticle,  // the group is not open or has no such article
    kFailed,     // no text: none could be read, or the transport failed (LastError() says why)
    kExpired,    // the server no longer has the article (LastError() is kArticleExpiredError)
};

// LastError() after ArticleText answered ArticleTextResult::kExpired.
inline constexpr char16_t kArticleExpiredError[] = u"The article is not on the server any more";
// LastError() begins with this when ArticleText read or fetched a text but could not store the
// article's record (its read mark, or where the fetched text lies); the text is answered.
inline constexpr char16_t kRecordNotWrittenError[] = u"The article's record could not be written";

// The transfer encoding of an article written in a group whose header asks for
// `groupEncoding`: base64 or quoted-printable as the group asks; the header's 0 ("8 bit", what
// every new group has) leaves the choice to the "Post as" setting, 8 bit unless it says
// otherwise (a value it does not know reads as 8 bit).
int32_t PostingTransferEncoding(int32_t groupEncoding);

struct PackOptions {
    progress::Progress* progress = nullptr;      // null: no progress, never cancelled
    int32_t owner = progress::kOwnerBackground;  // the progress owner
    bool structured = false;  // the selected transport is structured: keep named parents
    int64_t nowSeconds = 0;   // the current time (seconds since 1970); 0 = now
};

// Why the last AddArticle failed.
enum class WriteFailure : int32_t {
    kNone = 0,
    kNoSpace,       // the device is full (no space, or the user's quota is used up)
    kTextFileFull,  // .bdy cannot grow: its blob offsets are 32-bit (2 GB), or the system's
                    // file size limit was reached; packing makes room
    kIndexFull,     // an index (.xtl, .ytl, .ids) cannot take the article's key: its block
                    // offsets are 32-bit (2 GB, some 13 million keys); nothing was written
    kStore,         // another failure of the engine: the status says which
};

struct WriteError {
    WriteFailure failure = WriteFailure::kNone;
    store::StoreStatus status = store::StoreStatus::kOk;  // the engine's answer
};

struct GroupDatabaseOptions {
    store::FileSystem* fs = nullptr;  // the engine's file access; null = the default
};

class ChildIndex;
class KeyHashSet;
class RecordCache;

class GroupDatabase {
  public:
    using Options = GroupDatabaseOptions;

    GroupDatabase();
    explicit GroupDatabase(const Options& options);
    GroupDatabase(const GroupDatabase&) = delete;
    GroupDatabase& operator=(const GroupDatabase&) = delete;
    ~GroupDatabase();  // Close

    // ---- Files --------------------------------------------------------------------------
    // Creates the seven files of a new group (overwriting a group of the same base name) and
    // leaves it open. A read pointer of 0 is stored as -1. False when the base name is empty or
    // a file cannot be made (nothing stays open then).
    bool Create(int32_t transportSignature, std::u16string_view groupName,
                std::u16string_view serverKey, int32_t keepDays, int32_t readPointer);
    // Opens the group whose base name is the text after the last backslash of `nameOrPath`, in
    // the database folder. A missing .ids or .bdy is created empty. Refused (kBusy) when another
    // program holds the group; further holders in this process share its busy marker. On
    // failure the status names the reason and the file at fault; nothing stays open and no
    // hold is kept then.
    store::OpenStatus Open(std::u16string_view nameOrPath);
    // Opens the group's files only to read them, without its busy marker, so that reading never
    // keeps another program from opening the group (the search index reads groups so). Refused
    // (kBusy) when another program has the group open, (kMissing) when one of its files is missing,
    // and when a journal says that maintenance was interrupted. What another program writes
    // meanwhile may be seen half: a caller that keeps what it read compares the files' stamps
    // afterwards. Nothing may be written through such an object.
    store::OpenStatus OpenToRead(std::u16string_view baseName);
    // Closes every file, drops the thread iterator and releases this object's hold on the busy
    // marker (deleted with the last holder). Safe to call when nothing is open.
    void Close();
    // Whether the group is open anywhere: in this process or in another running program.
    static bool IsBusy(std::u16string_view baseName);
    bool IsOpen() const { return eco_ != nullptr; }

    const std::u16string& baseName() const { return baseName_; }
    // The database folder as a device path with a trailing backslash (set by Open and Create).
    const std::u16string& folder() const { return folder_; }
    // Device path of one of the group's files: folder + base name + extension.
    std::u16string FilePath(std::u16string_view extension) const;

    // ---- Header -------------------------------------------------------------------------
    // Each setter changes one field, writes record 0 and commits .eco; false when not open or
    // the write fails.
    bool SetArticleLimit(int16_t limit);
    bool SetKeepDays(int32_t days);
    bool SetGroupFlag(GroupFlag flag, bool on);
    bool SetKeywords(std::u16string_view keywords);
    bool SetCodePage(uint32_t codePage);
    bool SetOutgoingEncoding(int32_t encoding);
    bool SetReadPointer(int32_t pointer);  // 0 leaves the read pointer unchanged
    bool SetPassive(bool passive);
    bool SetServerKey(std::u16string_view serverKey);

    // Getters answer the header field when open, else 0 (strings: empty).
    std::u16string serverKey() const;
    std::u16string groupName() const;
    std::u16string keywords() const;
    int16_t articleLimit() const;
    int16_t transportSignature() const;
    uint16_t groupFlags() const;
    bool HasGroupFlag(GroupFlag flag) const { return (groupFlags() & flag) != 0; }
    uint32_t headerCodePage() const;
    int32_t outgoingEncoding() const;
    int32_t keepDays() const;
    int32_t readPointer() const;
    // The whole header copy (all zero when not open).
    const GroupHeader& header() const { return header_; }

    // The code page of the group's texts: the header's when open and not 0, else the
    // DefaultEncoding setting, else 20866.
    uint32_t CodePage() const;
    // The code page a record's author, subject and text are read in: UTF-8 when the record
    // says 65001 (the texts of an article that came in several charsets, or in one the group
    // does not read), else the group's, as records always were read.
    uint32_t TextCodePage(const ArticleRecord& record) const;
    // Fills an arriving article's author and subject (the transport's, in the record's code
    // page, which the caller has set) into `record` and keeps them and `text` (may be null)
    // readable with TextCodePage: texts in a multi-byte code page that is not the group's
    // (GB2312 in a KOI8-R group) become UTF-8 and the record's code page 65001; UTF-8 is cut
    // between characters only. Texts of a single-byte code page stay for the group's to read.
    void FillArrivingTexts(const char* from, const char* subject, ArticleRecord* record,
                           std::string* text) const;

    // ---- Selection and fields -----------------------------------------------------------
    bool SelectById(std::string_view messageId);
    bool SelectByNumber(int32_t n);
    // The current record and its number (-1 when none was selected).
    const ArticleRecord& current() const { return current_; }
    int32_t currentNumber() const { return currentNumber_; }
    int32_t RecordCount() const;   // records of .ttl (0 when not open)
    int32_t ArticleCount() const;  // keys of .ytl (0 when not open)

    // Fields of the current record as UTF-16 (group code page, ANSI fallback).
    std::u16string Author() const;
    std::u16string Subject() const;
    std::u16string DateText() const;
    std::string MessageId() const;  // as stored
    bool IsRead() const { return current_.IsRead(); }
    bool HasText() const { return current_.HasFlag(kArticleHasText); }
    bool HasHtml() const { return current_.HasFlag(kArticleHasHtml); }
    bool HasSource() const { return current_.HasFlag(kArticleHasSource); }
    bool HasAttachments() const { return current_.HasFlag(kArticleHasAttachments); }
    bool IsDeleted() const { return current_.IsDeleted(); }
    bool IsLocked() const { return current_.IsLocked(); }

    // ---- Texts --------------------------------------------------------------------------
    // The article's text as UTF-16 with CR LF line ends; the current article's when
    // `messageId` is empty. Without a stored text (or when reloading) the text is fetched
    // through the transport factory. Empty when the article or its text cannot be had; a
    // transport error is kept in LastError(), and `*result` (when given) tells the cases apart.
    //
    // The record changes only when a complete article has arrived, and then keeps what was
    // fetched: an on-demand fetch stores the text (and the source, when the group keeps
    // sources) and references it from the record, so later calls read it from the store; a
    // reload replaces the stored texts with the new ones and clears the read mark unless
    // `markRead` (the old blobs stay in .bdy until the next pack). A fetch that fails, or finds
    // that the server no longer has the article (LoadArticle answers nothing without an error,
    // or Incomplete() is set, as with NNTP's "[No article found]"), leaves the record exactly as
    // it was; a failed reload then answers the stored text, if any. The read mark is set (with
    // `markRead`) only when the stored text was read or an article was fetched. When the record
    // cannot be written, the text and `*result` stay as they are and LastError() begins with
    // kRecordNotWrittenError.
    std::u16string ArticleText(std::string_view messageId, const ArticleTextOptions& options,
                               ArticleTextResult* result = nullptr);
    // The stored raw source of the current article (CR LF line ends); empty without one.
    std::u16string ArticleSource();
    // The stored text of the current article as its bytes, in TextCodePage; nothing is fetched
    // or converted. False without a stored text.
    bool StoredText(std::string* bytes);
    // The quote mark for an author: ">" with NoInitialsInQuote set, else up to two initials
    // followed by ">".
    std::u16string QuotePrefix(std::u16string_view author) const;
    static std::u16string QuotePrefixOf(std::u16string_view author, bool noInitials);
    const std::u16string& LastError() const { return lastError_; }

    // Borrowed helpers (null: none; the attachment writer then is a MimeAttachmentWriter into
    // the device's output folder); each must outlive its use by this object.
    void SetDisplayReformatter(DisplayReformatter* reformatter) { reformatter_ = reformatter; }
    void SetQuoting(bool on) { quoting_ = on; }
    void SetTransportFactory(TransportFactory* factory) { transportFactory_ = factory; }
    void SetAttachmentWriter(AttachmentWriter* writer) { attachmentWriter_ = writer; }

    // ---- Marks (each writes the record and commits .ttl; nothing happens when not open) --
    bool SetRead(int32_t n, bool read);
    bool SetLocked(int32_t n, int16_t locked);
    bool Delete(int32_t n);  // not when locked
    bool Undelete(int32_t n);
    bool SetAllRead(bool read);
    bool DeleteAll();  // every article that is not locked

    // ---- Counting -----------------------------------------------------------------------
    // Counts of a group that is not open here, by base name. Fails when the group is busy, has
    // a backup, or its files cannot be read. The counts are cached in the header together with
    // the last-write time of .ttl; while that time is unchanged the article list is not read.
    static bool Counts(std::u16string_view baseName, GroupCounts* counts,
                       const Options& options = Options());

    // ---- Thread iterator ----------------------------------------------------------------
    // Fills the current level with the children of `parentId` (with an empty id: the thread
    // starts, i.e. records whose parent is empty or not in the group), in time order, ties in
    // index order (thread starts: record order). False when not open.
    bool BeginChildren(std::string_view parentId);
    // Fills the current level with every record in time order (ties in record order); the
    // level is walked from the last one when `descending`.
    bool BeginAll(bool descending);
    // Makes the next article of the current level the current article; false when the level
    // has no list (used up) or the record cannot be read.
    bool NextInLevel();
    bool PushLevel();  // false when the depth would reach 50
    bool PopLevel();   // false at depth 0
    int32_t Depth() const { return depth_; }

    // Every record of the group exactly once, in the order of the thread tree: thread starts
    // in time order, each followed depth first by its replies in time order (ties as above).
    // Replies nested deeper than the iterator's levels hang at the deepest level (depth
    // kMaxDepth - 1); articles whose references only lead round in a loop (or to themselves)
    // are walked from the earliest of them, as a thread start. Resets the thread iterator.
    // False when not open or a record cannot be read.
    struct ThreadEntry {
        int32_t number;
        int32_t depth;
    };
    bool WalkThreads(std::vector<ThreadEntry>* entries);

    // ---- Adding articles (synchronization) ----------------------------------------------
    // Stores `source` (when given, flag bit 2) and `text` (when given, bit 0) in .bdy with
    // their NULs, appends the record, indexes it (.xtl, .ytl; .ids when `intoSeen`) and
    // commits .ttl. `*number` receives the new record number. On failure LastWriteError()
    // says why (it is cleared by every call); a failure in the texts leaves no record, one in
    // the indexes or the commit may leave the record appended.
    bool AddArticle(ArticleRecord* record, const std::string* text, const std::string* source,
                    bool intoSeen, int32_t* number = nullptr);
    const WriteError& LastWriteError() const { return lastWriteError_; }
    bool IsStored(std::string_view messageId);  // in .ytl
    bool WasSeen(std::string_view messageId);   // in .ids
    // Commits .ttl and the three indexes.
    bool CommitAll();

    // ---- Pack ---------------------------------------------------------------------------
    // Rewrites the article list, texts and the two thread indexes without deleted and expired
    // articles. All-or-nothing: a crash leaves the old or the new files (see FORMAT.md).
    // Afterwards the group is open again; false when the pack failed or was cancelled (group
    // unchanged and open) or when reopening failed (closed).
    bool Pack(const PackOptions& options);

  private:
    static constexpr size_t kRecordCacheBlocks = 128;
    struct Level {
        std::unique_ptr<store::SortedTable> list;
        bool descending = false;
    };

    store::OpenStatus OpenFiles();  // the files of folder_ + baseName_; no marker
    void CloseFiles();              // closes files and the iterator; keeps the marker
    bool WriteHeader();
    bool ReadRecord(int32_t n, ArticleRecord* record);
    bool WriteRecord(int32_t n, const ArticleRecord& record);
    bool ChangeMark(int32_t n, void (*change)(ArticleRecord*, int32_t), int32_t value);
    void ForgetLevels();
    bool TimeKeyOf(int32_t n, char key[kTimeKeyLength]);
    bool BuildTimeKeys();
    // One pass over the parent and id indexes in key order: fills parentKeys_ and, when
    // `replies` is given, marks the records whose parent is stored (the others start threads).
    bool ScanParentIndex(std::vector<uint8_t>* replies);
    // The records of the current level's list, in its order (the list is used up).
    std::vector<int32_t> DrainLevel();
    bool ReadBlob(int32_t offset, std::string* data);
    std::string ProcessText(const std::string& stored);
    ArticleTextResult FetchArticle(const std::string& messageId, bool reload, ArticleRecord* record,
                                   std::string* text);
    // Writes the current record as record `n` and commits the title file; a failure is said
    // in lastError_ (kRecordNotWrittenError).
    void KeepCurrentRecord(int32_t n);
    std::u16string ToWideText(std::string_view text) const;

    Options options_;
    std::u16string folder_;
    std::u16string baseName_;
    bool ownsMarker_ = false;

    std::unique_ptr<store::RecordFile> eco_;
    std::unique_ptr<store::RecordFile> ttl_;
    std::unique_ptr<store::KeyIndex> xtl_;
    std::unique_ptr<store::KeyIndex> ytl_;
    std::unique_ptr<store::KeyIndex> ids_;
    std::unique_ptr<store::BlobFile> bdy_;
    std::unique_ptr<store::LegacyContainer> art_;

    GroupHeader header_;
    ArticleRecord current_;
    int32_t currentNumber_ = -1;
    std::u16string lastError_;
    WriteError lastWriteError_;
    int32_t articleSizeLimit_ = kDefaultArticleSizeLimit;

    Level levels_[kMaxDepth];
    int32_t depth_ = 0;
    // Sort keys of every record, filled by one pass over .ttl when the iterator needs them.
    std::vector<std::array<char, kTimeKeyLength>> timeKeys_;
    // The parent keys of .xtl, complete while parentKeysFor_ is its key count (-1: not built).
    std::unique_ptr<KeyHashSet> parentKeys_;
    int32_t parentKeysFor_ = -1;
    // The parent index in memory, current while childrenFor_ is its key count (-1: not built).
    std::unique_ptr<ChildIndex> children_;
    int32_t childrenFor_ = -1;
    // Blocks of records read by selection and the iterator (4 MB at most).
    std::unique_ptr<RecordCache> recordCache_;

    DisplayReformatter* reformatter_ = nullptr;
    bool quoting_ = false;
    TransportFactory* transportFactory_ = nullptr;
    AttachmentWriter* attachmentWriter_ = nullptr;
};

}  // namespace groupdb
