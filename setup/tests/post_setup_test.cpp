// The chooser's work without its dialogs: the screen variant of a screen, the variant byte found
// by its tag in each of the three programs and written into a copy that replaces the file, what
// is reported when a file cannot take it, the components removed for each choice, the marker.
#include "setup/core/post_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/codepage.h"
#include "platform/hires.h"
#include "setup/tests/installed_device.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"

namespace setup {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;
using testing::InstalledDevice;

// DetectScreenVariant and PlanComponents are checked as plain functions from tables, while
// WriteScreenVariant and ApplyComponents run against real copies of the built programs. Those two
// take no device argument, so an InstalledDevice must be alive around them; its constructor puts
// the package in place and names the device in PELORIN_DEVICE. The writing tests then read the
// files back and compare them with the state taken before the call. A fresh InstalledDevice is
// made wherever a call would leave files changed or removed for the next check.
TEST(ScreenVariant, DetectedFromTheScreenSize) {
    // The boundaries matter most: 240x400 is still kQvga because of its 240 side, and 320x320
    // because neither side exceeds 320, but 241x321 and 321x321 are already kVga. Turning the
    // screen does not change the result.
    const struct {
        int width, height;
        ScreenVariant expected;
    } cases[] = {
        {240, 320, ScreenVariant::kQvga},  {320, 240, ScreenVariant::kQvga},
        {240, 240, ScreenVariant::kQvga},  {200, 300, ScreenVariant::kQvga},
        {240, 400, ScreenVariant::kQvga},  {400, 240, ScreenVariant::kQvga},
        {480, 640, ScreenVariant::kVga},   {640, 480, ScreenVariant::kVga},
        {320, 320, ScreenVariant::kQvga},  {321, 321, ScreenVariant::kVga},
        {241, 321, ScreenVariant::kVga},   {480, 800, ScreenVariant::kVga},
        {1920, 1080, ScreenVariant::kVga},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectScreenVariant(c.width, c.height), c.expected) << c.width << "x" << c.height;
    }
}

// Where each file's tag puts its byte, and the file's bytes.
struct Snapshot {
    std::string bytes;
    uint64_t offset = 0;
    // Tells a replaced file from one written in place: a rename puts another inode under the same
    // path, while writing into the file keeps it.
    ino_t inode = 0;
};

Snapshot Take(const std::string& path) {
    Snapshot s;
    s.bytes = ReadHostFile(path);
    // The return value is not used. The offset starts at 0, a value that a caller needing the tag
    // has to rule out, as the next test does with ASSERT_GT.
    platform::FindHiResAwareOffset(path, &s.offset);
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        s.inode = info.st_ino;
    return s;
}

