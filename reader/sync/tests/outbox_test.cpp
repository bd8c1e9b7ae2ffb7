#include "reader/sync/outbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/durable_file.h"
#include "platform/tests/temp_device.h"
#include "shared/progress/progress.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/settings_store.h"
#include "shared/store/byte_coding.h"
#include "shared/store/format.h"

namespace {

using namespace std::string_literals;
using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

// Must name the same folder as Host() does, since the store finds its files through this setting
// while the tests read them by host path.
constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";

class OutboxTest : public ::testing::Test {
  protected:
    // These values end up in each stored item: the server name at record offset 0, and the user
    // name and address joined as "name <address>" at offset 1024.
    void SetUp() override {
        settings::SettingsStore settings;
        settings.WriteString(settings::kDatabasePath.name, kFolder);
        settings.WriteString(settings::kLastServerName.name, u"news.example");
        settings.WriteString(settings::kLastUserName.name, u"Ann Smith");
        settings.WriteString(settings::kLastUserEmail.name, u"ann@example.org");
    }
    std::string Host(const std::string& name) const {
        return device_.Host("My Documents/NewsGroups/" + name);
    }
    // Only the existence of the setting counts, not its value. A new SettingsStore is made for
    // each look.
    static bool Busy() {
        settings::SettingsStore settings;
        return settings.Exists(settings::kOutboxBusy.name);
    }
    // Returns what Add returns: the record index of the new item, which is a reused slot if a
    // deleted one exists, or -1 when the store is not open.
    static int32_t AddItem(outbox::OutboxStore& box, std::u16string subject, std::u16string body,
                           int16_t folder = outbox::kFolderOutbox) {
        outbox::NewItem item;
        item.folder = folder;
        item.codePage = 20866;
        item.subject = std::move(subject);
        item.body = std::move(body);
        return box.Add(item);
    }

    platform::testing::TempDevice device_;
};

// Reads `count` 16-bit units from byte `offset`. There is no bounds check, so offset + 2 * count
// must lie within `bytes`. Callers include the terminating NUL in `count`, so a missing terminator
// fails the comparison.
std::u16string Wide(const std::string& bytes, size_t offset, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(store::LoadU16(bytes.data() + offset + 2 * i));
    }
    return out;
}

