/*
 * Drives RecordFile against real files in a scratch folder and checks both the returned statuses
 * and the bytes on disk. The layout it expects is a 52-byte header followed by blocks, each a
 * four-byte length word and its data. Records are filled from a tag, normally their own number, so
 * a read from a wrong slot or block shows as different content. RecordFile works on one current
 * block: moving to another commits pending changes first, and a commit writes the changed records
 * before the header. The failure tests pass in a file system that records or refuses calls, then
 * reopen through the default one to see what reached the disk.
 */
#include "shared/store/record_file.h"

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/store/format.h"
#include "shared/store/tests/failing_file_system.h"
#include "shared/store/tests/test_util.h"

namespace store {
namespace {

using test::Bytes;
using test::FileSize;
using test::I32At;
using test::PutI32;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A block takes at most 32768 data bytes, so 53 records of 612 bytes fit; a 54th would need 33048.
constexpr int32_t kArticleSize = 612;  // 53 per block, 32436 data bytes, 32440 with length word
constexpr int32_t kArticlesPerBlock = 53;
constexpr int64_t kArticleBlockBytes = 32440;
// Create already writes block 0, so a file without records is 52 + 32440 = 32492 bytes long.
constexpr int64_t kFreshArticleFile = 52 + kArticleBlockBytes;

Bytes Record(int32_t size, int32_t tag) {
    Bytes r(static_cast<size_t>(size));
    for (size_t i = 0; i < r.size(); ++i) {
        // Each byte is cut to its low eight bits. Tag 52 starts with 1612 mod 256 = 76 and tag 53
        // with 107, so neighbours differ from the first byte on. Tags 256 apart would give equal
        // records, so keep new tags clear of that distance; the offsets 1000 and 7000 used below
        // are not multiples of 256.
        r[i] = static_cast<uint8_t>(tag * 31 + static_cast<int32_t>(i));
    }
    return r;
}

class RecordFileTest : public test::TempDirTest {
  protected:
    // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
    // that returns one. A failed step is recorded, but the calling test runs on.
    std::unique_ptr<RecordFile> CreateAndOpen(int32_t size = kArticleSize) {
        EXPECT_EQ(RecordFile::Create(Path("f.ttl"), size, 0), StoreStatus::kOk);
        std::unique_ptr<RecordFile> f;
        EXPECT_EQ(RecordFile::Open(Path("f.ttl"), &f), StoreStatus::kOk);
        return f;
    }
    // `from` must equal the current record count, since every append has to report the number `i`.
    // A failing ASSERT leaves only this helper, not the test that called it.
    void AppendTagged(RecordFile* f, int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            // Starts at a number no record can have, so an append that reports no number fails
            // even for record 0.
            int32_t n = -1;
            ASSERT_EQ(f->Append(Record(f->RecordSize(), i).data(), &n), StoreStatus::kOk);
            ASSERT_EQ(n, i);
        }
    }
    // Reads `from` up to but not including `to`, and expects each record to still carry its own
    // number as tag.
    void ExpectTagged(RecordFile* f, int32_t from, int32_t to) {
        Bytes r(static_cast<size_t>(f->RecordSize()));
        for (int32_t i = from; i < to; ++i) {
            ASSERT_EQ(f->Read(i, r.data()), StoreStatus::kOk) << i;
            ASSERT_EQ(r, Record(f->RecordSize(), i)) << i;
        }
    }
};

// The three record sizes the databases use, and the header and block they get.
TEST_F(RecordFileTest, CreateWritesHeaderAndOneEmptyBlockByteForByte) {
    struct Case {
        int32_t recordSize, perBlock, dataBytes;
    };
    // All three rounds create the same path. The expected sizes are 32048, 32492 and 31916 bytes,
    // so the last round also shows that Create cuts an existing longer file down.
    for (const Case& c : {Case{1032, 31, 31992}, Case{612, 53, 32436}, Case{2124, 15, 31860}}) {
        SCOPED_TRACE(c.recordSize);
        ASSERT_EQ(RecordFile::Create(Path("c"), c.recordSize, 0x1234), StoreStatus::kOk);
        Bytes b = ReadFileBytes(Path("c"));
        ASSERT_EQ(b.size(), 52u + 4u + static_cast<size_t>(c.dataBytes));
        // Compares memory, not strings, because the 12 characters are followed by four NULs that
        // belong to the 16-byte mark.
        EXPECT_EQ(std::memcmp(b.data(), "zaROZI v3.00\0\0\0\0", 16), 0);
        EXPECT_EQ(I32At(b, 16), 0);
        EXPECT_EQ(I32At(b, 20), 0x1234);  // user word
        EXPECT_EQ(I32At(b, 24), 0);       // record count
        EXPECT_EQ(I32At(b, 28), 1);       // block count
        EXPECT_EQ(I32At(b, 32), c.recordSize);
        EXPECT_EQ(I32At(b, 36), c.perBlock);
        EXPECT_EQ(Bytes(b.begin() + 40, b.begin() + 52), Bytes(12, 0));
        EXPECT_EQ(I32At(b, 52), c.dataBytes);  // length word of block 0
        EXPECT_EQ(Bytes(b.begin() + 56, b.end()), Bytes(static_cast<size_t>(c.dataBytes), 0));
    }
}

TEST_F(RecordFileTest, FreshFileIsEmpty) {
    auto f = CreateAndOpen();
    EXPECT_EQ(f->Count(), 0);
    EXPECT_EQ(f->BlockCount(), 1);
    Bytes r(kArticleSize);
    EXPECT_EQ(f->Read(0, r.data()), StoreStatus::kBadRecordNumber);
}

TEST_F(RecordFileTest, RecordSizeMustFitOneBlock) {
    // The size is checked before the file is opened for writing, so a refused size leaves no file
    // behind. The limit itself, 32768, is accepted and gives blocks of a single record.
    EXPECT_EQ(RecordFile::Create(Path("big"), 32769, 0), StoreStatus::kRecordTooLarge);
    EXPECT_FALSE(test::FileExists(Path("big")));
    EXPECT_EQ(RecordFile::Create(Path("zero"), 0, 0), StoreStatus::kRecordTooLarge);
    ASSERT_EQ(RecordFile::Create(Path("one"), 32768, 0), StoreStatus::kOk);
    std::unique_ptr<RecordFile> f;
    ASSERT_EQ(RecordFile::Open(Path("one"), &f), StoreStatus::kOk);
    EXPECT_EQ(f->RecordsPerBlock(), 1);
}

// Records 0..52 fill block 0; record 53 writes block 1 at the end of the file at once.
TEST_F(RecordFileTest, Record53AddsABlockOf32440Bytes) {
    auto f = CreateAndOpen();
    AppendTagged(f.get(), 0, kArticlesPerBlock);
    ASSERT_EQ(f->Commit(), StoreStatus::kOk);
    // Block 0 has had its full length since Create, so filling it with 53 records does not
    // lengthen the file.
    EXPECT_EQ(FileSize(Path("f.ttl")), kFreshArticleFile);
    EXPECT_EQ(f->BlockCount(), 1);

    AppendTagged(f.get(), kArticlesPerBlock, kArticlesPerBlock + 1);
    EXPECT_EQ(FileSize(Path("f.ttl")), kFreshArticleFile + kArticleBlockBytes);
    EXPECT_EQ(f->BlockCount(), 2);
    // Appending record 53 wrote the new block, but the count of 54 checked below gets to the
    // header through this Close.
    ASSERT_EQ(f->Close(), StoreStatus::kOk);

    Bytes b = ReadFileBytes(Path("f.ttl"));
    EXPECT_EQ(I32At(b, 24), 54);
    EXPECT_EQ(I32At(b, 28), 2);
    EXPECT_EQ(I32At(b, 52 + kArticleBlockBytes), 32436);  // block 1's length word
    // Record 52 ends block 0; record 53 starts block 1's data.
    const Bytes r52 = Record(kArticleSize, 52), r53 = Record(kArticleSize, 53);
    // Record 52 lies at 56 + 52 * 612 = 31880 and ends at 32492, exactly where block 1's length
    // word begins.
    EXPECT_EQ(Bytes(b.begin() + 56 + 52 * kArticleSize, b.begin() + 56 + 53 * kArticleSize), r52);
    // Skips block 1's length word: 52 + 32440 + 4 = 32496.
    const size_t at53 = 52 + kArticleBlockBytes + 4;
    EXPECT_EQ(Bytes(b.begin() + at53, b.begin() + at53 + kArticleSize), r53);

    std::unique_ptr<RecordFile> again;
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &again), StoreStatus::kOk);
    ExpectTagged(again.get(), 0, 54);
}

