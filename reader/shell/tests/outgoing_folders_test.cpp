#include "reader/shell/outgoing_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/scoped_time_zone.h"
#include "platform/tests/temp_device.h"
#include "reader/shell/resources.h"
#include "shared/message/text_reformatter.h"
#include "shared/progress/progress.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/settings_store.h"
#include "shared/settings/tests/marker_holder_process.h"

namespace shell {
namespace {

using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

// Host below spells this same folder as a host path, so the two have to change together.
constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";
// "Привет всем" and a longer Cyrillic line.
constexpr char16_t kHello[] = u"\u041f\u0440\u0438\u0432\u0435\u0442 \u0432\u0441\u0435\u043c";

// One item of a test outbox.
struct Item {
    int16_t folder;
    std::u16string group;
    std::u16string subject;
    // Items that name no sender are listed as "Ann Smith".
    std::u16string from = u"Ann Smith <ann@example.org>";
    // Applied with MarkRead once the item is stored; NewItem is given no such flag.
    bool read = false;
    std::u16string body = u"Body";
};

// The date is fixed at 5 March 2026, a Thursday. Seconds stay at DateTime's default, which the
// date test expects to be shown as 00.
message::DateTime Local(int hour, int minute) {
    message::DateTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 5;
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    return t;
}

class OutgoingFoldersTest : public ::testing::Test {
  protected:
    // The device_ member is constructed before SetUp runs, so the temporary device is there when
    // these settings are written.
    void SetUp() override {
        settings::SettingsStore settings;
        settings.WriteString(settings::kDatabasePath.name, kFolder);
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }

    // Adds the items in order (item i gets record i and the time 10:i local).
    static void Fill(const std::vector<Item>& items) {
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        int minute = 0;
        for (const Item& item : items) {
            box.SetGroupName(item.group);
            box.SetFrom(item.from);
            outbox::NewItem added;
            added.folder = item.folder;
            added.codePage = 1251;
            added.subject = item.subject;
            added.body = item.body;
            const message::DateTime time = Local(10, minute++);
            added.time = &time;
            const int32_t record = box.Add(added);
            ASSERT_GE(record, 0);
            if (item.read)
                box.MarkRead(record);
        }
    }
    // The folder's listing as "group: record subject (name) [image]" lines.
    static std::vector<std::string> Listing(int16_t folder) {
        std::vector<OutgoingGroup> groups;
        const OutgoingStatus status = ListFolder(folder, &groups);
        EXPECT_TRUE(status.ok()) << platform::Utf16ToUtf8(status.text);
        std::vector<std::string> lines;
        for (const OutgoingGroup& group : groups) {
            for (const OutgoingRow& row : group.items) {
                lines.push_back(platform::Utf16ToUtf8(group.name) + ": " +
                                std::to_string(row.key.record) + " " +
                                platform::Utf16ToUtf8(row.TreeText()) + " [" +
                                std::to_string(static_cast<int>(row.image)) + "]");
            }
        }
        return lines;
    }
    static std::vector<OutgoingKey> KeysOf(int16_t folder, const std::u16string& group) {
        std::vector<OutgoingGroup> groups;
        EXPECT_TRUE(ListFolder(folder, &groups).ok());
        std::vector<OutgoingKey> keys;
        for (const OutgoingGroup& g : groups) {
            if (g.name == group) {
                for (const OutgoingRow& row : g.items)
                    keys.push_back(row.key);
            }
        }
        return keys;
    }
    static bool OutboxHeld() {
        return settings::MarkerHeldBy(settings::kOutboxBusy.name) != settings::MarkerHolder::kNone;
    }
    std::string Host(const std::string& name) const {
        return device_.Host("My Documents/NewsGroups/" + name);
    }

