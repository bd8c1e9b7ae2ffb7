/*
 * Runs the settings store against a TempDevice, checking typed reads with defaults, raw reads,
 * enumeration, deletion and the helpers for named values. Several tests write through one
 * SettingsStore and read through a new one, so the values have to live outside the object. Each
 * test creates its TempDevice before its first store, and locals are destroyed in reverse order,
 * so the device outlives the stores.
 */
#include "shared/settings/settings_store.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace {

using platform::testing::TempDevice;
using platform::testing::WriteHostFile;

// What each setting reads as: missing, stored 0, and stored non-zero.
TEST(SettingsStore, IntDefaultsApplyToZeroAndMissing) {
    // One expected value serves both a missing entry and a stored 0, because a typed read must not
    // tell them apart.
    struct Case {
        settings::IntSetting setting;
        int32_t whenZero;
    };
    const Case cases[] = {
        {settings::kTaskTimeout, 200},
        {settings::kDefaultEncoding, 20866},
        {settings::kArticleSizeLimit, 256000},
        {settings::kArticlesCountLimit, 100},
        {settings::kNntpReadTimeout, 300},
        {settings::kReformatOutWidth, 75},
        {settings::kFontSizeSmall, 11},
        {settings::kFontSizeMedium, 13},
        {settings::kFontSizeLarge, 15},
        {settings::kSendAllDuringSync, 0},
        {settings::kArticleDeadlineSeconds, 300},
    };
    TempDevice device;
    // All rows share one device, so each must name a different setting: a row starts by expecting
    // nothing stored and leaves 1251 behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.setting.name));
        settings::SettingsStore store;
        EXPECT_EQ(store.ReadInt(c.setting.name), 0);  // an empty key reads 0
        // The raw read by name knows no default; the typed read supplies it. For kTaskTimeout the
        // pair is 0 and 200.
        EXPECT_EQ(store.Read(c.setting), c.whenZero);
        store.Write(c.setting, 0);
        EXPECT_EQ(settings::SettingsStore().Read(c.setting), c.whenZero);
        // 1251 differs from every default in the table, so reading it back shows that a stored
        // non-zero value wins.
        store.Write(c.setting, 1251);
        EXPECT_EQ(settings::SettingsStore().Read(c.setting), 1251);
    }
}

TEST(SettingsStore, StringDefaultsApplyToEmptyAndMissing) {
    TempDevice device;
    settings::SettingsStore store;
    EXPECT_EQ(store.Read(settings::kNewArticleHello), u"Hello All");
    // The $ sequences come back as they are: reading does not expand them.
    EXPECT_EQ(store.Read(settings::kEmailBye), u"Bye\n$N <$E>\n$D");
    EXPECT_EQ(store.Read(settings::kStart), u"\\Program Files\\Pelorin\\Pelorin3.exe");
    EXPECT_EQ(store.Read(settings::kLastUserName), u"");
    // A stored empty string counts as missing, so writing one brings the default back.
    store.Write(settings::kNewArticleHello, u"");
    EXPECT_EQ(store.Read(settings::kNewArticleHello), u"Hello All");
    store.Write(settings::kNewArticleHello, u"\u041f\u0440\u0438\u0432\u0435\u0442");
    EXPECT_EQ(store.Read(settings::kNewArticleHello), u"\u041f\u0440\u0438\u0432\u0435\u0442");
}

TEST(SettingsStore, ReadsOfTheWrongKindOrSizeGiveNothing) {
    TempDevice device;
    settings::SettingsStore store;
    store.WriteString(u"Fits", std::u16string(2047, u'x'));     // 4096 bytes with the NUL
    store.WriteString(u"TooLong", std::u16string(2048, u'x'));  // 4098 bytes
    store.WriteString(u"Text", u"42");
    store.WriteInt(u"Number", -5);
    EXPECT_EQ(store.ReadString(u"Fits").size(), 2047u);
    // An over-long value reads as nothing; it is not cut to the limit. The typed read then falls
    // back to its default, as for a missing value.
    EXPECT_EQ(store.ReadString(u"TooLong"), u"");
    EXPECT_EQ(store.Read(settings::StringSetting{u"TooLong", u"default"}), u"default");
    // Kinds are not converted: the text 42 is not parsed as a number, nor is -5 turned into text.
    EXPECT_EQ(store.ReadInt(u"Text"), 0);
    EXPECT_EQ(store.ReadString(u"Number"), u"");
    EXPECT_EQ(store.ReadInt(u"Number"), -5);
}