TEST_F(RecordFileTest, WriteAndReadAcrossBlocksSurviveReopen) {
    auto f = CreateAndOpen(1032);
    AppendTagged(f.get(), 0, 100);
    // Overwrite records in blocks 0, 2 and 1, switching blocks each time.
    for (int32_t n : {3, 95, 40, 62, 0}) {
        // With 31 records to a block these numbers fall in blocks 0, 3, 1, 2 and 0. Each write
        // therefore has to save the block changed just before it, and the last one returns to a
        // block that was already rewritten.
        ASSERT_EQ(f->Write(n, Record(1032, 1000 + n).data()), StoreStatus::kOk);
    }
    ASSERT_EQ(f->Close(), StoreStatus::kOk);
    std::unique_ptr<RecordFile> g;
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &g), StoreStatus::kOk);
    ASSERT_EQ(g->Count(), 100);
    Bytes r(1032);
    for (int32_t n = 0; n < 100; ++n) {
        ASSERT_EQ(g->Read(n, r.data()), StoreStatus::kOk);
        // Records not in the list must keep their first content, which shows that rewriting one
        // record leaves its neighbours in the block alone.
        bool rewritten = n == 3 || n == 95 || n == 40 || n == 62 || n == 0;
        ASSERT_EQ(r, Record(1032, rewritten ? 1000 + n : n)) << n;
    }
}

