// The companion end to end against a web server on loopback, with the real feed plug-in: a
// channel is subscribed and synchronized, items come in once (also when the feed is read
// again), new items are added, the article limit holds, categories become thread starts, and
// the group exports and checks clean.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "plugins/feed/tests/http_test_server.h"
#include "shared/groupdb/group_database.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

using testing::CompanionDevice;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// When the test feeds' items were published (an hour ago): the same items keep their dates,
// and with them their identifiers.
const time_t kPublished = time(nullptr) - 3600;

// An RSS 2.0 feed of `count` items, numbered from `first`, dated within the last hour; items
// 0 to 4 are in the category "news", 5 to 9 in "sport", the rest have none.
std::string Feed(int first, int count) {
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>"
        "<title>Loopback news</title><link>http://127.0.0.1/</link>"
        "<description>Test channel</description>\n";
    for (int i = first; i < first + count; ++i) {
        char date[64];
        const time_t when = kPublished + i;
        tm utc;
        gmtime_r(&when, &utc);
        strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
        feed += "<item><title>Item " + std::to_string(i) + "</title><link>http://127.0.0.1/items/" +
                std::to_string(i) + "</link><description>Text of item " + std::to_string(i) +
                " &lt;b&gt;bold&lt;/b&gt;</description><pubDate>" + date + "</pubDate>";
        if (i < 5)
            feed += "<category>news</category>";
        else if (i < 10)
            feed += "<category>sport</category>";
        feed += "</item>\n";
    }
    return feed + "</channel></rss>\n";
}

feed::test::HttpResponse Xml(const std::string& body) {
    feed::test::HttpResponse response;
    response.body = body;
    return response;
}

// "2024-05-01T10:00:00Z".
std::string Rfc3339(time_t when) {
    char text[32];
    tm utc;
    gmtime_r(&when, &utc);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

struct Counted {
    int32_t records = 0;
    int32_t items = 0;
};

Counted CountArticles(const std::u16string& base) {
    Counted counted;
    groupdb::GroupDatabase db;
    if (!db.Open(base))
        return counted;
    counted.records = db.RecordCount();
    for (int32_t n = 0; n < counted.records; ++n) {
        if (db.SelectByNumber(n) && db.Subject().rfind(u"Item ", 0) == 0)
            ++counted.items;
    }
    return counted;
}

TEST(FeedEndToEnd, ChannelsComeInOnceAndGrow) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.Serve("/news.xml", Xml(Feed(0, 20)));
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/news.xml"), "Loopback"});
    device.Ok({"sync"});
    Counted counted = CountArticles(u"Loopback");
    EXPECT_EQ(counted.items, 20);
    EXPECT_EQ(counted.records, 22) << "two categories";

    // Categories are thread starts with their items below; items without one are starts too.
    const std::vector<std::string> threads =
        testing::Lines(device.Ok({"articles", "Loopback", "--threads", "--tsv"}));
    ASSERT_EQ(threads.size(), 22u);
    int starts = 0;
    for (const std::string& line : threads)
        starts += line.rfind("0\t", 0) == 0 ? 1 : 0;
    EXPECT_EQ(starts, 12);

    // Read again, nothing is stored twice; new items are added.
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Loopback").records, 22);
    server.Serve("/news.xml", Xml(Feed(0, 25)));
    device.Ok({"sync", "Loopback"});
    counted = CountArticles(u"Loopback");
    EXPECT_EQ(counted.items, 25);
    EXPECT_EQ(counted.records, 27);
    EXPECT_EQ(server.hits(), 3);

    // Raw sources are kept for channels: the article shows its source and exports it.
    const std::string shown = device.Ok({"show", "Loopback", "3"});
    EXPECT_TRUE(Contains(shown, "Text of item")) << shown;
    const std::string mbox = device.device().Host("channel.mbox");
    device.Ok({"export", "Loopback", "--mbox", mbox});
    const std::string exported = platform::testing::ReadHostFile(mbox);
    size_t messages = 0;
    for (size_t at = exported.find("From "); at != std::string::npos;
         at = exported.find("\nFrom ", at + 1)) {
        ++messages;
    }
    EXPECT_EQ(messages, 27u);
    EXPECT_TRUE(Contains(device.Ok({"check"}), "group Loopback: ok"));
}

