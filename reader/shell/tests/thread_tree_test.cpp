#include "reader/shell/thread_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/tests/scoped_time_zone.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/settings/settings_store.h"

namespace shell {
namespace {

using groupdb::ArticleRecord;
using groupdb::testing::MakeRecord;
using groupdb::testing::Utc;

// One article of a test group.
struct Article {
    std::string name;  // the message identifier is "<name>"
    std::string parent;
    int minute;  // time on 2026-01-01 10:00 UTC plus minutes
    bool read = false;
    bool locked = false;
    bool deleted = false;
    bool body = true;
    std::string subject = "Subject";
    std::string from = "Ann <ann@example>";
    std::string text = "text\n";
};

ThreadTreeOptions Options(bool flat, bool unreadOnly = false, int32_t lockedView = 0,
                          bool structured = false) {
    ThreadTreeOptions options;
    options.flat = flat;
    options.unreadOnly = unreadOnly;
    options.lockedView = lockedView;
    options.structured = structured;
    return options;
}

class ThreadTreeTest : public groupdb::testing::GroupTest {
  protected:
    // Creates the group "g" from the articles, in this order, and leaves it open in db_.
    void MakeGroup(const std::vector<Article>& articles, uint32_t codePage = 0) {
        db_.Close();
        names_.clear();
        numbers_.clear();
        ASSERT_TRUE(db_.Create(0, u"g", u"news.example", 14, 0));
        if (codePage != 0) {
            ASSERT_TRUE(db_.SetCodePage(codePage));
        }
        for (const Article& a : articles) {
            ArticleRecord record = MakeRecord(
                "<" + a.name + ">", a.parent.empty() ? "" : "<" + a.parent + ">",
                Utc(2026, 1, 1, 10 + a.minute / 60, a.minute % 60, 0), a.from, a.subject);
            int32_t n = -1;
            ASSERT_TRUE(db_.AddArticle(&record, a.body ? &a.text : nullptr, nullptr, true, &n));
            if (a.read)
                db_.SetRead(n, true);
            if (a.locked)
                db_.SetLocked(n, 1);
            if (a.deleted)
                db_.Delete(n);
            names_[n] = a.name;
            numbers_[a.name] = n;
        }
    }

    ThreadTree Build(const ThreadTreeOptions& options) {
        ThreadTree tree;
        EXPECT_TRUE(BuildThreadTree(db_, options, nullptr, &tree));
        EXPECT_TRUE(tree.complete);
        CheckLinks(tree);
        return tree;
    }

    // The tree as text: per item one dot per level, the name, ":" and the icon, "+" when
    // expanded; items joined by spaces.
    std::string Shape(const ThreadTree& tree) {
        std::string text;
        for (const ThreadItem& item : tree.items) {
            if (!text.empty())
                text += ' ';
            text += std::string(static_cast<size_t>(item.depth), '.') + names_[item.record] + ":" +
                    std::to_string(static_cast<int>(item.icon)) + (item.expanded ? "+" : "");
        }
        return text;
    }

    static void CheckLinks(const ThreadTree& tree) {
        for (size_t i = 0; i < tree.items.size(); ++i) {
            const ThreadItem& item = tree.items[i];
            if (item.parent < 0) {
                EXPECT_EQ(item.depth, 0) << i;
                EXPECT_FALSE(item.expanded) << i;  // thread starts stay collapsed
                continue;
            }
            ASSERT_LT(static_cast<size_t>(item.parent), i);
            EXPECT_EQ(item.depth, tree.items[static_cast<size_t>(item.parent)].depth + 1) << i;
        }
    }