// A commit writes the records that changed, as one span, and the header; the rest of the
// block is what the disk already holds. A synchronization commits after every article.
TEST_F(RecordFileTest, CommitWritesTheChangedRecordsNotTheWholeBlock) {
    test::FailingFileSystem fs;
    std::vector<size_t> writes;
    // Notes the size of each write in order and answers false, since this test wants no write to
    // fail.
    fs.failWhen = [&writes](const std::string&, std::string_view data) {
        writes.push_back(data.size());
        return false;
    };
    ASSERT_EQ(RecordFile::Create(Path("f.ttl"), kArticleSize, 0, &fs), StoreStatus::kOk);
    std::unique_ptr<RecordFile> f;
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f, &fs), StoreStatus::kOk);
    // Records 0 to 52 go to block 0 and 53 to 59 to block 1. The commit that follows leaves
    // nothing pending, so the first case starts from a clean block 1.
    AppendTagged(f.get(), 0, 60);
    ASSERT_EQ(f->Commit(), StoreStatus::kOk);
    const size_t header = record_format::kHeaderSize;

    // The cases build on each other, because each starts with the block its predecessor left
    // current. Writing 7 and 3 moves from block 1 to block 0 without an extra write, as block 1 is
    // clean by then. The span runs from the lowest to the highest changed record: 7 - 3 + 1 = 5
    // records, 3060 bytes, with the unchanged 4 to 6 written along. For 10 and 56, the move to
    // block 1 forces out record 10 and a header before the final commit writes the second pair.
    const struct {
        std::vector<int32_t> changed;
        std::vector<size_t> written;
    } cases[] = {
        {{}, {header}},                          // nothing changed: the header only
        {{55}, {kArticleSize, header}},          // one record
        {{7, 3}, {5 * kArticleSize, header}},    // records 3 to 7
        {{52, 0}, {53 * kArticleSize, header}},  // the whole block
        {{10, 56}, {kArticleSize, header, kArticleSize, header}},  // block 0 committed first
    };
    for (const auto& c : cases) {
        // Drops the sizes from setup or from the preceding case, so the comparison sees just this
        // case's writes.
        writes.clear();
        for (const int32_t n : c.changed)
            ASSERT_EQ(f->Write(n, Record(kArticleSize, 1000 + n).data()), StoreStatus::kOk);
        ASSERT_EQ(f->Commit(), StoreStatus::kOk);
        EXPECT_EQ(writes, c.written) << c.changed.size();
    }
    ASSERT_EQ(f->Close(), StoreStatus::kOk);
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f), StoreStatus::kOk);
    Bytes r(kArticleSize);
    for (int32_t n = 0; n < 60; ++n) {
        // The union of all the cases. Records 4 to 6 were written as part of a span without being
        // changed, so they must still hold their original tags.
        const bool changed = n == 55 || n == 7 || n == 3 || n == 52 || n == 0 || n == 10 || n == 56;
        ASSERT_EQ(f->Read(n, r.data()), StoreStatus::kOk);
        ASSERT_EQ(r, Record(kArticleSize, changed ? 1000 + n : n)) << n;
    }
}

