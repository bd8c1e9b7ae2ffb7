// The item's lines from the counters, the registration and which libraries the home screen may
// load, the settings-changed value, and which program a tap may start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/tests/temp_device.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_counters.h"
#include "today/core/today_items.h"

namespace today {
namespace {

namespace fs = std::filesystem;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

TEST(TodayLines, FromTheCounters) {
    struct Case {
        const char* what;
        TodayCounters counters;
        const char* first;
        bool firstBold;
        const char* second;
        bool secondBold;
    };
    auto counters = [](int all, int unread, int locked, int passive, int groups, int personal,
                       int outbox, int watched = 0) {
        return TodayCounters{all, unread, locked, passive, groups, personal, outbox, watched};
    };
    const Case cases[] = {
        {"nothing stored", counters(0, 0, 0, 0, 0, 0, 0), "0 Carbons, 0 Unread, 0 Total", false,
         "0 Groups subscribed. 0 Passive", false},
        {"everything read", counters(120, 0, 7, 1, 4, 0, 0), "0 Carbons, 0 Unread, 120 Total",
         false, "4 Groups subscribed. 1 Passive", false},
        {"unread articles", counters(120, 3, 0, 0, 4, 0, 0), "0 Carbons, 3 Unread, 120 Total", true,
         "4 Groups subscribed. 0 Passive", false},
        {"unread carbon copy", counters(120, 0, 0, 0, 4, 2, 0), "2 Carbons, 0 Unread, 120 Total",
         true, "4 Groups subscribed. 0 Passive", false},
        {"one unsent", counters(120, 0, 0, 2, 4, 0, 1), "0 Carbons, 0 Unread, 120 Total", false,
         "1 Unsent message(s) in Outbox", true},
        {"all at once", counters(5000, 340, 9, 3, 12, 12, 25), "12 Carbons, 340 Unread, 5000 Total",
         true, "25 Unsent message(s) in Outbox", true},
        {"new in watched threads", counters(120, 3, 0, 0, 4, 0, 0, 2),
         "0 Carbons, 3 Unread, 120 Total", true, "2 New in watched threads", true},
        {"the outbox before watched threads", counters(120, 3, 0, 0, 4, 0, 1, 2),
         "0 Carbons, 3 Unread, 120 Total", true, "1 Unsent message(s) in Outbox", true},
    };
    for (const Case& c : cases) {
        const TodayLines lines = FormatTodayLines(c.counters);
        EXPECT_EQ(lines.first.text, c.first) << c.what;
        EXPECT_EQ(lines.first.bold, c.firstBold) << c.what;
        EXPECT_EQ(lines.second.text, c.second) << c.what;
        EXPECT_EQ(lines.second.bold, c.secondBold) << c.what;
    }
}

TEST(TodayLines, CountersAreReadFromTheSettingsStore) {
    TempDevice device;
    EXPECT_EQ(FormatTodayLines(ReadTodayCounters()).first.text, "0 Carbons, 0 Unread, 0 Total");
    {
        settings::SettingsStore store;
        store.Write(settings::kStatAll, 42);
        store.Write(settings::kStatNew, 5);
        store.Write(settings::kStatLocked, 2);
        store.Write(settings::kStatPassive, 1);
        store.Write(settings::kStatCount, 3);
        store.Write(settings::kStatPersonal, 4);
        store.Write(settings::kStatOutbox, 6);
    }
    const TodayCounters c = ReadTodayCounters();
    EXPECT_EQ(c.all, 42);
    EXPECT_EQ(c.unread, 5);
    EXPECT_EQ(c.locked, 2);
    EXPECT_EQ(c.passive, 1);
    EXPECT_EQ(c.groups, 3);
    EXPECT_EQ(c.personal, 4);
    EXPECT_EQ(c.outbox, 6);
    // A value of another type reads as absent.
    settings::SettingsStore().WriteString(settings::kStatOutbox.name, u"6");
    EXPECT_EQ(ReadTodayCounters().outbox, 0);
}

void Register(const std::u16string& name, const std::u16string& library, uint32_t enabled,
              uint32_t order, uint32_t type = kCustomItemType) {
    RegistryKey key;
    ASSERT_TRUE(
        key.Create(RegistryRoot::kLocalMachine, std::u16string(kTodayItemsKey) + u"\\" + name));
    key.WriteString(kItemLibraryValue, library);
    key.WriteDword(kItemEnabledValue, enabled);
    key.WriteDword(kItemOrderValue, order);
    key.WriteDword(kItemTypeValue, type);
}

TEST(TodayItems, LibrariesAreLoadedOnlyFromTheDevicesFolders) {
    TempDevice device;
    platform::testing::TempDevice outside;  // another folder of the host
    platform::SetDeviceRoot(device.root());
    WriteHostFile(device.Host("Windows/ZarventoToday.dll"), "elf");
    WriteHostFile(device.Host("Program Files/Pelorin/Other.dll"), "elf");
    WriteHostFile(device.Host("Temp/Item.dll"), "elf");
    WriteHostFile(outside.Host("Item.dll"), "elf");
    fs::create_directories(device.Host("Windows/sub.dll"));
    fs::create_symlink(outside.Host("Item.dll"), device.Host("Windows/link.dll"));
    fs::create_symlink(device.Host("Windows/ZarventoToday.dll"), device.Host("Temp/back.dll"));

    const struct {
        const char16_t* library;
        const char* accepted;  // the host path below the root, or null
    } cases[] = {
        {u"\\Windows\\ZarventoToday.dll", "Windows/ZarventoToday.dll"},
        {u"\\windows\\ZARVENTOTODAY.DLL", "Windows/ZarventoToday.dll"},
        {u"\\Program Files\\Pelorin\\Other.dll", "Program Files/Pelorin/Other.dll"},
        {u"\\Temp\\back.dll", "Windows/ZarventoToday.dll"},  // a link into \Windows
        {u"\\Temp\\Item.dll", nullptr},
        {u"\\Windows\\..\\Temp\\Item.dll", nullptr},
        {u"\\Windows\\link.dll", nullptr},  // a link out of the device
        {u"\\Windows\\sub.dll", nullptr},
        {u"\\Windows\\missing.dll", nullptr},
        {u"\\Program Files\\Item.dll", nullptr},
    };
    for (const auto& c : cases) {
        std::string host, why;
        const bool ok = ResolveItemLibrary(c.library, &host, &why);
        const std::string what(c.library,
                               c.library + std::char_traits<char16_t>::length(c.library));
        if (c.accepted == nullptr) {
            EXPECT_FALSE(ok) << what << " -> " << host;
            EXPECT_FALSE(why.empty());
        } else {
            EXPECT_TRUE(ok) << what << ": " << why;
            EXPECT_EQ(host, fs::canonical(device.Host(c.accepted)).string()) << what;
        }
    }

    // A \Windows that is a link to a folder outside the device does not count.
    fs::remove_all(device.Host("Windows"));
    fs::create_symlink(outside.root(), device.Host("Windows"));
    std::string host, why;
    EXPECT_FALSE(ResolveItemLibrary(u"\\Windows\\Item.dll", &host, &why));
}

TEST(TodayItems, ListedInOrderWithTheirState) {
    TempDevice device;
    WriteHostFile(device.Host("Windows/a.dll"), "elf");
    EXPECT_TRUE(ListTodayItems().empty());
    Register(u"Zulu", u"\\Windows\\a.dll", 1, 0);
    Register(u"Alpha", u"\\Windows\\a.dll", 1, 5);
    Register(u"Off", u"\\Windows\\a.dll", 0, 1);
    Register(u"Elsewhere", u"\\Temp\\a.dll", 1, 2);
    Register(u"Builtin", u"\\Windows\\a.dll", 1, 3, 1);  // not a custom item
    const std::vector<TodayItem> items = ListTodayItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, u"Zulu");
    EXPECT_EQ(items[1].name, u"Off");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[2].name, u"Elsewhere");
    EXPECT_TRUE(items[2].hostLibrary.empty());
    EXPECT_FALSE(items[2].refusal.empty());
    EXPECT_EQ(items[3].name, u"Alpha");
    EXPECT_TRUE(items[3].enabled);
    EXPECT_EQ(items[3].hostLibrary, fs::canonical(device.Host("Windows/a.dll")).string());
}

