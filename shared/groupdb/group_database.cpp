#include "shared/groupdb/group_database.h"

#include "shared/groupdb/child_index.h"

#include "shared/groupdb/key_hash_set.h"
#include "shared/groupdb/record_cache.h"
#include "shared/store/blob_file.h"
#include "shared/store/key_index.h"

#include <sys/stat.h>
#include <cerrno>
#include <limits>

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/groupdb/format.h"
#include "shared/groupdb/group_files.h"
#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/store/format.h"

namespace groupdb {
namespace {

using store::StoreStatus;

// Whether a host file is absent (as opposed to present but unusable).
bool IsMissing(const std::string& hostPath) {
    // Only ENOENT counts as missing. A file that stat cannot reach for another reason, such as
    // denied access, counts as present, so OpenFiles does not create a new one in its place.
    struct stat st;
    return stat(hostPath.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

GroupDatabase::GroupDatabase() : GroupDatabase(Options()) {}

GroupDatabase::GroupDatabase(const Options& options)
    : options_(options),
      parentKeys_(std::make_unique<KeyHashSet>()),
      children_(std::make_unique<ChildIndex>()),
      recordCache_(std::make_unique<RecordCache>(kRecordCacheBlocks)) {}

GroupDatabase::~GroupDatabase() {
    Close();
}

// Only joins the parts; before the first Open or Create, folder and base name are empty and the
// bare extension comes back.
std::u16string GroupDatabase::FilePath(std::u16string_view extension) const {
    std::u16string path = folder_;
    path += baseName_;
    path += extension;
    return path;
}

// ---- Create, Open, Close --------------------------------------------------------------------

bool GroupDatabase::Create(int32_t transportSignature, std::u16string_view groupName,
                           std::u16string_view serverKey, int32_t keepDays, int32_t readPointer) {
    const std::u16string base = BaseNameOf(groupName);
    if (base.empty())
        return false;
    // Comes before the claim below, so that this object's own hold is already given up when the
    // same group is created again.
    Close();
    // Never over a group that is open anywhere else.
    if (!HoldBusy(base, settings::MarkerClaim::kExclusive))
        return false;
    const GroupFiles files = GroupFiles::InDatabaseFolder(base);
    // Base name and ownsMarker_ are set as soon as the marker is held, because Close uses them to
    // release it on the failure paths below.
    folder_ = files.folder;
    baseName_ = base;
    ownsMarker_ = true;
    header_.Clear();
    current_.Clear();
    currentNumber_ = -1;
    // Leftovers of an earlier group of this name must never be rolled over the new files.
    DiscardTemporaries(files);

    store::FileSystem* fs = options_.fs;
    // Each file is created and then opened through the engine. The && chain stops at the first
    // failure, so nothing after it is touched.
    bool ok = store::RecordFile::Create(files.Host(kHeaderExt), header_format::kSize, kUserWord,
                                        fs) == StoreStatus::kOk &&
              store::RecordFile::Open(files.Host(kHeaderExt), &eco_, fs) == StoreStatus::kOk;
    ok = ok &&
         store::RecordFile::Create(files.Host(kArticlesExt), record_format::kSize, kUserWord, fs) ==
             StoreStatus::kOk &&
         store::RecordFile::Open(files.Host(kArticlesExt), &ttl_, fs) == StoreStatus::kOk;
    store::KeyIndex::Options indexOptions;
    indexOptions.fs = fs;
    // Pairs each extension with the member that receives the open index, so one loop serves all
    // three; they share key length and comparison.
    const std::pair<const char16_t*, std::unique_ptr<store::KeyIndex>*> indexes[] = {
        {kParentIndexExt, &xtl_}, {kIdIndexExt, &ytl_}, {kSeenIndexExt, &ids_}};
    for (const auto& [ext, index] : indexes) {
        ok = ok && store::KeyIndex::Create(files.Host(ext), kKeyLength, fs) == StoreStatus::kOk &&
             store::KeyIndex::Open(files.Host(ext), store::CompareKeyStrings, index,
                                   indexOptions) == StoreStatus::kOk;
    }
    ok = ok && store::BlobFile::Create(files.Host(kBodiesExt), fs) == StoreStatus::kOk &&
         store::BlobFile::Open(files.Host(kBodiesExt), &bdy_, fs) == StoreStatus::kOk;
    if (!ok) {
        Close();
        return false;
    }

    header_.SetGroupName(groupName);
    header_.SetServerKey(serverKey);
    header_.SetKeepDays(keepDays);
    // 0 cannot serve as a stored value, since SetReadPointer takes it to mean "leave unchanged".
    header_.SetReadPointer(readPointer == 0 ? kReadFromOldest : readPointer);
    // header_ was cleared above, so its code page is still 0 and CodePage() answers from the
    // DefaultEncoding setting. The group thereby gets a fixed code page of its own.
    header_.SetCodePage(CodePage());
    header_.SetTransportSignature(static_cast<int16_t>(transportSignature));
    header_.SetGroupFlags(kGroupNew);
    // The new .eco has no records yet, so the header is appended and becomes record 0, the one
    // WriteHeader later overwrites.
    if (eco_->Append(header_.bytes()) != StoreStatus::kOk || eco_->Commit() != StoreStatus::kOk) {
        Close();
        // Close leaves header_ as it is, so the fields just filled in are wiped here.
        header_.Clear();
        return false;
    }
    return true;
}

bool GroupDatabase::IsBusy(std::u16string_view baseName) {
    return groupdb::IsBusy(baseName);
}

store::OpenStatus GroupDatabase::Open(std::u16string_view nameOrPath) {
    Close();
    // Only a backslash separates folders: "\db\news" gives "news", while "a/b" has no backslash
    // and becomes the base name "a_b".
    const size_t slash = nameOrPath.rfind(u'\\');
    // Characters a base name never holds are replaced, so that no name can reach outside the
    // database folder.
    const std::u16string base =
        BaseNameOf(slash == std::u16string_view::npos ? nameOrPath : nameOrPath.substr(slash + 1));
    if (base.empty())
        return store::OpenStatus::Failed(store::OpenReason::kBadName, u"not a group name");
    // A shared claim lets several objects in this process have the group open together, unlike the
    // exclusive one in Create.
    if (!HoldBusy(base, settings::MarkerClaim::kShared)) {
        return store::OpenStatus::Failed(store::OpenReason::kBusy, base + u": " + kGroupBusyText);
    }
    const GroupFiles files = GroupFiles::InDatabaseFolder(base);
    folder_ = files.folder;
    baseName_ = base;
    ownsMarker_ = true;
    header_.Clear();
    current_.Clear();
    currentNumber_ = -1;
    // Must run before any file is opened: it finishes a journaled pack or restore, which may still
    // have to replace the files that OpenFiles is about to hold.
    RollForward(files);
    store::OpenStatus status = OpenFiles();
    // OpenFiles has already closed its files on failure; Close is needed to give the marker back
    // too.
    if (!status)
        Close();
    return status;
}

store::OpenStatus GroupDatabase::OpenToRead(std::u16string_view baseName) {
    Close();
    const std::u16string base = BaseNameOf(baseName);
    if (base.empty())
        return store::OpenStatus::Failed(store::OpenReason::kBadName, u"not a group name");
    if (settings::MarkerHeldBy(settings::BusyMarkerName(base)) ==
        settings::MarkerHolder::kOtherProcess)
        return store::OpenStatus::Failed(store::OpenReason::kBusy, base + u": " + kGroupBusyText);
    const GroupFiles files = GroupFiles::InDatabaseFolder(base);
    // Nothing is made or put back here: a missing file or an interrupted maintenance is left
    // for an open that may write.
    for (const char16_t* extension : {kSeenIndexExt, kBodiesExt, kJournalExt}) {
        const bool missing = IsMissing(files.Host(extension));
        if (missing != (std::u16string_view(extension) == kJournalExt)) {
            return store::OpenStatus::Failed(store::OpenReason::kMissing,
                                             base + u": not ready to be read");
        }
    }
    folder_ = files.folder;
    baseName_ = base;
    ownsMarker_ = false;
    header_.Clear();
    current_.Clear();
    currentNumber_ = -1;
    return OpenFiles();
}

store::OpenStatus GroupDatabase::OpenFiles() {
    const GroupFiles files{folder_, baseName_};
    store::FileSystem* fs = options_.fs;
    store::KeyIndex::Options indexOptions;
    indexOptions.fs = fs;

    // The first file at fault decides the answer.
    store::OpenStatus result;
    auto check = [&](StoreStatus status, const std::string& path) {
        if (status == StoreStatus::kOk || !result.ok())
            return status == StoreStatus::kOk;
        const store::OpenReason reason = store::ReasonForFile(path, status);
        std::u16string text = baseName_ + u": " + platform::Utf8ToUtf16(path) + u" is " +
                              platform::Utf8ToUtf16(store::ReasonText(reason));
        if (reason == store::OpenReason::kDamaged)
            text += u" (" + platform::Utf8ToUtf16(store::StatusText(status)) + u")";
        result = store::OpenStatus::Failed(reason, std::move(text), path, status);
        return false;
    };

    const std::string ecoPath = files.Host(kHeaderExt);
    check(store::RecordFile::Open(ecoPath, &eco_, fs), ecoPath);
    const std::string ttlPath = files.Host(kArticlesExt);
    check(store::RecordFile::Open(ttlPath, &ttl_, fs), ttlPath);
    const std::string xtlPath = files.Host(kParentIndexExt);
    check(store::KeyIndex::Open(xtlPath, store::CompareKeyStrings, &xtl_, indexOptions), xtlPath);
    const std::string ytlPath = files.Host(kIdIndexExt);
    check(store::KeyIndex::Open(ytlPath, store::CompareKeyStrings, &ytl_, indexOptions), ytlPath);
    // .ids and .bdy are made anew only when they are missing: one that exists but cannot be
    // opened fails the open instead of being emptied.
    const std::string idsPath = files.Host(kSeenIndexExt);
    if (IsMissing(idsPath))
        check(store::KeyIndex::Create(idsPath, kKeyLength, fs), idsPath);
    check(store::KeyIndex::Open(idsPath, store::CompareKeyStrings, &ids_, indexOptions), idsPath);
    const std::string artPath = files.Host(kLegacyExt);
    // The legacy container is only read: one that cannot be opened leaves the texts kept in
    // it unreadable, and the group opens all the same.
    if (!IsMissing(artPath) && store::LegacyContainer::Open(artPath, &art_, fs) != StoreStatus::kOk)
        art_.reset();
    const std::string bdyPath = files.Host(kBodiesExt);
    if (IsMissing(bdyPath))
        check(store::BlobFile::Create(bdyPath, fs), bdyPath);
    check(store::BlobFile::Open(bdyPath, &bdy_, fs), bdyPath);
    if (result.ok())
        check(eco_->Read(0, header_.bytes()), ecoPath);
    if (!result.ok()) {
        CloseFiles();
        header_.Clear();
        return result;
    }
    settings::SettingsStore store;
    articleSizeLimit_ = store.Read(settings::kArticleSizeLimit);
    return result;
}

void GroupDatabase::CloseFiles() {
    // Order: .ttl, .eco, .art, .bdy, .xtl, .ytl, .ids.
    ttl_.reset();
    eco_.reset();
    art_.reset();
    bdy_.reset();
    xtl_.reset();
    ytl_.reset();
    ids_.reset();
    ForgetLevels();
    timeKeys_.clear();
    parentKeys_->Clear();
    parentKeysFor_ = -1;
    children_->Clear();
    childrenFor_ = -1;
    recordCache_->Clear();
}

void GroupDatabase::Close() {
    CloseFiles();
    // The flag makes a second Close do nothing, so one hold is never released twice. The release
    // follows CloseFiles, so the files are shut before another program can claim the group.
    if (ownsMarker_) {
        ReleaseBusy(baseName_);
        ownsMarker_ = false;
    }
}

// ---- Header ---------------------------------------------------------------------------------

bool GroupDatabase::WriteHeader() {
    // Writes the whole header copy over record 0, so a setter only has to change its field in
    // header_ first.
    if (!eco_)
        return false;
    return eco_->Write(0, header_.bytes()) == StoreStatus::kOk &&
           eco_->Commit() == StoreStatus::kOk;
}

bool GroupDatabase::SetArticleLimit(int16_t limit) {
    if (!eco_)
        return false;
    header_.SetArticleLimit(limit);
    return WriteHeader();
}

bool GroupDatabase::SetKeepDays(int32_t days) {
    if (!eco_)
        return false;
    header_.SetKeepDays(days);
    return WriteHeader();
}

bool GroupDatabase::SetGroupFlag(GroupFlag flag, bool on) {
    if (!eco_)
        return false;
    // Works on the other bits unchanged: a new group has flags 8, SetPassive(true) makes 8 | 1 =
    // 9, and SetPassive(false) makes 9 & ~1 = 8 again. The casts undo the promotion to int.
    const uint16_t flags = header_.groupFlags();
    header_.SetGroupFlags(on ? static_cast<uint16_t>(flags | flag)
                             : static_cast<uint16_t>(flags & ~flag));
    return WriteHeader();
}

bool GroupDatabase::SetKeywords(std::u16string_view keywords) {
    if (!eco_)
        return false;
    header_.SetKeywords(keywords);
    return WriteHeader();
}

bool GroupDatabase::SetCodePage(uint32_t codePage) {
    if (!eco_)
        return false;
    header_.SetCodePage(codePage);
    return WriteHeader();
}

bool GroupDatabase::SetOutgoingEncoding(int32_t encoding) {
    if (!eco_)
        return false;
    header_.SetOutgoingEncoding(encoding);
    return WriteHeader();
}

bool GroupDatabase::SetReadPointer(int32_t pointer) {
    if (!eco_)
        return false;
    // With 0 the field stays, but the header is still written and committed, and the result tells
    // whether that worked.
    if (pointer != 0)
        header_.SetReadPointer(pointer);
    return WriteHeader();
}

bool GroupDatabase::SetPassive(bool passive) {
    return SetGroupFlag(kGroupPassive, passive);
}

bool GroupDatabase::SetServerKey(std::u16string_view serverKey) {
    if (!eco_)
        return false;
    header_.SetServerKey(serverKey);
    return WriteHeader();
}

std::u16string GroupDatabase::serverKey() const {
    return eco_ ? header_.serverKey() : std::u16string();
}
std::u16string GroupDatabase::groupName() const {
    return eco_ ? header_.groupName() : std::u16string();
}
std::u16string GroupDatabase::keywords() const {
    return eco_ ? header_.keywords() : std::u16string();
}
int16_t GroupDatabase::articleLimit() const {
    return eco_ ? header_.articleLimit() : 0;
}
int16_t GroupDatabase::transportSignature() const {
    return eco_ ? header_.transportSignature() : 0;
}
uint16_t GroupDatabase::groupFlags() const {
    return eco_ ? header_.groupFlags() : 0;
}
uint32_t GroupDatabase::headerCodePage() const {
    return eco_ ? header_.codePage() : 0;
}
int32_t GroupDatabase::outgoingEncoding() const {
    return eco_ ? header_.outgoingEncoding() : 0;
}

int32_t PostingTransferEncoding(int32_t groupEncoding) {
    if (groupEncoding == kEncodingBase64 || groupEncoding == kEncodingQp)
        return groupEncoding;
    settings::SettingsStore store;
    const int32_t chosen = store.Read(settings::kContentTransferEncoding);
    return chosen == kEncodingBase64 || chosen == kEncodingQp ? chosen : kEncoding8Bit;
}
int32_t GroupDatabase::keepDays() const {
    return eco_ ? header_.keepDays() : 0;
}
int32_t GroupDatabase::readPointer() const {
    return eco_ ? header_.readPointer() : 0;
}

uint32_t GroupDatabase::CodePage() const {
    // A header value of 0 means the group has no code page of its own; it then follows the
    // setting, and the answer is not stored in the header here.
    const uint32_t own = eco_ ? header_.codePage() : 0;
    if (own != 0)
        return own;
    settings::SettingsStore store;
    return message::ResolveCodePage(
        0, static_cast<uint32_t>(store.ReadInt(settings::kDefaultEncoding.name)));
}

uint32_t GroupDatabase::TextCodePage(const ArticleRecord& record) const {
    return record.codePage() == message::kUtf8CodePage ? message::kUtf8CodePage : CodePage();
}

void GroupDatabase::FillArrivingTexts(const char* from, const char* subject, ArticleRecord* record,
                                      std::string* text) const {
    constexpr size_t kFromKept = record_format::kFromSize - 1;
    constexpr size_t kSubjectKept = record_format::kSubjectSize - 1;
    const std::string_view fromText = from != nullptr ? from : "";
    const std::string_view subjectText = subject != nullptr ? subject : "";
    const uint32_t codePage = record->codePage();
    // Text in another single-byte code page is read in the group's, as it always was: the
    // group's code page is the user's word over a charset an article names (often wrongly, as
    // Latin-1 for KOI8-R). A multi-byte one (GB2312, Big5, ...) no single-byte group can show,
    // and a UTF-8 group cannot show single-byte text that is not UTF-8 (a Latin-1 article in a
    // UTF-8 group): both are kept as UTF-8, converted from the article's own charset.
    const bool eightBit = message::HasEightBit(fromText) || message::HasEightBit(subjectText) ||
                          (text != nullptr && message::HasEightBit(*text));
    const bool notUtf8 = !message::IsUtf8(fromText) || !message::IsUtf8(subjectText) ||
                         (text != nullptr && !message::IsUtf8(*text));
    const bool foreign = codePage != 0 && codePage != message::kUtf8CodePage &&
                         codePage != CodePage() && eightBit &&
                         (message::IsMultiByteCodePage(codePage) ||
                          (CodePage() == message::kUtf8CodePage && notUtf8));
    if (codePage != message::kUtf8CodePage && !foreign) {
        record->SetFrom(message::BoundedCopy(from, kFromKept));
        record->SetSubject(message::BoundedCopy(subject, kSubjectKept));
        return;
    }
    if (foreign) {
        record->SetFrom(
            std::string(message::Utf8Prefix(message::ToUtf8(fromText, codePage), kFromKept)));
        record->SetSubject(
            std::string(message::Utf8Prefix(message::ToUtf8(subjectText, codePage), kSubjectKept)));
        if (text != nullptr)
            *text = message::ToUtf8(*text, codePage);
        record->SetCodePage(message::kUtf8CodePage);
        return;
    }
    record->SetFrom(std::string(message::Utf8Prefix(fromText, kFromKept)));
    record->SetSubject(std::string(message::Utf8Prefix(subjectText, kSubjectKept)));
}

// ---- Records and selection ------------------------------------------------------------------

bool GroupDatabase::ReadRecord(int32_t n, ArticleRecord* record) {
    // Reads .ttl directly and not through recordCache_, so a change is always built on the record
    // as the file has it.
    return ttl_ && ttl_->Read(n, record->bytes()) == StoreStatus::kOk;
}

bool GroupDatabase::WriteRecord(int32_t n, const ArticleRecord& record) {
    if (!ttl_ || ttl_->Write(n, record.bytes()) != StoreStatus::kOk)
        return false;
    recordCache_->Update(*ttl_, n, record.bytes());
    if (n >= 0 && static_cast<size_t>(n) < timeKeys_.size())
        record.TimeKey(timeKeys_[static_cast<size_t>(n)].data());
    return true;
}

int32_t GroupDatabase::RecordCount() const {
    return ttl_ ? ttl_->Count() : 0;
}

int32_t GroupDatabase::ArticleCount() const {
    // Delete only sets a flag and leaves the index alone, so articles marked deleted are still
    // counted here.
    return ytl_ ? ytl_->KeyCount() : 0;
}

bool GroupDatabase::SelectById(std::string_view messageId) {
    if (!ytl_)
        return false;
    uint8_t key[kKeyLength];
    MakeKey(messageId, key);
    if (ytl_->Find(key) != StoreStatus::kOk)
        return false;
    // The value stored under an identifier is the record number; Find has just positioned the
    // index on it.
    return SelectByNumber(ytl_->CurrentValue());
}

bool GroupDatabase::SelectByNumber(int32_t n) {
    ArticleRecord record;
    if (!ttl_ || !recordCache_->Read(*ttl_, n, record.bytes()))
        return false;
    current_ = record;
    currentNumber_ = n;
    return true;
}

std::u16string GroupDatabase::ToWideText(std::string_view text) const {
    return message::ToWide(text, TextCodePage(current_));
}

std::u16string GroupDatabase::Author() const {
    return ToWideText(current_.from());
}
std::u16string GroupDatabase::Subject() const {
    return ToWideText(current_.subject());
}
std::u16string GroupDatabase::DateText() const {
    return ToWideText(current_.dateText());
}
std::string GroupDatabase::MessageId() const {
    return current_.messageId();
}

// ---- Marks ----------------------------------------------------------------------------------

bool GroupDatabase::ChangeMark(int32_t n, void (*change)(ArticleRecord*, int32_t), int32_t value) {
    // Loads the record into current_, so marking an article also makes it the current one. The
    // commit is reached only when the write succeeded.
    if (!ttl_ || !ReadRecord(n, &current_))
        return false;
    currentNumber_ = n;
    change(&current_, value);
    return WriteRecord(n, current_) && ttl_->Commit() == StoreStatus::kOk;
}

namespace {
void ApplyRead(ArticleRecord* record, int32_t value) {
    // Mark and flag must change together: Counts takes an article as unread only if the mark is 0
    // and kArticleRead is off, so clearing just one would leave it read.
    record->SetReadMark(static_cast<uint16_t>(value));
    record->SetFlag(kArticleRead, value != 0);
}
void ApplyLocked(ArticleRecord* record, int32_t value) {
    record->SetLockedMark(static_cast<int16_t>(value));
}
void ApplyDelete(ArticleRecord* record, int32_t) {
    // A locked record passes through unchanged, and ChangeMark still writes it, so Delete answers
    // true for a locked article although it is not marked.
    if (!record->IsLocked())
        record->SetFlag(kArticleDeleted, true);
}
void ApplyUndelete(ArticleRecord* record, int32_t) {
    record->SetFlag(kArticleDeleted, false);
}
}  // namespace

bool GroupDatabase::SetRead(int32_t n, bool read) {
    return ChangeMark(n, ApplyRead, read ? 1 : 0);
}
bool GroupDatabase::SetLocked(int32_t n, int16_t locked) {
    return ChangeMark(n, ApplyLocked, locked);
}
bool GroupDatabase::Delete(int32_t n) {
    return ChangeMark(n, ApplyDelete, 0);
}
bool GroupDatabase::Undelete(int32_t n) {
    return ChangeMark(n, ApplyUndelete, 0);
}

bool GroupDatabase::SetAllRead(bool read) {
    if (!ttl_ || !ytl_)
        return false;
    bool ok = true;
    ArticleRecord record;
    // Walks the identifier index, in key order. The loop must not call Find on ytl_, because that
    // would move the position Next continues from. A local record is used, so current_ keeps its
    // old marks.
    for (StoreStatus s = ytl_->First(); s == StoreStatus::kOk; s = ytl_->Next()) {
        const int32_t n = ytl_->CurrentValue();
        // An entry whose record cannot be read is passed over and does not turn the result false.
        if (!ReadRecord(n, &record))
            continue;
        ApplyRead(&record, read ? 1 : 0);
        // WriteRecord stands before && so that the remaining records are still written after one
        // has failed.
        ok = WriteRecord(n, record) && ok;
    }
    // One commit covers the whole batch, and it runs even if some writes failed.
    return ttl_->Commit() == StoreStatus::kOk && ok;
}

bool GroupDatabase::DeleteAll() {
    if (!ttl_ || !ytl_)
        return false;
    bool ok = true;
    ArticleRecord record;
    for (StoreStatus s = ytl_->First(); s == StoreStatus::kOk; s = ytl_->Next()) {
        const int32_t n = ytl_->CurrentValue();
        // ApplyDelete would spare a locked record anyway; skipping it here also saves writing it
        // back unchanged.
        if (!ReadRecord(n, &record) || record.IsLocked())
            continue;
        ApplyDelete(&record, 0);
        ok = WriteRecord(n, record) && ok;
    }
    return ttl_->Commit() == StoreStatus::kOk && ok;
}

// ---- Adding articles ------------------------------------------------------------------------

bool GroupDatabase::AddArticle(ArticleRecord* record, const std::string* text,
                               const std::string* source, bool intoSeen, int32_t* number) {
    lastWriteError_ = WriteError();
    if (!ttl_ || !bdy_ || !xtl_ || !ytl_ || !ids_) {
        lastWriteError_ = {WriteFailure::kStore, StoreStatus::kCannotOpen};
        return false;
    }
    // Keeps the reason of a failed step; errno is cleared first so that an old value is never
    // taken for this step's.
    const auto failed = [this](StoreStatus status, bool textFile) {
        const int error = errno;
        WriteFailure failure = WriteFailure::kStore;
        if (status == StoreStatus::kWriteFailed) {
            if (error == ENOSPC || error == EDQUOT)
                failure = WriteFailure::kNoSpace;
            else if (textFile && error == EFBIG)
                failure = WriteFailure::kTextFileFull;
        }
        lastWriteError_ = {failure, status};
        return false;
    };
    const auto appendText = [this, &failed](const std::string& data, int32_t* offset) {
        const int32_t length = static_cast<int32_t>(data.size() + 1);
        errno = 0;
        const StoreStatus status = bdy_->Append(data.c_str(), length, offset);
        if (status == StoreStatus::kOk)
            return true;
        const int64_t end = bdy_->AppendPosition() +
                            static_cast<int64_t>(store::blob_format::kStringHeaderSize) + length;
        if (status == StoreStatus::kWriteFailed &&
            end > int64_t{std::numeric_limits<int32_t>::max()} + 1) {
            lastWriteError_ = {WriteFailure::kTextFileFull, status};
            return false;
        }
        return failed(status, true);
    };
    // An index at its size limit refuses the article before anything is written, so that no
    // record is left that the indexes do not know.
    const std::pair<store::KeyIndex*, const uint8_t*> keys[] = {
        {xtl_.get(), record->parentKey()},
        {ytl_.get(), record->messageIdKey()},
        {intoSeen ? ids_.get() : nullptr, record->messageIdKey()}};
    for (const auto& [index, key] : keys) {
        bool room = false;
        if (index == nullptr)
            continue;
        const StoreStatus checked = index->HasRoomFor(key, &room);
        if (checked != StoreStatus::kOk)
            return failed(checked, false);
        if (!room) {
            lastWriteError_ = {WriteFailure::kIndexFull, StoreStatus::kWriteFailed};
            return false;
        }
    }
    int32_t offset = 0;
    if (source != nullptr) {
        if (!appendText(*source, &offset))
            return false;
        record->SetSourceOffset(offset);
        record->SetFlag(kArticleHasSource, true);
    }
    if (text != nullptr) {
        if (!appendText(*text, &offset))
            return false;
        record->SetTextOffset(offset);
        record->SetFlag(kArticleHasText, true);
    }
    int32_t n = 0;
    errno = 0;
    const StoreStatus appended = ttl_->Append(record->bytes(), &n);
    if (appended != StoreStatus::kOk)
        return failed(appended, false);
    recordCache_->Update(*ttl_, n, record->bytes());
    if (static_cast<size_t>(n) == timeKeys_.size() && !timeKeys_.empty()) {
        timeKeys_.emplace_back();
        record->TimeKey(timeKeys_.back().data());
    } else {
        timeKeys_.clear();
    }
    // Every step is tried; the first failure is the one reported.
    bool ok = true;
    const auto step = [&ok, &failed](StoreStatus status) {
        if (status != StoreStatus::kOk && ok)
            ok = failed(status, false);
        errno = 0;
    };
    errno = 0;
    const bool parentKeysComplete = parentKeysFor_ == xtl_->KeyCount();
    step(xtl_->Insert(record->parentKey(), n));
    if (parentKeysComplete) {
        if (record->parentKey()[0] != 0)
            parentKeys_->Insert(KeyHashSet::Hash(record->parentKey(), kKeyLength));
        parentKeysFor_ = xtl_->KeyCount();
    }
    step(ytl_->Insert(record->messageIdKey(), n));
    if (intoSeen)
        step(ids_->Insert(record->messageIdKey(), n));
    step(ttl_->Commit());
    if (number != nullptr)
        *number = n;
    return ok;
}

bool GroupDatabase::IsStored(std::string_view messageId) {
    uint8_t key[kKeyLength];
    MakeKey(messageId, key);
    return ytl_ && ytl_->Find(key) == StoreStatus::kOk;
}

bool GroupDatabase::WasSeen(std::string_view messageId) {
    uint8_t key[kKeyLength];
    MakeKey(messageId, key);
    // Looks in .ids, which AddArticle fills only with intoSeen, so the answer can differ from
    // IsStored.
    return ids_ && ids_->Find(key) == StoreStatus::kOk;
}

bool GroupDatabase::CommitAll() {
    if (!ttl_)
        return false;
    bool ok = ttl_->Commit() == StoreStatus::kOk;
    for (store::KeyIndex* index : {xtl_.get(), ytl_.get(), ids_.get()}) {
        // Commit is called before ok is tested, so one failing index does not keep the others from
        // being committed.
        if (index != nullptr)
            ok = index->Commit() == StoreStatus::kOk && ok;
    }
    return ok;
}

}  // namespace groupdb