TEST(FeedEndToEnd, ArticleLimitAndUnreachableFeeds) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.Serve("/news.xml", Xml(Feed(100, 30)));
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/news.xml"), "Limited", "--limit", "8"});
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Limited").records, 8);
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Limited").records, 8);

    // A feed that is not there: the run fails with the transport's error and changes nothing.
    device.Ok({"subscribe", "rss", server.Url("/missing.xml"), "Missing"});
    const testing::RunResult run = device.Run({"sync", "Missing"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        Contains(run.err, "pelorinctl: Missing: Error connecting to network : HTTP status 404"))
        << run.err;
    EXPECT_EQ(CountArticles(u"Missing").records, 0);
    EXPECT_TRUE(Contains(device.Ok({"check"}), "group Missing: ok"));
}

// A feed larger than the cap fails the run with a text that names the cap, and the group keeps
// what it had: its articles and its read state, checked clean; the same feed within the cap is
// read again. The cap is lowered for the test (the product's is 256 MiB) to the size of the
// grown feed, so that one byte more is over it: a body with its length announced, and one
// that never ends.
TEST(FeedEndToEnd, FeedsOverTheSizeCapFailClearlyAndLoseNothing) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.Serve("/news.xml", Xml(Feed(0, 20)));
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/news.xml"), "News"});
    device.Ok({"sync"});
    const Counted before = CountArticles(u"News");
    ASSERT_EQ(before.items, 20);
    const std::string listed = device.Ok({"articles", "News", "--tsv"});

    const std::string grown = Feed(0, 40);
    feed::test::HttpResponse endless;
    endless.mode = feed::test::HttpResponse::Mode::kForever;
    const struct {
        const char* what;
        feed::test::HttpResponse response;
        size_t cap;
    } cases[] = {
        {"one byte over", Xml(grown + " "), grown.size()},
        {"without end", endless, grown.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.Serve("/news.xml", c.response);
        device.options().environment = {{"PELORIN_TEST_FEED_MAX_BYTES", std::to_string(c.cap)}};
        const testing::RunResult run = device.Run({"sync"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err,
                             "pelorinctl: News: Error connecting to network : document "
                             "too large: over the limit of " +
                                 std::to_string(c.cap) + " bytes"))
            << run.err;
        const Counted after = CountArticles(u"News");
        EXPECT_EQ(after.records, before.records);
        EXPECT_EQ(after.items, before.items);
        EXPECT_EQ(device.Ok({"articles", "News", "--tsv"}), listed);
        EXPECT_TRUE(Contains(device.Ok({"check"}), "group News: ok"));
    }

    // Exactly at the cap is within it.
    server.Serve("/news.xml", Xml(grown));
    device.options().environment = {{"PELORIN_TEST_FEED_MAX_BYTES", std::to_string(grown.size())}};
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"News").items, 40);
}

// Items whose date is absurd or missing take the time they arrived: they sort among the new
// articles and are kept by a pack like them, instead of never expiring or going at once.
TEST(FeedEndToEnd, AbsurdAndMissingDatesTakeTheArrivalTime) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.Serve("/odd.xml",
                 Xml("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Odd</title>"
                     "<link>http://127.0.0.1/</link><description>d</description>"
                     "<item><title>Item absurd</title><link>http://127.0.0.1/1</link>"
                     "<description>a</description>"
                     "<pubDate>Mon, 99 Foo 99999 99:99:99 +99999</pubDate></item>"
                     "<item><title>Item undated</title><link>http://127.0.0.1/2</link>"
                     "<description>b</description></item></channel></rss>\n"));
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/odd.xml"), "Odd"});
    const time_t before = time(nullptr);
    device.Ok({"sync"});
    const time_t after = time(nullptr);
    device.Ok({"pack"});
    EXPECT_EQ(CountArticles(u"Odd").items, 2);
    groupdb::GroupDatabase db;
    ASSERT_TRUE(db.Open(u"Odd"));
    for (int32_t n = 0; n < db.RecordCount(); ++n) {
        ASSERT_TRUE(db.SelectByNumber(n));
        const message::DateTime t = db.current().time();
        tm utc = {};
        utc.tm_year = t.year - 1900;
        utc.tm_mon = t.month - 1;
        utc.tm_mday = t.day;
        utc.tm_hour = t.hour;
        utc.tm_min = t.minute;
        utc.tm_sec = t.second;
        const time_t stored = timegm(&utc);
        EXPECT_GE(stored, before - 1) << n;
        EXPECT_LE(stored, after + 1) << n;
    }
}

