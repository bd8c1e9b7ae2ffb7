// check against damaged files: every kind of damage it looks for is put into a sound group or
// outbox, one at a time, and must be found and named.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/tests/temp_device.h"
#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

// Byte positions in the files (see shared/store/FORMAT.md and the group and outbox formats).
constexpr size_t kFirstRecord = 56;  // record file header and block 0's length word
// Record n of g.ttl starts at 56 + n * 612, so record 1 starts at 668.
constexpr size_t kArticleSize = 612;
constexpr size_t kItemSize = 2124;
// The entry count is the four bytes just before this position, which is why a case below writes
// 300 at kFirstEntry - 4.
constexpr size_t kFirstEntry = 35;  // index header and block 0's entry count
constexpr size_t kEntrySize = 84;   // value and 80-byte key

// Writes four bytes, lowest first, whatever the byte order of the host: 1234 (0x04D2) becomes D2
// 04 00 00. The position must lie inside the data, as nothing is grown.
void Put32(std::string* data, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
        (*data)[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
}
int32_t Get32(const std::string& data, size_t at) {
    uint32_t v = 0;
    // Going through uint8_t keeps a byte such as 0xD2 from being sign-extended over the higher
    // bytes.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}
size_t Article(int n, size_t field) {
    return kFirstRecord + static_cast<size_t>(n) * kArticleSize + field;
}

// Builds a sound group and outbox on a temporary device once per test, and keeps their bytes in
// memory so that each damage starts from the same state.
class CheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = device_.Host("My Documents/NewsGroups/");
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"g", u"news.example", 14, -2));
        // Record numbers start at 0, so article i is record i - 1. Articles 2 to 4 are replies to
        // the first. Several expected messages depend on there being exactly four records, for
        // instance the key count of 5 after adding one.
        for (int i = 1; i <= 4; ++i) {
            groupdb::ArticleRecord record;
            const std::string id = "<" + std::to_string(i) + "@x>";
            record.SetMessageId(id);
            record.SetParentId(i > 1 ? "<1@x>" : "");
            record.SetFrom("A <a@x>");
            record.SetSubject("S");
            const std::string text = "text " + id;
            const std::string source = "Message-ID: " + id + "\n\nx\n";
            // Only article 2 is given a source. The case that sets flag 4 on record 0 relies on
            // that record having none, and so expects "source: offset 0 lies outside".
            ASSERT_TRUE(db.AddArticle(&record, &text, i == 2 ? &source : nullptr, true));
        }
        db.Close();
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        outbox::NewItem item;
        item.subject = u"one";
        item.body = u"first";
        box.Add(item);
        // The item is reused, so the second one keeps the body "first" and differs only in its
        // subject.
        item.subject = u"two";
        box.Add(item);
        box.Close();
        // Both stores are closed by now, so the copies hold the files as a finished program leaves
        // them.
        for (const auto& entry : fs::directory_iterator(folder_))
            pristine_[entry.path().filename().string()] = ReadHostFile(entry.path().string());
    }

    // Puts back the sound files, applies `damage` to one, and runs check.
    testing::RunResult Damaged(const std::string& file,
                               const std::function<void(std::string*)>& damage) {
        // All files are rewritten, not just the one damaged last, so nothing carries over from an
        // earlier call, even a removed file. Files that appeared after SetUp are left where they
        // are.
        for (const auto& [name, data] : pristine_)
            WriteHostFile(folder_ + name, data);
        // The damage is applied to a copy, so pristine_ stays sound. The name must be one that
        // SetUp found: operator[] would add an empty entry for another, and later calls would
        // write that out as a file.
        std::string data = pristine_[file];
        damage(&data);
        WriteHostFile(folder_ + file, data);
        testing::RunOptions options;
        options.device = device_.root();
        options.transports = testing::FakeTransportFolder();
        return testing::Companion({"check"}, options);
    }

    TempDevice device_;
    std::string folder_;
    std::map<std::string, std::string> pristine_;
};

// Running with damage that changes nothing shows that the starting files pass, so a problem
// reported in the next test comes from its damage.
TEST_F(CheckTest, SoundFilesPass) {
    const testing::RunResult run = Damaged("g.ttl", [](std::string*) {});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "group g: ok\noutbox: ok\n");
}