    groupdb::GroupDatabase db_;
    std::map<int32_t, std::string> names_;
    std::map<std::string, int32_t> numbers_;
};

// A news group: s2 starts a thread though its parent is not stored; s1 is read with unread
// replies, r1 and r2 share a time after the older r0 that came last (replies of equal time come
// as the parent index gives them: the later arrival first; in the flat view, record order);
// r1 is locked; s3 is deleted, its reply r3 stays.
std::vector<Article> NewsGroup() {
    return {
        {"s1", "", 10, true},
        {"r1", "s1", 20, false, true},
        {"r11", "r1", 25},
        {"r2", "s1", 20, true},
        {"s2", "gone", 5, false, true},
        {"s3", "", 30, false, false, true},
        {"r3", "s3", 31},
        {"r0", "s1", 15, false, false, false, false},
    };
}

// A feed: read channel c1 with an unread and a read item, read channel c2 with a read item,
// unread channel c3 without items.
std::vector<Article> FeedGroup() {
    return {
        {"c1", "", 1, true}, {"i1", "c1", 2},       {"i2", "c1", 3, true},
        {"c2", "", 4, true}, {"i3", "c2", 5, true}, {"c3", "", 6},
    };
}

TEST_F(ThreadTreeTest, ListsFollowViewVisibilityAndTransport) {
    struct Case {
        const char* what;
        bool feed;
        ThreadTreeOptions options;
        std::string shape;
    } cases[] = {
        {"threaded", false, Options(false), "s2:3 s1:4 .r0:0 .r2:2 .r1:3+ ..r11:1 r3:1"},
        {"unread only: the read start's replies start threads", false, Options(false, true),
         "s2:3 r0:0 r1:3 .r11:1 r3:1"},
        {"only locked: their hidden parents' places", false, Options(false, false, -1),
         "s2:3 r1:3"},
        {"all but locked: r11 moves up to s1", false, Options(false, false, 1),
         "s1:4 .r0:0 .r2:2 .r11:1 r3:1"},
        {"flat: time order, ties in record order", false, Options(true),
         "s2:3 s1:2 r0:0 r1:3 r2:2 r11:1 r3:1"},
        {"flat, unread only", false, Options(true, true), "s2:3 r0:0 r1:3 r11:1 r3:1"},
        {"feed", true, Options(false, false, 0, true), "c1:4 .i1:1 .i2:2 c2:2 .i3:2 c3:1"},
        {"feed, unread only: a read channel stays while it holds unread items", true,
         Options(false, true, 0, true), "c1:4 .i1:1 c3:1"},
        {"feed read as news, unread only", true, Options(false, true), "i1:1 c3:1"},
        {"feed, flat: no channels", true, Options(true, false, 0, true), "i1:1 i2:2 i3:2"},
        {"feed, flat, unread only", true, Options(true, true, 0, true), "i1:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeGroup(c.feed ? FeedGroup() : NewsGroup());
        EXPECT_EQ(Shape(Build(c.options)), c.shape);
    }
}

TEST_F(ThreadTreeTest, BuildLeavesMarksAloneAndStopsWhenAsked) {
    MakeGroup(NewsGroup());
    RememberArticle(u"g", numbers_["r2"]);
    int32_t last = 0;
    ThreadTree tree;
    ASSERT_TRUE(BuildThreadTree(
        db_, {}, [&](int32_t visited) { return (last = visited) > 0; }, &tree));
    EXPECT_EQ(last, db_.RecordCount());  // every record once, the deleted one too
    ASSERT_TRUE(db_.SelectByNumber(numbers_["r2"]));
    EXPECT_TRUE(db_.IsRead());  // the remembered article keeps its read mark

    ASSERT_TRUE(BuildThreadTree(
        db_, {}, [](int32_t visited) { return visited < 3; }, &tree));
    EXPECT_FALSE(tree.complete);
    EXPECT_EQ(Shape(tree), "s2:3 s1:4 .r0:0");

    db_.Close();
    EXPECT_FALSE(BuildThreadTree(db_, {}, nullptr, &tree));
    EXPECT_TRUE(tree.items.empty());
}

TEST_F(ThreadTreeTest, ThreadsAreCutAtTheFiftiethLevel) {
    std::vector<Article> chain;
    for (int i = 0; i < 60; ++i)
        chain.push_back({"c" + std::to_string(i), i == 0 ? "" : "c" + std::to_string(i - 1), i});
    chain.push_back({"late", "", 100});
    MakeGroup(chain);
    const ThreadTree tree = Build({});
    ASSERT_EQ(tree.items.size(), 51u);
    EXPECT_EQ(tree.items[49].depth, 49);
    EXPECT_EQ(names_[tree.items[49].record], "c49");
    EXPECT_EQ(names_[tree.items[50].record], "late");

    // The level counts the walk, not the items: hidden links still use up levels.
    db_.Delete(numbers_["c10"]);
    EXPECT_EQ(Build({}).items.size(), 50u);
}

TEST_F(ThreadTreeTest, ReferenceLoopsAndRepeatedIdentifiersAreListedOnce) {
    MakeGroup({
        {"s", "", 1},
        {"a", "b", 10},  // a and b answer each other
        {"b", "a", 20},
        {"c", "a", 5},   // answers into the loop, earliest of all
        {"d", "d", 30},  // answers itself
        {"x", "", 40},
        {"x", "x", 41},  // a second "<x>" answering the first
    });
    const ThreadTree tree = Build({});
    std::string shape;
    for (const ThreadItem& item : tree.items)
        shape += std::string(static_cast<size_t>(item.depth), '.') + names_[item.record] + " ";
    EXPECT_EQ(shape, "s x .x a .c .b d ");
}

TEST_F(ThreadTreeTest, FilterSearchesSubjectSenderAndStoredBodyOnly) {
    // The group's code page is Windows-1251: "\xcf\xd0\xc8\xc2\xc5\xd2" is "ПРИВЕТ".
    MakeGroup(
        {
            {"subject", "", 1, false, false, false, true, "ABCD"},
            {"sender", "", 2, false, false, false, true, "x", "Abc Person <p@example>"},
            {"body", "", 3, false, false, false, true, "x", "Ann", "one\nxx Abc yy\n"},
            {"nobody", "", 4, false, false, false, false, "x", "Ann", "Abc"},
            {"child", "nobody", 5, false, false, false, true, "abc too"},
            {"cyrillic", "", 6, false, false, false, true, "\xcf\xd0\xc8\xc2\xc5\xd2!"},
            {"address", "", 7, false, false, false, true, "x", "Ann <abc@example>"},
        },
        1251);
    struct Factory : groupdb::TransportFactory {
        std::unique_ptr<groupdb::TransportSession> Make(int32_t) override {
            ++made;
            return nullptr;
        }
        int made = 0;
    } factory;
    db_.SetTransportFactory(&factory);
    struct Case {
        std::u16string filter;
        std::string names;
    } cases[] = {
        {u"  abc ", "subject sender body child address"},  // "nobody" has no stored body
        {u"ПРИВЕТ", "cyrillic"},
        {u"привет!", "cyrillic"},
        {u"xx abc yy", "body"},
        {u"zzz", ""},
        {u"", "subject sender body nobody child cyrillic address"},
    };
    for (const Case& c : cases) {
        ThreadTreeOptions options;
        options.filter = c.filter;
        std::string names;
        for (const ThreadItem& item : Build(options).items)
            names += (names.empty() ? "" : " ") + names_[item.record];
        EXPECT_EQ(names, c.names) << platform::Utf16ToUtf8(c.filter);
    }
    // The reply of the filtered-out "nobody" takes its place at top level.
    ThreadTreeOptions abc;
    abc.filter = u"abc";
    for (const ThreadItem& item : Build(abc).items)
        EXPECT_EQ(item.parent, -1);
    EXPECT_EQ(factory.made, 0);
    ASSERT_TRUE(db_.SelectByNumber(numbers_["body"]));
    EXPECT_FALSE(db_.IsRead());
}

TEST_F(ThreadTreeTest, ItemTextShowsLocalTime) {
    platform::testing::ScopedTimeZone zone("<+03>-3");
    MakeGroup({{"a", "", 0, false, false, false, true, "Hello", "\"Bob B\" <bob@example>"}});
    ArticleRecord record = MakeRecord("<late>", "", Utc(2026, 3, 5, 22, 30, 0), "Cy", "Late");
    int32_t late = -1;
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true, &late));
    record = MakeRecord("<undated>", "", message::DateTime(), "Di", "None");
    int32_t undated = -1;
    ASSERT_TRUE(db_.AddArticle(&record, nullptr, nullptr, true, &undated));