// Undated items that share a link (a channel pointing every item to its front page) are told
// apart by title or guid: each is stored once, and once only when the feed is read again.
TEST(FeedEndToEnd, UndatedItemsSharingALinkAreStoredEach) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Shared</title>"
        "<link>http://127.0.0.1/</link><description>d</description>";
    for (const char* title : {"Item one", "Item two", "Item three"})
        feed += std::string("<item><title>") + title +
                "</title><link>http://127.0.0.1/</link><description>x</description></item>";
    for (const char* guid : {"tag:127.0.0.1,2004:1", "tag:127.0.0.1,2004:2"})
        feed += std::string("<item><title>Item same</title><link>http://127.0.0.1/</link>") +
                "<guid isPermaLink=\"false\">" + guid +
                "</guid><description>y</description></item>";
    server.Serve("/shared.xml", Xml(feed + "</channel></rss>\n"));
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/shared.xml"), "Shared"});
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Shared").items, 5);
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Shared").items, 5);
}

// An Atom feed is subscribed and read exactly as an RSS one: entries become articles once,
// categories become thread starts, relative links are resolved against where the feed was
// read (here after a redirect), and a changed entry list brings the new entries only.
TEST(FeedEndToEnd, AtomFeedsReadLikeRss) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    auto atom = [](int count) {
        std::string feed =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Loopback Atom</title>"
            "<id>urn:loopback</id><updated>2024-01-01T00:00:00Z</updated>"
            "<author><name>Loopback</name></author>\n";
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            feed += "<entry><title>Entry " + n + "</title><id>urn:loopback:" + n +
                    "</id><link href=\"entries/" + n + ".html\"/><updated>" +
                    Rfc3339(kPublished + i) + "</updated>" +
                    (i < 4 ? "<category term=\"news\"/>" : "") +
                    "<content type=\"html\">&lt;p&gt;Text of entry " + n +
                    "&lt;/p&gt;</content></entry>\n";
        }
        return feed + "</feed>\n";
    };
    server.Serve("/atom.xml", Xml(atom(6)));
    feed::test::HttpResponse moved;
    moved.status = 301;
    moved.location = server.Url("/atom.xml");
    server.Serve("/old/feed", moved);
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/old/feed"), "Atom"});
    device.Ok({"sync"});
    Counted counted = CountArticles(u"Atom");
    EXPECT_EQ(counted.records, 7) << "six entries and one category";

    const std::vector<std::string> threads =
        testing::Lines(device.Ok({"articles", "Atom", "--threads", "--tsv"}));
    ASSERT_EQ(threads.size(), 7u);
    int starts = 0;
    for (const std::string& line : threads)
        starts += line.rfind("0\t", 0) == 0 ? 1 : 0;
    EXPECT_EQ(starts, 3) << "the category and the two entries without one";

    const std::string shown = device.Ok({"show", "Atom", "0"});
    EXPECT_TRUE(Contains(shown, "Text of entry")) << shown;
    EXPECT_TRUE(Contains(shown, server.Url("/entries/"))) << shown;

    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Atom").records, 7);
    server.Serve("/atom.xml", Xml(atom(9)));
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Atom").records, 10);
    EXPECT_TRUE(Contains(device.Ok({"check"}), "group Atom: ok"));
}

// A feed that did not change costs one short answer: the second synchronization sends the
// validators of the first, gets "304 Not Modified" and stores nothing, without an error. A
// changed feed comes whole. A group subscribed anew under the same name starts without them.
TEST(FeedEndToEnd, UnchangedFeedsAreNotDownloadedAgain) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    feed::test::HttpResponse first = Xml(Feed(0, 20));
    first.etag = "\"one\"";
    server.Serve("/news.xml", first);
    CompanionDevice device;
    device.Ok({"set", "TaskTimeout", "20"});
    device.Ok({"subscribe", "rss", server.Url("/news.xml"), "Cached"});
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Cached").records, 22);
    const long long body = server.bodyBytes();

    const testing::RunResult second = device.Run({"sync"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(server.notModified(), 1);
    EXPECT_EQ(server.bodyBytes(), body) << "no body the second time";
    EXPECT_EQ(CountArticles(u"Cached").records, 22);

    feed::test::HttpResponse changed = Xml(Feed(0, 25));
    changed.etag = "\"two\"";
    server.Serve("/news.xml", changed);
    device.Ok({"sync"});
    EXPECT_EQ(CountArticles(u"Cached").records, 27);
    EXPECT_EQ(server.bodyBytes(), body + static_cast<long long>(changed.body.size()));
    device.Ok({"sync"});
    EXPECT_EQ(server.notModified(), 2);

    // Subscribed again: an empty group, which must be sent the whole feed.
    device.Ok({"subscribe", "rss", server.Url("/news.xml"), "Cached", "--overwrite"});
    device.Ok({"sync"});
    EXPECT_EQ(server.notModified(), 2);
    EXPECT_EQ(CountArticles(u"Cached").records, 27);
    EXPECT_TRUE(Contains(device.Ok({"check"}), "group Cached: ok"));
}

}  // namespace
}  // namespace companion