TEST_F(CheckTest, EveryKindOfDamageIsNamed) {
    using namespace groupdb::record_format;
    // The damage function edits the whole content of the file in place; found is a piece of the
    // text that check must print on standard output.
    struct Case {
        const char* file;
        std::function<void(std::string*)> damage;
        const char* found;
    };
    // Positions are worked out from the constants above. The length word of block 0 is at 52, four
    // bytes before the first record. The first key byte of entry 3 in g.ids is at 35 + 3 * 84 + 4
    // = 291, past the entry's four-byte value. Item 1 of the outbox starts at 56 + 2124 = 2180.
    const Case cases[] = {
        {"g.ttl", [](std::string* d) { Put32(d, 52, 1234); }, "block 0 has length word 1234"},
        {"g.ttl", [](std::string* d) { d->resize(kFirstRecord + 100); }, "ends inside its blocks"},
        {"g.ttl", [](std::string* d) { Put32(d, 24, 9999); }, "records do not fit"},
        {"g.eco", [](std::string* d) { Put32(d, 32, 1000); }, "record size 1000, expected 1032"},
        {"g.eco", [](std::string* d) { (*d)[kFirstRecord + 509] = 1; }, "unknown group flags"},
        {"g.eco", [](std::string* d) { Put32(d, kFirstRecord + 1020, 7); }, "outgoing encoding 7"},
        {"g.ttl", [](std::string* d) { (*d)[Article(0, kFlagsOffset)] |= char(0x80); },
         "record 0: unknown article flags"},
        {"g.ttl", [](std::string* d) { (*d)[Article(0, kReadMarkOffset)] = 2; }, "read mark 2"},
        {"g.ttl", [](std::string* d) { (*d)[Article(0, kReadMarkOffset)] = 1; }, "disagree"},
        {"g.ttl", [](std::string* d) { std::memset(&(*d)[Article(3, kSubjectOffset)], 'x', 256); },
         "record 3: the subject lacks its NUL"},
        {"g.ttl", [](std::string* d) { Put32(d, Article(1, kTextOffsetOffset), 999999); },
         "record 1: text: offset 999999 lies outside"},
        {"g.ttl", [](std::string* d) { (*d)[Article(0, kFlagsOffset)] |= 4; },
         "record 0: source: offset 0 lies outside"},
        {"g.bdy", [](std::string* d) { Put32(d, 16, 4000); }, "runs outside g.bdy"},
        {"g.bdy", [](std::string* d) { (*d)[0] = 'X'; }, "g.bdy: the file does not begin with"},
        {"g.ytl",
         [](std::string* d) {
             // Swaps entries 0 and 1, bytes 35 to 118 with 119 to 202. The entry count and the
             // entries themselves stay intact, so only their order is wrong.
             std::string first = d->substr(kFirstEntry, kEntrySize);
             d->replace(kFirstEntry, kEntrySize, d->substr(kFirstEntry + kEntrySize, kEntrySize));
             d->replace(kFirstEntry + kEntrySize, kEntrySize, first);
         },
         "g.ytl: block 0 entry 1 is out of order"},
        {"g.ytl", [](std::string* d) { Put32(d, kFirstEntry, 2); },
         "the entry for record 2 does not hold the record's message identifier"},
        {"g.ytl", [](std::string* d) { Put32(d, kFirstEntry, 99); }, "names record 99, outside"},
        {"g.xtl", [](std::string* d) { Put32(d, 19, Get32(*d, 19) + 1); },
         "the header counts 5 keys"},
        {"g.xtl", [](std::string* d) { Put32(d, kFirstEntry - 4, 300); }, "counts 300 entries"},
        {"g.ids", [](std::string* d) { (*d)[kFirstEntry + 3 * kEntrySize + 4] = '~'; },
         "the identifier of record 3 is missing"},
        {"g.ids", [](std::string* d) { d->resize(20); }, "shorter than an index header"},
        {"outbox.nt", [](std::string* d) { (*d)[kFirstRecord + 2116] = 9; }, "item 0: folder 9"},
        {"outbox.nt", [](std::string* d) { Put32(d, kFirstRecord + kItemSize + 2096, 5); },
         "item 1: body: offset 5 lies outside"},
        {"outbox.mn", [](std::string* d) { d->resize(d->size() - 1); }, "runs outside outbox.mn"},
    };
    // The checks are EXPECTs, so one failing case does not hide the rest, and c.found in each
    // message tells which case it was. Findings are looked for on standard output, the closing
    // word "problems" on standard error.
    for (const Case& c : cases) {
        const testing::RunResult run = Damaged(c.file, c.damage);
        EXPECT_EQ(run.status, 1) << c.found << "\n" << run.out;
        EXPECT_NE(run.out.find(c.found), std::string::npos) << c.found << "\n" << run.out;
        EXPECT_NE(run.err.find("problems"), std::string::npos) << run.err;
    }

    // One changed byte in outbox.nt: check names it, and a command that needs the outbox
    // refuses it instead of making a new, empty one over the user's items.
    const testing::RunResult marked = Damaged("outbox.nt", [](std::string* d) { (*d)[0] ^= 1; });
    EXPECT_EQ(marked.status, 1);
    EXPECT_NE(marked.out.find("outbox.nt"), std::string::npos) << marked.out;
    // Taken before the outbox command runs, to compare afterwards and show that the command left
    // the damaged file byte for byte as it was.
    const std::string damaged = ReadHostFile(folder_ + "outbox.nt");
    testing::RunOptions options;
    options.device = device_.root();
    options.transports = testing::FakeTransportFolder();
    // Started directly rather than through Damaged, which would put the sound files back first.
    const testing::RunResult listing = testing::Companion({"outbox"}, options);
    EXPECT_EQ(listing.status, 1);
    EXPECT_NE(listing.err.find("outbox.nt is damaged"), std::string::npos) << listing.err;
    EXPECT_EQ(ReadHostFile(folder_ + "outbox.nt"), damaged);

    // A missing file; a check of one group leaves the outbox out.
    Damaged("g.ttl", [](std::string*) {});
    // The removal has to follow the call to Damaged, since that call writes every file back, g.xtl
    // included.
    fs::remove(folder_ + "g.xtl");
    // Here the device is given by the --device option instead of RunOptions, so this run also
    // covers the option's path through main.
    const testing::RunResult run =
        testing::Companion({"--device", device_.root(), "check", "g"}, testing::RunOptions());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("g.xtl: missing or unreadable"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("outbox"), std::string::npos) << "one group only";
}

}  // namespace
}  // namespace companion
