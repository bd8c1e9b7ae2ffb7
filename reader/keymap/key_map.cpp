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
    using namespace key;
    return Table{{
        {Action::kToggleFullScreen, u"Screen: Toggle Full Screen", kSoft1},
        {Action::kToggleViewMode, u"Screen: Toggle View Mode", kSoft4},
        {Action::kToggleListArticle, u"Screen: Toggle List/Article", kNone},
        {Action::kReaderView, u"Screen: Reader View", kNone},
        {Action::kArticleView, u"Screen: Article View", kNone},
        {Action::kThreadListView, u"Screen: Thread List View", kNone},
        {Action::kOutboxView, u"Screen: Outbox View", kNone},
        {Action::kSentItemsView, u"Screen: Sent Items View", kNone},
        {Action::kDraftsView, u"Screen: Drafts View", kNone},
        {Action::kCarbonCopiesView, u"Screen: Carbon Copies View", kSoft2},
        {Action::kGroupList, u"Groups: Group List", kSoft3},
        {Action::kNextGroup, u"Groups: Next Group", kNone},
        {Action::kPreviousGroup, u"Groups: Previous Group", kNone},
        {Action::kSubscribe, u"Groups: Subscribe", kNone},
        {Action::kNextArticle, u"Reader: Go Next Article", kRight},
        {Action::kPreviousArticle, u"Reader: Go Previous Article", kLeft},
        {Action::kNextCollapsed, u"Reader: Go Next Collapsed", kDown},
        {Action::kPreviousCollapsed, u"Reader: Go Previous Collapsed", kUp},
        {Action::kScrollLineUp, u"Reader: Scroll Line Up", kNone},
        {Action::kScrollLineDown, u"Reader: Scroll Line Down", kNone},
        {Action::kScrollPageUp, u"Reader: Scroll Page Up", kUp},
        {Action::kScrollPageDown, u"Reader: Scroll Page Down", kDown},
        {Action::kSelectArticle, u"Reader: Select Article", kReturn},
        {Action::kReplyToGroup, u"Reader: Reply to Group", kReturn},
        {Action::kReplyByEmail, u"Reader: Reply by Email", kNone},
        {Action::kNewArticle, u"Reader: New Article", kNone},
        {Action::kOutboxNextArticle, u"Outbox: Go Next Article", kRight},
        {Action::kOutboxPreviousArticle, u"Outbox: Go Previous Article", kLeft},
        {Action::kOutboxScrollLineUp, u"Outbox: Scroll Line Up", kNone},
        {Action::kOutboxScrollLineDown, u"Outbox: Scroll Line Down", kNone},
        {Action::kOutboxScrollPageUp, u"Outbox: Scroll Page Up", kUp},
        {Action::kOutboxScrollPageDown, u"Outbox: Scroll Page Down", kDown},
        {Action::kOutboxEditArticle, u"Outbox: Edit Article", kReturn},
        {Action::kTransportNext, u"Transport: Next", kRight},
        {Action::kTransportPrevious, u"Transport: Previous", kLeft},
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

Entry DecodeRecord(const char* record) {
    Entry entry;
    entry.action = static_cast<Action>(store::LoadU32(record + kActionOffset));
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

void EncodeRecord(const Entry& entry, char* record) {
    store::StoreU32(record + kActionOffset, static_cast<uint32_t>(entry.action));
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

bool ActionApplies(Action a, int32_t m) {
    switch (a) {
        case Action::kToggleFullScreen:
        case Action::kToggleViewMode:
        case Action::kToggleListArticle:
        case Action::kSubscribe:
            return true;
        case Action::kReaderView:
            return m != mode::kSplit;
        case Action::kArticleView:
            return m != mode::kArticle;
        case Action::kThreadListView:
            return m != mode::kThreadList;
        case Action::kOutboxView:
            return m != mode::kOutbox;
        case Action::kSentItemsView:
            return m != mode::kSent;
        case Action::kDraftsView:
            return m != mode::kDrafts;
        case Action::kCarbonCopiesView:
            return m != mode::kCarbons;
        case Action::kGroupList:
            return m != mode::kGroupList;
        case Action::kNextGroup:
        case Action::kPreviousGroup:
        case Action::kTransportNext:
        case Action::kTransportPrevious:
            return m == mode::kGroupList;
        case Action::kNextArticle:
        case Action::kPreviousArticle:
        case Action::kOutboxNextArticle:
        case Action::kOutboxPreviousArticle:
            return IsReaderMode(m) || IsOutgoingMode(m);
        case Action::kNextCollapsed:
        case Action::kPreviousCollapsed:
        case Action::kSelectArticle:
            return m == mode::kThreadList;
        case Action::kScrollLineUp:
        case Action::kScrollLineDown:
        case Action::kScrollPageUp:
        case Action::kScrollPageDown:
        case Action::kOutboxScrollLineUp:
        case Action::kOutboxScrollLineDown:
        case Action::kOutboxScrollPageUp:
        case Action::kOutboxScrollPageDown:
            return IsScrollingMode(m);
        case Action::kReplyToGroup:
        case Action::kReplyByEmail:
            return m == mode::kSplit || m == mode::kArticle || m == mode::kCarbons;
        case Action::kNewArticle:
            return IsReaderMode(m) || m == mode::kCarbons;
        case Action::kOutboxEditArticle:
            return m == mode::kOutbox || m == mode::kSent || m == mode::kDrafts;
        default:
            return false;
    }
}

int32_t TargetMode(Action a, int32_t current) {
    if (!ActionApplies(a, current))
        return 0;
    switch (a) {
        case Action::kToggleViewMode:
            if (current == mode::kSplit)
                return mode::kThreadList;
            if (current == mode::kThreadList)
                return mode::kArticle;
            return mode::kSplit;
        case Action::kToggleListArticle:
            return current == mode::kThreadList ? mode::kArticle : mode::kThreadList;
        case Action::kReaderView:
            return mode::kSplit;
        case Action::kArticleView:
            return mode::kArticle;
        case Action::kThreadListView:
            return mode::kThreadList;
        case Action::kOutboxView:
            return mode::kOutbox;
        case Action::kSentItemsView:
            return mode::kSent;
        case Action::kDraftsView:
            return mode::kDrafts;
        case Action::kCarbonCopiesView:
            return mode::kCarbons;
        case Action::kGroupList:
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

Action KeyMap::ActionFor(uint32_t key, int32_t mode) const {
    if (key == key::kNone)
        return Action::kNone;
    for (const Entry& entry : table_) {
        if (entry.key == key && ActionApplies(entry.action, mode))
            return entry.action;
    }
    return Action::kNone;
}

bool KeyMap::Dispatch(uint32_t key, int32_t mode,
                      const std::function<bool(Action action)>& run) const {
    const Action action = ActionFor(key, mode);
    return action != Action::kNone && run(action);
}

}  // namespace keymap