TEST_F(RecordFileTest, RecordNumbersOutsideTheCountAreRefused) {
    auto f = CreateAndOpen();
    AppendTagged(f.get(), 0, 2);
    Bytes r(kArticleSize);
    // Block 0 has room for 53 records, yet the limit is the record count: with two records, number
    // 2 is already outside.
    EXPECT_EQ(f->Write(2, r.data()), StoreStatus::kBadRecordNumber);  // use Append
    EXPECT_EQ(f->Write(-1, r.data()), StoreStatus::kBadRecordNumber);
    EXPECT_EQ(f->Read(-1, r.data()), StoreStatus::kBadRecordNumber);
    EXPECT_EQ(f->Read(2, r.data()), StoreStatus::kBadRecordNumber);
    EXPECT_EQ(f->Count(), 2);
}

// The file as a crash would leave it: copied while the handle still holds uncommitted appends.
TEST_F(RecordFileTest, AppendWithoutCommitIsLostOnReopen) {
    auto f = CreateAndOpen();
    AppendTagged(f.get(), 0, 50);
    ASSERT_EQ(f->Commit(), StoreStatus::kOk);
    AppendTagged(f.get(), 50, 60);  // crosses into block 1, which is written at once
    WriteFileBytes(Path("crash.ttl"), ReadFileBytes(Path("f.ttl")));
    EXPECT_EQ(FileSize(Path("crash.ttl")), kFreshArticleFile + kArticleBlockBytes);

    // Record 53 needed block 1, so block 0 was committed first (header count 53); records 53
    // to 59 were never committed.
    std::unique_ptr<RecordFile> g;
    ASSERT_EQ(RecordFile::Open(Path("crash.ttl"), &g), StoreStatus::kOk);
    EXPECT_EQ(g->Count(), 53);
    // Open goes by the header's block count, not by the file length. The copy is long enough for
    // two blocks, and the surplus is no error.
    EXPECT_EQ(g->BlockCount(), 1);
    ExpectTagged(g.get(), 0, 53);
    // The orphaned block behind the counted ones is reused by the next appends.
    AppendTagged(g.get(), 53, 60);
    ASSERT_EQ(g->Close(), StoreStatus::kOk);
    EXPECT_EQ(FileSize(Path("crash.ttl")), kFreshArticleFile + kArticleBlockBytes);
    ASSERT_EQ(RecordFile::Open(Path("crash.ttl"), &g), StoreStatus::kOk);
    ExpectTagged(g.get(), 0, 60);
}

TEST_F(RecordFileTest, MarkIsComparedOverItsFirstSevenBytes) {
    ASSERT_EQ(RecordFile::Create(Path("f.ttl"), kArticleSize, 0), StoreStatus::kOk);
    Bytes good = ReadFileBytes(Path("f.ttl"));

    Bytes other = good;
    // The escape ends after the zero because x is no octal digit, so the literal is v9.99, a NUL,
    // x and y. These eight bytes replace bytes 7 to 14 of the mark.
    std::memcpy(other.data() + 7, "v9.99\0xy", 8);  // differs only behind "zaROZI "
    WriteFileBytes(Path("other"), other);
    std::unique_ptr<RecordFile> f;
    ASSERT_EQ(RecordFile::Open(Path("other"), &f), StoreStatus::kOk);
    // Nothing has changed, but a commit still writes the header, and that is what puts the mark
    // back on disk.
    ASSERT_EQ(f->Commit(), StoreStatus::kOk);
    f.reset();
    const Bytes after = ReadFileBytes(Path("other"));
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 16), Bytes(other.begin(), other.begin() + 16))
        << "the mark as found is written back";

    Bytes bad = good;
    // Byte 6 is the last one compared, the space before the version, so this is the smallest
    // change at the edge of the check.
    bad[6] = '_';
    WriteFileBytes(Path("bad"), bad);
    EXPECT_EQ(RecordFile::Open(Path("bad"), &f), StoreStatus::kBadMark);
    EXPECT_EQ(f, nullptr);
}

