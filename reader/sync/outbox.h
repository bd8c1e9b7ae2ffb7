// The outbox store: every article the user writes and every carbon copy synchronization files,
// in four folders (Outbox, Sent Items, Drafts, Carbon Copies), until posted or deleted.
//
// Many short-lived store objects are opened and closed while the reader runs; while one is
// open the OutboxBusy setting exists and names this process (see settings/busy_markers.h). One
// object per use, on one thread at a time; Close (or destruction) drops its hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/sync/outbox_format.h"
#include "shared/message/dates.h"
#include "shared/settings/busy_markers.h"
#include "shared/store/open_status.h"

namespace progress {
class Progress;
}
namespace store {
class RecordFile;
class BlobFile;
class LegacyContainer;
}  // namespace store

namespace outbox {

// The reason given when another program has the outbox open.
inline constexpr char16_t kOutboxBusyText[] = u"outbox is busy";
// The reason given when OutboxBusy cannot be written because the device has no space left.
inline constexpr char16_t kDeviceFullText[] = u"the device is full";
// Texts stored instead of a body that cannot be read.
inline constexpr char16_t kDamagedBody[] = u"[Article body damaged]";
inline constexpr char16_t kZeroLengthBody[] = u"[Zero length article body]";
// Progress text of a pack.
inline constexpr char16_t kPackProgressText[] = u"Outbox";

// One outgoing item, decoded from its record.
struct OutgoingItem {
    std::u16string serverKey;
    std::u16string commentTo;
    std::u16string groupName;
    std::u16string keywords;
    uint32_t codePage = 0;
    int32_t transferEncoding = 0;
    std::u16string from;
    std::u16string subject;
    std::string references;  // 8-bit
    int32_t bodyOffset = 0;
    message::DateTime time;  // local time
    int16_t folder = kFolderOutbox;
    int16_t signature = 0;
    uint32_t flags = 0;

    bool deleted() const { return (flags & kFlagDeleted) != 0; }
    bool read() const { return (flags & kFlagRead) != 0; }
};

// What Add takes besides the defaults (server key, group name, from).
struct NewItem {
    int16_t signature = 0;
    int16_t folder = kFolderOutbox;
    uint32_t codePage = 0;
    int32_t transferEncoding = 0;
    std::u16string keywords;
    std::u16string subject;
    std::u16string body;                        // lines end in CR LF
    const std::string* references = nullptr;    // none when null
    const std::u16string* commentTo = nullptr;  // none when null
    const message::DateTime* time = nullptr;    // now (local) when null
};

class OutboxStore {
  public:
    OutboxStore();
    ~OutboxStore();  // Close
    OutboxStore(const OutboxStore&) = delete;
    OutboxStore& operator=(const OutboxStore&) = delete;

    // Opens the store in the database folder, or in `folder` (a device path), creating the
    // files that are missing. Takes OutboxBusy first (shared with other holders in this
    // process); refused (kBusy) while another program holds it. A file that exists but is not
    // a readable outbox is refused (kDamaged, naming it) and left untouched. On failure nothing
    // stays open and no hold is kept. When OutboxBusy cannot be written for want of space, the
    // answer is kCannotCreate with kDeviceFullText, not kBusy. An OutboxBusy that names this
    // process while no store of it is open (left by a release that could not be written, on a
    // full device) is taken back.
    store::OpenStatus Open();
    store::OpenStatus Open(std::u16string_view folder);
    // Open in the database folder, refused (kBusy) also while another holder in this process
    // has the store open, such as a synchronization's worker filing carbon copies or packing:
    // for the window's short operations, which must not work on the files beside it.
    store::OpenStatus OpenExclusive();
    void Close();
    bool IsOpen() const { return items_ != nullptr; }

    // Defaults of the next Add.
    void SetServerKey(std::u16string_view key) { defaultServerKey_ = key; }
    void SetGroupName(std::u16string_view name) { defaultGroupName_ = name; }
    void SetFrom(std::u16string_view from) { defaultFrom_ = from; }

    // Adds an item (reformatting its body for sending unless ReformatOutDisable is set) into
    // the first free slot, or at the end. Answers the item number, or -1 when nothing was
    // stored.
    int32_t Add(const NewItem& item);
    // Replaces an item's body, subject and folder (and makes a deleted slot an item again).
    // With `from`, the item's sender changes too; with a `codePage` other than 0, the code page
    // it is posted in (an article the user chose to send as UTF-8).
    bool Save(int32_t item, int16_t folder, std::u16string_view subject, std::u16string_view body,
              const std::u16string* from = nullptr, uint32_t codePage = 0);

    // Enumeration in record order: Begin answers the record count; Next(folder) moves to the
    // next item of the folder that is not deleted and loads it (false at the end).
    int32_t Begin();
    bool Next(int16_t folder);
    int32_t current() const { return current_; }

    // Loads an item (deleted or not); false when the number is out of range.
    bool Read(int32_t item);
    // The item loaded last.
    const OutgoingItem& item() const { return item_; }

    // The item's body with leading and trailing line breaks removed; empty when it has none or
    // cannot be read, kDamagedBody when it cannot be held.
    std::u16string Body(int32_t item);

    bool MarkSent(int32_t item);  // to Sent Items, time now
    bool MarkRead(int32_t item);
    bool Delete(int32_t item);  // the slot becomes free; the body stays until Pack

    // Rewrites both files without the deleted items, all or nothing. Reports to `progress`
    // (may be null) as `owner`; a stop request cancels and leaves the store unchanged.
    bool Pack(progress::Progress* progress, int32_t owner);

    // The error text of the last posting run.
    const std::u16string& error() const { return error_; }
    void SetError(std::u16string text) { error_ = std::move(text); }

    int32_t Count() const;

  private:
    store::OpenStatus OpenWith(std::u16string_view folder, settings::MarkerClaim claim);
    bool WriteItem(int32_t number);
    bool StoreBody(std::u16string_view body, int32_t* offset);
    void ReadBlobText(int32_t offset, std::u16string* text, bool* damaged);

    std::u16string folder_;  // device path of the database folder
    bool holdsMarker_ = false;
    std::unique_ptr<store::RecordFile> items_;
    std::unique_ptr<store::BlobFile> bodies_;
    std::unique_ptr<store::LegacyContainer> legacy_;
    OutgoingItem item_;
    int32_t current_ = -1;
    std::u16string defaultServerKey_;
    std::u16string defaultGroupName_;
    std::u16string defaultFrom_;
    std::u16string error_;
};

// The body of an outgoing article as it is sent: CR LF to LF, converted to the code page,
// wrapped to ReformatOutWidth columns, back to UTF-16 with CR LF. Unchanged when
// ReformatOutDisable is set. With SendFlowed set it is written as flowed text (soft breaks end
// in a space, quoted lines keep their depth, stuffing), or, with ReformatOutDisable, as the
// user's lines made safe to send as flowed text (every one a hard break).
std::u16string ReformatForSending(std::u16string_view body, uint32_t codePage);

// Finishes a pack that a crash interrupted after it was committed (see OUTBOX_FORMAT.md). Open
// calls it; harmless when there is nothing to finish.
void FinishInterruptedPack(std::u16string_view folder);

}  // namespace outbox
