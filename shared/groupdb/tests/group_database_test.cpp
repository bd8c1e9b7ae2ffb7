// The group file set and its records: byte layouts, base names, busy markers, create/open/close
// rules, header setters and getters, the code page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/message/codepages.h"
#include "shared/settings/busy_markers.h"
#include "shared/store/byte_coding.h"
#include "shared/store/format.h"

namespace groupdb::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

// Nothing here checks the length, so the four bytes from `at` must lie inside `bytes`. The create
// test asserts the size of the header file before it reads fields this way.
uint32_t U32At(const std::string& bytes, size_t at) {
    return store::LoadU32(bytes.data() + at);
}
uint16_t U16At(const std::string& bytes, size_t at) {
    return store::LoadU16(bytes.data() + at);
}
// Reads UTF-16 units up to the first zero unit or the end of the field, whichever comes first. A
// field of 356 bytes can therefore give at most 178 units, and a result of 177 shows that the last
// one is the terminator.
std::u16string WideAt(const std::string& bytes, size_t at, size_t size) {
    std::u16string out;
    for (size_t i = 0; i + 2 <= size && U16At(bytes, at + i) != 0; i += 2)
        out.push_back(U16At(bytes, at + i));
    return out;
}

// Offset of record n's bytes in a record file whose records fit the first block.
size_t RecordStart(int32_t n, size_t recordSize) {
    // The records follow one word at the start of the first block, so record 0 starts at
    // kFirstBlockOffset + kWordSize. The formula knows nothing of later blocks and must not be
    // used for a record beyond the first.
    return store::record_format::kFirstBlockOffset + store::kWordSize + n * recordSize;
}