// Damaged files: each is reported by Open, never read out of bounds.
TEST_F(RecordFileTest, DamagedFilesAreReported) {
    // A committed file of 60 articles: two blocks, the second holding 7 records.
    {
        // The handle goes out of scope without Commit or Close. The cases that damage block 1 rely
        // on its destructor having written the last records and a header that counts two blocks.
        auto f = CreateAndOpen();
        AppendTagged(f.get(), 0, 60);
    }
    const Bytes good = ReadFileBytes(Path("f.ttl"));
    const size_t block1 = 52 + kArticleBlockBytes;
    struct Case {
        const char* what;
        std::function<void(Bytes*)> damage;
        StoreStatus expected;
    };
    // Most numbers sit just past a limit. Two blocks hold 106 records, so 107 is too many, and 51
    // bytes are one short of a header. With a block count of 3, the third length word would start
    // at 52 + 2 * 32440 = 64932, exactly the end of the file. The status tells which check failed:
    // header fields first, then the length words, then the data. Cutting 10 bytes off the end
    // leaves both length words readable, so only the last case reports the block itself.
    const Case cases[] = {
        {"empty file", [](Bytes* b) { b->clear(); }, StoreStatus::kHeaderUnreadable},
        {"truncated header", [](Bytes* b) { b->resize(51); }, StoreStatus::kHeaderUnreadable},
        {"record size 0", [](Bytes* b) { PutI32(b, 32, 0); }, StoreStatus::kHeaderUnreadable},
        {"record size above a block", [](Bytes* b) { PutI32(b, 32, 40000); },
         StoreStatus::kHeaderUnreadable},
        {"negative record size", [](Bytes* b) { PutI32(b, 32, -612); },
         StoreStatus::kHeaderUnreadable},
        {"records per block disagree", [](Bytes* b) { PutI32(b, 36, 54); },
         StoreStatus::kHeaderUnreadable},
        {"negative record count", [](Bytes* b) { PutI32(b, 24, -1); },
         StoreStatus::kHeaderUnreadable},
        {"more records than blocks hold", [](Bytes* b) { PutI32(b, 24, 107); },
         StoreStatus::kHeaderUnreadable},
        {"negative block count", [](Bytes* b) { PutI32(b, 28, -2); },
         StoreStatus::kHeaderUnreadable},
        {"block count beyond the file", [](Bytes* b) { PutI32(b, 28, 3); },
         StoreStatus::kLengthWordUnreadable},
        {"huge block count", [](Bytes* b) { PutI32(b, 28, 0x7fffffff); },
         StoreStatus::kLengthWordUnreadable},
        {"negative length word", [&](Bytes* b) { PutI32(b, block1, -32436); },
         StoreStatus::kLengthWordUnreadable},
        {"huge length word", [&](Bytes* b) { PutI32(b, 52, 0x7ffffff0); },
         StoreStatus::kLengthWordUnreadable},
        {"length word of one record more", [&](Bytes* b) { PutI32(b, 52, 32436 + 612); },
         StoreStatus::kLengthWordUnreadable},
        {"zero length word", [&](Bytes* b) { PutI32(b, block1, 0); },
         StoreStatus::kLengthWordUnreadable},
        {"file ends inside a length word", [&](Bytes* b) { b->resize(block1 + 2); },
         StoreStatus::kLengthWordUnreadable},
        {"short last block", [](Bytes* b) { b->resize(b->size() - 10); },
         StoreStatus::kBlockUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case damages its own copy, so no damage carries over into the next.
        Bytes b = good;
        c.damage(&b);
        WriteFileBytes(Path("damaged"), b);
        std::unique_ptr<RecordFile> f;
        EXPECT_EQ(RecordFile::Open(Path("damaged"), &f), c.expected);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(ReadFileBytes(Path("damaged")), b) << "a failed open changes nothing";
    }
    std::unique_ptr<RecordFile> f;
    EXPECT_EQ(RecordFile::Open(Path("missing"), &f), StoreStatus::kCannotOpen);
}

TEST_F(RecordFileTest, FailedCommitKeepsTheBlockDirtyForALaterCommit) {
    test::FaultyFileSystem fs;
    ASSERT_EQ(RecordFile::Create(Path("f.ttl"), kArticleSize, 0, &fs), StoreStatus::kOk);
    std::unique_ptr<RecordFile> f;
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f, &fs), StoreStatus::kOk);
    AppendTagged(f.get(), 0, 5);
    // A refused write and a half-finished one must be reported alike. The short one leaves part of
    // the records in the file, which a later commit has to write again in full.
    for (bool shortWrite : {false, true}) {
        fs.shortWrites = shortWrite;
        fs.FailWritesAfter(0);
        EXPECT_EQ(f->Commit(), StoreStatus::kWriteFailed);
        fs.Heal();
    }
    // Heal resets the counters but not `shortWrites`, which is still true from the loop, so the
    // failing header write also puts half of its bytes into the file.
    fs.FailWritesAfter(1);  // the block is written, the header is not
    EXPECT_EQ(f->Commit(), StoreStatus::kWriteFailed);
    fs.Heal();
    ASSERT_EQ(f->Close(), StoreStatus::kOk);  // still has the header to write
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f), StoreStatus::kOk);
    ExpectTagged(f.get(), 0, 5);
    EXPECT_EQ(f->Count(), 5);
}