    // gtest builds a new fixture for each test, so no outbox carries over from one test to the
    // next.
    platform::testing::TempDevice device_;
};

// Filled into an empty outbox these become records 0 to 6: three in the Outbox (0, 2, 3), one
// draft (1), one sent (4) and two carbon copies (5 read, 6 unread). The tests below use these
// numbers and counts literally, so a new item belongs at the end and still changes the totals. The
// senders cover a plain name, a quoted name and a bare address.
const std::vector<Item> kMixed = {
    {outbox::kFolderOutbox, u"comp.a", u"First", u"Ann Smith <ann@example.org>"},
    {outbox::kFolderDrafts, u"comp.a", u"Draft"},
    {outbox::kFolderOutbox, u"comp.b", u"Other", u"\"Bob\" <bob@example.org>"},
    {outbox::kFolderOutbox, u"comp.a", u"Second", u"carl@example.org"},
    {outbox::kFolderSentItems, u"comp.a", u"Sent"},
    {outbox::kFolderCarbonCopies, u"comp.c", u"Seen", u"Dee <dee@x>", true},
    {outbox::kFolderCarbonCopies, u"comp.c", u"New", u"Eve <eve@x>", false},
};

TEST_F(OutgoingFoldersTest, FolderIsGroupedByGroupNameInRecordOrderWithItsPictures) {
    Fill(kMixed);
    using Lines = std::vector<std::string>;
    // Records 0 and 3 come together under comp.a although record 2 of comp.b lies between them.
    // The quotes around Bob are dropped, and a sender without a name is shown by the address.
    EXPECT_EQ(Listing(outbox::kFolderOutbox),
              (Lines{"comp.a: 0 First (Ann Smith) [3]", "comp.a: 3 Second (carl@example.org) [3]",
                     "comp.b: 2 Other (Bob) [3]"}));
    EXPECT_EQ(Listing(outbox::kFolderDrafts), (Lines{"comp.a: 1 Draft (Ann Smith) [1]"}));
    EXPECT_EQ(Listing(outbox::kFolderSentItems), (Lines{"comp.a: 4 Sent (Ann Smith) [2]"}));
    EXPECT_EQ(Listing(outbox::kFolderCarbonCopies),
              (Lines{"comp.c: 5 Seen (Dee) [4]", "comp.c: 6 New (Eve) [5]"}));
    // Nothing holds the outbox once the listing is made.
    EXPECT_FALSE(OutboxHeld());
}

TEST_F(OutgoingFoldersTest, ModesFoldersTitlesAndQuestions) {
    // Folders are written as plain numbers here, which pins the values 0 to 3 themselves and not
    // just the constants.
    const struct {
        int32_t mode;
        int16_t folder;
        const char16_t* title;
        const char16_t* question;
    } cases[] = {
        {mode::kOutbox, 0, u"Outbox", u"Are you sure to delete all messages from Output Queue?"},
        {mode::kSent, 1, u"Sent Items", u"Are you sure to delete all messages from Archive?"},
        {mode::kDrafts, 2, u"Drafts", u"Are you sure to delete all messages from Drafts?"},
        {mode::kCarbons, 3, u"Carbon Copies", u"Are you sure to delete all Carbons?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderOfMode(c.mode), c.folder);
        EXPECT_EQ(FolderTitle(c.folder), c.title);
        EXPECT_EQ(DeleteAllQuestion(c.folder), c.question);
    }
    // A mode that shows no outgoing folder gives -1, which is no valid folder.
    EXPECT_EQ(FolderOfMode(mode::kSplit), -1);
}

// Item times are local already: they are shown as stored, whatever the zone.
TEST_F(OutgoingFoldersTest, DateTextIsTheStoredLocalTime) {
    Fill({{outbox::kFolderOutbox, u"comp.a", u"s"}});
    // POSIX zone strings count westwards: "<+03>-3" is three hours ahead of UTC and "<-05>5" five
    // hours behind. Treating 10:00 as UTC would show 13:00 and 05:00.
    for (const char* zone : {"<+03>-3", "<-05>5"}) {
        platform::testing::ScopedTimeZone scoped(zone);
        std::vector<OutgoingGroup> groups;
        ASSERT_TRUE(ListFolder(outbox::kFolderOutbox, &groups).ok());
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].items[0].dateText, u"Thu, 05 Mar 2026 10:00:00") << zone;
    }
}

TEST_F(OutgoingFoldersTest, DeletingAGroupNodeDeletesItsItemsInThatFolderOnly) {
    Fill(kMixed);
    // These are records 0 and 3, what the tree shows under the group's node.
    const std::vector<OutgoingKey> keys = KeysOf(outbox::kFolderOutbox, u"comp.a");
    ASSERT_EQ(keys.size(), 2u);
    const OutgoingStatus status = DeleteItems(keys);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(status.count, 2);
    // "Other" is still record 2: deleting leaves the remaining records where they are, and only
    // packing moves them.
    EXPECT_EQ(Listing(outbox::kFolderOutbox),
              std::vector<std::string>{"comp.b: 2 Other (Bob) [3]"});
    // The Drafts and Sent Items of the same group stay.
    EXPECT_EQ(Listing(outbox::kFolderDrafts).size(), 1u);
    EXPECT_EQ(Listing(outbox::kFolderSentItems).size(), 1u);
    EXPECT_FALSE(OutboxHeld());
}

TEST_F(OutgoingFoldersTest, DeleteAllAndDeleteReadKeepOtherFoldersAndUnreadItems) {
    // Each row gives the number deleted and what then remains in the two folders. Deleting only
    // read carbon copies removes record 5 alone, so 1 goes and 1 stays while the Outbox keeps its
    // 3.
    const struct {
        int16_t folder;
        bool readOnly;
        int32_t deleted;
        size_t outboxLeft;
        size_t carbonsLeft;
    } cases[] = {
        {outbox::kFolderOutbox, false, 3, 0, 2},
        {outbox::kFolderCarbonCopies, true, 1, 3, 1},
        {outbox::kFolderCarbonCopies, false, 2, 3, 0},
        {outbox::kFolderOutbox, true, 0, 3, 2},  // Outbox items are never read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder << " read only " << c.readOnly);
        // Starts each case from an empty outbox; otherwise the items of earlier cases would add to
        // the counts.
        std::filesystem::remove_all(device_.Host("My Documents"));
        Fill(kMixed);
        const OutgoingStatus status = DeleteAll(c.folder, c.readOnly);
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(status.count, c.deleted);
        EXPECT_EQ(Listing(outbox::kFolderOutbox).size(), c.outboxLeft);
        EXPECT_EQ(Listing(outbox::kFolderCarbonCopies).size(), c.carbonsLeft);
        EXPECT_EQ(Listing(outbox::kFolderDrafts).size(), 1u);
        // The count alone would not tell which carbon copy survived, so the unread one is checked
        // by name.
        if (c.folder == outbox::kFolderCarbonCopies && c.readOnly) {
            EXPECT_EQ(Listing(outbox::kFolderCarbonCopies),
                      std::vector<std::string>{"comp.c: 6 New (Eve) [5]"});
        }
    }
}

// Between the listing and the delete a run packed the store (records moved up) and filed a
// new item into a freed slot: the old keys find other items in their records and leave them.
TEST_F(OutgoingFoldersTest, KeysOfItemsThatMovedDeleteNothing) {
    Fill(kMixed);
    std::vector<OutgoingGroup> before;
    ASSERT_TRUE(ListFolder(outbox::kFolderOutbox, &before).ok());
    // Groups are sorted by name, so index 1 is comp.b.
    const OutgoingKey other = before[1].items[0].key;  // "Other", record 2
    {
        // The block closes the store before DeleteItems is called, which would otherwise answer
        // kBusy and not kChanged.
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        // With the draft in record 1 gone, packing moves "Other" from 2 to 1 and "Second" from 3
        // to 2. The old key for record 2 now points at "Second", which must survive.
        box.Delete(1);
        ASSERT_TRUE(box.Pack(nullptr, progress::kOwnerInterface));
    }
    const OutgoingStatus moved = DeleteItems({other});
    EXPECT_EQ(moved.result, OutgoingResult::kChanged);
    EXPECT_EQ(moved.count, 0);
    EXPECT_EQ(moved.text, kOutboxChangedMessage);
    EXPECT_EQ(Listing(outbox::kFolderOutbox).size(), 3u);

    // A freed slot taken by a new item of the same folder and group.
    const OutgoingKey first = KeysOf(outbox::kFolderOutbox, u"comp.a")[0];
    ASSERT_TRUE(DeleteItems({first}).ok());
    // Fill starts at 10:00 again, so the new item has the folder, group, sender and time of the
    // deleted "First". The subject is what differs between the old key and the new item.
    Fill({{outbox::kFolderOutbox, u"comp.a", u"First again"}});
    EXPECT_EQ(DeleteItems({first}).result, OutgoingResult::kChanged);
    LoadedItem loaded;
    EXPECT_EQ(LoadItem(first, true, &loaded).result, OutgoingResult::kChanged);
    // Two items were left after the delete and Fill made it three, so the stale key removed
    // nothing.
    EXPECT_EQ(Listing(outbox::kFolderOutbox).size(), 3u);
}

// While a run of this program or another program has the outbox open, every operation is
// refused, changes nothing and leaves the holder's marker as it was.
TEST_F(OutgoingFoldersTest, BusyOutboxRefusesEveryOperationAndKeepsTheHoldersMarker) {
    Fill(kMixed);
    const std::vector<OutgoingKey> keys = KeysOf(outbox::kFolderCarbonCopies, u"comp.c");
    ASSERT_EQ(keys.size(), 2u);
    // The raw bytes are compared later, which catches changes that a listing would not show.
    const std::string itemsBefore = ReadHostFile(Host("outbox.nt"));
    // Takes the expected holder, so the same checks serve a hold by another process and one by
    // this process.
    auto expectRefused = [&](settings::MarkerHolder holder) {
        std::vector<OutgoingGroup> groups;
        LoadedItem loaded;
        progress::Progress bar;
        // Initializers in braces run in order. keys[1] is the unread carbon copy, so a LoadItem
        // that got through would have something to mark.
        const OutgoingStatus answers[] = {
            ListFolder(outbox::kFolderCarbonCopies, &groups),
            LoadItem(keys[1], true, &loaded),
            DeleteItems(keys),
            DeleteAll(outbox::kFolderCarbonCopies, false),
            DeleteAll(outbox::kFolderCarbonCopies, true),
            PackOutbox(&bar, progress::kOwnerBackground),
        };
        for (const OutgoingStatus& answer : answers) {
            EXPECT_EQ(answer.result, OutgoingResult::kBusy);
            EXPECT_EQ(answer.text, kOutboxBusyMessage);
        }
        EXPECT_TRUE(groups.empty());
        // A refused operation must not clear a marker it never acquired.
        EXPECT_EQ(settings::MarkerHeldBy(settings::kOutboxBusy.name), holder);
        EXPECT_EQ(ReadHostFile(Host("outbox.nt")), itemsBefore);
    };
    {
        SCOPED_TRACE("another program");
        settings::testing::MarkerHolderProcess other(std::u16string(settings::kOutboxBusy.name));
        ASSERT_TRUE(other.acquired());
        expectRefused(settings::MarkerHolder::kOtherProcess);
    }
    {
        SCOPED_TRACE("a worker of this program");
        // Stays open until the end of the block, which keeps the marker held during all the calls.
        outbox::OutboxStore worker;
        ASSERT_TRUE(worker.Open());
        expectRefused(settings::MarkerHolder::kThisProcess);
    }
    EXPECT_FALSE(OutboxHeld());
    // The keys from before the refusals still match, so the items were neither changed nor moved.
    EXPECT_TRUE(DeleteItems(keys).ok());
}

TEST_F(OutgoingFoldersTest, DamagedOutboxIsReportedAndLeftAsItIs) {
    Fill(kMixed);
    std::string items = ReadHostFile(Host("outbox.nt"));
    // One overwritten byte near the start is enough to make opening fail.
    items[3] = 'X';
    WriteHostFile(Host("outbox.nt"), items);
    std::vector<OutgoingGroup> groups;
    const OutgoingStatus listed = ListFolder(outbox::kFolderOutbox, &groups);
    EXPECT_EQ(listed.result, OutgoingResult::kCannotOpen);
    EXPECT_NE(listed.text.find(u"The outbox cannot be opened: "), std::u16string::npos);
    EXPECT_NE(listed.text.find(u"outbox.nt"), std::u16string::npos);
    EXPECT_EQ(DeleteAll(outbox::kFolderOutbox, false).result, OutgoingResult::kCannotOpen);
    // The damaged file is neither repaired nor replaced by an empty one, even after a request to
    // delete everything.
    EXPECT_EQ(ReadHostFile(Host("outbox.nt")), items);
    // The failed open also has to give the marker back, or later operations would see a busy
    // outbox.
    EXPECT_FALSE(OutboxHeld());
}

TEST_F(OutgoingFoldersTest, LoadingACarbonCopyMarksItReadOnceAndKeepsTheBodyInUnicode) {
    // The body starts and ends with a line break, to show what loading trims.
    Fill({{outbox::kFolderCarbonCopies, u"fido7.ru", kHello, u"Ivan <ivan@x>", false,
           std::u16string(u"\r\n") + kHello +
               u"\r\n\u0415\u0449\u0451 \u0441\u0442\u0440\u043e"
               u"\u043a\u0430\r\n"},
          {outbox::kFolderOutbox, u"fido7.ru", u"Mine"}});
    const OutgoingKey carbon = KeysOf(outbox::kFolderCarbonCopies, u"fido7.ru")[0];

    LoadedItem peek;
    // With false the item is only looked at and stays unread.
    ASSERT_TRUE(LoadItem(carbon, false, &peek).ok());
    EXPECT_FALSE(peek.markedRead);
    EXPECT_EQ(peek.row.image, OutgoingImage::kCarbonUnread);

    LoadedItem shown;
    ASSERT_TRUE(LoadItem(carbon, true, &shown).ok());
    EXPECT_TRUE(shown.markedRead);
    // The returned item and row already reflect the mark, so the caller need not load again to
    // show the right picture.
    EXPECT_TRUE(shown.item.read());
    EXPECT_EQ(shown.row.image, OutgoingImage::kCarbonRead);
    EXPECT_EQ(shown.item.groupName, u"fido7.ru");
    EXPECT_EQ(shown.row.key.subject, kHello);
    // The outer line breaks are gone and the inner one is kept as CR LF.
    EXPECT_EQ(shown.body, std::u16string(kHello) +
                              u"\r\n\u0415\u0449\u0451 \u0441\u0442\u0440\u043e\u043a\u0430");
    // Without a measurer nothing is wrapped; only CR LF becomes LF.
    EXPECT_EQ(
        DisplayBody(shown.body, nullptr),
        std::u16string(kHello) + u"\n\u0415\u0449\u0451 \u0441\u0442\u0440\u043e\u043a\u0430");
    // A new listing shows that the mark reached the store and not just the loaded copy.
    std::vector<OutgoingGroup> listed;
    ASSERT_TRUE(ListFolder(outbox::kFolderCarbonCopies, &listed).ok());
    EXPECT_EQ(listed[0].items[0].image, OutgoingImage::kCarbonRead);

    LoadedItem again;
    ASSERT_TRUE(LoadItem(carbon, true, &again).ok());
    // markedRead tells whether this call made the change, not whether the item is read.
    EXPECT_FALSE(again.markedRead);
    // An Outbox item is never marked.
    LoadedItem mine;
    ASSERT_TRUE(LoadItem(KeysOf(outbox::kFolderOutbox, u"fido7.ru")[0], true, &mine).ok());
    EXPECT_FALSE(mine.markedRead);
    EXPECT_FALSE(mine.item.read());
    EXPECT_FALSE(OutboxHeld());
}

// A control as wide as 12 characters of one pixel each (8 of them are the margin).
class NarrowControl : public message::TextMeasurer {
  public:
    int ClientWidth() const override { return 20; }
    int TextWidth(std::u16string_view text) const override { return static_cast<int>(text.size()); }
};

TEST_F(OutgoingFoldersTest, DisplayBodyWrapsWithoutLosingCharacters) {
    NarrowControl control;
    // kHello has 11 characters, so the two with a space between them make 23 and cannot fit into
    // one line of 12.
    const std::u16string body = std::u16string(kHello) + u" " + kHello + u"\r\n";
    const std::u16string shown = DisplayBody(body, &control);
    // A question mark would mean that a Cyrillic letter was lost in a conversion to a code page.
    EXPECT_EQ(shown.find(u'?'), std::u16string::npos);
    EXPECT_EQ(shown.find(u'\r'), std::u16string::npos);
    // Wrapped into lines of at most 12 characters, every word kept.
    std::u16string words;
    size_t start = 0;
    int lines = 0;
    while (start < shown.size()) {
        size_t end = shown.find(u'\n', start);
        // The last line may have no line feed after it.
        if (end == std::u16string::npos)
            end = shown.size();
        std::u16string line = shown.substr(start, end - start);
        // A space left at a wrap point counts neither towards the width nor as a second space when
        // the lines are joined.
        while (!line.empty() && line.back() == u' ')
            line.pop_back();
        EXPECT_LE(line.size(), 12u) << platform::Utf16ToUtf8(line);
        if (!line.empty()) {
            words += (words.empty() ? u"" : u" ") + line;
            ++lines;
        }
        start = end + 1;
    }
    EXPECT_GE(lines, 2);
    // Leaves out the closing CR LF, which adds no word.
    EXPECT_EQ(words, body.substr(0, body.size() - 2));
}

TEST_F(OutgoingFoldersTest, PackDropsTheDeletedItemsAndListsTheRestAnew) {
    Fill(kMixed);
    ASSERT_TRUE(DeleteAll(outbox::kFolderOutbox, false).ok());
    progress::Progress bar;
    // The owner that claims and begins the bar is the one passed to PackOutbox.
    bar.Claim(progress::kOwnerBackground);
    bar.Begin(progress::kOwnerBackground);
    const OutgoingStatus packed = PackOutbox(&bar, progress::kOwnerBackground);
    EXPECT_TRUE(packed.ok());
    // Counts the items dropped, the three of the Outbox, not the four that remain.
    EXPECT_EQ(packed.count, 3);
    // With records 0, 2 and 3 gone, the draft becomes 0, the sent item 1, and the carbon copies
    // move from 5 and 6 to 2 and 3.
    EXPECT_EQ(Listing(outbox::kFolderCarbonCopies),
              (std::vector<std::string>{"comp.c: 2 Seen (Dee) [4]", "comp.c: 3 New (Eve) [5]"}));
    EXPECT_FALSE(OutboxHeld());
}

}  // namespace
}  // namespace shell