TEST_F(OutboxTest, ItemBytesAndBodyBlobAreExact) {
    {
        // Without this the body would pass through the reformatter, and the exact blob bytes
        // checked below would depend on it.
        settings::SettingsStore settings;
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    EXPECT_TRUE(Busy());
    box.SetGroupName(u"comp.test");
    const std::string references = "<parent@x>";
    const std::u16string commentTo = u"Bob";
    outbox::NewItem item;
    item.signature = 51;
    item.folder = outbox::kFolderDrafts;
    item.codePage = 1251;
    item.transferEncoding = 2;
    item.keywords = u"kw";
    item.subject = u"Hi";
    item.body = u"Hello";
    // Passed by pointer, as is commentTo, so both strings must stay alive until Add returns.
    item.references = &references;
    item.commentTo = &commentTo;
    ASSERT_EQ(box.Add(item), 0);
    box.Close();
    EXPECT_FALSE(Busy());

    const std::string nt = ReadHostFile(Host("outbox.nt"));
    const size_t r = store::record_format::kFirstBlockOffset + 4;  // record 0
    // The last field checked below starts at 2120 and takes four bytes, which ends exactly at the
    // record size of 2124.
    ASSERT_EQ(store::LoadI32(nt.data() + store::record_format::kRecordSizeOffset), 2124);
    ASSERT_EQ(store::LoadI32(nt.data() + store::record_format::kRecordCountOffset), 1);
    // Twelve characters and the NUL make 13 units. The s suffix keeps the embedded NUL in the
    // expected string, which a plain literal conversion would drop.
    EXPECT_EQ(Wide(nt, r + 0, 13), u"news.example\0"s);
    EXPECT_EQ(Wide(nt, r + 256, 4), u"Bob\0"s);
    EXPECT_EQ(Wide(nt, r + 512, 10), u"comp.test\0"s);
    EXPECT_EQ(Wide(nt, r + 888, 3), u"kw\0"s);
    EXPECT_EQ(store::LoadU32(nt.data() + r + 1016), 1251u);
    EXPECT_EQ(store::LoadU32(nt.data() + r + 1020), 2u);
    EXPECT_EQ(Wide(nt, r + 1024, 28), u"Ann Smith <ann@example.org>\0"s);
    EXPECT_EQ(Wide(nt, r + 1344, 3), u"Hi\0"s);
    // Unlike the other texts, the references are stored in single bytes: ten characters and the
    // NUL.
    EXPECT_EQ(nt.substr(r + 1856, 11), std::string("<parent@x>\0", 11));
    // Offset 16 is the first byte after the header of outbox.mn, where the first body blob begins.
    EXPECT_EQ(store::LoadI32(nt.data() + r + 2096), 16);     // first blob
    // The item was given no date, so only a lower bound can be checked.
    EXPECT_GE(store::LoadU32(nt.data() + r + 2100), 2026u);  // year
    EXPECT_EQ(nt[r + 2116], 2);                              // Drafts
    EXPECT_EQ(nt[r + 2118], 51);
    EXPECT_EQ(store::LoadU32(nt.data() + r + 2120), 0u);

    const std::string mn = ReadHostFile(Host("outbox.mn"));
    // 16 bytes of file header, 8 of blob header (two 32-bit values) and 12 of text.
    ASSERT_EQ(mn.size(), 36u);
    EXPECT_EQ(store::LoadI32(mn.data() + 16), 12);  // (5 + 1) * 2
    EXPECT_EQ(store::LoadI32(mn.data() + 20), 0);
    EXPECT_EQ(Wide(mn, 24, 6), std::u16string(u"Hello\0", 6));
}

TEST_F(OutboxTest, FreeSlotsAreReusedAndFoldersEnumerated) {
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    const int16_t folders[] = {0, 3, 3, 3, 1};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(AddItem(box, u"s" + std::u16string(1, char16_t(u'0' + i)), u"b", folders[i]), i);
    }
    ASSERT_TRUE(box.Delete(2));
    // Next(3) visits only carbon copies that are not deleted, in record order.
    std::vector<int32_t> seen;
    // Begin restarts the enumeration and returns the number of records, with the deleted one still
    // counted.
    EXPECT_EQ(box.Begin(), 5);
    while (box.Next(outbox::kFolderCarbonCopies))
        seen.push_back(box.current());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3}));
    // A new item takes the first free slot.
    EXPECT_EQ(AddItem(box, u"new", u"b"), 2);
    // Still five: the item went into the slot freed by Delete(2) instead of extending the file.
    EXPECT_EQ(box.Count(), 5);
    ASSERT_TRUE(box.Read(2));
    EXPECT_EQ(box.item().subject, u"new");
    EXPECT_FALSE(box.item().deleted());

    ASSERT_TRUE(box.MarkRead(3));
    // Sending is recorded by moving the item to the Sent Items folder, as the Read below shows.
    ASSERT_TRUE(box.MarkSent(0));
    ASSERT_TRUE(box.Read(0));
    EXPECT_EQ(box.item().folder, outbox::kFolderSentItems);
    ASSERT_TRUE(box.Read(3));
    EXPECT_TRUE(box.item().read());
    // Valid indexes run from 0 to Count() - 1, here 0 to 4.
    EXPECT_FALSE(box.Read(5));
}