// Sender, subject and message id are given more text than their fields hold, so a setter that
// wrote too far would spoil the neighbouring field checked next.
TEST(GroupRecords, ArticleRecordFieldsSitAtTheirOffsetsAndAreCutToWidthMinusOne) {
    ArticleRecord r;
    r.SetFrom(std::string(200, 'f'));
    r.SetDateText("Wed, 04 Mar 2026 09:07:03");
    r.SetSubject(std::string(300, 's'));
    r.SetParentId("<p@x>");
    r.SetMessageId(std::string(90, 'm'));
    r.SetCodePage(1251);
    r.SetReadMark(1);
    // The mark is stored in 16 bits, so -1 must read back as 0xFFFF at offset 582 without touching
    // the flags at 584.
    r.SetLockedMark(-1);
    r.SetFlags(kArticleHasText | kArticleDeleted);
    r.SetSourceOffset(29);
    r.SetTextOffset(16);
    r.SetTime(Utc(2026, 3, 4, 9, 7, 3));
    const std::string b(reinterpret_cast<const char*>(r.bytes()), record_format::kSize);

    EXPECT_EQ(b.substr(0, 79), std::string(79, 'f'));
    EXPECT_EQ(b[79], '\0');  // width 80: 79 bytes and the NUL
    EXPECT_EQ(b.substr(80, 25), "Wed, 04 Mar 2026 09:07:03");
    // The date field runs from 80 to 160 and its text takes 25 bytes, which leaves 55 bytes that
    // must all be zero.
    EXPECT_EQ(b.substr(105, 55), std::string(55, '\0'));  // NUL-padded
    EXPECT_EQ(b.substr(160, 255), std::string(255, 's'));
    EXPECT_EQ(b[415], '\0');
    // The explicit length 6 keeps the NUL in the expected string; built from the literal alone it
    // would end after the five visible characters.
    EXPECT_EQ(b.substr(416, 6), std::string("<p@x>\0", 6));
    EXPECT_EQ(b.substr(496, 79), std::string(79, 'm'));
    EXPECT_EQ(b[575], '\0');
    EXPECT_EQ(U32At(b, 576), 1251u);
    EXPECT_EQ(U16At(b, 580), 1u);
    EXPECT_EQ(U16At(b, 582), 0xFFFFu);
    EXPECT_EQ(U32At(b, 584), 33u);
    EXPECT_EQ(U32At(b, 588), 29u);
    EXPECT_EQ(U32At(b, 592), 16u);
    // The words are in SYSTEMTIME order: year, month, weekday, day, hour, minute, second,
    // milliseconds. The weekday stays 0 although this date is a Wednesday, so readers must not
    // rely on it.
    const uint16_t time[8] = {2026, 3, 0, 4, 9, 7, 3, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(U16At(b, 596 + 2 * i), time[i]) << i;

    // Reading never runs past a field, even when its NUL is missing.
    ArticleRecord raw;
    // Fills the whole record so that no field has a terminator; the getters then have only the
    // field width to stop them.
    std::memset(raw.bytes(), 'x', record_format::kSize);
    EXPECT_EQ(raw.from().size(), record_format::kFromSize);
    EXPECT_EQ(raw.messageId().size(), record_format::kMessageIdSize);

    // The key is 14 digits without a NUL, so the string below needs the explicit length. With
    // fixed widths and the year first, comparing keys as text also orders them by time.
    char key[kTimeKeyLength];
    r.TimeKey(key);
    EXPECT_EQ(std::string(key, kTimeKeyLength), "20260304090703");
}

// Each value differs from its neighbours, so swapped fields show up. The offsets are written as
// plain numbers on purpose: they pin the layout on disk, and a change that moves a field makes
// existing group files unreadable.
TEST(GroupRecords, HeaderFieldsSitAtTheirOffsets) {
    GroupHeader h;
    h.SetServerKey(std::u16string(200, u'k'));
    h.SetCachedCounts(7, 3, 2);
    h.SetCacheStamp(0x0123456789ABCDEFull);
    h.SetKeywords(std::u16string(80, u'w'));
    h.SetArticleLimit(300);
    h.SetTransportSignature(51);
    h.SetGroupFlags(kGroupShowHtml | kGroupReformat);
    h.SetGroupName(u"\u043a\u0438\u0440.test");
    h.SetCodePage(20866);
    h.SetOutgoingEncoding(kEncodingQp);
    h.SetKeepDays(-1);
    h.SetReadPointer(-2);
    const std::string b(reinterpret_cast<const char*>(h.bytes()), header_format::kSize);

    // 356 bytes are 178 units; 177 hold text and the one at offset 354 must stay zero, so the 200
    // characters given are cut.
    EXPECT_EQ(WideAt(b, 0, 356), std::u16string(177, u'k'));
    EXPECT_EQ(U16At(b, 354), 0u);
    EXPECT_EQ(U32At(b, 356), 7u);
    EXPECT_EQ(U32At(b, 360), 3u);
    EXPECT_EQ(U32At(b, 364), 2u);
    EXPECT_EQ(U32At(b, 368), 0x89ABCDEFu);  // FILETIME low word first
    EXPECT_EQ(U32At(b, 372), 0x01234567u);
    // The same rule for a field of 128 bytes: 64 units, of which 63 are text.
    EXPECT_EQ(WideAt(b, 376, 128), std::u16string(63, u'w'));
    EXPECT_EQ(U16At(b, 504), 300u);
    EXPECT_EQ(U16At(b, 506), 51u);
    EXPECT_EQ(U16At(b, 508), 36u);
    // These two bytes lie between the flags and the name at 512 and belong to no setter used
    // above; they must stay zero.
    EXPECT_EQ(U16At(b, 510), 0u);
    EXPECT_EQ(WideAt(b, 512, 504), u"\u043a\u0438\u0440.test");
    EXPECT_EQ(U32At(b, 1016), 20866u);
    EXPECT_EQ(U32At(b, 1020), 2u);
    // Negative numbers are stored as two's complement in 32 bits: -1 for the keep days, -2 for the
    // read pointer.
    EXPECT_EQ(U32At(b, 1024), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(b, 1028), 0xFFFFFFFEu);
    EXPECT_EQ(h.serverKey().size(), 177u);
    EXPECT_EQ(h.groupName(), u"\u043a\u0438\u0440.test");
}

// Each character that is unfit for a file name becomes one underscore, while dots and plus signs
// stay. The mapping loses information, which is why the full group name is kept in the header.
TEST(GroupRecords, BaseNames) {
    const struct {
        std::u16string name;
        std::u16string base;
    } cases[] = {
        {u"a/b:c", u"a_b_c"},
        {u"comp.lang.c++", u"comp.lang.c++"},
        {u"x\\y\"z'w>v<u", u"x_y_z_w_v_u"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BaseNameOf(c.name), c.base);
}

using GroupFileSet = GroupTest;

TEST_F(GroupFileSet, CreateWritesTheHeaderAndBusyMarkerAndCloseRemovesTheMarker) {
    GroupDatabase db;
    // The arguments end up in the header as transport signature, group name, server key, keep days
    // and read pointer; the checks after Close look for each of them.
    ASSERT_TRUE(db.Create(51, u"a/b:c", u"http://feed.example/rss", 14, 0));
    EXPECT_EQ(db.baseName(), u"a_b_c");
    EXPECT_TRUE(BusyMarkerExists(u"a_b_c"));
    // "Locked-" + lower-case base name, naming this process as its holder.
    EXPECT_EQ(settings::MarkerHeldBy(u"Locked-a_b_c"), settings::MarkerHolder::kThisProcess);
    for (const char* ext : {".eco", ".ttl", ".xtl", ".ytl", ".ids", ".bdy"})
        EXPECT_TRUE(Exists(std::string("a_b_c") + ext)) << ext;
    EXPECT_FALSE(Exists("a_b_c.art"));
    db.Close();
    EXPECT_FALSE(BusyMarkerExists(u"a_b_c"));

    const std::string eco = ReadHostFile(Host("a_b_c.eco"));
    const size_t at = RecordStart(0, header_format::kSize);
    // Stops the test here if the file is too short, because the loads below do not check their
    // offsets.
    ASSERT_GE(eco.size(), at + header_format::kSize);
    EXPECT_EQ(U32At(eco, store::record_format::kRecordSizeOffset), header_format::kSize);
    // The header file is a record file too, with the whole group header as its single record.
    EXPECT_EQ(U32At(eco, store::record_format::kRecordCountOffset), 1u);
    EXPECT_EQ(WideAt(eco, at + 512, 504), u"a/b:c");  // the full name stays in the header
    EXPECT_EQ(WideAt(eco, at + 0, 356), u"http://feed.example/rss");
    EXPECT_EQ(U32At(eco, at + 1024), 14u);
    EXPECT_EQ(U32At(eco, at + 1028), 0xFFFFFFFFu);  // a read pointer of 0 becomes -1
    EXPECT_EQ(U32At(eco, at + 1016), 20866u);       // CodePage() without any setting
    EXPECT_EQ(U16At(eco, at + 506), 51u);
    EXPECT_EQ(U16At(eco, at + 508), kGroupNew);
    EXPECT_EQ(U32At(eco, at + 356), 0u);
    EXPECT_EQ(U32At(ReadHostFile(Host("a_b_c.ttl")), store::record_format::kRecordSizeOffset),
              record_format::kSize);

    // Uppercase base names get a lower-case marker.
    ASSERT_TRUE(db.Create(0, u"Alt.Test", u"news", 14, -2));
    EXPECT_TRUE(BusyMarkerExists(u"alt.test"));
    {
        // Lists the stored names and compares them exactly, so the spelling of the marker is
        // tested whatever case rules a lookup by name follows.
        settings::SettingsStore store;
        std::u16string name;
        bool found = false;
        for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i)
            found = found || name == u"Locked-alt.test";
        EXPECT_TRUE(found);
    }
}

// A group that asks for base64 or quoted-printable gets it; one that asks for nothing more than
// the header's default (8 bit) is posted as the "Post as" setting says.
TEST_F(GroupFileSet, PostingEncodingIsTheGroupsOrElseThePostAsSetting) {
    const struct {
        int32_t group, setting, posted;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 7, 0}, {1, 0, 1}, {1, 2, 1}, {2, 1, 2}, {9, 2, 2},
    };
    for (const auto& c : cases) {
        settings::SettingsStore store;
        store.Write(settings::kContentTransferEncoding, c.setting);
        EXPECT_EQ(PostingTransferEncoding(c.group), c.posted) << c.group << " " << c.setting;
    }
}

