// The key map: a fixed table of 35 named actions, each bound to at most one hardware key, kept
// in "hkeymap.bin" in the database folder (KEYMAP_FORMAT.md beside this header gives the byte
// layout). A released key runs the first action in table order that is bound to it and applies
// to the current screen mode, so one key can serve several screens.
//
// One KeyMap belongs to the frame for the whole run and is used on the GUI thread only; it is
// not thread-safe. File failures are answered as false, never thrown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "reader/keymap/screen_modes.h"

namespace keymap {

// The key actions, by the numbers the file stores.
enum class Action : uint32_t {
    kNone = 0,  // no action (never stored)
    kToggleFullScreen = 1,
    kToggleViewMode = 2,
    kReaderView = 3,
    kArticleView = 4,
    kThreadListView = 5,
    kGroupList = 6,
    kNextArticle = 7,
    kPreviousArticle = 8,
    kScrollLineUp = 9,
    kScrollLineDown = 10,
    kScrollPageUp = 11,
    kScrollPageDown = 12,
    kSelectArticle = 13,
    kNextCollapsed = 14,
    kPreviousCollapsed = 15,
    kToggleListArticle = 16,
    kNextGroup = 17,
    kPreviousGroup = 18,
    kSubscribe = 19,
    kOutboxView = 20,
    kSentItemsView = 21,
    kDraftsView = 22,
    kCarbonCopiesView = 23,
    kOutboxNextArticle = 24,
    kOutboxPreviousArticle = 25,
    kOutboxScrollLineUp = 26,
    kOutboxScrollLineDown = 27,
    kOutboxScrollPageUp = 28,
    kOutboxScrollPageDown = 29,
    kReplyToGroup = 30,
    kReplyByEmail = 31,
    kNewArticle = 32,
    kOutboxEditArticle = 33,
    kTransportNext = 34,
    kTransportPrevious = 35,
};

// Virtual key codes the built-in table uses, and the other application buttons.
namespace key {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kReturn = 13;  // the direction pad's action key
inline constexpr uint32_t kLeft = 37;
inline constexpr uint32_t kUp = 38;
inline constexpr uint32_t kRight = 39;
inline constexpr uint32_t kDown = 40;
inline constexpr uint32_t kSoft1 = 193;  // application buttons 1 to 4
inline constexpr uint32_t kSoft2 = 194;
inline constexpr uint32_t kSoft3 = 195;
inline constexpr uint32_t kSoft4 = 196;
inline constexpr uint32_t kApp5 = 197;  // the frame dispatches it at once, in every mode
inline constexpr uint32_t kApp6 = 198;
}  // namespace key

// The file, in the database folder, and its layout: kEntryCount records back to back, no header.
inline constexpr char16_t kFileName[] = u"hkeymap.bin";
// Shown when the file is there but cannot be used.
inline constexpr char16_t kDamagedFileText[] =
    u"The key bindings file hkeymap.bin is damaged and was not used; the built-in keys apply.";
inline constexpr size_t kEntryCount = 35;
inline constexpr size_t kActionOffset = 0;  // u32 LE
inline constexpr size_t kNameOffset = 4;    // UTF-16LE, zero-terminated, zero-filled
inline constexpr size_t kNameUnits = 256;   // so a name holds at most 255 units
inline constexpr size_t kNameBytes = kNameUnits * 2;
inline constexpr size_t kKeyOffset = kNameOffset + kNameBytes;  // u32 LE, key in the low 8 bits
inline constexpr size_t kReservedOffset = kKeyOffset + 4;       // u32, written as 0
inline constexpr size_t kRecordSize = kReservedOffset + 4;
inline constexpr size_t kFileSize = kEntryCount * kRecordSize;
inline constexpr uint32_t kKeyMask = 0xFF;
static_assert(kRecordSize == 524 && kFileSize == 18340);

struct Entry {
    Action action = Action::kNone;
    std::u16string name;
    uint32_t key = key::kNone;  // 0: no key

    bool operator==(const Entry& o) const {
        return action == o.action && name == o.name && key == o.key;
    }
    bool operator!=(const Entry& o) const { return !(*this == o); }
};
using Table = std::array<Entry, kEntryCount>;

// The built-in table, in table order (which is also the dispatch order).
const Table& BuiltInTable();

// Whether the action does anything in the screen mode. Unknown actions apply nowhere.
bool ActionApplies(Action action, int32_t mode);

// The mode a screen-switching action leads to from `currentMode` (actions 2..6, 16, 20..23);
// 0 when the action does not apply there or switches no screen. Action 1 (full screen) keeps
// the mode, and actions whose command merely ends in another mode (13 opening an article,
// 30..33 starting a composition) answer 0 too: they do more than change the screen.
int32_t TargetMode(Action action, int32_t currentMode);

class KeyMap {
  public:
    // The built-in table, and its reserve copy for Reset.
    KeyMap();

    // clang-format off
    enum class [[nodiscard]] LoadResult {
        // clang-format on
        kLoaded,   // the file's bindings are in force
        kMissing,  // no file (or it cannot be read): the built-in table stays
        kDamaged,  // not a key map file: the table stays as it was, the file is left alone
    };
    // Reads the file. It is taken only whole: exactly kFileSize bytes, every record naming a
    // known action (each once), its name ending in a NUL within kNameUnits units, its key at
    // most 255, its reserved word anything. A short, long or damaged file changes nothing.
    LoadResult Load();
    // Writes the whole table as the file (kFileSize bytes, owner-only), replacing any old file
    // only once the new one is complete; creates the database folder when needed.
    bool Save() const;
    // The reserve copy replaces the table and the file is deleted. True when no file remains.
    bool Reset();

    // Binds the entry at `index` (table order) to `key` (its low 8 bits; 0 unbinds).
    bool SetKey(size_t index, uint32_t key);
    bool Clear(size_t index) { return SetKey(index, key::kNone); }
    const Table& entries() const { return table_; }

    // The action of the first entry, in table order, bound to `key` whose action applies in
    // `mode`; Action::kNone when none does.
    Action ActionFor(uint32_t key, int32_t mode) const;
    // Runs ActionFor's action, if any, and answers what `run` answers; false when no action
    // takes the key. The caller first offers Return (13) to the viewer in modes 128 and 150,
    // which takes it when it shows a page of its own.
    bool Dispatch(uint32_t key, int32_t mode, const std::function<bool(Action action)>& run) const;

  private:
    Table table_;
    Table reserve_;
};

}  // namespace keymap