TEST(SettingsStore, DeleteExistsAndEnumeration) {
    TempDevice device;
    settings::SettingsStore store;
    store.WriteInt(u"OutboxBusy", 1);
    store.WriteString(u"One", u"a");   // 4 bytes with the NUL
    store.WriteString(u"Two", u"ab");  // 6 bytes
    EXPECT_TRUE(store.Exists(u"OutboxBusy"));
    EXPECT_TRUE(store.Exists(u"One"));
    // Exists goes by size as well as name: the two 4-byte values count, the 6-byte one does not,
    // though enumeration still lists it.
    EXPECT_FALSE(store.Exists(u"Two"));
    EXPECT_FALSE(store.Exists(u"Missing"));

    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; store.EnumerateNames(i, &name); ++i)
        names.push_back(name);
    // Names come back sorted, not in the order written: OutboxBusy was stored first.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"One", u"OutboxBusy", u"Two"}));

    EXPECT_TRUE(store.Delete(u"OutboxBusy"));
    EXPECT_FALSE(store.Delete(u"OutboxBusy"));
    EXPECT_FALSE(settings::SettingsStore().Exists(u"OutboxBusy"));
}

// Values written through one object are seen by the next one at once.
TEST(SettingsStore, ManyShortLivedObjectsShareTheValues) {
    TempDevice device;
    for (int32_t i = 1; i <= 20; ++i) {
        settings::SettingsStore().WriteInt(u"statCount", i);
        EXPECT_EQ(settings::SettingsStore().ReadInt(u"statCount"), i);
    }
}

TEST(SettingsStore, UnusableStoreGivesDefaultsAndLosesWrites) {
    TempDevice device;
    // The file must be filled before the store object below is created, since that is the open
    // meant to fail.
    WriteHostFile(platform::RegistryFilePath(), std::string(8192, 'x'));
    settings::SettingsStore store;
    EXPECT_FALSE(store.IsOpen());
    // The write reports nothing, so its loss shows in the next read: 200, not 500.
    store.WriteInt(settings::kTaskTimeout.name, 500);
    EXPECT_EQ(store.Read(settings::kTaskTimeout), 200);
    EXPECT_EQ(store.ReadString(u"DatabasePath"), u"");
    EXPECT_FALSE(store.Delete(u"x"));
    std::u16string name;
    EXPECT_FALSE(store.EnumerateNames(0, &name));
    platform::CloseRegistryStore();
}

TEST(SettingsStore, NamedValueHelpers) {
    TempDevice device;
    settings::SettingsStore store;
    // Only 150 and 151 are kept as stored; the other values tried, even the neighbour 149, read as
    // 128.
    const std::pair<int32_t, int32_t> modes[] = {{0, 128},   {128, 128}, {150, 150},
                                                 {151, 151}, {149, 128}, {-1, 128}};
    for (const auto& [stored, read] : modes) {
        store.WriteInt(settings::kLastReaderViewMode.name, stored);
        EXPECT_EQ(settings::ReadLastReaderViewMode(store), read) << stored;
    }
    // Four digits is a minimum width: 1 is padded to 0001, while 12345 keeps all five.
    EXPECT_EQ(settings::HostValueName(1, 0), u"Host0001-0");
    EXPECT_EQ(settings::HostValueName(12345, 2), u"Host12345-2");
    // Lower-casing covers Cyrillic as well as ASCII, so spellings that differ only in case share
    // one marker.
    EXPECT_EQ(settings::BusyMarkerName(u"Comp.Lang.C"), u"Locked-comp.lang.c");
    EXPECT_EQ(settings::BusyMarkerName(u"\u0420\u0443\u0441"), u"Locked-\u0440\u0443\u0441");
}

}  // namespace