TEST(ScreenVariant, WrittenByTagIntoACopyOfEachProgram) {
    InstalledDevice device;
    std::vector<Snapshot> before;
    std::set<uint64_t> offsets;
    // `before` is filled in the order of kVariantFiles and later compared index by index with the
    // results, so WriteScreenVariant has to report the files in that same order.
    for (const char16_t* file : kVariantFiles) {
        const std::string path = device.Program(platform::Utf16ToUtf8(file));
        before.push_back(Take(path));
        ASSERT_GT(before.back().offset, 0u) << path;
        offsets.insert(before.back().offset);
        // The programs are built with the value 0. The later checks rest on this, since writing
        // kVga can change exactly one byte only if it was not 1 already.
        EXPECT_EQ(InstalledDevice::Variant(path), 0);
    }
    // Three builds, three places: no one offset serves them all.
    EXPECT_EQ(offsets.size(), 3u);

    // A reader running from the old file keeps it.
    const int running = open(device.Program("Pelorin3.exe").c_str(), O_RDONLY);
    ASSERT_GE(running, 0);

    const std::vector<VariantWrite> written = WriteScreenVariant(ScreenVariant::kVga);
    ASSERT_EQ(written.size(), 3u);
    for (size_t i = 0; i < written.size(); ++i) {
        const std::string path = device.Program(platform::Utf16ToUtf8(written[i].file));
        EXPECT_EQ(written[i].outcome, VariantWrite::Outcome::kWritten) << written[i].why;
        const Snapshot after = Take(path);
        // Exactly the one byte differs, the one after this file's own tag.
        ASSERT_EQ(after.bytes.size(), before[i].bytes.size());
        std::vector<size_t> changed;
        // Collecting stops at four differences, which is enough to fail the test and keeps the
        // message short if the whole file differs.
        for (size_t at = 0; at < after.bytes.size() && changed.size() < 4; ++at) {
            if (after.bytes[at] != before[i].bytes[at])
                changed.push_back(at);
        }
        // The list must hold one position, and it must be the offset found in the old file, so the
        // tag did not move and nothing around it was touched.
        EXPECT_EQ(changed, std::vector<size_t>{before[i].offset}) << path;
        EXPECT_EQ(InstalledDevice::Variant(path), 1) << path;
        EXPECT_NE(after.inode, before[i].inode) << "replaced by rename: " << path;
        EXPECT_EQ(access(path.c_str(), X_OK), 0) << "keeps its permissions: " << path;
    }
    // Starts as 1 so that the 0 expected below can only come from the file.
    char old = 1;
    // The descriptor was opened before the write and still refers to the old inode, whose byte at
    // the reader's former offset must be unchanged.
    ASSERT_EQ(pread(running, &old, 1, static_cast<off_t>(before[0].offset)), 1);
    EXPECT_EQ(old, 0);
    close(running);

    // Again with the same variant: nothing to replace.
    const ino_t inode = Take(device.Program("Pelorin3.exe")).inode;
    for (const VariantWrite& w : WriteScreenVariant(ScreenVariant::kVga))
        EXPECT_EQ(w.outcome, VariantWrite::Outcome::kUnchanged);
    EXPECT_EQ(Take(device.Program("Pelorin3.exe")).inode, inode);
    // And back.
    for (const VariantWrite& w : WriteScreenVariant(ScreenVariant::kQvga))
        EXPECT_EQ(w.outcome, VariantWrite::Outcome::kWritten);
    EXPECT_EQ(InstalledDevice::Variant(device.Program("TransportFeed.DLL")), 0);
}

// Three files, three different troubles, and each gets its own result: a file that cannot take the
// value does not stop the work on the others.
TEST(ScreenVariant, FilesThatCannotTakeItAreNamedAndKept) {
    InstalledDevice device;
    // A transport the user removed, one that is no program, a folder in the reader's place.
    fs::remove(device.Program("TransportUsenet.DLL"));
    // The text has the tag's name in it but is not a program, so finding the name alone must not
    // lead to a byte being written.
    WriteHostFile(device.Program("TransportFeed.DLL"), "not a program, but HI_RES_AWARE\0\0\1");
    const std::string feed = ReadHostFile(device.Program("TransportFeed.DLL"));
    fs::remove(device.Program("Pelorin3.exe"));
    // A folder under the program's name exists but cannot be rewritten; it must be reported as
    // failed, not as absent.
    fs::create_directories(device.Program("Pelorin3.exe"));

    const std::vector<VariantWrite> written = WriteScreenVariant(ScreenVariant::kVga);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].outcome, VariantWrite::Outcome::kFailed);
    EXPECT_EQ(written[0].why, "it is not a file");
    // A missing transport has an outcome of its own, apart from failure, since components may have
    // been removed on purpose.
    EXPECT_EQ(written[1].outcome, VariantWrite::Outcome::kAbsent);
    EXPECT_EQ(written[2].outcome, VariantWrite::Outcome::kFailed);
    EXPECT_EQ(written[2].why, "it carries no screen variant value");
    EXPECT_EQ(ReadHostFile(device.Program("TransportFeed.DLL")), feed);
    // No copy is left behind.
    std::set<std::string> left;
    // The whole listing is compared, so a temporary copy would show up under whatever name it had.
    for (const auto& entry : fs::directory_iterator(device.Program("")))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Pelorin3.exe", "TransportFeed.DLL", "UsenetDialogs.so",
                                           "FeedDialogs.so"}));
}

