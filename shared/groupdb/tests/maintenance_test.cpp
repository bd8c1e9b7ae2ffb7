// Pack, backup, restore, autorestore and unsubscribe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/progress/progress.h"
#include "shared/settings/group_state.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;

// 2026-03-20 00:00:00 UTC.
constexpr int64_t kNow = 1773964800;
// Times relative to kNow.
message::DateTime DaysAgo(int days) {
    // DaysAgo(14) is 6 March and DaysAgo(19) the 1st; an age of 20 or more would give day zero or
    // less, as nothing borrows from February.
    const int day = 20 - days;  // stays within March 2026 for the ages used here
    return Utc(2026, 3, day, 0, 0, 0);
}

using Pack = GroupTest;

struct PackCase {
    const char* name;
    int32_t keepDays;
    bool deleteRead;
    bool structured;
    int ageDays;
    bool read;
    bool locked;
    bool deleted;
    bool namedAsParent;  // a fresh article answers it
    bool stays;
};

// Each row builds a group of one article, plus a child where asked, packs it and looks the article
// up by identifier. The rows show what wins: a lock beats deletion, age and the delete-read
// setting, and being answered saves an expired or deleted parent only in structured mode.
TEST_F(Pack, KeepsAndDropsPerKeepDaysLockedDeletedReadAndStructuredRules) {
    const PackCase cases[] = {
        {"keep all: read, expired, unlocked", -1, true, false, 19, true, false, false, false, true},
        {"keep all: deleted", -1, false, false, 1, false, false, true, false, false},
        {"keep all: deleted but locked", -1, false, false, 1, false, true, true, false, true},
        {"15 days old, 14 kept", 14, false, false, 15, false, false, false, false, false},
        {"15 days old but locked", 14, false, false, 15, false, true, false, false, true},
        {"exactly 14 days old", 14, false, false, 14, false, false, false, false, true},
        {"recent", 14, false, false, 1, false, false, false, false, true},
        {"recent, deleted", 14, false, false, 1, false, false, true, false, false},
        {"recent, read, delete read", 14, true, false, 1, true, false, false, false, false},
        {"recent, read, keep read", 14, false, false, 1, true, false, false, false, true},
        {"recent, read, locked, delete read", 14, true, false, 1, true, true, false, false, true},
        {"expired parent, structured", 14, false, true, 15, false, false, false, true, true},
        {"expired parent, not structured", 14, false, false, 15, false, false, false, true, false},
        {"deleted parent, structured", 14, false, true, 1, false, false, true, true, true},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            settings::SettingsStore store;
            // Written for each row, 0 included, so that a 1 from an earlier row cannot reach the
            // next one.
            store.WriteInt(settings::kDeleteReadDuringPack.name, c.deleteRead ? 1 : 0);
        }
        GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"g", u"news", c.keepDays, -2));
        const int32_t n = Add(db, MakeRecord("<subject>", "", DaysAgo(c.ageDays)));
        ASSERT_TRUE(db.SetRead(n, c.read));
        if (c.deleted) {
            ASSERT_TRUE(db.Delete(n));  // before locking: Delete leaves locked articles alone
        }
        ASSERT_TRUE(db.SetLocked(n, c.locked ? 1 : 0));
        // The child is dated kNow, so 14 days cannot expire it, and the parent's fate hangs on
        // structured alone: the same 15 day old parent stays with it and goes without it.
        if (c.namedAsParent)
            Add(db, MakeRecord("<child>", "<subject>", DaysAgo(0)));
        PackOptions options;
        options.structured = c.structured;
        // A fixed time makes the age limit exact: with 14 days kept, an article of 6 March 00:00
        // is right on the limit and stays, one of 5 March goes.
        options.nowSeconds = kNow;
        ASSERT_TRUE(db.Pack(options));
        EXPECT_TRUE(db.IsOpen());
        EXPECT_EQ(db.IsStored("<subject>"), c.stays);
        EXPECT_TRUE(db.WasSeen("<subject>"));  // .ids keeps every identifier
        db.Close();
    }
}