TEST_F(OutboxTest, BodiesAreReformattedForSendingUnlessDisabled) {
    const std::u16string longLine =
        u"This paragraph is long enough to be wrapped at seventy-five columns by the reformatter "
        u"of outgoing texts, and it keeps going for a while.";
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    ASSERT_EQ(AddItem(box, u"s", longLine), 0);
    const std::u16string wrapped = box.Body(0);
    EXPECT_NE(wrapped.find(u"\r\n"), std::u16string::npos);
    // Checks one line per pass. For the last line `end` becomes the size, so `start` lands two
    // past it and the loop ends.
    for (size_t start = 0; start < wrapped.size();) {
        size_t end = wrapped.find(u"\r\n", start);
        if (end == std::u16string::npos)
            end = wrapped.size();
        EXPECT_LE(end - start, 76u);  // 75 characters and the trailing space
        start = end + 2;
    }
    {
        settings::SettingsStore settings;
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    // Save overwrites record 0 in place. The setting was changed while the store was open, so it
    // has to be consulted at the time of saving, not just at Open.
    ASSERT_TRUE(box.Save(0, outbox::kFolderDrafts, u"s2", longLine));
    EXPECT_EQ(box.Body(0), longLine);
    EXPECT_EQ(box.item().subject, u"s2");
    EXPECT_EQ(box.item().folder, outbox::kFolderDrafts);
}

// With SendFlowed the stored body is flowed text: reformatted with soft breaks, or, with
// reformatting off, the user's lines made safe (trailing spaces gone, stuffing).
TEST_F(OutboxTest, FlowedBodies) {
    settings::SettingsStore settings;
    settings.WriteInt(settings::kSendFlowed.name, 1);
    settings.WriteInt(settings::kReformatOutWidth.name, 20);
    const std::u16string typed = u"A paragraph that wraps here \r\n> quoted  \r\nFrom me";
    EXPECT_EQ(outbox::ReformatForSending(typed, 1252),
              u"A paragraph that \r\nwraps here\r\n> quoted\r\n From me\r\n");
    settings.WriteInt(settings::kReformatOutDisable.name, 1);
    EXPECT_EQ(outbox::ReformatForSending(typed, 1252),
              u"A paragraph that wraps here\r\n> quoted\r\n From me\r\n");
    settings.WriteInt(settings::kSendFlowed.name, 0);
    EXPECT_EQ(outbox::ReformatForSending(typed, 1252), typed);
}

TEST_F(OutboxTest, BodyLosesOuterLineBreaks) {
    {
        settings::SettingsStore settings;
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    ASSERT_EQ(AddItem(box, u"s", u"\r\n\r\nHello\r\n\r\n"), 0);
    EXPECT_EQ(box.Body(0), u"Hello");
    // An empty body is accepted and reads back empty; a placeholder text appears only after a
    // pack.
    ASSERT_EQ(AddItem(box, u"s", u""), 1);
    EXPECT_EQ(box.Body(1), u"");
}

TEST_F(OutboxTest, PackDropsDeletedItemsAndFillsEmptyBodies) {
    {
        settings::SettingsStore settings;
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    ASSERT_EQ(AddItem(box, u"gone", u"first body"), 0);
    ASSERT_EQ(AddItem(box, u"kept", u"second body"), 1);
    ASSERT_EQ(AddItem(box, u"empty", u""), 2);
    ASSERT_TRUE(box.Delete(0));
    progress::Progress bar;
    bar.Begin(progress::kOwnerInterface);
    // Packing renumbers the items: "kept" moves from 1 to 0 and "empty" from 2 to 1, so indexes
    // taken before a pack must not be used after it.
    ASSERT_TRUE(box.Pack(&bar, progress::kOwnerInterface));
    EXPECT_TRUE(Busy());
    EXPECT_EQ(box.Count(), 2);
    ASSERT_TRUE(box.Read(0));
    EXPECT_EQ(box.item().subject, u"kept");
    EXPECT_EQ(box.Body(0), u"second body");
    EXPECT_EQ(box.Body(1), outbox::kZeroLengthBody);
    box.Close();
    // 16-byte header, "second body" and the bracketed text, each with their NUL.
    EXPECT_EQ(ReadHostFile(Host("outbox.mn")).size(), 16u + 8 + 24 + 8 + 54);
}

TEST_F(OutboxTest, CancelledPackLeavesTheStoreUnchanged) {
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    for (int i = 0; i < 3; ++i)
        AddItem(box, u"s", u"b");
    box.Delete(1);
    // Taken after the deletion and while the store is open, so the deletion must already be in the
    // file for the final comparison to hold.
    const std::string before = ReadHostFile(Host("outbox.nt"));
    progress::Progress bar;
    bar.Begin(progress::kOwnerInterface);
    // The stop is requested before the pack starts, so Pack has to notice it and return false
    // without replacing anything.
    bar.RequestStop();
    EXPECT_FALSE(box.Pack(&bar, progress::kOwnerInterface));
    EXPECT_EQ(box.Count(), 3);
    box.Close();
    EXPECT_EQ(ReadHostFile(Host("outbox.nt")), before);
}

// Holders in one process share the marker; an exclusive open is refused beside any of them
// (the window beside a synchronization's worker) and leaves their hold as it was.
TEST_F(OutboxTest, ExclusiveOpenIsRefusedBesideAnotherHolderOfThisProcess) {
    outbox::OutboxStore worker;
    ASSERT_TRUE(worker.Open());
    outbox::OutboxStore shared;
    EXPECT_TRUE(shared.Open());
    // Closing one of two holders must not remove the marker that the other still relies on.
    shared.Close();
    outbox::OutboxStore window;
    const store::OpenStatus refused = window.OpenExclusive();
    EXPECT_EQ(refused.reason, store::OpenReason::kBusy);
    EXPECT_FALSE(window.IsOpen());
    EXPECT_TRUE(Busy());
    EXPECT_GE(AddItem(worker, u"still", u"writable"), 0);
    worker.Close();
    EXPECT_FALSE(Busy());
    ASSERT_TRUE(window.OpenExclusive());
    EXPECT_TRUE(Busy());
    window.Close();
    EXPECT_FALSE(Busy());
}

TEST_F(OutboxTest, UnusableFilesFailOpenAndLeaveNoMarker) {
    // A folder where outbox.nt should be: it can neither be opened nor created.
    std::filesystem::create_directories(Host("outbox.nt"));
    outbox::OutboxStore box;
    EXPECT_FALSE(box.Open());
    EXPECT_FALSE(Busy());
    // On a store that failed to open, calls report failure by value: -1 for a new item and an
    // empty body.
    EXPECT_EQ(box.Add(outbox::NewItem()), -1);
    EXPECT_EQ(box.Body(0), u"");
}

// A damaged outbox is refused with the file named and left exactly as it was: the user's
// outbox, drafts and sent items are never emptied by an open. Missing files are still made.
TEST_F(OutboxTest, DamagedFilesAreRefusedAndLeftUntouched) {
    {
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        outbox::NewItem item;
        item.subject = u"waiting";
        item.body = u"a draft the user wrote";
        ASSERT_EQ(box.Add(item), 0);
    }
    const std::string items = ReadHostFile(Host("outbox.nt"));
    const std::string bodies = ReadHostFile(Host("outbox.mn"));
    // `damage` edits a copy of the file in memory. The lambdas capture nothing, so they convert to
    // this plain function pointer.
    struct Case {
        const char* file;
        void (*damage)(std::string*);
    };
    // The third case flips one bit in the low byte of the record size: 2124 (0x84C) becomes 2060
    // (0x80C).
    const Case cases[] = {
        {"outbox.nt", [](std::string* d) { (*d)[0] ^= 1; }},   // one changed byte: the mark
        {"outbox.nt", [](std::string* d) { d->resize(20); }},  // cut in its header
        {"outbox.nt",
         [](std::string* d) { (*d)[store::record_format::kRecordSizeOffset] ^= 0x40; }},
        {"outbox.mn", [](std::string* d) { (*d)[3] = 'X'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Both files are restored on each pass, so the damage of one case cannot reach the next
        // and `opened.file` can name only the file damaged here.
        WriteHostFile(Host("outbox.nt"), items);
        WriteHostFile(Host("outbox.mn"), bodies);
        std::string damaged = ReadHostFile(Host(c.file));
        c.damage(&damaged);
        WriteHostFile(Host(c.file), damaged);
        outbox::OutboxStore box;
        const store::OpenStatus opened = box.Open();
        EXPECT_EQ(opened.reason, store::OpenReason::kDamaged);
        EXPECT_EQ(opened.file, Host(c.file));
        EXPECT_NE(opened.text.find(u"is damaged"), std::u16string::npos);
        EXPECT_FALSE(Busy());
        EXPECT_EQ(ReadHostFile(Host(c.file)), damaged);
    }
    // Both missing: a new, empty outbox.
    std::filesystem::remove(Host("outbox.nt"));
    // Needed as well as the line above, because the last case left outbox.mn damaged.
    std::filesystem::remove(Host("outbox.mn"));
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    EXPECT_EQ(box.Count(), 0);
}

TEST_F(OutboxTest, DamagedBodyOffsetReadsEmptyAndPacksAsZeroLength) {
    outbox::OutboxStore box;
    ASSERT_TRUE(box.Open());
    ASSERT_EQ(AddItem(box, u"s", u"b"), 0);
    box.Close();
    std::string nt = ReadHostFile(Host("outbox.nt"));
    // Offset 2096 in the record holds the position of the body blob. 1 << 30 points far beyond the
    // end of this tiny outbox.mn.
    store::StoreI32(&nt[store::record_format::kFirstBlockOffset + 4 + 2096], 1 << 30);
    WriteHostFile(Host("outbox.nt"), nt);
    ASSERT_TRUE(box.Open());
    EXPECT_EQ(box.Body(0), u"");
    // A null progress is accepted. The pack keeps the item and writes the placeholder as its body,
    // since the old one can no longer be reached.
    EXPECT_TRUE(box.Pack(nullptr, progress::kOwnerInterface));
    EXPECT_EQ(box.Body(0), outbox::kZeroLengthBody);
}

// A pack killed at every step of its commit leaves either the old store or the packed one, with
// every item's body matching its subject.
TEST_F(OutboxTest, PackKilledAtAnyStepIsAllOrNothing) {
    {
        settings::SettingsStore settings;
        settings.WriteInt(settings::kReformatOutDisable.name, 1);
    }
    // Each pass kills the child one durable step later. If there are fewer steps than killAt, the
    // child finishes its pack, and the checks below accept that too.
    for (int killAt = 1; killAt <= 12; ++killAt) {
        SCOPED_TRACE(killAt);
        std::filesystem::remove_all(device_.Host("My Documents"));
        {
            outbox::OutboxStore box;
            ASSERT_TRUE(box.Open());
            for (int i = 0; i < 6; ++i) {
                const std::u16string tag(1, static_cast<char16_t>(u'a' + i));
                AddItem(box, tag, u"body " + tag);
            }
            // Of the items a to f this removes a and d, leaving b, c, e and f.
            box.Delete(0);
            box.Delete(3);
        }
        // The hook and the kill stay in the child. The parent keeps its own memory and then
        // inspects the files left behind.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Static because the hook lambda captures nothing and can therefore reach only
            // variables of static storage.
            static int remaining;
            remaining = killAt;
            // SIGKILL cannot be caught, so no destructor or cleanup runs, just as in a sudden
            // crash.
            platform::durable::SetStepHook([](const char*) {
                if (--remaining == 0)
                    raise(SIGKILL);
            });
            outbox::OutboxStore box;
            if (box.Open())
                box.Pack(nullptr, progress::kOwnerInterface);
            // Skips destructors and exit handlers, so the child neither runs the fixture's
            // teardown nor continues with the remaining tests.
            _exit(0);
        }
        int status = 0;
        // The child must be gone before the files are opened here. Its status is not examined,
        // because being killed and finishing are both expected.
        waitpid(pid, &status, 0);

        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open());
        const int32_t count = box.Count();
        // Six records are the old store with its two deleted items, four are the packed one. Any
        // other count would be a half-done commit.
        EXPECT_TRUE(count == 6 || count == 4) << count;
        int live = 0;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(box.Read(i));
            if (box.item().deleted())
                continue;
            ++live;
            // Every body was built from its subject, so records of one generation paired with
            // bodies of the other would show up as a mismatch.
            EXPECT_EQ(box.Body(i), u"body " + box.item().subject);
        }
        EXPECT_EQ(live, 4);
    }
}

// A device on a small file system of its own (root only; skipped elsewhere).
class FullDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-full-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            GTEST_SKIP() << "no temporary folder";
        root_ = pattern;
        if (mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
            rmdir(root_.c_str());
            root_.clear();
            GTEST_SKIP() << "cannot mount a small file system here (needs root)";
        }
        platform::SetDeviceRoot(root_);
        settings::SettingsStore().WriteString(settings::kDatabasePath.name, kFolder);
    }
    void TearDown() override {
        if (root_.empty())
            return;
        platform::SetDeviceRoot(std::string());
        umount2(root_.c_str(), MNT_DETACH);
        rmdir(root_.c_str());
    }
    // Fills the file system to its last byte.
    void Fill() {
        const int fd = open((root_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
    }
    void Free() { unlink((root_ + "/filler").c_str()); }

    std::string root_;
};

// The outbox stayed "busy" for good once a write failed on a full device (the release of
// OutboxBusy could not be written either), and a full device was reported as a busy outbox.
TEST_F(FullDeviceTest, AFullDeviceIsSaidAndTheOutboxIsFreeOnceThereIsSpace) {
    // A group open meanwhile, as in the window: the process keeps its owner file throughout.
    ASSERT_TRUE(settings::AcquireMarker(u"Locked-pelorin.test"));
    {
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open().ok());
        Fill();
        outbox::NewItem item;
        item.subject = u"Lost";
        item.body = std::u16string(200000, u'x');
        EXPECT_LT(box.Add(item), 0);
    }
    {
        outbox::OutboxStore box;
        const store::OpenStatus opened = box.Open();
        if (!opened) {
            EXPECT_EQ(opened.text, outbox::kDeviceFullText);
        }
    }
    Free();
    outbox::OutboxStore box;
    const store::OpenStatus opened = box.Open();
    EXPECT_TRUE(opened.ok()) << platform::Utf16ToUtf8(opened.text);
    outbox::NewItem item;
    item.subject = u"Kept";
    item.body = u"body";
    EXPECT_GE(box.Add(item), 0);
    box.Close();
    EXPECT_EQ(settings::MarkerHeldBy(settings::kOutboxBusy.name), settings::MarkerHolder::kNone);
    settings::ReleaseMarker(u"Locked-pelorin.test");
}

// A marker whose release could not be written (a full device) is deleted by the next marker
// call once there is space, so another program is no longer refused the outbox while this one
// keeps other markers (a group open in the window).
TEST_F(FullDeviceTest, AReleaseThatCouldNotBeWrittenIsDoneOnceThereIsSpace) {
    ASSERT_TRUE(settings::AcquireMarker(u"Locked-pelorin.test"));
    {
        outbox::OutboxStore box;
        ASSERT_TRUE(box.Open().ok());
        Fill();
    }
    const auto seenElsewhere = [] {
        const pid_t child = fork();
        if (child == 0)
            _exit(settings::MarkerHeldBy(settings::kOutboxBusy.name) ==
                          settings::MarkerHolder::kNone
                      ? 0
                      : 1);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "free" : "held";
    };
    Free();
    ASSERT_TRUE(settings::AcquireMarker(u"Locked-other.group"));
    EXPECT_STREQ(seenElsewhere(), "free");
    settings::ReleaseMarker(u"Locked-other.group");
    settings::ReleaseMarker(u"Locked-pelorin.test");
}

}  // namespace