TEST_F(GroupFileSet, CreateFailsForAnEmptyBaseName) {
    GroupDatabase db;
    EXPECT_FALSE(db.Create(0, u"", u"news", 14, -2));
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(GroupFileSet, OpenRecreatesMissingIdsAndBdyButFailsWithoutYtlAndLeavesNoMarker) {
    {
        // There is no Close here: leaving the scope must release the group, or the marker checks
        // in the loop would still find this handle's hold.
        GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    }
    struct Case {
        const char* removed;
        bool opens;
    };
    // Only .ids and .bdy can be made anew by Open; a group that lacks one of the other four is
    // refused.
    for (const Case& c : {Case{".ids", true}, Case{".bdy", true}, Case{".ytl", false},
                          Case{".xtl", false}, Case{".ttl", false}, Case{".eco", false}}) {
        SCOPED_TRACE(c.removed);
        // The file is copied aside and put back at the end of the round, so every case starts from
        // a complete set with just one file missing.
        fs::path saved = Host(std::string("g") + c.removed) + ".saved";
        fs::copy_file(Host(std::string("g") + c.removed), saved);
        fs::remove(Host(std::string("g") + c.removed));
        GroupDatabase db;
        const store::OpenStatus opened = db.Open(u"g");
        EXPECT_EQ(opened.ok(), c.opens);
        if (!c.opens) {
            // The reason names the missing file.
            EXPECT_EQ(opened.reason, store::OpenReason::kMissing);
            EXPECT_EQ(opened.file, Host(std::string("g") + c.removed));
            EXPECT_NE(opened.text.find(u"is missing"), std::u16string::npos);
        }
        // A failed Open must take back the marker, otherwise the group would look busy with nobody
        // holding it.
        EXPECT_EQ(BusyMarkerExists(u"g"), c.opens);
        EXPECT_EQ(db.IsOpen(), c.opens);
        // Close also runs after a failed Open and must then do no harm.
        db.Close();
        EXPECT_FALSE(BusyMarkerExists(u"g"));
        // Drops the empty file that a successful Open made, before the saved one returns. Where
        // nothing was made, fs::remove merely answers false.
        fs::remove(Host(std::string("g") + c.removed));
        fs::rename(saved, Host(std::string("g") + c.removed));
    }
}

TEST_F(GroupFileSet, OpenDoesNotEmptyADamagedBlobFile) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    Add(db, MakeRecord("<a@x>", "", Utc(2026, 3, 4)), "kept text\n");
    db.Close();
    std::string bdy = ReadHostFile(Host("g.bdy"));
    std::string damaged = bdy;
    damaged[0] = 'X';  // wrong mark
    WriteHostFile(Host("g.bdy"), damaged);
    // Unlike a missing .bdy, which Open replaces, one with a wrong mark must make Open fail, since
    // replacing it would lose the article texts.
    const store::OpenStatus opened = db.Open(u"g");
    EXPECT_EQ(opened.reason, store::OpenReason::kDamaged);
    EXPECT_EQ(opened.status, store::StoreStatus::kBadMark);
    EXPECT_EQ(opened.file, Host("g.bdy"));
    EXPECT_FALSE(BusyMarkerExists(u"g"));
    EXPECT_EQ(ReadHostFile(Host("g.bdy")), damaged);  // nothing lost
}