// Dropping every second article gives each survivor a new number, so both indexes, the texts and
// the sources must all be moved along. Each is then read back through its own query.
TEST_F(Pack, RecordNumbersBecomeDenseAndIndexesTextsAndSourcesFollow) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", -1, -2));
    // Ten articles; the even ones are deleted. Odd ones keep their text, and some a source.
    for (int i = 0; i < 10; ++i) {
        // Odd articles answer i - 2 and even ones i - 1, so each parent named is an odd article
        // that survives: <a4> and <a5> both answer <a3>. The hour i gives every article its own
        // time.
        ArticleRecord r = MakeRecord(
            "<a" + std::to_string(i) + ">",
            i >= 2 ? "<a" + std::to_string(i - 2 + (i % 2 == 0)) + ">" : "", Utc(2026, 3, 1, i));
        const std::string text = "text " + std::to_string(i) + "\n";
        const std::string source = "source " + std::to_string(i);
        int32_t n = -1;
        ASSERT_TRUE(db.AddArticle(&r, &text, i % 3 == 0 ? &source : nullptr, true, &n));
        if (i % 2 == 0) {
            ASSERT_TRUE(db.Delete(n));
        }
    }
    {
        settings::SettingsStore store;
        // <a7> moves from record 7 to record 3, so Pack has to drop this number: it would no
        // longer name the same article.
        store.WriteInt(u"g", 7);  // the article last shown
    }
    const auto bdyBefore = fs::file_size(Host("g.bdy"));
    ASSERT_TRUE(db.Pack(PackOptions()));
    ASSERT_EQ(db.RecordCount(), 5);
    EXPECT_EQ(db.ArticleCount(), 5);
    EXPECT_LT(fs::file_size(Host("g.bdy")), bdyBefore);
    for (int32_t n = 0; n < 5; ++n) {
        // Survivors keep their order, so record 0 is <a1> and record 4 is <a9>.
        const int i = 2 * n + 1;
        const std::string id = "<a" + std::to_string(i) + ">";
        ASSERT_TRUE(db.SelectById(id));
        EXPECT_EQ(db.currentNumber(), n);
        EXPECT_EQ(db.ArticleText("", {}),
                  platform::Utf8ToUtf16("text " + std::to_string(i)) + u"\r\n");
        EXPECT_EQ(db.ArticleSource(),
                  i % 3 == 0 ? platform::Utf8ToUtf16("source " + std::to_string(i)) : u"");
    }
    for (int i = 0; i < 10; i += 2) {
        EXPECT_FALSE(db.IsStored("<a" + std::to_string(i) + ">"));
        EXPECT_TRUE(db.WasSeen("<a" + std::to_string(i) + ">"));
    }
    // The parent index gives the new numbers: <a3>'s reply is <a5>, now record 2.
    ASSERT_TRUE(db.BeginChildren("<a3>"));
    // Children come in time order, and the deleted <a4>, an hour earlier than <a5>, answered <a3>
    // too; with it gone, <a5> is the first child.
    ASSERT_TRUE(db.NextInLevel());
    EXPECT_EQ(db.currentNumber(), 2);
    EXPECT_EQ(db.MessageId(), "<a5>");
    settings::SettingsStore store;
    EXPECT_FALSE(store.Exists(u"g"));
    // A finished pack leaves neither temporary files nor a journal; the busy marker stays because
    // db is still open.
    for (const char* ext : {".ttl", ".bdy", ".xtl", ".ytl"})
        EXPECT_FALSE(Exists(std::string("g") + ext + ".tmp")) << ext;
    EXPECT_FALSE(Exists("g.journal"));
    EXPECT_TRUE(BusyMarkerExists(u"g"));
}

// Asks the running task to stop (the user's Yes) when the gauge reaches a position.
class StopAt : public progress::ProgressView {
  public:
    explicit StopAt(int32_t position) : position_(position) {}
    void ShowBar(bool) override {}
    void SetRange(int32_t, int32_t) override {}
    void SetPosition(int32_t position) override {
        // Progress takes the view in its constructor, so the view exists first and model is null
        // until the test links the two.
        if (position == position_ && model != nullptr)
            model->RequestStop();
    }
    void SetText(const std::u16string& text) override { texts.push_back(text); }
    void SetIcon(int32_t bitmap) override { icon = bitmap; }

    progress::Progress* model = nullptr;
    std::vector<std::u16string> texts;
    int32_t icon = 0;

  private:
    int32_t position_;
};

// Six deleted articles give the pack work to do, and the view stops it at position 3. The group's
// files are then compared byte for byte with copies taken before, after Close, so closing must not
// change them either.
TEST_F(Pack, CancellingLeavesTheGroupOpenAndUnchanged) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"alt.test", u"news", -1, -2));
    for (int i = 0; i < 6; ++i) {
        const int32_t n = Add(db, MakeRecord("<c" + std::to_string(i) + ">", "", Utc(2026, 3, 1)));
        ASSERT_TRUE(db.Delete(n));
    }
    // Commits first, so that the copies read from the host hold all six records and their
    // deletions.
    ASSERT_TRUE(db.CommitAll());
    std::vector<std::string> before;
    for (const char* ext : {".ttl", ".bdy", ".xtl", ".ytl", ".ids", ".eco"})
        before.push_back(ReadHostFile(Host(std::string("alt.test") + ext)));

    StopAt view(3);
    progress::Progress progress(&view);
    view.model = &progress;
    progress.Claim(progress::kOwnerBackground);
    progress.Begin(progress::kOwnerBackground);
    PackOptions options;
    options.progress = &progress;

    // Pack also answers false when no group is open; IsOpen, still true here, tells the two apart.
    EXPECT_FALSE(db.Pack(options));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.RecordCount(), 6);
    EXPECT_EQ(view.icon, progress::kIconPack);
    ASSERT_FALSE(view.texts.empty());
    EXPECT_EQ(view.texts.front(), u"alt.test");
    db.Close();
    size_t i = 0;
    for (const char* ext : {".ttl", ".bdy", ".xtl", ".ytl", ".ids", ".eco"})
        EXPECT_TRUE(ReadHostFile(Host(std::string("alt.test") + ext)) == before[i++]) << ext;
    EXPECT_TRUE(Exists("alt.test.ttl.tmp"));  // left for the next pack to overwrite
    ASSERT_TRUE(db.Open(u"alt.test"));
    EXPECT_EQ(db.RecordCount(), 6);
}

