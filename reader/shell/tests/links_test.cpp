#include "reader/shell/links.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"

namespace shell {
namespace {

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

TEST(Links, NewsAndFeedLinks) {
    struct Case {
        const char* link;
        LinkKind kind;
        const char* serverKey;  // or the feed's address, or the Message-ID
        const char* group;
        bool error;
    };
    const Case cases[] = {
        {"news:comp.lang.c", LinkKind::kNewsGroup, "", "comp.lang.c", false},
        {"news://news.example.org/de.test", LinkKind::kNewsGroup, "news.example.org", "de.test",
         false},
        {"news://News.Example.ORG:119/de.test", LinkKind::kNewsGroup, "news.example.org", "de.test",
         false},
        {"nntp://127.0.0.1:1119/local.test/42", LinkKind::kNewsGroup, "127.0.0.1:1119",
         "local.test", false},
        {"snews://secure.example.org/alt.test", LinkKind::kNewsGroup, "secure.example.org:563,SSL",
         "alt.test", false},
        {"snews://secure.example.org:8563/alt.test", LinkKind::kNewsGroup,
         "secure.example.org:8563,SSL", "alt.test", false},
        {"news:alt.%74est", LinkKind::kNewsGroup, "", "alt.test", false},
        {"NEWS:alt.test\n", LinkKind::kNewsGroup, "", "alt.test", false},
        {"news:<abc.123@example.org>", LinkKind::kNewsArticle, "<abc.123@example.org>", "", false},
        {"news:abc.123@example.org", LinkKind::kNewsArticle, "<abc.123@example.org>", "", false},
        {"feed:https://example.org/feed.xml", LinkKind::kFeed, "https://example.org/feed.xml", "",
         false},
        {"feed://example.org/rss", LinkKind::kFeed, "http://example.org/rss", "", false},
        // Refused: patterns, credentials, bad names, hosts and ports, other addresses.
        {"news:comp.*", LinkKind::kNewsGroup, "", "", true},
        {"news://user:secret@news.example.org/de.test", LinkKind::kNewsGroup, "", "", true},
        {"news://news.example.org:99999/de.test", LinkKind::kNewsGroup, "", "", true},
        {"news://news.example.org:x/de.test", LinkKind::kNewsGroup, "", "", true},
        {"news://bad_host;rm/de.test", LinkKind::kNewsGroup, "", "", true},
        {"news:alt.test%0d%0aQUIT", LinkKind::kNewsGroup, "", "", true},
        {"news:alt.te%zzst", LinkKind::kNewsGroup, "", "", true},
        {"news://news.example.org/", LinkKind::kNewsGroup, "", "", true},
        {"nntp:alt.test", LinkKind::kNewsGroup, "", "", true},
        {"feed:file:///etc/passwd", LinkKind::kFeed, "", "", true},
        {"feed:javascript:alert(1)", LinkKind::kFeed, "", "", true},
        {"http://example.org/", LinkKind::kNone, "", "", false},
        {"news:alt.test\x01", LinkKind::kNone, "", "", false},
        {"/home/user/file.eco", LinkKind::kNone, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const Link link = ParseLink(c.link);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(!link.error.empty(), c.error) << Utf8(link.error);
        if (c.error || c.kind == LinkKind::kNone)
            continue;
        if (c.kind == LinkKind::kFeed)
            EXPECT_EQ(link.feedUrl, c.serverKey);
        else if (c.kind == LinkKind::kNewsArticle)
            EXPECT_EQ(link.messageId, c.serverKey);
        else
            EXPECT_EQ(Utf8(link.serverKey), c.serverKey);
        EXPECT_EQ(Utf8(link.group), c.group);
    }
}

TEST(Links, SavedFeedsAndOpmlFiles) {
    platform::testing::TempDevice device;
    struct Case {
        const char* name;
        const char* content;
        LinkKind kind;
        const char* url;
        bool error;
    };
    const Case cases[] = {
        {"subs.opml", "<?xml version=\"1.0\"?><opml version=\"2.0\"><body/></opml>",
         LinkKind::kOpmlFile, "", false},
        {"subs.xml", "<?xml version=\"1.0\"?>\n<opml version=\"1.0\"><body/></opml>",
         LinkKind::kOpmlFile, "", false},
        {"atom.xml",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"https://example.org/\"/>"
         "<link rel=\"self\" href=\"https://example.org/atom?a=1&amp;b=2\"/></feed>",
         LinkKind::kFeed, "https://example.org/atom?a=1&b=2", false},
        {"rss.xml",
         "<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel>"
         "<link>https://example.org/</link><atom:link href='http://example.org/rss.xml' "
         "rel='self' type='application/rss+xml'/></channel></rss>",
         LinkKind::kFeed, "http://example.org/rss.xml", false},
        {"noself.xml", "<rss version=\"2.0\"><channel><link>https://example.org/</link></channel>",
         LinkKind::kFeed, "", true},
        {"local.xml", "<feed><link rel=\"self\" href=\"file:///etc/passwd\"/></feed>",
         LinkKind::kFeed, "", true},
        {"page.html", "<html><body>news</body></html>", LinkKind::kNone, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = device.Host(c.name);
        platform::testing::WriteHostFile(path, c.content);
        const Link link = ClassifyLinkFile(path);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(!link.error.empty(), c.error) << Utf8(link.error);
        EXPECT_EQ(link.feedUrl, c.url);
    }
    EXPECT_EQ(ClassifyLinkFile(device.Host("missing.opml")).kind, LinkKind::kNone);
}

}  // namespace
}  // namespace shell