    EXPECT_EQ(ItemText(db_, numbers_["a"], false), u"Hello (Bob B)");
    EXPECT_EQ(ItemText(db_, numbers_["a"], true), u"01.01 13:00 Hello (Bob B)");
    EXPECT_EQ(ItemText(db_, late, true), u"06.03 01:30 Late (Cy)");  // the next local day
    EXPECT_EQ(ItemText(db_, undated, true), u"00.00 00:00 None (Di)");
    EXPECT_EQ(ItemText(db_, 99, true), u"");
}

TEST(ThreadTreeParts, IconFollowsDeletedLockedReadBody) {
    struct Case {
        uint32_t flags;
        uint16_t readMark;
        int16_t locked;
        ArticleIcon icon;
    } cases[] = {
        {0, 0, 0, ArticleIcon::kUnreadNoBody},
        {groupdb::kArticleHasText, 0, 0, ArticleIcon::kUnreadWithBody},
        {groupdb::kArticleHasText | groupdb::kArticleRead, 0, 0, ArticleIcon::kRead},
        {0, 1, 0, ArticleIcon::kRead},
        {groupdb::kArticleRead, 1, 1, ArticleIcon::kLocked},
        {groupdb::kArticleDeleted | groupdb::kArticleRead, 0, 1, ArticleIcon::kDeleted},
    };
    for (const Case& c : cases) {
        ArticleRecord record;
        record.SetFlags(c.flags);
        record.SetReadMark(c.readMark);
        record.SetLockedMark(c.locked);
        EXPECT_EQ(IconOf(record), c.icon) << c.flags << " " << c.readMark << " " << c.locked;
    }
}

TEST(ThreadTreeParts, SenderDisplayName) {
    const std::u16string longName(300, u'n');
    struct Case {
        std::u16string from;
        std::u16string name;
    } cases[] = {
        {u"Ann Smith <ann@example>", u"Ann Smith"},
        {u"  \"Smith, Ann\"  <ann@example>", u"Smith, Ann"},
        {u"\"Ann <ann@example>", u"Ann"},
        {u"<ann@example>", u"<ann@example>"},
        {u"\"\" <ann@example>", u"\"\" <ann@example>"},
        {u"ann@example", u"ann@example"},
        {u"Иван <ivan@example>", u"Иван"},
        {u"", u""},
        {longName, longName.substr(0, 255)},
        {longName + u" <x@y>", longName.substr(0, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SenderDisplayName(c.from), c.name) << platform::Utf16ToUtf8(c.from);
}

TEST(ThreadTreeParts, ThreadPositionBitmap) {
    // S1 (a (b), c), S2, S3 (d)
    ThreadTree tree;
    tree.items = {{0, -1, 0}, {1, 0, 1}, {2, 1, 2}, {3, 0, 1}, {4, -1, 0}, {5, -1, 0}, {6, 5, 1}};
    struct Case {
        int32_t index, nextVisible, scale1, scale2;
    } cases[] = {
        {-1, -1, 204, 235},  // nothing selected
        {0, 1, 202, 236},    // start with replies
        {4, 5, 204, 235},    // start without replies
        {1, 2, 203, 233},    // reply with replies
        {2, 3, 203, 233},    // no replies, but a reply follows
        {2, -1, 201, 234},   // nothing follows
        {3, 4, 201, 234},    // the thread's last: a start follows
        {6, -1, 201, 234},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPositionBitmap(tree, c.index, c.nextVisible, 1), c.scale1) << c.index;
        EXPECT_EQ(ThreadPositionBitmap(tree, c.index, c.nextVisible, 2), c.scale2) << c.index;
    }
    // A reply with a next sibling is never the last, whatever follows.
    tree.items[3].parent = 1;
    tree.items[3].depth = 2;
    EXPECT_EQ(ThreadPositionBitmap(tree, 2, 4, 1), 203);
}

TEST_F(ThreadTreeTest, RememberedArticleMovesFromTheOldPlaceButSparesSettings) {
    settings::SettingsStore store;
    auto inSubKey = [](const std::u16string& name, uint32_t* value) {
        platform::RegistryKey key;
        return key.Open(
                   platform::RegistryRoot::kCurrentUser,
                   std::u16string(settings::kSettingsKeyPath) + u"\\" + kLastArticlesKeyName) &&
               key.ReadDword(name, value);
    };
    uint32_t value = 0;

    EXPECT_EQ(RememberedArticle(u"alt.none"), -1);
    RememberArticle(u"alt.new", 12);
    EXPECT_EQ(RememberedArticle(u"alt.new"), 12);
    EXPECT_FALSE(store.Exists(u"alt.new"));  // written to the sub-key only
    ASSERT_TRUE(inSubKey(u"alt.new", &value));
    EXPECT_EQ(value, 12u);

    // An older version's value is moved once.
    store.WriteInt(u"alt.old", 7);
    EXPECT_EQ(RememberedArticle(u"alt.old"), 7);
    EXPECT_FALSE(store.Exists(u"alt.old"));
    ASSERT_TRUE(inSubKey(u"alt.old", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RememberedArticle(u"alt.old"), 7);
    // The sub-key wins over the old place.
    store.WriteInt(u"alt.new", 99);
    EXPECT_EQ(RememberedArticle(u"alt.new"), 12);
    EXPECT_TRUE(store.Exists(u"alt.new"));
    // A text value is nobody's article number.
    store.WriteString(u"alt.text", u"5");
    EXPECT_EQ(RememberedArticle(u"alt.text"), -1);
    EXPECT_EQ(store.ReadString(u"alt.text"), u"5");

    // Groups named like the settings key's own values never take or delete them.
    store.WriteInt(settings::kTaskTimeout.name, 350);
    store.WriteInt(u"OutboxBusy", 4242);
    store.WriteInt(u"Locked-alt.busy", 4242);
    store.WriteInt(u"Host0001-2", 119);
    for (const std::u16string name :
         {u"TaskTimeout", u"tasktimeout", u"OutboxBusy", u"Locked-alt.busy", u"Host0001-2"}) {
        EXPECT_TRUE(IsReservedSettingsName(name));
        EXPECT_EQ(RememberedArticle(name), -1) << platform::Utf16ToUtf8(name);
        EXPECT_TRUE(store.Exists(name));
    }
    EXPECT_EQ(store.ReadInt(settings::kTaskTimeout.name), 350);
    // Its own remembered article works as for any group.
    RememberArticle(u"TaskTimeout", 3);
    EXPECT_EQ(RememberedArticle(u"TaskTimeout"), 3);
    EXPECT_EQ(store.ReadInt(settings::kTaskTimeout.name), 350);
    EXPECT_FALSE(IsReservedSettingsName(u"Host01-1"));
    EXPECT_FALSE(IsReservedSettingsName(u"comp.lang.c"));
}

}  // namespace
}  // namespace shell