// An open group without records counts as success, so callers need not test for one; a closed
// database is a failure.
TEST_F(Pack, AnEmptyGroupHasNothingToDo) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    EXPECT_TRUE(db.Pack(PackOptions()));
    EXPECT_FALSE(Exists("g.ttl.tmp"));
    db.Close();
    EXPECT_FALSE(db.Pack(PackOptions()));  // nothing open
}

using Backups = GroupTest;

// The restore test pairs backedUp with this array by position, so the loop that fills it and the
// loop that compares must both run in this order.
const char* const kExts[] = {".eco", ".ttl", ".bdy", ".xtl", ".ytl", ".ids"};

TEST_F(Backups, BackupCopiesTheFilesAndRestorePutsThemBack) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    Add(db, MakeRecord("<one>", "", Utc(2026, 3, 1)));
    EXPECT_FALSE(Backup(u"g"));  // busy
    EXPECT_FALSE(HasBackup(u"g"));
    db.Close();

    ASSERT_TRUE(Backup(u"g"));
    EXPECT_TRUE(HasBackup(u"g"));
    for (const char* ext : kExts) {
        EXPECT_TRUE(ReadHostFile(Host(std::string("g") + ext + ".backup")) ==
                    ReadHostFile(Host(std::string("g") + ext)))
            << ext;
    }
    EXPECT_FALSE(Exists("g.art.backup"));  // a missing file is not copied

    // A synchronization changes the group, then is interrupted.
    ASSERT_TRUE(db.Open(u"g"));
    EXPECT_FALSE(HasBackup(u"g"));  // busy groups have no backup to offer
    EXPECT_FALSE(Restore(u"g"));
    // The new article and the read mark make the live files differ from the backups, so a Restore
    // that did nothing would fail the comparison below.
    Add(db, MakeRecord("<two>", "<one>", Utc(2026, 3, 2)));
    ASSERT_TRUE(db.SetRead(0, true));
    db.Close();
    // Restore takes the .backup files away, so their bytes are read first as the reference.
    std::vector<std::string> backedUp;
    for (const char* ext : kExts)
        backedUp.push_back(ReadHostFile(Host(std::string("g") + ext + ".backup")));

    ASSERT_TRUE(Restore(u"g"));
    EXPECT_FALSE(HasBackup(u"g"));
    size_t i = 0;
    for (const char* ext : kExts) {
        EXPECT_TRUE(ReadHostFile(Host(std::string("g") + ext)) == backedUp[i++]) << ext;
        EXPECT_FALSE(Exists(std::string("g") + ext + ".backup")) << ext;
        EXPECT_FALSE(Exists(std::string("g") + ext + ".restore")) << ext;
    }
    ASSERT_TRUE(db.Open(u"g"));
    EXPECT_EQ(db.RecordCount(), 1);
    db.Close();

    // True means no error, not that something was restored; the open group above got false.
    // HasBackup tells whether there is anything to restore.
    EXPECT_TRUE(Restore(u"g"));  // no backup: nothing to do
    ASSERT_TRUE(Backup(u"g"));
    DeleteBackups(u"g");
    for (const char* ext : kExts)
        EXPECT_FALSE(Exists(std::string("g") + ext + ".backup")) << ext;
}