// Two handles of one process on one group share its busy marker: it stays until the last
// closes, and maintenance that needs the group to itself is refused meanwhile.
TEST_F(GroupFileSet, BusyMarkerStaysUntilTheLastHolderCloses) {
    GroupDatabase first;
    ASSERT_TRUE(first.Create(0, u"g", u"news", 14, -2));
    GroupDatabase second;
    ASSERT_TRUE(second.Open(u"g"));
    // Backup needs the group to itself, so it is refused while handles are open, even those of its
    // own process.
    EXPECT_FALSE(Backup(u"g"));
    first.Close();
    EXPECT_TRUE(BusyMarkerExists(u"g"));
    EXPECT_TRUE(GroupDatabase::IsBusy(u"g"));
    // The refusal must come before anything is deleted; the header file checked next is still
    // there.
    EXPECT_FALSE(Unsubscribe(nullptr, u"g"));
    EXPECT_TRUE(fs::exists(Host("g.eco")));
    second.Close();
    EXPECT_FALSE(BusyMarkerExists(u"g"));
    EXPECT_TRUE(Backup(u"g"));
    EXPECT_FALSE(BusyMarkerExists(u"g"));  // the backup's own hold is gone again
}

TEST_F(GroupFileSet, OpenTakesTheTextAfterTheLastBackslashAsBaseName) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"alt.test", u"news", 14, -2));
    db.Close();
    // The path before the last backslash is ignored: the group is opened in the configured folder,
    // as folder() shows below.
    ASSERT_TRUE(db.Open(u"\\Somewhere\\Else\\alt.test"));
    EXPECT_EQ(db.baseName(), u"alt.test");
    EXPECT_EQ(db.groupName(), u"alt.test");
    EXPECT_EQ(db.folder(), std::u16string(kTestFolder) + u"\\");
    db.Close();
    // A name that is no base name never reaches outside the database folder.
    EXPECT_FALSE(db.Open(u"../../x"));
    EXPECT_EQ(db.baseName(), u".._.._x");
}