TEST(TodayItems, ThePelorinItemIsRegisteredAndRemoved) {
    TempDevice device;
    WriteHostFile(device.Host("Windows/ZarventoToday.dll"), "elf");
    ASSERT_TRUE(RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll"));
    std::vector<TodayItem> items = ListTodayItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, kPelorinItemName);
    EXPECT_TRUE(items[0].enabled);
    EXPECT_TRUE(items[0].options);  // "My Today Settings" is offered
    EXPECT_FALSE(items[0].hostLibrary.empty()) << items[0].refusal;
    EXPECT_TRUE(UnregisterPelorinItem());
    EXPECT_TRUE(ListTodayItems().empty());
    EXPECT_FALSE(UnregisterPelorinItem());
}

TEST(TodayItems, EveryNoticeChangesTheSettingsValue) {
    TempDevice device;
    EXPECT_EQ(SettingsChangedValue(), 0u);
    uint32_t last = 0;
    for (int i = 0; i < 200; ++i) {
        NotifySettingsChanged();
        const uint32_t now = SettingsChangedValue();
        ASSERT_NE(now, 0u);
        ASSERT_NE(now, last) << "notice " << i << " was lost";
        last = now;
    }
}

void WriteProgram(const std::string& path) {
    WriteHostFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0700);
}

