#include "reader/shell/outgoing_folders.h"

#include "platform/codepage.h"
#include "reader/shell/resources.h"
#include "reader/shell/thread_tree.h"
#include "shared/message/text_reformatter.h"

namespace shell {

namespace {

// Must match the encoding of the bytes DisplayBody hands the reformatter, which come from
// Utf16ToUtf8.
constexpr uint32_t kUtf8 = 65001;
constexpr char16_t kCannotOpenPrefix[] = u"The outbox cannot be opened: ";

// Opens the store alone for one operation; answers what to tell the user when it cannot.
OutgoingStatus OpenAlone(outbox::OutboxStore* box) {
    // The default status is already kDone, so success returns it unchanged; the store stays open
    // in the caller's object for the rest of its work.
    const store::OpenStatus opened = box->OpenExclusive();
    OutgoingStatus status;
    if (opened.ok())
        return status;
    if (opened.reason == store::OpenReason::kBusy) {
        status.result = OutgoingResult::kBusy;
        status.text = kOutboxBusyMessage;
    } else {
        status.result = OutgoingResult::kCannotOpen;
        status.text = kCannotOpenPrefix + opened.text;
    }
    return status;
}

OutgoingRow RowOf(int32_t record, const outbox::OutgoingItem& item) {
    OutgoingRow row;
    row.key.record = record;
    row.key.folder = item.folder;
    row.key.groupName = item.groupName;
    row.key.subject = item.subject;
    row.key.time = item.time;
    row.fromName = SenderDisplayName(item.from);
    row.dateText = platform::Utf8ToUtf16(message::FormatLocalDate(item.time, false));
    row.read = item.read();
    row.image = ItemImage(item.folder, item.read());
    return row;
}

// Reads the record `key` names; false when it no longer holds that item.
bool ReadKeyed(outbox::OutboxStore& box, const OutgoingKey& key) {
    // The record number alone proves nothing after a pack, so folder, group, subject and time must
    // all still match. On success the store's current item is the one checked, which LoadItem then
    // copies.
    if (key.record < 0 || !box.Read(key.record))
        return false;
    const outbox::OutgoingItem& item = box.item();
    return !item.deleted() && item.folder == key.folder && item.groupName == key.groupName &&
           item.subject == key.subject && item.time == key.time;
}

// Carries the number of items handled despite the mismatch, so a partly done delete still tells
// how much it removed.
OutgoingStatus Changed(int32_t count) {
    OutgoingStatus status;
    status.result = OutgoingResult::kChanged;
    status.text = kOutboxChangedMessage;
    status.count = count;
    return status;
}

}  // namespace

int16_t FolderOfMode(int32_t m) {
    switch (m) {
        case mode::kOutbox:
            return outbox::kFolderOutbox;
        case mode::kSent:
            return outbox::kFolderSentItems;
        case mode::kDrafts:
            return outbox::kFolderDrafts;
        case mode::kCarbons:
            return outbox::kFolderCarbonCopies;
        default:
            return -1;
    }
}

std::u16string_view FolderTitle(int16_t folder) {
    switch (folder) {
        case outbox::kFolderOutbox:
            return u"Outbox";
        case outbox::kFolderSentItems:
            return u"Sent Items";
        case outbox::kFolderDrafts:
            return u"Drafts";
        case outbox::kFolderCarbonCopies:
            return u"Carbon Copies";
        default:
            return u"";
    }
}

std::u16string_view DeleteAllQuestion(int16_t folder) {
    switch (folder) {
        case outbox::kFolderOutbox:
            return u"Are you sure to delete all messages from Output Queue?";
        case outbox::kFolderSentItems:
            return u"Are you sure to delete all messages from Archive?";
        case outbox::kFolderDrafts:
            return u"Are you sure to delete all messages from Drafts?";
        case outbox::kFolderCarbonCopies:
            return u"Are you sure to delete all Carbons?";
        default:
            return u"";
    }
}

// Only carbon copies show their read state; an unknown folder gets the same image as the Outbox.
OutgoingImage ItemImage(int16_t folder, bool read) {
    switch (folder) {
        case outbox::kFolderSentItems:
            return OutgoingImage::kSent;
        case outbox::kFolderDrafts:
            return OutgoingImage::kDraft;
        case outbox::kFolderCarbonCopies:
            return read ? OutgoingImage::kCarbonRead : OutgoingImage::kCarbonUnread;
        default:
            return OutgoingImage::kWaiting;
    }
}

std::u16string OutgoingRow::TreeText() const {
    return key.subject + u" (" + fromName + u")";
}

OutgoingStatus ListFolder(int16_t folder, std::vector<OutgoingGroup>* groups) {
    groups->clear();
    outbox::OutboxStore box;
    OutgoingStatus status = OpenAlone(&box);
    if (!status.ok())
        return status;
    box.Begin();
    while (box.Next(folder)) {
        const outbox::OutgoingItem& item = box.item();
        OutgoingGroup* group = nullptr;
        // A linear search keeps groups in the order of their first item: items of A, B, A give A
        // with two rows and B with one, and a count of 3. The pointer is found anew for each item,
        // because push_back may move the vector's elements.
        for (OutgoingGroup& existing : *groups) {
            if (existing.name == item.groupName) {
                group = &existing;
                break;
            }
        }
        if (group == nullptr) {
            groups->push_back(OutgoingGroup{item.groupName, {}});
            group = &groups->back();
        }
        group->items.push_back(RowOf(box.current(), item));
        ++status.count;
    }
    return status;
}

OutgoingStatus LoadItem(const OutgoingKey& key, bool markRead, LoadedItem* out) {
    *out = LoadedItem();
    outbox::OutboxStore box;
    OutgoingStatus status = OpenAlone(&box);
    if (!status.ok())
        return status;
    if (!ReadKeyed(box, key))
        return Changed(0);
    // Copied before the marking, so the read flag has to be set by hand in this copy afterwards;
    // the row is built last to show the new state. If marking fails, the item is still loaded, as
    // unread.
    out->item = box.item();
    out->body = box.Body(key.record);
    if (markRead && key.folder == outbox::kFolderCarbonCopies && !out->item.read() &&
        box.MarkRead(key.record)) {
        out->item.flags |= outbox::kFlagRead;
        out->markedRead = true;
    }
    out->row = RowOf(key.record, out->item);
    status.count = 1;
    return status;
}

OutgoingStatus DeleteItems(const std::vector<OutgoingKey>& keys) {
    outbox::OutboxStore box;
    OutgoingStatus status = OpenAlone(&box);
    if (!status.ok())
        return status;
    bool changed = false;
    for (const OutgoingKey& key : keys) {
        // A stale key does not stop the loop: with three keys, one of them stale, the other two
        // are still tried, and if both are deleted the answer is kChanged with a count of 2.
        if (!ReadKeyed(box, key)) {
            changed = true;
            continue;
        }
        if (box.Delete(key.record))
            ++status.count;
    }
    return changed ? Changed(status.count) : status;
}

OutgoingStatus DeleteAll(int16_t folder, bool readOnly) {
    outbox::OutboxStore box;
    OutgoingStatus status = OpenAlone(&box);
    if (!status.ok())
        return status;
    box.Begin();
    while (box.Next(folder)) {
        if (readOnly && !box.item().read())
            continue;
        if (box.Delete(box.current()))
            ++status.count;
    }
    return status;
}

OutgoingStatus PackOutbox(progress::Progress* progress, int32_t owner) {
    outbox::OutboxStore box;
    OutgoingStatus status = OpenAlone(&box);
    if (!status.ok())
        return status;
    // Taken before the pack because the result is the difference: 10 records before and 7 after
    // give 3. An empty store is not packed.
    const int32_t before = box.Count();
    if (before > 0 && box.Pack(progress, owner))
        status.count = before - box.Count();
    return status;
}

std::u16string DisplayBody(std::u16string_view body, const message::TextMeasurer* control) {
    std::u16string text;
    text.reserve(body.size());
    for (char16_t c : body) {
        if (c != u'\r')
            text.push_back(c);
    }
    if (control != nullptr) {
        const std::string bytes = platform::Utf16ToUtf8(text);
        message::TextReformatter reformatter(control, kUtf8, bytes, 0, "");
        text = platform::Utf8ToUtf16(reformatter.Result());
    }
    // The reformatter ends its lines in a space: nothing a reader sees, but it would be selected
    // and copied with the line.
    std::u16string shown;
    shown.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\n') {
            // Trimming stops at the previous line break, so empty lines between paragraphs keep
            // their place; tabs are not trimmed.
            while (!shown.empty() && shown.back() == u' ')
                shown.pop_back();
        }
        shown.push_back(c);
    }
    // Breaks and spaces are dropped in any mix, so a body that ends in several blank lines ends at
    // its last visible character, and one made only of them becomes empty.
    while (!shown.empty() && (shown.back() == u'\n' || shown.back() == u' '))
        shown.pop_back();
    return shown;
}

}  // namespace shell
