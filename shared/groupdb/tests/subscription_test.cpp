// Making a subscribed group: what a new group starts with, and when an existing group of the
// same name is (not) replaced.
#include "shared/groupdb/subscription.h"

#include <gtest/gtest.h>

#include "shared/groupdb/group_database.h"
#include "shared/groupdb/tests/group_fixture.h"

namespace groupdb::testing {
namespace {

// Adds a helper that makes an acceptable request; each test then changes just the fields it is
// about.
class Subscription : public GroupTest {
  protected:
    static NewGroup News(const std::u16string& name) {
        NewGroup group;
        group.transportSignature = 0;
        group.name = name;
        group.serverKey = u"news.example.org";
        return group;
    }
};

// Sets some choices, then reopens the group from its files to check both those and the values that
// creation fills in.
TEST_F(Subscription, ANewGroupStartsAsEveryWizardMakesIt) {
    GroupDatabase reader;  // the object a wizard is handed
    NewGroup group = News(u"comp.lang.c");
    group.showHtml = true;
    group.keepSources = true;
    group.headersOnly = true;
    group.articleLimit = 0;
    const NewGroupResult made = CreateSubscribedGroup(&reader, group, false);
    ASSERT_EQ(made.status, NewGroupStatus::kOk) << made.error;
    EXPECT_FALSE(reader.IsOpen());  // closed again, so its marker is gone
    EXPECT_FALSE(BusyMarkerExists(made.baseName));

    GroupDatabase db;
    // Opened by the base name the call answered, which need not be taken from the group name by
    // the caller.
    ASSERT_TRUE(db.Open(made.baseName).ok());
    EXPECT_EQ(db.groupName(), u"comp.lang.c");
    EXPECT_EQ(db.serverKey(), u"news.example.org");
    EXPECT_EQ(db.keepDays(), 14);
    EXPECT_EQ(db.readPointer(), kReadNewestOnly);
    EXPECT_EQ(db.articleLimit(), 0);
    // kGroupReformat and kGroupNew are expected although the test asks for neither.
    EXPECT_EQ(db.groupFlags(),
              kGroupShowHtml | kGroupKeepSources | kGroupReformat | kGroupHeadersOnly | kGroupNew);
}

// A group of the same name is replaced only when asked, and never while anybody holds it open,
// this process included (a reader showing it, a synchronization working on it).
TEST_F(Subscription, AnExistingGroupIsReplacedOnlyWhenAskedAndFree) {
    GroupDatabase first;
    ASSERT_EQ(CreateSubscribedGroup(&first, News(u"alt.test"), false).status, NewGroupStatus::kOk);
    GroupDatabase open;
    ASSERT_TRUE(open.Open(u"alt.test").ok());
    int32_t n = -1;
    ArticleRecord record = MakeRecord("<kept@x>", "", Utc(2026, 3, 1));
    const std::string text = "kept\n";
    // The article marks the original group: a count of 1 means it survived, 0 that it was
    // replaced.
    ASSERT_TRUE(open.AddArticle(&record, &text, nullptr, true, &n));

    NewGroup again = News(u"alt.test");
    again.serverKey = u"other.example.org";
    // Without the request to replace, the answer is kExists even though the group is also open;
    // kInUse comes only once replacing is asked for.
    EXPECT_EQ(CreateSubscribedGroup(nullptr, again, false).status, NewGroupStatus::kExists);
    const NewGroupResult busy = CreateSubscribedGroup(nullptr, again, true);
    EXPECT_EQ(busy.status, NewGroupStatus::kInUse);
    EXPECT_NE(busy.error.find("in use"), std::string::npos);
    EXPECT_EQ(open.serverKey(), u"news.example.org");
    open.Close();

    // Opening again shows that the refused calls changed nothing in the stored group either.
    GroupDatabase check;
    ASSERT_TRUE(check.Open(u"alt.test").ok());
    EXPECT_EQ(check.serverKey(), u"news.example.org");
    EXPECT_EQ(check.ArticleCount(), 1);
    // This object must let go of the group too, or the replacement below would be refused as in
    // use.
    check.Close();

    ASSERT_EQ(CreateSubscribedGroup(nullptr, again, true).status, NewGroupStatus::kOk);
    ASSERT_TRUE(check.Open(u"alt.test").ok());
    EXPECT_EQ(check.serverKey(), u"other.example.org");
    EXPECT_EQ(check.ArticleCount(), 0);
}

TEST_F(Subscription, NamesAndKeysThatDoNotFitTheHeaderAreRefused) {
    struct Case {
        std::u16string name;
        std::u16string key;
        int16_t limit;
        NewGroupStatus status;
    };
    // One character over a maximum is refused, while the last row, with both strings at their
    // maximum and the largest int16_t, is accepted. A negative article limit gets the general
    // kFailed.
    const Case cases[] = {
        {u"", u"news", 300, NewGroupStatus::kBadName},
        {u"a\nb", u"news", 300, NewGroupStatus::kBadName},
        {std::u16string(kMaxGroupNameChars + 1, u'g'), u"news", 300, NewGroupStatus::kBadName},
        {u"ok", u"", 300, NewGroupStatus::kBadServerKey},
        {u"ok", u"news\r", 300, NewGroupStatus::kBadServerKey},
        {u"ok", std::u16string(kMaxServerKeyChars + 1, u'k'), 300, NewGroupStatus::kBadServerKey},
        {u"ok", u"news", -1, NewGroupStatus::kFailed},
        {std::u16string(kMaxGroupNameChars, u'g'), std::u16string(kMaxServerKeyChars, u'k'), 32767,
         NewGroupStatus::kOk},
    };
    for (const Case& c : cases) {
        NewGroup group = News(c.name);
        group.serverKey = c.key;
        group.articleLimit = c.limit;
        // The rows sharing the name "ok" are all refused, so none leaves a group behind that would
        // turn a later answer into kExists.
        EXPECT_EQ(CreateSubscribedGroup(nullptr, group, false).status, c.status)
            << platform::Utf16ToUtf8(c.name.substr(0, 8)) << " " << c.limit;
    }
}

}  // namespace
}  // namespace groupdb::testing