TEST(TodayItems, ATapStartsOnlyTheInstalledReader) {
    TempDevice device;
    ReaderLaunch launch;
    std::string why;
    EXPECT_FALSE(InstalledReader(&launch, &why)) << "nothing installed";

    const std::string reader = device.Host("Program Files/Pelorin/Pelorin3.exe");
    WriteProgram(reader);
    WriteProgram(device.Host("Temp/other.exe"));
    const struct {
        const char16_t* start;  // null: not set
        bool ignored;
    } cases[] = {
        {nullptr, false},
        {u"", false},
        {u"\\Program Files\\Pelorin\\Pelorin3.exe", false},
        {u"\\program files\\PELORIN\\pelorin3.EXE", false},
        {u"\\Temp\\other.exe", true},
        {u"/bin/sh", true},
        {u"\\Program Files\\Pelorin\\..\\..\\..\\bin\\sh", true},
    };
    for (const auto& c : cases) {
        settings::SettingsStore store;
        if (c.start == nullptr)
            store.Delete(settings::kStart.name);
        else
            store.Write(settings::kStart, c.start);
        launch = ReaderLaunch();
        ASSERT_TRUE(InstalledReader(&launch, &why)) << why;
        EXPECT_EQ(launch.program, fs::canonical(reader).string());
        EXPECT_EQ(launch.deviceRoot, device.root());
        EXPECT_EQ(launch.startIgnored, c.ignored)
            << (c.start
                    ? std::string(c.start, c.start + std::char_traits<char16_t>::length(c.start))
                    : "(unset)");
    }

    // Not executable, or a link to a program outside the device: nothing is started.
    chmod(reader.c_str(), 0600);
    EXPECT_FALSE(InstalledReader(&launch, &why));
    fs::remove(reader);
    fs::create_symlink("/bin/true", reader);
    EXPECT_FALSE(InstalledReader(&launch, &why));
    EXPECT_NE(why.find("outside"), std::string::npos) << why;
}

// A system installation keeps the reader and the item beside the home screen: the item is shown
// while the device registers none of its own, and a tap starts the reader there on this device.
TEST(TodayItems, ASystemInstallationBesideTheHomeScreen) {
    TempDevice device;
    const std::string folder = device.Host("usr/lib/pelorin");
    ReaderLaunch launch;
    std::string why;
    EXPECT_FALSE(ReaderBeside(folder, &launch, &why));
    EXPECT_EQ(SystemItemLibrary(folder), "");

    WriteProgram(folder + "/Pelorin3.exe");
    WriteHostFile(folder + "/ZarventoToday.dll", "");
    ASSERT_TRUE(ReaderBeside(folder, &launch, &why)) << why;
    EXPECT_EQ(launch.program, fs::canonical(folder + "/Pelorin3.exe").string());
    EXPECT_EQ(launch.deviceRoot, device.root());
    EXPECT_EQ(SystemItemLibrary(folder), fs::canonical(folder + "/ZarventoToday.dll").string());

    // The device's own item goes first: the system one is not shown beside it.
    ASSERT_TRUE(RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll"));
    EXPECT_EQ(SystemItemLibrary(folder), "");
    ASSERT_TRUE(UnregisterPelorinItem());
    chmod((folder + "/Pelorin3.exe").c_str(), 0600);
    EXPECT_FALSE(ReaderBeside(folder, &launch, &why));
}

}  // namespace
}  // namespace today
