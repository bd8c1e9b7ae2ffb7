#include "reader/sync/outbox.h"

#include <sched.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "shared/message/codepages.h"
#include "shared/message/line_breaks.h"
#include "shared/message/text_reformatter.h"
#include "shared/progress/progress.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/store/blob_file.h"
#include "shared/store/byte_coding.h"
#include "shared/store/format.h"
#include "shared/store/record_file.h"

namespace outbox {
namespace {

namespace fmt = item_format;
using store::StoreStatus;

constexpr size_t kWideCharSize = 2;
// Bodies larger than this are not held in memory (a damaged length word, most likely).
constexpr int32_t kMaxBodyBytes = 64 * 1024 * 1024;

// Stops at the first NUL or at the end of the field, so a field filled to the last character
// without a terminator is still read within its bounds. An odd last byte is ignored: with size 5
// only offsets 0 and 2 are read.
std::u16string LoadWide(const uint8_t* record, size_t offset, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += kWideCharSize) {
        const char16_t c = store::LoadU16(record + offset + i);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

// At most size/2 - 1 characters, then NUL padding.
void StoreWide(uint8_t* record, size_t offset, size_t size, std::u16string_view text) {
    // Clearing the whole field first supplies the terminator and removes what a longer earlier
    // value left. With size 8, room is 3: "abcd" is stored as "abc" and a NUL, the excess being
    // cut without notice.
    std::memset(record + offset, 0, size);
    const size_t room = size / kWideCharSize - 1;
    for (size_t i = 0; i < text.size() && i < room; ++i) {
        store::StoreU16(record + offset + i * kWideCharSize, text[i]);
    }
}

// strnlen bounds the scan, so a field with no NUL yields exactly size bytes instead of running
// into the next field.
std::string LoadNarrow(const uint8_t* record, size_t offset, size_t size) {
    const char* start = reinterpret_cast<const char*>(record + offset);
    return std::string(start, strnlen(start, size));
}

// A text of size bytes or more is cut to size - 1 so that one zero byte always remains: "abcd" in
// a field of 4 becomes "abc" and a NUL.
void StoreNarrow(uint8_t* record, size_t offset, size_t size, std::string_view text) {
    std::memset(record + offset, 0, size);
    std::memcpy(record + offset, text.data(), text.size() < size ? text.size() : size - 1);
}

// Eight 16-bit values in 16 bytes, in the order of a Windows SYSTEMTIME: the day of the week is at
// byte 4, before the day at byte 6. StoreTime lists the fields in the same order; changing one
// alone would swap values in existing files.
void LoadTime(const uint8_t* p, message::DateTime* t) {
    uint16_t* fields[] = {&t->year, &t->month,  &t->dayOfWeek, &t->day,
                          &t->hour, &t->minute, &t->second,    &t->millisecond};
    for (size_t i = 0; i < 8; ++i)
        *fields[i] = store::LoadU16(p + i * 2);
}

void StoreTime(uint8_t* p, const message::DateTime& t) {
    const uint16_t fields[] = {t.year, t.month,  t.dayOfWeek, t.day,
                               t.hour, t.minute, t.second,    t.millisecond};
    for (size_t i = 0; i < 8; ++i)
        store::StoreU16(p + i * 2, fields[i]);
}

// The counterpart of Encode: a field added to one must be added to the other, because WriteItem
// rebuilds the whole record from the decoded item and would otherwise lose the field on the next
// change of a flag.
void Decode(const uint8_t* r, OutgoingItem* item) {
    item->serverKey = LoadWide(r, fmt::kServerKeyOffset, fmt::kServerKeySize);
    item->commentTo = LoadWide(r, fmt::kCommentToOffset, fmt::kCommentToSize);
    item->groupName = LoadWide(r, fmt::kGroupNameOffset, fmt::kGroupNameSize);
    item->keywords = LoadWide(r, fmt::kKeywordsOffset, fmt::kKeywordsSize);
    item->codePage = store::LoadU32(r + fmt::kCodePageOffset);
    item->transferEncoding = store::LoadI32(r + fmt::kTransferEncodingOffset);
    item->from = LoadWide(r, fmt::kFromOffset, fmt::kFromSize);
    item->subject = LoadWide(r, fmt::kSubjectOffset, fmt::kSubjectSize);
    item->references = LoadNarrow(r, fmt::kReferencesOffset, fmt::kReferencesSize);
    item->bodyOffset = store::LoadI32(r + fmt::kBodyOffsetOffset);
    LoadTime(r + fmt::kTimeOffset, &item->time);
    item->folder = store::LoadI16(r + fmt::kFolderOffset);
    item->signature = store::LoadI16(r + fmt::kSignatureOffset);
    item->flags = store::LoadU32(r + fmt::kFlagsOffset);
}

void Encode(const OutgoingItem& item, uint8_t* r) {
    // Bytes that belong to no field are written as zero, so the record never carries stack
    // contents into the file.
    std::memset(r, 0, fmt::kSize);
    StoreWide(r, fmt::kServerKeyOffset, fmt::kServerKeySize, item.serverKey);
    StoreWide(r, fmt::kCommentToOffset, fmt::kCommentToSize, item.commentTo);
    StoreWide(r, fmt::kGroupNameOffset, fmt::kGroupNameSize, item.groupName);
    StoreWide(r, fmt::kKeywordsOffset, fmt::kKeywordsSize, item.keywords);
    store::StoreU32(r + fmt::kCodePageOffset, item.codePage);
    store::StoreI32(r + fmt::kTransferEncodingOffset, item.transferEncoding);
    StoreWide(r, fmt::kFromOffset, fmt::kFromSize, item.from);
    StoreWide(r, fmt::kSubjectOffset, fmt::kSubjectSize, item.subject);
    StoreNarrow(r, fmt::kReferencesOffset, fmt::kReferencesSize, item.references);
    store::StoreI32(r + fmt::kBodyOffsetOffset, item.bodyOffset);
    StoreTime(r + fmt::kTimeOffset, item.time);
    store::StoreI16(r + fmt::kFolderOffset, item.folder);
    store::StoreI16(r + fmt::kSignatureOffset, item.signature);
    store::StoreU32(r + fmt::kFlagsOffset, item.flags);
}

// The suffix goes after the complete name, so a temporary lies in the same folder as the file it
// will replace. The swap is then a rename within one folder, and one folder sync covers both
// files.
std::string HostFile(std::u16string_view folder, std::u16string_view name,
                     std::u16string_view suffix = u"") {
    std::u16string path(folder);
    path += u"\\";
    path += name;
    path += suffix;
    return platform::HostPath(path);
}

// Removes only complete CR LF pairs at either end; lone CR or LF characters, spaces and inner
// blank lines stay. "\r\n\r\nHi\r\n" becomes "Hi". The end is trimmed first, so a text of nothing
// but line breaks is already empty when the start is examined.
std::u16string StripOuterLineBreaks(std::u16string text) {
    while (text.size() >= 2 && text[text.size() - 2] == u'\r' && text.back() == u'\n') {
        text.resize(text.size() - 2);
    }
    size_t start = 0;
    while (start + 1 < text.size() && text[start] == u'\r' && text[start + 1] == u'\n')
        start += 2;
    return text.substr(start);
}

// The body as stored: UTF-16LE with its NUL.
std::string EncodeBody(std::u16string_view body) {
    std::string bytes;
    // resize fills with zeros, and the loop leaves the last two bytes alone: they are the NUL.
    // "Hi" takes 6 bytes and an empty body 2, so even an empty text has a blob of its own.
    bytes.resize((body.size() + 1) * kWideCharSize);
    for (size_t i = 0; i < body.size(); ++i)
        store::StoreU16(reinterpret_cast<uint8_t*>(&bytes[i * 2]), body[i]);
    return bytes;
}

}  // namespace

std::u16string ReformatForSending(std::u16string_view body, uint32_t codePage) {
    settings::SettingsStore settings;
    const bool flowed = settings.Read(settings::kSendFlowed) != 0;
    if (settings.Read(settings::kReformatOutDisable) != 0) {
        if (!flowed)
            return std::u16string(body);
        // The user's own lines, each a hard break.
        return message::LfToCrLf(
            message::ToWide(message::FixedLinesAsFlowed(
                                message::FromWide(message::CrLfToLf(body), message::kUtf8CodePage)),
                            message::kUtf8CodePage));
    }
    const int width = settings.Read(settings::kReformatOutWidth);
    // Reformatted in UTF-8 when the code page cannot hold every character: the item keeps
    // its text whole (a draft, or an article the user may still send as UTF-8).
    if (!message::CodePageHolds(body, codePage))
        codePage = message::kUtf8CodePage;
    const std::string bytes = message::FromWide(message::CrLfToLf(body), codePage);
    message::ReformatOptions options;
    options.flowedOutput = flowed;
    message::TextReformatter reformatter(nullptr, codePage, bytes, width, "", options);
    return message::LfToCrLf(message::ToWide(reformatter.Result(), codePage));
}

// Can be repeated after a crash at any rename. If only the bodies were renamed, their temporary is
// gone and the next run renames just the items. Without a journal nothing is touched, so
// temporaries of an abandoned pack never replace the live files.
void FinishInterruptedPack(std::u16string_view folder) {
    const std::string journal = HostFile(folder, kPackJournal);
    if (!platform::durable::Exists(journal))
        return;
    // The journal is written only once both temporaries are complete: finish the renames that
    // have not happened yet (a missing temporary was renamed already).
    for (const char16_t* name : {kBodiesFile, kItemsFile}) {
        const std::string temp = HostFile(folder, name, kPackTempSuffix);
        if (platform::durable::Exists(temp)) {
            platform::durable::Rename(temp, HostFile(folder, name));
            platform::durable::Step("outbox-rename");
        }
    }
    // The renames must be on disk before the journal goes. In the other order a power loss could
    // keep the removal but lose a rename, leaving records whose offsets belong to the other body
    // file.
    platform::durable::SyncFolderOf(journal);
    platform::durable::Remove(journal);
    platform::durable::SyncFolderOf(journal);
}

OutboxStore::OutboxStore() = default;

OutboxStore::~OutboxStore() {
    Close();
}

store::OpenStatus OutboxStore::Open() {
    return Open(settings::DatabaseFolder());
}

store::OpenStatus OutboxStore::OpenExclusive() {
    return OpenWith(settings::DatabaseFolder(), settings::MarkerClaim::kExclusive);
}

store::OpenStatus OutboxStore::Open(std::u16string_view folder) {
    return OpenWith(folder, settings::MarkerClaim::kShared);
}

namespace {

// Stores of this copy of the code that hold OutboxBusy.
std::atomic<int> gHoldingStores{0};

// Whether the device folder has no space left for the settings store to write.
bool DeviceFull() {
    struct statvfs info {};
    return statvfs(platform::DeviceRoot().c_str(), &info) == 0 && info.f_bavail == 0;
}

// Takes OutboxBusy. A marker naming this process while none of its stores is open was left by
// a release whose deletion could not be written (a full device): it is no holder's, and is
// removed before taking the marker again.
bool AcquireOutboxMarker(settings::MarkerClaim claim) {
    const std::u16string_view name = settings::kOutboxBusy.name;
    if (settings::AcquireMarker(name, claim))
        return true;
    if (gHoldingStores.load() != 0 ||
        settings::MarkerHeldBy(name) != settings::MarkerHolder::kThisProcess)
        return false;
    settings::SettingsStore store;
    const int32_t owner = store.ReadInt(name);
    if (!store.DeleteIntIfEqual(name, static_cast<uint32_t>(owner)))
        return false;
    return settings::AcquireMarker(name, claim);
}

}  // namespace

store::OpenStatus OutboxStore::OpenWith(std::u16string_view folder, settings::MarkerClaim claim) {
    Close();
    if (!AcquireOutboxMarker(claim)) {
        // Nobody else has the outbox open: the marker could not be written.
        const settings::MarkerHolder holder = settings::MarkerHeldBy(settings::kOutboxBusy.name);
        const bool noOtherHolder =
            holder == settings::MarkerHolder::kNone ||
            (holder == settings::MarkerHolder::kThisProcess && gHoldingStores.load() == 0);
        if (noOtherHolder && DeviceFull())
            return store::OpenStatus::Failed(store::OpenReason::kCannotCreate, kDeviceFullText);
        return store::OpenStatus::Failed(store::OpenReason::kBusy, kOutboxBusyText);
    }
    holdsMarker_ = true;
    ++gHoldingStores;
    folder_ = folder;
    platform::CreateFolder(folder_);
    FinishInterruptedPack(folder_);

    // A missing file is made anew; one that exists but cannot be opened is refused and left
    // as it is, never recreated over what it holds.
    store::OpenStatus result;
    auto fail = [&](const std::string& path, StoreStatus status, std::u16string detail) {
        const store::OpenReason reason = store::ReasonForFile(path, status);
        std::u16string text = platform::Utf8ToUtf16(path) + u" is " +
                              platform::Utf8ToUtf16(store::ReasonText(reason));
        text += u" (" + detail + u")";
        result = store::OpenStatus::Failed(reason, std::move(text), path, status);
    };
    const std::string itemsPath = HostFile(folder_, kItemsFile);
    if (!platform::durable::Exists(itemsPath)) {
        const StoreStatus made =
            store::RecordFile::Create(itemsPath, static_cast<int32_t>(fmt::kSize), kUserWord);
        if (made != StoreStatus::kOk)
            fail(itemsPath, made, platform::Utf8ToUtf16(store::StatusText(made)));
    }
    if (result.ok()) {
        const StoreStatus opened = store::RecordFile::Open(itemsPath, &items_);
        if (opened != StoreStatus::kOk) {
            fail(itemsPath, opened, platform::Utf8ToUtf16(store::StatusText(opened)));
        } else if (items_->RecordSize() != static_cast<int32_t>(fmt::kSize)) {
            // A record file of another record size is not an outbox.
            fail(itemsPath, StoreStatus::kHeaderUnreadable,
                 u"records of " + platform::Utf8ToUtf16(std::to_string(items_->RecordSize())) +
                     u" bytes, not " + platform::Utf8ToUtf16(std::to_string(fmt::kSize)));
        }
    }
    const std::string bodiesPath = HostFile(folder_, kBodiesFile);
    if (result.ok() && !platform::durable::Exists(bodiesPath)) {
        const StoreStatus made = store::BlobFile::Create(bodiesPath);
        if (made != StoreStatus::kOk)
            fail(bodiesPath, made, platform::Utf8ToUtf16(store::StatusText(made)));
    }
    if (result.ok()) {
        const StoreStatus opened = store::BlobFile::Open(bodiesPath, &bodies_);
        if (opened != StoreStatus::kOk)
            fail(bodiesPath, opened, platform::Utf8ToUtf16(store::StatusText(opened)));
    }
    if (!result.ok()) {
        Close();
        return result;
    }
    const std::string legacyPath = HostFile(folder_, kLegacyFile);
    // The legacy container is optional: one that cannot be opened is left alone.
    if (platform::durable::Exists(legacyPath) &&
        store::LegacyContainer::Open(legacyPath, &legacy_) != StoreStatus::kOk)
        legacy_.reset();
    settings::SettingsStore settings;
    defaultServerKey_ = settings.Read(settings::kLastServerName);
    defaultFrom_ = settings.Read(settings::kLastUserName) + u" <" +
                   settings.Read(settings::kLastUserEmail) + u">";
    return result;
}

void OutboxStore::Close() {
    // Every change was committed when it was made: closing has nothing left to write, and its
    // answer tells nothing the caller could act on.
    if (items_)
        static_cast<void>(items_->Close());
    items_.reset();
    if (bodies_)
        static_cast<void>(bodies_->Close());
    bodies_.reset();
    if (legacy_)
        static_cast<void>(legacy_->Close());
    legacy_.reset();
    current_ = -1;
    folder_.clear();
    if (holdsMarker_) {
        --gHoldingStores;
        settings::ReleaseMarker(settings::kOutboxBusy.name);
        holdsMarker_ = false;
    }
}

// Counts record slots, deleted ones included, so it is the bound for item numbers and not the
// number of messages to show.
int32_t OutboxStore::Count() const {
    return items_ ? items_->Count() : 0;
}

// Always appends, never overwrites: an edited item gets a new offset and its former text stays in
// the file, unreferenced, until Pack.
bool OutboxStore::StoreBody(std::u16string_view body, int32_t* offset) {
    const std::string bytes = EncodeBody(body);
    return bodies_->Append(bytes.data(), static_cast<int32_t>(bytes.size()), offset) ==
           StoreStatus::kOk;
}

// Writes the shared item_, so the caller must have loaded that same number with Read first;
// otherwise another item's contents would land in this slot. Success means that the commit
// succeeded too.
bool OutboxStore::WriteItem(int32_t number) {
    uint8_t record[fmt::kSize];
    Encode(item_, record);
    if (items_->Write(number, record) != StoreStatus::kOk)
        return false;
    return items_->Commit() == StoreStatus::kOk;
}

// Returns the number of the new item, or -1. The body is appended before the record, so a record
// never refers to a text that was not stored; a failure in between leaves only an unreferenced
// body. item_ is overwritten even when adding fails, while current_ moves only on success.
int32_t OutboxStore::Add(const NewItem& in) {
    if (!IsOpen())
        return -1;
    item_ = OutgoingItem();
    item_.serverKey = defaultServerKey_;
    item_.groupName = defaultGroupName_;
    item_.from = defaultFrom_;
    item_.subject = in.subject;
    item_.keywords = in.keywords;
    item_.codePage = in.codePage;
    item_.transferEncoding = in.transferEncoding;
    if (in.references != nullptr)
        item_.references = *in.references;
    if (in.commentTo != nullptr)
        item_.commentTo = *in.commentTo;
    if (!StoreBody(ReformatForSending(in.body, in.codePage), &item_.bodyOffset))
        return -1;
    item_.folder = in.folder;
    item_.signature = in.signature;
    item_.time = in.time != nullptr ? *in.time : message::NowLocal();

    uint8_t record[fmt::kSize];
    Encode(item_, record);
    int32_t number = -1;
    uint8_t existing[fmt::kSize];
    // Takes the first deleted slot before growing the file: with 0 live, 1 deleted and 2 live, the
    // new item becomes number 1; with none deleted it becomes 3. A slot that cannot be read is
    // passed over, not reused. Numbers therefore do not show the order in which items were added.
    for (int32_t i = 0; i < items_->Count(); ++i) {
        if (items_->Read(i, existing) != StoreStatus::kOk)
            continue;
        if ((store::LoadU32(existing + fmt::kFlagsOffset) & kFlagDeleted) != 0) {
            number = i;
            break;
        }
    }
    if (number >= 0) {
        if (items_->Write(number, record) != StoreStatus::kOk)
            return -1;
    } else if (items_->Append(record, &number) != StoreStatus::kOk) {
        return -1;
    }
    if (items_->Commit() != StoreStatus::kOk)
        return -1;
    current_ = number;
    return number;
}

bool OutboxStore::Save(int32_t number, int16_t folder, std::u16string_view subject,
                       std::u16string_view body, const std::u16string* from, uint32_t codePage) {
    if (!Read(number))
        return false;
    if (from != nullptr)
        item_.from = *from;
    if (codePage != 0)
        item_.codePage = codePage;
    item_.subject = subject;
    item_.folder = folder;
    item_.flags &= ~kFlagDeleted;
    item_.time = message::NowLocal();
    if (!StoreBody(ReformatForSending(body, item_.codePage), &item_.bodyOffset))
        return false;
    return WriteItem(number);
}

// Puts the position before record 0, since Next starts at current_ + 1. The result is the slot
// count, an upper limit for a progress range rather than the number of matches.
int32_t OutboxStore::Begin() {
    current_ = -1;
    return Count();
}

// Finds the next live item of the folder and leaves it in item_. The position is current_, shared
// with Read and everything built on it: marking the item just found keeps the walk in place, but
// reading item 7 while at 2 makes the next search start at 8.
bool OutboxStore::Next(int16_t folder) {
    if (!IsOpen())
        return false;
    uint8_t record[fmt::kSize];
    for (int32_t i = current_ + 1; i < items_->Count(); ++i) {
        if (items_->Read(i, record) != StoreStatus::kOk)
            continue;
        OutgoingItem item;
        Decode(record, &item);
        if (!item.deleted() && item.folder == folder) {
            item_ = std::move(item);
            current_ = i;
            return true;
        }
    }
    // Parks the position past the end, so a further call finds nothing again instead of starting
    // over; Begin restarts the walk.
    current_ = items_->Count();
    return false;
}

// On failure item_ and current_ keep their earlier values, so callers must check the result before
// using item_.
bool OutboxStore::Read(int32_t number) {
    if (!IsOpen())
        return false;
    uint8_t record[fmt::kSize];
    if (items_->Read(number, record) != StoreStatus::kOk)
        return false;
    Decode(record, &item_);
    current_ = number;
    return true;
}

// Leaves the text empty when the blob is missing, unreadable or too short for one character. The
// damaged flag is set only for a size above kMaxBodyBytes, which callers replace with a fixed
// notice.
void OutboxStore::ReadBlobText(int32_t offset, std::u16string* text, bool* damaged) {
    text->clear();
    *damaged = false;
    int32_t size = 0;
    if (bodies_->Size(offset, &size) != StoreStatus::kOk || size <= 1)
        return;
    // Tested on the stored size before the blob is read, so that a wild length never leads to an
    // allocation of that size.
    if (size > kMaxBodyBytes) {
        *damaged = true;
        return;
    }
    std::string bytes;
    if (bodies_->Read(offset, &bytes) != StoreStatus::kOk)
        return;
    text->reserve(bytes.size() / kWideCharSize);
    // Ends at the first NUL, which EncodeBody put there, or at the last complete pair of bytes
    // when there is none.
    for (size_t i = 0; i + 1 < bytes.size(); i += kWideCharSize) {
        const char16_t c = store::LoadU16(reinterpret_cast<const uint8_t*>(bytes.data() + i));
        if (c == 0)
            break;
        text->push_back(c);
    }
}

// Outer line breaks are removed only from the returned copy; the stored text keeps them, and Pack
// copies it with them. An item that cannot be read gives an empty string.
std::u16string OutboxStore::Body(int32_t number) {
    if (!Read(number))
        return std::u16string();
    std::u16string text;
    bool damaged = false;
    ReadBlobText(item_.bodyOffset, &text, &damaged);
    if (damaged)
        return kDamagedBody;
    return StripOuterLineBreaks(std::move(text));
}

// Moves the item to the sent folder by changing its record alone, with the body offset as it was.
// The time becomes that of sending, replacing the time of writing.
bool OutboxStore::MarkSent(int32_t number) {
    if (!Read(number))
        return false;
    item_.folder = kFolderSentItems;
    item_.time = message::NowLocal();
    return WriteItem(number);
}

bool OutboxStore::MarkRead(int32_t number) {
    if (!Read(number))
        return false;
    item_.flags |= kFlagRead;
    return WriteItem(number);
}

// Only sets the flag: the number stays valid and the text stays stored, so Save can still revive
// the item until Add reuses the slot or Pack drops it.
bool OutboxStore::Delete(int32_t number) {
    if (!Read(number))
        return false;
    item_.flags |= kFlagDeleted;
    return WriteItem(number);
}

bool OutboxStore::Pack(progress::Progress* progress, int32_t owner) {
    if (!IsOpen())
        return false;
    const int32_t n = items_->Count();
    if (n == 0)
        return true;
    if (progress != nullptr) {
        progress->SetText(owner, kPackProgressText);
        progress->SetIcon(owner, progress::kIconPack);
    }
    const std::string itemsTemp = HostFile(folder_, kItemsFile, kPackTempSuffix);
    const std::string bodiesTemp = HostFile(folder_, kBodiesFile, kPackTempSuffix);
    std::unique_ptr<store::RecordFile> newItems;
    std::unique_ptr<store::BlobFile> newBodies;
    if (store::BlobFile::Create(bodiesTemp) != StoreStatus::kOk ||
        store::BlobFile::Open(bodiesTemp, &newBodies) != StoreStatus::kOk ||
        store::RecordFile::Create(itemsTemp, static_cast<int32_t>(fmt::kSize), kUserWord) !=
            StoreStatus::kOk ||
        store::RecordFile::Open(itemsTemp, &newItems) != StoreStatus::kOk) {
        return false;
    }
    if (progress != nullptr)
        progress->SetRange(owner, 0, n);
    bool cancelled = false;
    bool failed = false;
    uint8_t record[fmt::kSize];
    for (int32_t i = 0; i < n && !failed; ++i) {
        sched_yield();
        if (items_->Read(i, record) != StoreStatus::kOk)
            continue;  // unreadable: dropped
        OutgoingItem item;
        Decode(record, &item);
        if (!item.deleted()) {
            std::u16string body;
            bool damaged = false;
            ReadBlobText(item.bodyOffset, &body, &damaged);
            if (damaged) {
                body = kDamagedBody;
            } else if (body.empty()) {
                body = kZeroLengthBody;
            }
            const std::string bytes = EncodeBody(body);
            int32_t offset = 0;
            if (newBodies->Append(bytes.data(), static_cast<int32_t>(bytes.size()), &offset) !=
                StoreStatus::kOk) {
                failed = true;
                break;
            }
            store::StoreI32(record + fmt::kBodyOffsetOffset, offset);
            if (newItems->Append(record) != StoreStatus::kOk)
                failed = true;
        }
        if (progress != nullptr) {
            progress->SetPosition(owner, i + 1);
            if (!progress->Continues(owner)) {
                cancelled = true;
                break;
            }
        }
    }
    const bool closedItems = newItems->Close() == StoreStatus::kOk;
    const bool closedBodies = newBodies->Close() == StoreStatus::kOk;
    newItems.reset();
    newBodies.reset();
    if (cancelled || failed || !closedItems || !closedBodies)
        return false;

    // Commit: both temporaries complete and synced, then the journal; from here a crash is
    // finished by the next Open.
    namespace durable = platform::durable;
    if (!durable::SyncFile(itemsTemp) || !durable::SyncFile(bodiesTemp) ||
        !durable::SyncFolderOf(itemsTemp)) {
        return false;
    }
    const std::string journal = HostFile(folder_, kPackJournal);
    if (!durable::WriteWhole(journal, "outbox pack\n"))
        return false;
    durable::Step("outbox-journal");
    const std::u16string folder = folder_;
    // The packed copies are durable and replace these files; nothing of theirs is left to write.
    static_cast<void>(items_->Close());
    static_cast<void>(bodies_->Close());
    items_.reset();
    bodies_.reset();
    FinishInterruptedPack(folder);
    // Reopen (OutboxBusy stays set throughout).
    const std::u16string serverKey = defaultServerKey_;
    const std::u16string group = defaultGroupName_;
    const std::u16string from = defaultFrom_;
    const bool reopened = Open(folder).ok();
    defaultServerKey_ = serverKey;
    defaultGroupName_ = group;
    defaultFrom_ = from;
    return reopened;
}

}  // namespace outbox
