/*
 * Tests blob files, which hold length-prefixed strings addressed by file offset, and legacy
 * containers, whose blocks are linked through an allocation table. Blob tests write through the
 * API and compare raw bytes, or damage a good file and check the answer. Container tests build
 * file images by hand with LegacyFile, because they need precise control over the chains. Injected
 * write failures check that an append can be repeated at the same position.
 */
#include "shared/store/blob_file.h"

#include <cstring>
#include <functional>

#include "shared/store/tests/test_util.h"

namespace store {
namespace {

using test::Bytes;
using test::I32At;
using test::PutI32;
using test::ReadFileBytes;
using test::WriteFileBytes;

class BlobFileTest : public test::TempDirTest {
  protected:
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. A failure here is reported, but the test goes on with whatever pointer results.
    std::unique_ptr<BlobFile> CreateAndOpen(FileSystem* fs = nullptr) {
        EXPECT_EQ(BlobFile::Create(Path("b.bdy"), fs), StoreStatus::kOk);
        std::unique_ptr<BlobFile> blob;
        EXPECT_EQ(BlobFile::Open(Path("b.bdy"), &blob, fs), StoreStatus::kOk);
        return blob;
    }
};

// Offsets 16 and 29: a string is an 8-byte header (length, zero word) and its bytes.
TEST_F(BlobFileTest, StringsAreStoredBackToBackByteForByte) {
    auto blob = CreateAndOpen();
    int32_t first = -1, second = -1;
    ASSERT_EQ(blob->Append("hello", 5, &first), StoreStatus::kOk);
    ASSERT_EQ(blob->Append("0123456789", 10, &second), StoreStatus::kOk);
    EXPECT_EQ(first, 16);
    EXPECT_EQ(second, 29);

    // The file is read while the blob is still open, so this also checks that Append leaves
    // nothing waiting for Close.
    const Bytes b = ReadFileBytes(Path("b.bdy"));
    // 16 for the file header, 8 + 5 for the first string, 8 + 10 for the second.
    ASSERT_EQ(b.size(), 47u);
    EXPECT_EQ(std::memcmp(b.data(), "zaROZI v3.00\0\0\0\0", 16), 0);
    EXPECT_EQ(I32At(b, 16), 5);
    EXPECT_EQ(I32At(b, 20), 0);
    EXPECT_EQ(std::memcmp(b.data() + 24, "hello", 5), 0);
    EXPECT_EQ(I32At(b, 29), 10);
    EXPECT_EQ(I32At(b, 33), 0);
    EXPECT_EQ(std::memcmp(b.data() + 37, "0123456789", 10), 0);

    int32_t size = 0;
    ASSERT_EQ(blob->Size(29, &size), StoreStatus::kOk);
    // Size includes the terminating NUL: 10 bytes of text and 1 more.
    EXPECT_EQ(size, 11);
    char buffer[11];
    // Filled with 'x' so that the terminator can only come from Read.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(blob->Read(29, buffer, size), StoreStatus::kOk);
    EXPECT_STREQ(buffer, "0123456789");
    std::string text;
    ASSERT_EQ(blob->Read(16, &text), StoreStatus::kOk);
    EXPECT_EQ(text, "hello");
}

// An empty string needs a 1-byte buffer, and Read terminates it.
TEST_F(BlobFileTest, EmptyStringReadsAsTerminatedEmptyText) {
    auto blob = CreateAndOpen();
    int32_t at = -1;
    ASSERT_EQ(blob->Append("", 0, &at), StoreStatus::kOk);
    int32_t size = 0;
    ASSERT_EQ(blob->Size(at, &size), StoreStatus::kOk);
    EXPECT_EQ(size, 1);
    char buffer[1] = {'x'};
    ASSERT_EQ(blob->Read(at, buffer, size), StoreStatus::kOk);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(BlobFileTest, AppendAfterReopenContinuesAtTheEnd) {
    auto blob = CreateAndOpen();
    int32_t at = -1;
    // The length is passed explicitly, so the NUL is stored as data. The string ends at 16 + 8 + 4
    // = 28, where the reopened file must continue.
    ASSERT_EQ(blob->Append("abc\0", 4, &at), StoreStatus::kOk);
    ASSERT_EQ(blob->Close(), StoreStatus::kOk);
    ASSERT_EQ(BlobFile::Open(Path("b.bdy"), &blob), StoreStatus::kOk);
    EXPECT_EQ(blob->AppendPosition(), 28);
    ASSERT_EQ(blob->Append("de", 2, &at), StoreStatus::kOk);
    EXPECT_EQ(at, 28);
    std::string text;
    ASSERT_EQ(blob->Read(16, &text), StoreStatus::kOk);
    // Without the explicit 4, std::string would stop at the NUL and the comparison would be with
    // three characters.
    EXPECT_EQ(text, std::string("abc\0", 4));
}

TEST_F(BlobFileTest, OpenReportsShortFilesAndWrongMarks) {
    std::unique_ptr<BlobFile> blob;
    EXPECT_EQ(BlobFile::Open(Path("missing"), &blob), StoreStatus::kCannotOpen);
    // Nine bytes with a correct beginning: the file is refused for being shorter than the 16-byte
    // header, not for its mark.
    WriteFileBytes(Path("short"), Bytes{'z', 'a', 'R', 'O', 'Z', 'I', ' ', 'v', '3'});
    EXPECT_EQ(BlobFile::Open(Path("short"), &blob), StoreStatus::kReadFailed);
    Bytes wrong(16, 0);
    // Long enough, but the sixth letter differs, so only the mark can be at fault.
    std::memcpy(wrong.data(), "zaROZA v3.00", 12);
    WriteFileBytes(Path("wrong"), wrong);
    EXPECT_EQ(BlobFile::Open(Path("wrong"), &blob), StoreStatus::kBadMark);
    Bytes later(16, 0);
    std::memcpy(later.data(), "zaROZI v4.2", 11);  // only "zaROZI " counts
    WriteFileBytes(Path("later"), later);
    EXPECT_EQ(BlobFile::Open(Path("later"), &blob), StoreStatus::kOk);
}

// Offsets that do not address a whole string, and buffers that are too small.
TEST_F(BlobFileTest, BadOffsetsAndDamagedStringsAreReported) {
    auto blob = CreateAndOpen();
    int32_t at = -1;
    ASSERT_EQ(blob->Append("0123456789", 10, &at), StoreStatus::kOk);  // at 16, ends at 34
    ASSERT_EQ(blob->Append("tail", 4, &at), StoreStatus::kOk);         // at 34, ends at 46
    blob.reset();
    const Bytes good = ReadFileBytes(Path("b.bdy"));
    struct Case {
        const char* what;
        std::function<void(Bytes*)> damage;
        int32_t offset;
    };
    // The file is 46 bytes long. Offset 40 leaves 6 bytes where a string header needs 8; a length
    // of 13 at 34 would end at 55; the huge length would overflow if added to the offset in 32
    // bits. Cutting one byte makes the last string end beyond the file.
    const Case cases[] = {
        {"offset 0 (the header)", nullptr, 0},
        {"offset before the first string", nullptr, 15},
        {"negative offset", nullptr, -8},
        {"offset at the end", nullptr, 46},
        {"offset in the last string header", nullptr, 40},
        {"negative length", [](Bytes* b) { PutI32(b, 16, -5); }, 16},
        {"length past the end", [](Bytes* b) { PutI32(b, 34, 13); }, 34},
        {"huge length", [](Bytes* b) { PutI32(b, 34, 0x7fffffff); }, 34},
        {"truncated data", [](Bytes* b) { b->resize(b->size() - 1); }, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        // An empty function converts to false: those cases use the good file and vary only the
        // offset.
        if (c.damage) {
            c.damage(&b);
        }
        WriteFileBytes(Path("d.bdy"), b);
        // Open must succeed even on the damaged files, since a string's header is judged only when
        // that string is asked for.
        ASSERT_EQ(BlobFile::Open(Path("d.bdy"), &blob), StoreStatus::kOk);
        int32_t size = -1;
        EXPECT_EQ(blob->Size(c.offset, &size), StoreStatus::kReadFailed);
        // A failed Size leaves the output variable as it was.
        EXPECT_EQ(size, -1);
        char buffer[64];
        EXPECT_EQ(blob->Read(c.offset, buffer, sizeof buffer), StoreStatus::kReadFailed);
        std::string text = "kept";
        EXPECT_EQ(blob->Read(c.offset, &text), StoreStatus::kReadFailed);
    }
    ASSERT_EQ(BlobFile::Open(Path("b.bdy"), &blob), StoreStatus::kOk);
    // Ten characters fit, but their terminator does not, so a buffer of 10 is refused and one of
    // 11 accepted.
    char small[10];
    EXPECT_EQ(blob->Read(16, small, sizeof small), StoreStatus::kReadFailed);  // needs 11
    char exact[11];
    EXPECT_EQ(blob->Read(16, exact, sizeof exact), StoreStatus::kOk);
    // A negative length is answered with kWriteFailed, the same status as a failed write.
    EXPECT_EQ(blob->Append("x", -1, &at), StoreStatus::kWriteFailed);
}

TEST_F(BlobFileTest, FailedAppendLeavesThePositionForTheNextOne) {
    test::FaultyFileSystem fs;
    fs.failOpen = true;
    EXPECT_EQ(BlobFile::Create(Path("b.bdy"), &fs), StoreStatus::kCannotCreate);
    fs.failOpen = false;
    fs.FailWritesAfter(0);
    EXPECT_EQ(BlobFile::Create(Path("b.bdy"), &fs), StoreStatus::kWriteFailed);
    fs.Heal();
    auto blob = CreateAndOpen(&fs);
    int32_t at = -1;
    // With 0 writes passing, the string header fails; with 1, the header is written and the data
    // fails. The second round also turns on shortWrites.
    for (int passing : {0, 1}) {  // the string header, then the data
        fs.shortWrites = passing == 1;
        fs.FailWritesAfter(passing);
        EXPECT_EQ(blob->Append("lost text", 9, &at), StoreStatus::kWriteFailed);
        // The position must not move past a partly written string. The next append then starts at
        // 16 again and overwrites the remains.
        EXPECT_EQ(blob->AppendPosition(), 16);
        fs.Heal();
    }
    ASSERT_EQ(blob->Append("kept", 4, &at), StoreStatus::kOk);
    EXPECT_EQ(at, 16);
    std::string text;
    ASSERT_EQ(blob->Read(16, &text), StoreStatus::kOk);
    EXPECT_EQ(text, "kept");
}

// ---- LegacyContainer --------------------------------------------------------------------------

constexpr size_t kLegacyBlock = 512;
// Links in the allocation table: entry n names the block that follows block n, kEnd closes a
// chain, and kFree marks a block that belongs to none.
constexpr int32_t kEnd = -1;
constexpr int32_t kFree = -2;

// A legacy file with `blocks` blocks whose allocation table lives in `tableChain` (the table's
// entries are `links`, every other entry free) and whose header counts `directoryCount` entries.
Bytes LegacyFile(int blocks, const std::vector<std::pair<int32_t, int32_t>>& links,
                 const std::vector<int32_t>& tableChain, int32_t directoryCount) {
    // A 32-byte header, then the blocks, so block n starts at 32 + n * 512.
    Bytes b(32 + static_cast<size_t>(blocks) * kLegacyBlock, 0);
    std::memcpy(b.data(), "zaROZI v3.00", 12);
    PutI32(&b, 24, directoryCount);
    // A 512-byte block holds 128 links of 4 bytes. The numbers in `links` must therefore be below
    // 128 times the length of tableChain.
    std::vector<int32_t> table(tableChain.size() * 128, kFree);
    for (auto [from, to] : links) {
        table[static_cast<size_t>(from)] = to;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        // The table is spread over its chain in order. With the chain {0, 2}, entry 130 is the
        // third link in block 2, at 32 + 1024 + 8 = 1064.
        const size_t block = static_cast<size_t>(tableChain[i / 128]);
        PutI32(&b, 32 + block * kLegacyBlock + (i % 128) * 4, table[i]);
    }
    // Directory entries: identifier, first block, size, removed flag.
    for (int32_t e = 0; e < directoryCount && e < 32; ++e) {
        PutI32(&b, 32 + kLegacyBlock + static_cast<size_t>(e) * 16, 100 + e);
    }
    return b;
}

using LegacyContainerTest = test::TempDirTest;

TEST_F(LegacyContainerTest, OpensAndClosesWithoutChangingTheFile) {
    // Table in blocks 0 and 2, directory in blocks 1 and 3.
    const Bytes b = LegacyFile(5, {{0, 2}, {2, kEnd}, {1, 3}, {3, kEnd}, {4, kEnd}}, {0, 2}, 40);
    WriteFileBytes(Path("g.art"), b);
    std::unique_ptr<LegacyContainer> c;
    ASSERT_EQ(LegacyContainer::Open(Path("g.art"), &c), StoreStatus::kOk);
    EXPECT_EQ(c->TableBlocks(), 2);
    EXPECT_EQ(c->DirectoryBlocks(), 2);
    EXPECT_EQ(c->DirectoryCount(), 40);
    ASSERT_EQ(c->Close(), StoreStatus::kOk);
    // Comparing the whole image shows that neither Open nor Close altered a byte.
    EXPECT_EQ(ReadFileBytes(Path("g.art")), b);
}

TEST_F(LegacyContainerTest, DamagedChainsAreReported) {
    struct Case {
        const char* what;
        Bytes file;
        StoreStatus expected;
    };
    // The table chain starts at block 0 and the directory chain at block 1. In the loop cases no
    // link reaches kEnd, as in 0, 2, 3, 2, so Open must notice the repetition to return at all.
    // The count of 33 is one more than a single directory block can hold.
    const Case cases[] = {
        {"table block points to itself", LegacyFile(2, {{0, 0}, {1, kEnd}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"table loops through several blocks",
         LegacyFile(4, {{0, 2}, {2, 3}, {3, 2}, {1, kEnd}}, {0, 2, 3}, 0),
         StoreStatus::kReadFailed},
        {"table points past the end", LegacyFile(2, {{0, 99}, {1, kEnd}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"table points at a free block", LegacyFile(2, {{0, kFree}, {1, kEnd}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"directory points to itself", LegacyFile(2, {{0, kEnd}, {1, 1}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"directory loops back to its start", LegacyFile(3, {{0, kEnd}, {1, 2}, {2, 1}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"directory points past the end", LegacyFile(2, {{0, kEnd}, {1, 7}}, {0}, 0),
         StoreStatus::kReadFailed},
        {"no directory block", LegacyFile(1, {{0, kEnd}}, {0}, 0), StoreStatus::kReadFailed},
        {"more directory entries than its chain holds",
         LegacyFile(2, {{0, kEnd}, {1, kEnd}}, {0}, 33), StoreStatus::kReadFailed},
        {"negative directory count", LegacyFile(2, {{0, kEnd}, {1, kEnd}}, {0}, -1),
         StoreStatus::kReadFailed},
        {"header only", LegacyFile(0, {}, {}, 0), StoreStatus::kReadFailed},
        {"shorter than the header", Bytes{'z', 'a', 'R', 'O', 'Z', 'I', ' '},
         StoreStatus::kReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Path("d.art"), c.file);
        std::unique_ptr<LegacyContainer> container;
        EXPECT_EQ(LegacyContainer::Open(Path("d.art"), &container), c.expected);
        // A refused file must not leave a handle behind.
        EXPECT_EQ(container, nullptr);
    }
    // A chain into a block the table does not describe yet: block 200 exists in the file but its
    // link would be entry 200 of a 128-entry table.
    Bytes far = LegacyFile(201, {{1, kEnd}}, {0}, 0);
    // Offset 32 is entry 0 of the table, so the table chain now leads from block 0 to block 200.
    PutI32(&far, 32, 200);
    WriteFileBytes(Path("far.art"), far);
    std::unique_ptr<LegacyContainer> container;
    EXPECT_EQ(LegacyContainer::Open(Path("far.art"), &container), StoreStatus::kReadFailed);

    Bytes mark = LegacyFile(2, {{0, kEnd}, {1, kEnd}}, {0}, 0);
    // The chains are intact here, so the changed letter alone must give kBadMark; the comparison
    // is case-sensitive.
    mark[0] = 'Z';
    WriteFileBytes(Path("mark.art"), mark);
    EXPECT_EQ(LegacyContainer::Open(Path("mark.art"), &container), StoreStatus::kBadMark);
    EXPECT_EQ(LegacyContainer::Open(Path("missing.art"), &container), StoreStatus::kCannotOpen);
}

}  // namespace
}  // namespace store