// A failure while another block has to be made current loses nothing.
TEST_F(RecordFileTest, FailuresWhileSwitchingBlocksLoseNothing) {
    test::FaultyFileSystem fs;
    ASSERT_EQ(RecordFile::Create(Path("f.ttl"), kArticleSize, 0, &fs), StoreStatus::kOk);
    std::unique_ptr<RecordFile> f;
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f, &fs), StoreStatus::kOk);
    AppendTagged(f.get(), 0, 100);
    ASSERT_EQ(f->Commit(), StoreStatus::kOk);
    Bytes r(kArticleSize);
    // Record 99 is in block 1, the current block. The tag 7099 tells the new content from the
    // committed one.
    ASSERT_EQ(f->Write(99, Record(kArticleSize, 7099).data()), StoreStatus::kOk);  // block 1

    // Reading block 0 must commit block 1 first; that write fails.
    fs.FailWritesAfter(0);
    EXPECT_EQ(f->Read(0, r.data()), StoreStatus::kWriteFailed);
    // The second try must fail in the same way. If the first had dropped block 1 or marked it
    // clean, this read would no longer need a write and record 99's change would be lost.
    EXPECT_EQ(f->Read(0, r.data()), StoreStatus::kWriteFailed);
    fs.Heal();

    // The block read itself fails (short or failed read).
    fs.shortReads = true;
    // Writes pass again, so block 1 is saved first and only then does the read of block 0 come
    // back with half its bytes.
    fs.FailReadsAfter(0);
    EXPECT_EQ(f->Read(0, r.data()), StoreStatus::kBlockUnreadable);
    fs.Heal();
    ASSERT_EQ(f->Read(0, r.data()), StoreStatus::kOk);
    EXPECT_EQ(r, Record(kArticleSize, 0));
    // Block 0 is current now, so this reads block 1 from disk and shows that the change was saved
    // before the switch.
    ASSERT_EQ(f->Read(99, r.data()), StoreStatus::kOk);
    EXPECT_EQ(r, Record(kArticleSize, 7099));

    // A new block whose write fails: the count stays and the next append retries the block.
    AppendTagged(f.get(), 100, 106);  // fills block 1
    // Records 0 to 105 fill two blocks of 53, so record 106 needs three writes: the changed
    // records of block 1, the header, and the new block. The limit of two lets the failure hit the
    // third.
    fs.FailWritesAfter(2);            // block 1 and header committed, new block 2 fails
    EXPECT_EQ(f->Append(Record(kArticleSize, 106).data()), StoreStatus::kWriteFailed);
    EXPECT_EQ(f->Count(), 106);
    EXPECT_EQ(f->BlockCount(), 2);
    fs.Heal();
    // Starts at 106 again: the failed append used up no number, and AppendTagged checks that this
    // one is given out now.
    AppendTagged(f.get(), 106, 110);
    ASSERT_EQ(f->Close(), StoreStatus::kOk);
    ASSERT_EQ(RecordFile::Open(Path("f.ttl"), &f), StoreStatus::kOk);
    ExpectTagged(f.get(), 100, 110);
    ASSERT_EQ(f->Read(99, r.data()), StoreStatus::kOk);
    EXPECT_EQ(r, Record(kArticleSize, 7099));
}

TEST_F(RecordFileTest, CreateReportsFilesThatCannotBeWritten) {
    test::FaultyFileSystem fs;
    fs.failOpen = true;
    // The open is refused before any write, which gives a different status from a write that fails
    // later.
    EXPECT_EQ(RecordFile::Create(Path("f"), kArticleSize, 0, &fs), StoreStatus::kCannotCreate);
    fs.failOpen = false;
    for (int passing : {0, 1, 2}) {  // header, block, header again
        // Create makes three writes, so letting 0, 1 or 2 of them pass makes each one fail in
        // turn.
        fs.FailWritesAfter(passing);
        EXPECT_EQ(RecordFile::Create(Path("f"), kArticleSize, 0, &fs), StoreStatus::kWriteFailed)
            << passing;
        fs.Heal();
    }
    // Runs on the default file system: Create does not make the folders that lead to the file.
    EXPECT_EQ(RecordFile::Create(Path("no/such/dir/f"), kArticleSize, 0),
              StoreStatus::kCannotCreate);
}

}  // namespace
}  // namespace store