// Each group has one article at the time of its backup and two afterwards, so the record count
// tells restored (1) from left alone (2). The four groups cover agreement, refusal, no backup and
// a group held open during the call.
TEST_F(Backups, AutorestoreAsksForEveryGroupWithABackup) {
    for (const char16_t* name : {u"yes.group", u"no.group", u"plain", u"busy"}) {
        GroupDatabase db;
        ASSERT_TRUE(db.Create(0, name, u"news", 14, -2));
        Add(db, MakeRecord("<first>", "", Utc(2026, 3, 1)));
        db.Close();
        if (std::u16string(name) != u"plain") {
            ASSERT_TRUE(Backup(name));
        }
        ASSERT_TRUE(db.Open(name));
        Add(db, MakeRecord("<second>", "", Utc(2026, 3, 2)));
        db.Close();
    }
    GroupDatabase busy;
    ASSERT_TRUE(busy.Open(u"busy"));

    std::vector<std::u16string> questions;
    // The result counts questions, not restores: two are asked and only one is agreed to.
    const int32_t asked =
        Autorestore([&](const std::u16string& question, const std::u16string& base) {
            questions.push_back(question);
            return base == u"yes.group";
        });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(questions, (std::vector<std::u16string>{
                             u"WARNING\r\nGroup database no.group will be restored from backup. "
                             u"Are you sure?",
                             u"WARNING\r\nGroup database yes.group will be restored from "
                             u"backup. Are you sure?"}));
    EXPECT_EQ(kAutorestoreCaption, std::u16string(u"Autorestore"));
    busy.Close();

    // Refusing costs the backup: no.group keeps its two records but has no backup afterwards. The
    // open group is not asked about and still has its own.
    const struct {
        const char16_t* name;
        int32_t records;
        bool backup;
    } expected[] = {{u"yes.group", 1, false},
                    {u"no.group", 2, false},
                    {u"plain", 2, false},
                    {u"busy", 2, true}};
    for (const auto& e : expected) {
        GroupDatabase db;
        ASSERT_TRUE(db.Open(e.name));
        EXPECT_EQ(db.RecordCount(), e.records) << platform::Utf16ToUtf8(e.name);
        db.Close();
        // Asked only after Close, since HasBackup answers false for an open group even when backup
        // files exist.
        EXPECT_EQ(HasBackup(e.name), e.backup) << platform::Utf16ToUtf8(e.name);
    }
}

TEST_F(Backups, UnsubscribeClosesTheGroupAndDeletesItsFiles) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"gone", u"news", 14, -2));
    Add(db, MakeRecord("<one>", "", Utc(2026, 3, 1)));
    // The steps above make neither of these files, so they are written by hand to check that
    // Unsubscribe deletes them as well.
    platform::testing::WriteHostFile(Host("gone.art"), "legacy");
    platform::testing::WriteHostFile(Host("gone.ttl.tmp"), "leftover");
    Unsubscribe(&db, u"gone");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(BusyMarkerExists(u"gone"));
    for (const char* ext : {".eco", ".ttl", ".art", ".bdy", ".xtl", ".ytl", ".ids", ".ttl.tmp"})
        EXPECT_FALSE(Exists(std::string("gone") + ext)) << ext;
    Unsubscribe(nullptr, u"gone");  // missing files are no error
}

// What a transport remembered about a group's last download describes its articles: it goes
// when the group goes, and when a restore takes articles back out; nothing else touches it.
TEST_F(Backups, UnsubscribeAndRestoreForgetWhatTransportsKeptForTheGroup) {
    // "(none)" tells an absent entry from one stored empty.
    const auto remembered = [](const char16_t* base) {
        std::string value;
        return settings::GroupState(base).ReadBytes(u"FeedETag", &value) ? value : "(none)";
    };
    GroupDatabase db;
    for (const char16_t* base : {u"kept", u"restored", u"gone"}) {
        ASSERT_TRUE(db.Create(0, base, u"http://feed.example/", 14, -2));
        Add(db, MakeRecord("<one>", "", Utc(2026, 3, 1)));
        db.Close();
        ASSERT_TRUE(settings::GroupState(base).WriteBytes(u"FeedETag", "\"e\""));
    }
    // This group goes through everything short of a real restore: a backup, its removal, a pack
    // and a Restore that finds nothing. The entry must outlive them all.
    ASSERT_TRUE(Backup(u"kept"));
    DeleteBackups(u"kept");
    ASSERT_TRUE(db.Open(u"kept"));
    ASSERT_TRUE(db.Pack(PackOptions()));
    db.Close();
    EXPECT_TRUE(Restore(u"kept"));  // no backup: nothing restored, nothing forgotten
    EXPECT_EQ(remembered(u"kept"), "\"e\"");

    ASSERT_TRUE(Backup(u"restored"));
    ASSERT_TRUE(Restore(u"restored"));
    EXPECT_EQ(remembered(u"restored"), "(none)");

    ASSERT_TRUE(Unsubscribe(nullptr, u"gone"));
    EXPECT_EQ(remembered(u"gone"), "(none)");
    // Only kept is listed, so the other two groups lost their whole state, not just this one
    // entry.
    EXPECT_EQ(settings::GroupsWithState(), std::vector<std::u16string>{u"kept"});
}

}  // namespace
}  // namespace groupdb::testing