TEST(Components, PlanForEveryChoice) {
    // The eight values of three bits cover every choice: bit 0 is the home-screen item, bit 1
    // nntp, bit 2 rss. With bits = 3, only rss is removed; with bits = 1, no transport is chosen,
    // so both are kept and keptBothTransports is set.
    for (int bits = 0; bits < 8; ++bits) {
        const ComponentChoice choice{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        const ComponentPlan plan = PlanComponents(choice);
        const bool none = !choice.nntp && !choice.rss;
        EXPECT_EQ(plan.removeTodayItem, !choice.todayItem) << bits;
        EXPECT_EQ(plan.keptBothTransports, none) << bits;
        EXPECT_EQ(plan.removeNntp, !choice.nntp && !none) << bits;
        EXPECT_EQ(plan.removeRss, !choice.rss && !none) << bits;
    }
}

// Names from both folders go into one set without their paths. directory_iterator throws on a
// missing folder, so both folders must still exist after the components are removed.
std::set<std::string> InstalledFiles(const InstalledDevice& device) {
    std::set<std::string> files;
    for (const char* folder : {"Program Files/Pelorin", "Windows"}) {
        for (const auto& entry : fs::directory_iterator(device.device().Host(folder)))
            files.insert(entry.path().filename().string());
    }
    return files;
}

TEST(Components, ExactlyTheUncheckedFilesAreRemoved) {
    const struct {
        ComponentChoice choice;
        std::set<std::string> left;
        bool registered;
    } cases[] = {
        // Each transport goes with the module of its dialogs.
        {{true, true, true},
         {"Pelorin3.exe", "TransportUsenet.DLL", "UsenetDialogs.so", "TransportFeed.DLL",
          "FeedDialogs.so", "ZarventoToday.dll"},
         true},
        {{true, true, false},
         {"Pelorin3.exe", "TransportUsenet.DLL", "UsenetDialogs.so", "ZarventoToday.dll"},
         true},
        {{true, false, true},
         {"Pelorin3.exe", "TransportFeed.DLL", "FeedDialogs.so", "ZarventoToday.dll"},
         true},
        {{false, true, true},
         {"Pelorin3.exe", "TransportUsenet.DLL", "UsenetDialogs.so", "TransportFeed.DLL",
          "FeedDialogs.so"},
         false},
        // Both transports unchecked: both stay, the unchecked item goes all the same.
        {{false, false, false},
         {"Pelorin3.exe", "TransportUsenet.DLL", "UsenetDialogs.so", "TransportFeed.DLL",
          "FeedDialogs.so"},
         false},
        {{true, false, false},
         {"Pelorin3.exe", "TransportUsenet.DLL", "UsenetDialogs.so", "TransportFeed.DLL",
          "FeedDialogs.so", "ZarventoToday.dll"},
         true},
    };
    for (const auto& c : cases) {
        // A new device for each case, because ApplyComponents deletes files that the next case
        // needs.
        InstalledDevice device;
        // Read after the device is built, so that the registration made by its constructor is not
        // taken for the notice that ApplyComponents gives.
        const uint32_t notice = today::SettingsChangedValue();
        EXPECT_TRUE(ApplyComponents(PlanComponents(c.choice)).empty());
        EXPECT_EQ(InstalledFiles(device), c.left);
        EXPECT_EQ(today::ListTodayItems().size(), c.registered ? 1u : 0u);
        // Expected even in the first case, where everything is kept and nothing is removed.
        EXPECT_NE(today::SettingsChangedValue(), notice) << "the home screen is told";
    }
}

TEST(Components, InstallationMarker) {
    platform::testing::TempDevice device;
    EXPECT_FALSE(InstallMarkerSet());
    SetInstallMarker(true);
    EXPECT_TRUE(InstallMarkerSet());
    // Read by its literal name, not through the helpers, so that a change to the stored name or
    // value is noticed even if the helpers still agree with each other.
    EXPECT_EQ(settings::SettingsStore().ReadInt(u"ZarventoInstallerStarted"), 1);
    SetInstallMarker(false);
    EXPECT_FALSE(InstallMarkerSet());
}

}  // namespace
}  // namespace setup