TEST_F(GroupFileSet, ListGroupsNamesTheHeaderFilesOfTheDatabaseFolder) {
    // The files are empty, so listing must go by names alone. "folder.eco" becomes a directory,
    // and "axb" is what a wildcard reading of "a?b" would wrongly match.
    for (const char* name : {"beta.eco", "Alpha.eco", "gamma.ECO", "a?b.eco", "axb.eco", ".eco",
                             "delta.ttl", "folder.eco/inside.eco"})
        WriteHostFile(Host(name), "");
    // Name order ignoring case; folders, other files and a bare extension are no groups.
    EXPECT_EQ(ListGroups(),
              (std::vector<std::u16string>{u"a?b", u"Alpha", u"axb", u"beta", u"gamma"}));

    // One group by its base name: any letter case, never as a wildcard pattern.
    const struct {
        // The search ignores case but answers with the spelling on disk: "ALPHA" finds "Alpha".
        std::u16string only;
        std::vector<std::u16string> found;
    } cases[] = {
        {u"ALPHA", {u"Alpha"}}, {u"gamma", {u"gamma"}}, {u"a?b", {u"a?b"}}, {u"a*", {}},
        {u"delta", {}},         {u"folder", {}},        {u"nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListGroups(c.only), c.found) << platform::Utf16ToUtf8(c.only);
}

TEST_F(GroupFileSet, SettersWriteTheHeaderAndGettersAnswerZeroWhenClosed) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news.example:119", 14, -2));
    EXPECT_TRUE(db.SetArticleLimit(300));
    EXPECT_TRUE(db.SetKeepDays(-1));
    EXPECT_TRUE(db.SetGroupFlag(kGroupShowHtml, true));
    EXPECT_TRUE(db.SetGroupFlag(kGroupReformat, true));
    // Create sets this flag, so it has to be cleared for the exact comparison of the flags after
    // reopening.
    EXPECT_TRUE(db.SetGroupFlag(kGroupNew, false));
    EXPECT_TRUE(db.SetKeywords(u"key words"));
    EXPECT_TRUE(db.SetCodePage(1251));
    EXPECT_TRUE(db.SetOutgoingEncoding(kEncodingBase64));
    EXPECT_TRUE(db.SetReadPointer(1234));
    EXPECT_TRUE(db.SetReadPointer(0));  // leaves it unchanged
    EXPECT_TRUE(db.SetPassive(true));
    db.Close();

    // These fields were given other values just before Close, so zero and empty answers show that
    // nothing of the old header lingers.
    EXPECT_EQ(db.articleLimit(), 0);
    EXPECT_EQ(db.keywords(), u"");
    EXPECT_EQ(db.readPointer(), 0);
    EXPECT_FALSE(db.SetKeepDays(3));  // nothing open

    // Opening again proves that the setters reached the file and not just the handle.
    ASSERT_TRUE(db.Open(u"g"));
    EXPECT_EQ(db.articleLimit(), 300);
    EXPECT_EQ(db.keepDays(), -1);
    EXPECT_EQ(db.groupFlags(), kGroupShowHtml | kGroupReformat | kGroupPassive);
    EXPECT_EQ(db.keywords(), u"key words");
    EXPECT_EQ(db.headerCodePage(), 1251u);
    EXPECT_EQ(db.outgoingEncoding(), kEncodingBase64);
    EXPECT_EQ(db.readPointer(), 1234);
    EXPECT_EQ(db.serverKey(), u"news.example:119");
    EXPECT_EQ(db.transportSignature(), 0);
    EXPECT_TRUE(db.SetPassive(false));
    EXPECT_FALSE(db.HasGroupFlag(kGroupPassive));
    db.Close();

    const std::string eco = ReadHostFile(Host("g.eco"));
    // Checks the raw bytes as well, since a setter and getter that shared a wrong offset would
    // still agree with each other.
    const size_t at = RecordStart(0, header_format::kSize);
    EXPECT_EQ(U16At(eco, at + 504), 300u);
    EXPECT_EQ(U32At(eco, at + 1028), 1234u);
    EXPECT_EQ(WideAt(eco, at + 376, 128), u"key words");
}

TEST_F(GroupFileSet, CodePageComesFromTheHeaderThenTheSettingThenKoi8r) {
    GroupDatabase db;
    EXPECT_EQ(db.CodePage(), 20866u);  // closed, no setting
    {
        settings::SettingsStore store;
        store.WriteInt(settings::kDefaultEncoding.name, 1252);
    }
    EXPECT_EQ(db.CodePage(), 1252u);
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));  // takes CodePage() at creation
    EXPECT_EQ(db.headerCodePage(), 1252u);
    // A code page of 0 in the header means none is set, so the lookup goes on to the setting. That
    // is zeroed next, which leaves the built-in 20866.
    ASSERT_TRUE(db.SetCodePage(0));
    {
        settings::SettingsStore store;
        store.WriteInt(settings::kDefaultEncoding.name, 0);
    }
    EXPECT_EQ(db.CodePage(), 20866u);
    ASSERT_TRUE(db.SetCodePage(1251));
    EXPECT_EQ(db.CodePage(), 1251u);
}

}  // namespace
}  // namespace groupdb::testing

