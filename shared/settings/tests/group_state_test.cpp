#include "shared/settings/group_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/tests/temp_device.h"

namespace {

using platform::testing::TempDevice;

std::string Bytes(const settings::GroupState& state, const char16_t* name) {
    std::string value;
    return state.ReadBytes(name, &value) ? value : "(none)";
}

TEST(GroupState, ValuesBelongToOneGroupAndGoWithIt) {
    TempDevice device;
    settings::GroupState news(u"News");
    EXPECT_EQ(Bytes(news, u"FeedETag"), "(none)");
    ASSERT_TRUE(news.WriteBytes(u"FeedETag", std::string("\"a\0b\"", 5)));
    ASSERT_TRUE(news.WriteText(u"FeedUrl", u"http://news.example/feed"));
    EXPECT_EQ(Bytes(news, u"FeedETag"), std::string("\"a\0b\"", 5));  // bytes exactly
    std::u16string url;
    ASSERT_TRUE(news.ReadText(u"FeedUrl", &url));
    EXPECT_EQ(url, u"http://news.example/feed");
    EXPECT_EQ(Bytes(news, u"FeedUrl"), "(none)");  // a text is no bytes value

    // A group whose name differs only in letter case shares the registry key but not the
    // values: it reads nothing, and writing replaces the other group's values.
    settings::GroupState other(u"news");
    EXPECT_EQ(Bytes(other, u"FeedETag"), "(none)");
    EXPECT_EQ(settings::GroupsWithState(), std::vector<std::u16string>{u"News"});
    ASSERT_TRUE(other.WriteBytes(u"FeedETag", "\"c\""));
    EXPECT_EQ(Bytes(other, u"FeedETag"), "\"c\"");
    EXPECT_EQ(Bytes(news, u"FeedETag"), "(none)");
    EXPECT_FALSE(news.ReadText(u"FeedUrl", &url));
    EXPECT_EQ(settings::GroupsWithState(), std::vector<std::u16string>{u"news"});

    other.Delete(u"FeedETag");
    other.Delete(u"Missing");
    EXPECT_EQ(Bytes(other, u"FeedETag"), "(none)");

    ASSERT_TRUE(settings::GroupState(u"Z\u00fcrich").WriteBytes(u"v", "1"));
    EXPECT_EQ(settings::GroupsWithState(), (std::vector<std::u16string>{u"news", u"Z\u00fcrich"}));
    settings::ForgetGroupState(u"NEWS");  // the key, whatever the case
    settings::ForgetGroupState(u"never.there");
    EXPECT_EQ(settings::GroupsWithState(), std::vector<std::u16string>{u"Z\u00fcrich"});
    platform::RegistryKey key;
    EXPECT_FALSE(key.Open(platform::RegistryRoot::kCurrentUser, settings::GroupStateKey(u"news")));
}

}  // namespace
