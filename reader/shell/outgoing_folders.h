// The outgoing folders of the outbox store as the window shows them (Outbox, Sent Items, Drafts,
// Carbon Copies): a folder's items grouped by group name, one item for display, and the delete,
// mark and pack operations.
//
// No store is kept open between calls. Every operation opens the outbox alone, works and closes
// it again, so that a synchronization's worker may file carbon copies, post the outbox and pack
// it while a folder is merely shown. An operation meets a store that a run or another program
// has open with kBusy and does nothing; the holder's OutboxBusy marker stays its own.
//
// Because the store may change between the listing and a later operation (a pack renumbers the
// records, a new item may take a freed slot), an operation names an item by an OutgoingKey and
// acts only when the record still holds that item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/sync/outbox.h"
#include "shared/message/dates.h"

namespace message {
class TextMeasurer;
}
namespace progress {
class Progress;
}

namespace shell {

// The folder a screen mode shows (161, 162, 175, 176 give 0 to 3); -1 for other modes.
int16_t FolderOfMode(int32_t mode);
// The caption title of a folder: "Outbox", "Sent Items", "Drafts", "Carbon Copies".
std::u16string_view FolderTitle(int16_t folder);

// Questions of the delete commands.
inline constexpr char16_t kDeleteSelectedQuestion[] = u"Are you sure to delete selected items?";
inline constexpr char16_t kDeleteSelectedCaption[] = u"Selected";
inline constexpr char16_t kDeleteReadQuestion[] = u"Are you sure to delete all read messages?";
inline constexpr char16_t kDeleteOutgoingCaption[] = u"Delete all";
// The question of "All" in a folder.
std::u16string_view DeleteAllQuestion(int16_t folder);

// What the user is told when the outbox cannot be had now, and its caption.
inline constexpr char16_t kOutboxBusyMessage[] =
    u"The outbox is in use by a synchronization or another program. Please try again when it "
    u"has finished.";
inline constexpr char16_t kOutboxBusyCaption[] = u"Wait";
inline constexpr char16_t kOutboxErrorCaption[] = u"Error";
// Said when the listed item is no longer in its record; the folder is listed anew.
inline constexpr char16_t kOutboxChangedMessage[] =
    u"The folder has changed meanwhile and is shown anew.";

// The tree's images, by index; the list uses the same pictures without the group's (its index
// is one less).
enum class OutgoingImage : uint8_t {
    kGroup = 0,
    kDraft = 1,
    kSent = 2,
    kWaiting = 3,  // an Outbox item
    kCarbonRead = 4,
    kCarbonUnread = 5,
};
// Bitmap resources of the six images at screen scale 1 and 2, by OutgoingImage index.
inline constexpr int32_t kOutgoingImageBitmaps[6][2] = {{147, 237}, {172, 242}, {178, 243},
                                                        {135, 244}, {137, 245}, {136, 246}};
OutgoingImage ItemImage(int16_t folder, bool read);

// A listed item, as later operations name it.
struct OutgoingKey {
    int32_t record = -1;
    int16_t folder = 0;
    std::u16string groupName;
    std::u16string subject;
    message::DateTime time;
};

struct OutgoingRow {
    OutgoingKey key;
    std::u16string fromName;  // the name part of the from text
    std::u16string dateText;  // the item's local time as display text
    bool read = false;
    OutgoingImage image = OutgoingImage::kWaiting;

    // The tree's text: "subject (name)".
    std::u16string TreeText() const;
};

// One group node: the folder's items for one group name, in record order.
struct OutgoingGroup {
    std::u16string name;
    std::vector<OutgoingRow> items;
};

// clang-format off
enum class [[nodiscard]] OutgoingResult {
    // clang-format on
    kDone,
    kBusy,        // a run or another program has the outbox open: nothing was done
    kCannotOpen,  // the files cannot be opened (damaged, not permitted): nothing was done
    kChanged,     // (some of) the named items are no longer in their records
};

struct [[nodiscard]] OutgoingStatus {
    OutgoingResult result = OutgoingResult::kDone;
    std::u16string text;  // for the user, when not kDone
    int32_t count = 0;    // items listed, deleted or packed away

    bool ok() const { return result == OutgoingResult::kDone; }
};

// The folder's items grouped by group name: groups in the order of their first item, items in
// record order.
OutgoingStatus ListFolder(int16_t folder, std::vector<OutgoingGroup>* groups);

// One item for display.
struct LoadedItem {
    OutgoingRow row;  // as it is now (read once marked)
    outbox::OutgoingItem item;
    std::u16string body;      // as stored (UTF-16, CR LF line ends)
    bool markedRead = false;  // this load marked an unread carbon copy read
};

// Loads the item `key` names; an unread carbon copy is marked read when `markRead` is set.
OutgoingStatus LoadItem(const OutgoingKey& key, bool markRead, LoadedItem* out);

// Deletes the named items (one item, or the items of a group node); items no longer in their
// records are left alone and answer kChanged. `count` is the number deleted.
OutgoingStatus DeleteItems(const std::vector<OutgoingKey>& keys);
// Deletes every item of the folder, or only its read ones.
OutgoingStatus DeleteAll(int16_t folder, bool readOnly);
// Packs the store, reporting to `progress` as `owner`; `count` is the number of records
// dropped.
OutgoingStatus PackOutbox(progress::Progress* progress, int32_t owner);

// A body for display, in Unicode: line ends become LF; unless `control` is null the paragraphs
// are rebuilt and wrapped to the control's width (the display reformatter over UTF-8, so no
// character is lost). Spaces at line ends and line breaks at the end are dropped.
std::u16string DisplayBody(std::u16string_view body, const message::TextMeasurer* control);

}  // namespace shell