namespace groupdb::testing {
namespace {

// An arriving article's code page and texts, what its record keeps and how its texts read.
struct ArrivingCase {
    const char* name;
    uint32_t codePage;
    std::string from;
    std::string text;
    uint32_t kept;
    std::u16string fromShown;
    std::u16string textShown;
};

template <size_t N>
void ExpectArrivingTexts(GroupDatabase& db, const ArrivingCase (&cases)[N]) {
    for (const ArrivingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArticleRecord record;
        record.SetCodePage(c.codePage);
        std::string text = c.text;
        db.FillArrivingTexts(c.from.c_str(), "s", &record, &text);
        EXPECT_EQ(record.codePage(), c.kept);
        EXPECT_EQ(message::ToWide(record.from(), db.TextCodePage(record)), c.fromShown);
        EXPECT_EQ(message::ToWide(text, db.TextCodePage(record)), c.textShown);
    }
}

// What a record keeps of an arriving article, and in which code page its texts are read:
// a single-byte charset stays for the group's code page (the group's word over what an article
// names), a multi-byte one the group cannot read becomes UTF-8, and UTF-8 is cut between
// characters.
TEST_F(GroupTest, ArrivingTextsAreKeptReadable) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    ASSERT_TRUE(db.SetCodePage(20866));
    std::string zhe;  // 40 times "ж" in UTF-8
    for (int i = 0; i < 40; ++i)
        zhe += "\xd0\xb6";
    const ArrivingCase cases[] = {
        // KOI8-R bytes that an article called Latin-1: read as the group's, as always.
        {"single-byte", 28591, "\xf0\xc5\xd4\xd2", "\xf4\xc5\xcb\xd3\xd4", 28591, u"Петр",
         u"Текст"},
        {"the group's", 20866, "\xf0\xc5\xd4\xd2", "\xf4\xc5\xcb\xd3\xd4", 20866, u"Петр",
         u"Текст"},
        {"GB2312", 936, "\xcd\xf5", "\xc4\xe3\xba\xc3", 65001, u"王", u"你好"},
        {"ASCII of another code page", 936, "Wang", "hello", 936, u"Wang", u"hello"},
        // 40 two-byte letters are 80 bytes: the record keeps 39 of them, not half of one.
        {"UTF-8 cut", 65001, zhe, "x", 65001, std::u16string(39, u'ж'), u"x"},
    };
    ExpectArrivingTexts(db, cases);
}

// A UTF-8 group cannot read single-byte text that is not UTF-8: such an article is kept in
// UTF-8, converted from its own charset; text that is UTF-8 whatever its label stays as it is.
TEST_F(GroupTest, SingleByteArticlesInAUtf8GroupAreKeptReadable) {
    GroupDatabase db;
    ASSERT_TRUE(db.Create(0, u"g", u"news", 14, -2));
    ASSERT_TRUE(db.SetCodePage(message::kUtf8CodePage));
    const ArrivingCase cases[] = {
        {"Latin-1", 28591, "J\xfcrgen Gro\xdf",
         "Gr\xfc\xdf"
         "e",
         65001, u"Jürgen Groß", u"Grüße"},
        {"KOI8-R", 20866, "\xf0\xc5\xd4\xd2", "\xf4\xc5\xcb\xd3\xd4", 65001, u"Петр", u"Текст"},
        {"UTF-8 called Latin-1", 28591, "J\xc3\xbcrgen", "Gr\xc3\xbc\xc3\x9f", 28591, u"Jürgen",
         u"Grüß"},
        {"ASCII", 28591, "Juergen", "hello", 28591, u"Juergen", u"hello"},
    };
    ExpectArrivingTexts(db, cases);
}

}  // namespace
}  // namespace groupdb::testing
