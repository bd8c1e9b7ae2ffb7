/*
 * Turns a key and a screen mode into an action, and moves the table of bindings between memory and
 * a file of fixed-size records. One switch, ActionApplies, decides where an action counts; the key
 * lookup and TargetMode both go through it, so a changed mode rule reaches both. Load builds a
 * separate table and swaps it in only after the last record has passed, while Save encodes the
 * live table in its own order. That order settles which action wins a shared key, and it survives
 * the round trip. Reset returns to a second copy made at construction.
 */
#include "reader/keymap/key_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/device.h"
#include "platform/durable_file.h"
#include "shared/settings/database_folder.h"
#include "shared/store/byte_coding.h"

namespace keymap {
namespace {

namespace durable = platform::durable;

Table MakeBuiltInTable() {
    using namespace action;
    using namespace key;
    // Row order is priority, so moving a row can change what a shared key does. Right (39) is on
    // three rows: in the group list the two article moves do not apply and kTransportNext gets it.
    // There must be exactly kEntryCount rows: a missing one would leave an entry with action 0,
    // which Save would write and Load would then refuse.
    return Table{{
        {kToggleFullScreen, u"Screen: Toggle Full Screen", kSoft1},
        {kToggleViewMode, u"Screen: Toggle View Mode", kSoft4},
        {kToggleListArticle, u"Screen: Toggle List/Article", kNone},
        {kReaderView, u"Screen: Reader View", kNone},
        {kArticleView, u"Screen: Article View", kNone},
        {kThreadListView, u"Screen: Thread List View", kNone},
        {kOutboxView, u"Screen: Outbox View", kNone},
        {kSentItemsView, u"Screen: Sent Items View", kNone},
        {kDraftsView, u"Screen: Drafts View", kNone},
        {kCarbonCopiesView, u"Screen: Carbon Copies View", kSoft2},
        {kGroupList, u"Groups: Group List", kSoft3},
        {kNextGroup, u"Groups: Next Group", kNone},
        {kPreviousGroup, u"Groups: Previous Group", kNone},
        {kSubscribe, u"Groups: Subscribe", kNone},
        {kNextArticle, u"Reader: Go Next Article", kRight},
        {kPreviousArticle, u"Reader: Go Previous Article", kLeft},
        {kNextCollapsed, u"Reader: Go Next Collapsed", kDown},
        {kPreviousCollapsed, u"Reader: Go Previous Collapsed", kUp},
        {kScrollLineUp, u"Reader: Scroll Line Up", kNone},
        {kScrollLineDown, u"Reader: Scroll Line Down", kNone},
        {kScrollPageUp, u"Reader: Scroll Page Up", kUp},
        {kScrollPageDown, u"Reader: Scroll Page Down", kDown},
        {kSelectArticle, u"Reader: Select Article", kReturn},
        {kReplyToGroup, u"Reader: Reply to Group", kReturn},
        {kReplyByEmail, u"Reader: Reply by Email", kNone},
        {kNewArticle, u"Reader: New Article", kNone},
        {kOutboxNextArticle, u"Outbox: Go Next Article", kRight},
        {kOutboxPreviousArticle, u"Outbox: Go Previous Article", kLeft},
        {kOutboxScrollLineUp, u"Outbox: Scroll Line Up", kNone},
        {kOutboxScrollLineDown, u"Outbox: Scroll Line Down", kNone},
        {kOutboxScrollPageUp, u"Outbox: Scroll Page Up", kUp},
        {kOutboxScrollPageDown, u"Outbox: Scroll Page Down", kDown},
        {kOutboxEditArticle, u"Outbox: Edit Article", kReturn},
        {kTransportNext, u"Transport: Next", kRight},
        {kTransportPrevious, u"Transport: Previous", kLeft},
    }};
}

// The group list is in neither this set nor the outgoing one, which is what leaves the left and
// right arrows free for the transport actions there.
bool IsReaderMode(int32_t m) {
    return m == mode::kSplit || m == mode::kArticle || m == mode::kThreadList;
}
bool IsOutgoingMode(int32_t m) {
    return m == mode::kOutbox || m == mode::kSent || m == mode::kDrafts || m == mode::kCarbons;
}
// The modes with a viewer (reader split and article) or the outgoing view, which scroll.
bool IsScrollingMode(int32_t m) {
    return m == mode::kSplit || m == mode::kArticle || IsOutgoingMode(m);
}

std::u16string FilePath() {
    std::u16string path = settings::DatabaseFolder();
    path += u'\\';
    path += kFileName;
    return path;
}

// Reads at most `limit` bytes from the start of a regular file. False when it cannot be opened
// or read (a missing file, a folder, a device).
bool ReadPrefix(const std::string& path, size_t limit, std::string* out) {
    out->clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then turns it away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    // A folder can be opened read-only, so a successful open is not enough. The check is made on
    // the descriptor, so it concerns the same file that is read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    out->resize(limit);
    size_t have = 0;
    // read may deliver less than was asked for, so the loop goes on until the limit or the end of
    // the file.
    while (ok && have < limit) {
        const ssize_t n = read(fd, &(*out)[have], limit - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file and counts as success with fewer bytes; a negative
            // result is a real error, and the bytes read so far are dropped below.
            ok = n == 0;
            break;
        }
        have += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(ok ? have : 0);
    return ok;
}

// Needs kRecordSize readable bytes and does not judge them: Load has checked action, key and
// terminator before it calls this.
Entry DecodeRecord(const char* record) {
    Entry entry;
    entry.action = store::LoadU32(record + kActionOffset);
    // The last unit is the terminator's place: a name without one keeps 255 units.
    for (size_t i = 0; i + 1 < kNameUnits; ++i) {
        const char16_t c = store::LoadU16(record + kNameOffset + 2 * i);
        if (c == 0)
            break;
        entry.name.push_back(c);
    }
    entry.key = store::LoadU32(record + kKeyOffset) & kKeyMask;
    return entry;
}

// Writes neither the terminator, the fill after the name nor the reserved word, so the caller must
// pass a zeroed record.
void EncodeRecord(const Entry& entry, char* record) {
    store::StoreU32(record + kActionOffset, entry.action);
    const size_t units = std::min(entry.name.size(), kNameUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        store::StoreU16(record + kNameOffset + 2 * i, static_cast<uint16_t>(entry.name[i]));
    }
    store::StoreU32(record + kKeyOffset, entry.key & kKeyMask);
}

}  // namespace

const Table& BuiltInTable() {
    static const Table table = MakeBuiltInTable();
    return table;
}

bool ActionApplies(uint32_t a, int32_t m) {
    using namespace action;
    switch (a) {
        case kToggleFullScreen:
        case kToggleViewMode:
        case kToggleListArticle:
        case kSubscribe:
            return true;
        // A view action steps aside in its own mode, so its key can fall through to a later row
        // there.
        case kReaderView:
            return m != mode::kSplit;
        case kArticleView:
            return m != mode::kArticle;
        case kThreadListView:
            return m != mode::kThreadList;
        case kOutboxView:
            return m != mode::kOutbox;
        case kSentItemsView:
            return m != mode::kSent;
        case kDraftsView:
            return m != mode::kDrafts;
        case kCarbonCopiesView:
            return m != mode::kCarbons;
        case kGroupList:
            return m != mode::kGroupList;
        case kNextGroup:
        case kPreviousGroup:
        case kTransportNext:
        case kTransportPrevious:
            return m == mode::kGroupList;
        // The reader and outbox moves share one rule, so with both on Right the earlier row,
        // action 7, wins even in the outbox. Action 24 gets the key only once that row is unbound
        // or given another key.
        case kNextArticle:
        case kPreviousArticle:
        case kOutboxNextArticle:
        case kOutboxPreviousArticle:
            return IsReaderMode(m) || IsOutgoingMode(m);
        case kNextCollapsed:
        case kPreviousCollapsed:
        case kSelectArticle:
            return m == mode::kThreadList;
        case kScrollLineUp:
        case kScrollLineDown:
        case kScrollPageUp:
        case kScrollPageDown:
        case kOutboxScrollLineUp:
        case kOutboxScrollLineDown:
        case kOutboxScrollPageUp:
        case kOutboxScrollPageDown:
            return IsScrollingMode(m);
        case kReplyToGroup:
        case kReplyByEmail:
            // No mode here is also in the kOutboxEditArticle case, so Return can serve both
            // replying and editing.
            return m == mode::kSplit || m == mode::kArticle || m == mode::kCarbons;
        case kNewArticle:
            return IsReaderMode(m) || m == mode::kCarbons;
        case kOutboxEditArticle:
            return m == mode::kOutbox || m == mode::kSent || m == mode::kDrafts;
        default:
            return false;
    }
}

int32_t TargetMode(uint32_t a, int32_t current) {
    // Refusing first lets the view cases below return their mode without comparing it to the
    // current one.
    if (!ActionApplies(a, current))
        return 0;
    using namespace action;
    switch (a) {
        // Cycles split, thread list, article and back to split (128, 151, 150, 128); any other
        // mode enters at split.
        case kToggleViewMode:
            if (current == mode::kSplit)
                return mode::kThreadList;
            if (current == mode::kThreadList)
                return mode::kArticle;
            return mode::kSplit;
        case kToggleListArticle:
            return current == mode::kThreadList ? mode::kArticle : mode::kThreadList;
        case kReaderView:
            return mode::kSplit;
        case kArticleView:
            return mode::kArticle;
        case kThreadListView:
            return mode::kThreadList;
        case kOutboxView:
            return mode::kOutbox;
        case kSentItemsView:
            return mode::kSent;
        case kDraftsView:
            return mode::kDrafts;
        case kCarbonCopiesView:
            return mode::kCarbons;
        case kGroupList:
            return mode::kGroupList;
        default:
            return 0;
    }
}

KeyMap::KeyMap() : table_(BuiltInTable()), reserve_(BuiltInTable()) {}

KeyMap::LoadResult KeyMap::Load() {
    std::string bytes;
    // One byte more than a whole file: a longer file is told from a whole one.
    if (!ReadPrefix(platform::HostPath(FilePath()), kFileSize + 1, &bytes))
        return LoadResult::kMissing;
    // The exact size keeps the record offsets below in bounds: the last record starts at 34 * 524
    // = 17816 and ends at 18340.
    if (bytes.size() != kFileSize)
        return LoadResult::kDamaged;
    Table table;
    std::array<bool, kEntryCount + 1> seen{};
    for (size_t i = 0; i < kEntryCount; ++i) {
        const char* record = bytes.data() + i * kRecordSize;
        const uint32_t action = store::LoadU32(record + kActionOffset);
        // The range tests must come before seen is indexed. As 35 records with distinct numbers
        // from 1 to 35 use up all the numbers, no separate test for a missing action is needed.
        if (action == 0 || action > kEntryCount || seen[action])
            return LoadResult::kDamaged;
        seen[action] = true;
        // The whole word is compared, so 0xFFFFFF27 is refused here instead of being masked down
        // to key 39.
        if (store::LoadU32(record + kKeyOffset) > kKeyMask)
            return LoadResult::kDamaged;
        bool terminated = false;
        for (size_t unit = 0; unit < kNameUnits && !terminated; ++unit)
            terminated = store::LoadU16(record + kNameOffset + 2 * unit) == 0;
        if (!terminated)
            return LoadResult::kDamaged;
        table[i] = DecodeRecord(record);
    }
    table_ = table;
    return LoadResult::kLoaded;
}

bool KeyMap::Save() const {
    std::string bytes(kFileSize, '\0');
    for (size_t i = 0; i < kEntryCount; ++i) {
        EncodeRecord(table_[i], &bytes[i * kRecordSize]);
    }
    if (!platform::CreateFolder(settings::DatabaseFolder()))
        return false;
    return durable::WriteWhole(platform::HostPath(FilePath()), bytes);
}

bool KeyMap::Reset() {
    // The table is restored even when the deletion fails; the file left behind would then be
    // picked up by a later Load.
    table_ = reserve_;
    return durable::Remove(platform::HostPath(FilePath()));
}

// Changes memory only, until Save is called. A key already used by another entry is accepted, and
// table order decides between them.
bool KeyMap::SetKey(size_t index, uint32_t key) {
    if (index >= kEntryCount)
        return false;
    table_[index].key = key & kKeyMask;
    return true;
}

uint32_t KeyMap::ActionFor(uint32_t key, int32_t mode) const {
    // Unbound entries hold 0 too, so without this test key 0 would run the first unbound action
    // that applies.
    if (key == key::kNone)
        return 0;
    // The key is compared unmasked: 256 + 39 matches nothing, since stored keys stay within 255.
    for (const Entry& entry : table_) {
        if (entry.key == key && ActionApplies(entry.action, mode))
            return entry.action;
    }
    return 0;
}

bool KeyMap::Dispatch(uint32_t key, int32_t mode,
                      const std::function<bool(uint32_t action)>& run) const {
    const uint32_t action = ActionFor(key, mode);
    // run is never called with 0, and when it answers false no later entry is tried.
    return action != 0 && run(action);
}

}  // namespace keymap
