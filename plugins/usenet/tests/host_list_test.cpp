// The stored list of news servers in the settings, with protected passwords.
#include "plugins/usenet/host_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/server_key.h"
#include "shared/settings/settings_store.h"

namespace usenet {
namespace {

std::vector<int> Slots() {
    std::vector<int> slots;
    for (const HostSlot& entry : ReadHostList())
        slots.push_back(entry.slot);
    return slots;
}

TEST(HostListTest, RememberFindAndDelete) {
    platform::testing::TempDevice device;
    std::string why;
    EXPECT_EQ(RememberHostKey(u"news.example.org", &why), 1);
    EXPECT_EQ(RememberHostKey(u"anna:secret@news.example.org:563,SSL", &why), 2);
    EXPECT_EQ(RememberHostKey(u"other.example.org:8119", &why), 3);
    // The same key again adds no slot, also when it comes with its password protected.
    EXPECT_EQ(RememberHostKey(u"news.example.org", &why), 1);
    std::u16string protectedKey;
    ASSERT_TRUE(ProtectServerKey(u"anna:secret@news.example.org:563,SSL", &protectedKey, &why));
    EXPECT_EQ(RememberHostKey(protectedKey, &why), 2);
    EXPECT_EQ(RememberHostKey(u"", &why), 0);

    settings::SettingsStore store;
    EXPECT_EQ(store.Read(settings::kHostCount), 3);
    // The value names and the stored form: the password never in clear.
    EXPECT_EQ(store.ReadString(u"Host0001-0"), u"news.example.org");
    const std::u16string stored = store.ReadString(u"Host0002-0");
    EXPECT_EQ(stored.find(u"secret"), std::u16string::npos) << platform::Utf16ToUtf8(stored);
    EXPECT_EQ(ServerKeyForDisplay(stored), u"anna@news.example.org:563,SSL");
    std::u16string clear;
    ASSERT_TRUE(UnprotectServerKey(stored, &clear, &why));
    EXPECT_EQ(clear, u"anna:secret@news.example.org:563,SSL");

    // Deleting slot 2 of 3 keeps slots 1 and 3 and the count.
    EXPECT_TRUE(DeleteHostKey(u"anna:secret@news.example.org:563,SSL"));
    EXPECT_FALSE(DeleteHostKey(u"anna:secret@news.example.org:563,SSL"));
    EXPECT_EQ(Slots(), (std::vector<int>{1, 3}));
    EXPECT_EQ(store.Read(settings::kHostCount), 3);
    // A new key takes a new slot number; the deleted one is not used again.
    EXPECT_EQ(RememberHostKey(u"fourth.example.org", &why), 4);
    EXPECT_EQ(Slots(), (std::vector<int>{1, 3, 4}));
}

TEST(HostListTest, ClearKeysOfOlderDataAreStillRead) {
    platform::testing::TempDevice device;
    settings::SettingsStore store;
    store.Write(settings::kHostCount, 2);
    store.WriteString(u"Host0002-0", u"old:clear@news.example.org");
    ASSERT_EQ(ReadHostList().size(), 1u);
    EXPECT_EQ(ReadHostList()[0].key, u"old:clear@news.example.org");
    std::string why;
    std::u16string protectedKey;
    ASSERT_TRUE(ProtectServerKey(u"old:clear@news.example.org", &protectedKey, &why));
    EXPECT_EQ(FindHostKey(protectedKey), 2);
    EXPECT_EQ(RememberHostKey(u"old:clear@news.example.org", &why), 2);
}

}  // namespace
}  // namespace usenet
