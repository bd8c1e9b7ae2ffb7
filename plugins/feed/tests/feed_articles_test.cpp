#include "plugins/feed/feed_articles.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/scoped_time_zone.h"
#include "plugins/feed/tests/feed_test_util.h"
#include "shared/message/codepages.h"

namespace feed {
namespace {

using message::DateTime;

// Message-ids hold local time: the tests that look at them run in a fixed zone.
using platform::testing::ScopedTimeZone;

// Parses the text and attaches the document without an address. The code page given here is what
// codePage() reports until a channel is selected; after that the document's own encoding applies.
std::unique_ptr<FeedArticles> Load(const std::string& text, uint32_t codePage = 1252) {
    auto articles = std::make_unique<FeedArticles>(codePage);
    ParseStatus status;
    articles->SetDocument(FeedDocument::Parse(text, codePage, &status));
    EXPECT_EQ(status, ParseStatus::kOk);
    return articles;
}

// Keeps a null result, meaning no such field, apart from an empty string, and avoids building a
// std::string from null, which is undefined.
std::string Str(const char* text) {
    return text != nullptr ? text : "(null)";
}

// UTF-8 of 8-bit text in a code page, for comparing with literals.
std::string Utf8(const char* text, uint32_t codePage) {
    // The getters return bytes in the feed's own code page, so they are decoded with that page and
    // written again as UTF-8 to match the literals in the tables.
    return text != nullptr ? platform::Utf16ToUtf8(message::ToWide(text, codePage)) : "(null)";
}

// Does no checking or conversion of its own, so a date that is not in the calendar, such as month
// 13, shows up exactly as the parser left it.
std::string Hms(const DateTime& t) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

// Every article of the selected channel as "messageId<references" lines.
std::vector<std::string> Walk(FeedArticles* articles) {
    // Needs a selected channel and uses up the walk. Category articles are not marked here; they
    // can be told by their "(null)" references, as an item without a category shows kNoParent.
    std::vector<std::string> out;
    while (articles->Fetch())
        out.push_back(Str(articles->GetMessageID()) + "<" + Str(articles->GetReferences()));
    return out;
}

// ---- Fixtures of the RSS versions and encodings -------------------------------------------

TEST(FeedArticles, ReadsTheFixtureFeeds) {
    ScopedTimeZone zone("UTC");
    // An identifier that starts with 14 digits is local time followed by the link. The rss10_dc
    // row is the bare link although its item has a time of 09:30:45, as the Dublin Core test below
    // shows, so having a time is not enough to get the prefix.
    const struct {
        const char* file;
        const char* charset;
        uint32_t codePage;
        const char* channel;
        int count;
        const char* subject;  // of the first article, UTF-8
        const char* from;
        const char* messageId;
    } cases[] = {
        {"rss091_cp1251.xml", "windows-1251", 1251, "Новости дня", 2, "Первая новость",
         "Новости дня", "http://news.example.ru/1.html"},
        {"rss092_koi8r.xml", "koi8-r", 20866, "Клуб любителей", 5, "Встреча в субботу", "Встречи",
         "http://club.example.ru/meet"},
        {"rss10_dc.rdf", "utf-8", 65001, "Planet Example", 2, "Straße & Brücke", "Anna Becker",
         "http://planet.example.org/a"},
        {"rss20_utf8.xml", "utf-8", 65001, "Example Weblog", 5, "Hello & welcome",
         "editor@example.com (Editor)", "20040501093000http://blog.example.com/2004/05/hello/"},
        {"rss20_nodecl_cp1251.xml", "windows-1251", 1251, "Лента без объявления", 1, "Статья",
         "Лента без объявления", "20040504030000http://lenta.example.ru/a"},
    };
    for (const auto& c : cases) {
        // Adds the file name to each failure in this pass of the loop, since the checks themselves
        // do not say which fixture they belong to.
        SCOPED_TRACE(c.file);
        const std::string bytes = test::ReadTestdata(c.file);
        ASSERT_FALSE(bytes.empty());
        // Each fixture is loaded with 1252, which is the right page for none of them, so the code
        // page expected after selection has to come from the document.
        auto articles = Load(bytes, 1252);
        EXPECT_EQ(articles->charset(), c.charset);
        EXPECT_EQ(articles->codePage(), 1252u);  // until a channel is selected
        ASSERT_TRUE(articles->QueryGroups());
        // Listing a channel also selects it, so the code page changes here and Query and Fetch
        // work below without a call to Select.
        const char16_t* channel = articles->FetchGroups();
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(platform::Utf16ToUtf8(channel), c.channel);
        EXPECT_EQ(articles->codePage(), c.codePage);
        EXPECT_EQ(articles->Query(), c.count);
        ASSERT_TRUE(articles->Fetch());
        EXPECT_EQ(Utf8(articles->GetSubject(), c.codePage), c.subject);
        EXPECT_EQ(Utf8(articles->GetFrom(), c.codePage), c.from);
        EXPECT_EQ(Str(articles->GetMessageID()), c.messageId);
        // Starts at 1 because the first article was already fetched for the field checks. The
        // total has to agree with Query, which counts without delivering.
        int delivered = 1;
        while (articles->Fetch())
            ++delivered;
        EXPECT_EQ(delivered, c.count);
    }
}

TEST(FeedArticles, ErrorPageAndFeedWithoutChannelHaveNoChannel) {
    // Both files still parse with kOk, which Load checks; what they lack is a channel. Each call
    // then has to report nothing, in its own way: false, null or zero.
    for (const char* file : {"error404.html", "nochannel.xml"}) {
        auto articles = Load(test::ReadTestdata(file));
        EXPECT_FALSE(articles->QueryGroups()) << file;
        EXPECT_EQ(articles->FetchGroups(), nullptr) << file;
        EXPECT_FALSE(articles->Select()) << file;
        EXPECT_EQ(articles->Query(), 0) << file;
        EXPECT_FALSE(articles->Fetch()) << file;
        EXPECT_EQ(articles->LoadArticle(""), nullptr) << file;
    }
    // No document was ever set here, and selecting and counting still have to give plain negative
    // answers.
    FeedArticles empty(0);
    EXPECT_FALSE(empty.Select());
    EXPECT_EQ(empty.Query(), 0);
}

TEST(FeedArticles, Rss20ArticleFieldsExactly) {
    ScopedTimeZone zone("UTC");
    auto articles = Load(test::ReadTestdata("rss20_utf8.xml"));
    ASSERT_TRUE(articles->Select());

    ASSERT_TRUE(articles->Fetch());  // item 1: CDATA description and category
    // The tags of the description are removed, and its opening <p> turns into two line breaks,
    // which is why the text starts lower than the layout alone would put it.
    EXPECT_EQ(Str(articles->GetText()),
              "Hello & welcome\n------------------------------\n\n"
              "\n\nThe first post.\n\nhttp://blog.example.com/2004/05/hello/\n\n");
    // The "&" of the title goes into the HTML unescaped here, whereas the Atom tests expect text
    // titles to be escaped.
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>Hello & welcome</b><hr><p><p>The <b>first</b> post.</p></p>"
              "<p><a href=\"http://blog.example.com/2004/05/hello/\">"
              "http://blog.example.com/2004/05/hello/</a></p>");
    EXPECT_EQ(Str(articles->GetBuffer()),
              "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=utf-8\">\n</head>\n\n<body>\n" +
                  Str(articles->GetHtml()) + "\n</body>\n</html>\n");
    // The category name is the parent of the item, and the same name is the identifier of the
    // category article that comes next. That match is what joins the two into a thread.
    EXPECT_EQ(Str(articles->GetReferences()), "News");
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 09:30:00");

    ASSERT_TRUE(articles->Fetch());  // its category article
    EXPECT_TRUE(articles->OnCategory());
    EXPECT_EQ(Str(articles->GetFrom()), "Category");
    EXPECT_EQ(Str(articles->GetSubject()), "News");
    EXPECT_EQ(Str(articles->GetText()), "\n\n\nNews\n");
    EXPECT_EQ(Str(articles->GetHtml()), "<br><br><h2><p><center><b>News</b></center></p></h2>");
    EXPECT_EQ(Str(articles->GetBuffer()),
              "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=utf-8\">\n</head>\n\n<body>\n"
              "<br><br><h2><p><center><b>News</b></center></p></h2>\n</body>\n</html>\n");
    EXPECT_EQ(Str(articles->GetMessageID()), "News");
    // Null, not kNoParent: the category article is the root of its thread.
    EXPECT_EQ(articles->GetReferences(), nullptr);
    // The category article has no date of its own and reports the time of the item it follows.
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 09:30:00");

    ASSERT_TRUE(articles->Fetch());  // item 2: escaped HTML description, dc:creator
    EXPECT_EQ(Str(articles->GetFrom()), "Ben");
    EXPECT_EQ(Str(articles->GetText()),
              "Release notes\n------------------------------\n\n\n\nFixed two bugs.\n\n"
              "http://blog.example.com/2004/05/release/\n\n");
    EXPECT_NE(Str(articles->GetHtml()).find("<p><p>Fixed <i>two</i> bugs.</p></p>"),
              std::string::npos);
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-02 16:00:00");

    ASSERT_TRUE(articles->Fetch());  // category article again
    ASSERT_TRUE(articles->Fetch());  // item 3: no category, no link, no author
    EXPECT_EQ(Str(articles->GetReferences()), kNoParent);
    // With neither an author nor a category, the title of the channel stands in as the sender.
    EXPECT_EQ(Str(articles->GetFrom()), "Example Weblog");
    // Without a link only the time is left of the date-and-link form.
    EXPECT_EQ(Str(articles->GetMessageID()), "20040503080000");
    EXPECT_EQ(Str(articles->GetHtml()), "<b>Quiet day</b><hr><p>Nothing happened.</p>");
    EXPECT_EQ(Str(articles->GetText()),
              "Quiet day\n------------------------------\n\nNothing happened.\n\n");
    // Asked twice on purpose: once the walk has ended it must stay ended and not start again from
    // the first item.
    EXPECT_FALSE(articles->Fetch());
    EXPECT_FALSE(articles->Fetch());
}

TEST(FeedArticles, Rss10ItemsBesideTheChannelWithDublinCore) {
    // In RSS 1.0 the items are siblings of the channel element, not its children, and still have
    // to be delivered as its articles. The local zone is not fixed here because only times are
    // checked, which are in UTC, and no identifiers.
    auto articles = Load(test::ReadTestdata("rss10_dc.rdf"));
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetFrom()), "Anna Becker");
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 09:30:45");
    EXPECT_EQ(Str(articles->GetReferences()), kNoParent);
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetFrom()), "Planet Example");
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 12:30:45");
    EXPECT_FALSE(articles->Fetch());
}

// ---- The walk -----------------------------------------------------------------------------

TEST(FeedArticles, CategoryArticlesFollowTheirItems) {
    auto articles = Load(
        "<rss><channel><title>C</title>"
        "<item><title>1</title><link>L1</link><category>News</category></item>"
        "<item><title>2</title><link>L2</link><category>News</category></item>"
        "<item><title>3</title><link>L3</link></item>"
        "</channel></rss>");
    ASSERT_TRUE(articles->Select());
    // Three items, two of them with a category, make five. The shared category is not merged: its
    // article comes again after each item that names it.
    EXPECT_EQ(articles->Query(), 5);
    EXPECT_EQ(Walk(articles.get()),
              (std::vector<std::string>{"L1<News", "News<(null)", "L2<News", "News<(null)",
                                        "L3<_no_any_parent_item_recognized_"}));
    // Query rewinds: a second count and walk give the same.
    EXPECT_EQ(articles->Query(), 5);
    EXPECT_EQ(Walk(articles.get()).size(), 5u);
}

TEST(FeedArticles, AnItemWithoutChildElementsEndsTheWalk) {
    auto articles = Load(
        "<rss><channel><item><link>A</link></item><item>text only</item>"
        "<item><link>C</link></item></channel></rss>");
    ASSERT_TRUE(articles->Select());
    // The item that holds only text stops both the count and the walk, so item C is not reached
    // and Query still agrees with what Fetch delivers.
    EXPECT_EQ(articles->Query(), 1);
    EXPECT_EQ(Walk(articles.get()),
              (std::vector<std::string>{"A<_no_any_parent_item_recognized_"}));
}

TEST(FeedArticles, ChannelsAreListedInOrder) {
    auto articles = Load(
        "<?xml version=\"1.0\" encoding=\"koi8-r\"?><rss>"
        "<channel><title>First</title><item><link>1</link></item></channel>"
        "<channel><description>Second &amp; last</description></channel>"
        "<channel></channel></rss>",
        1252);
    ASSERT_TRUE(articles->QueryGroups());
    // The first FetchGroups after QueryGroups gives the first channel, and each further call moves
    // on by one. The koi8-r page checked next replaces the 1252 passed to Load.
    EXPECT_EQ(platform::Utf16ToUtf8(articles->FetchGroups()), "First");
    EXPECT_EQ(articles->codePage(), 20866u);
    // This channel has no title, so its description names it, with the reference decoded.
    EXPECT_EQ(platform::Utf16ToUtf8(articles->FetchGroups()), "Second & last");
    EXPECT_EQ(articles->FetchGroups(), nullptr);  // the third has no children
    // Select always takes the first channel.
    ASSERT_TRUE(articles->Select());
    // The listing had moved past the first channel, whose single item is counted again after
    // Select.
    EXPECT_EQ(articles->Query(), 1);
}

TEST(FeedArticles, LoadArticleFindsItemsAndCategories) {
    ScopedTimeZone zone("UTC");
    auto articles = Load(
        "<rss><channel><item><title>One</title><link>L1</link><category>News</category></item>"
        "<item><title>Two</title><pubDate>Sat, 01 May 2004 09:30:00 GMT</pubDate>"
        "<link>L2</link></item></channel></rss>");
    EXPECT_EQ(articles->LoadArticle("L1"), nullptr);  // no channel selected yet
    ASSERT_TRUE(articles->Select());
    // LoadArticle returns the plain text of the article it finds and makes that article current,
    // here a category article.
    EXPECT_EQ(Str(articles->LoadArticle("News")), "\n\n\nNews\n");
    EXPECT_TRUE(articles->OnCategory());
    EXPECT_EQ(Str(articles->LoadArticle("20040501093000L2")),
              "Two\n------------------------------\n\nL2\n\n");
    EXPECT_EQ(Str(articles->GetSubject()), "Two");  // the getters describe it
    // L1 comes before the article loaded just above, so the search does not depend on where the
    // walk stands.
    EXPECT_EQ(Str(articles->LoadArticle("L1")), "One\n------------------------------\n\nL1\n\n");
    EXPECT_EQ(articles->LoadArticle("missing"), nullptr);
    EXPECT_EQ(articles->LoadArticle(nullptr), nullptr);
}

TEST(FeedArticles, GettersWithoutCurrentArticle) {
    auto articles = Load("<rss><channel><item><title>T</title></item></channel></rss>");
    ASSERT_TRUE(articles->Select());
    // Without a current article the sender, the buffer and the identifier are empty strings, while
    // the subject, the text, the HTML and the references are null. Str would print "(null)" for a
    // null, so these lines check which of the two it is.
    EXPECT_EQ(Str(articles->GetFrom()), "");
    EXPECT_EQ(articles->GetSubject(), nullptr);
    EXPECT_EQ(articles->GetText(), nullptr);
    EXPECT_EQ(articles->GetHtml(), nullptr);
    EXPECT_EQ(Str(articles->GetBuffer()), "");
    EXPECT_EQ(Str(articles->GetMessageID()), "");
    EXPECT_EQ(articles->GetReferences(), nullptr);
    // The single item is delivered once. Running off the end leaves no current article, the same
    // state as before the first Fetch.
    ASSERT_TRUE(articles->Fetch());
    EXPECT_FALSE(articles->Fetch());
    EXPECT_EQ(articles->GetSubject(), nullptr);  // after the end
}

// ---- Fields -------------------------------------------------------------------------------

TEST(FeedArticles, AuthorFallsBackInOrder) {
    // The order is author, dc:creator, category, channel title. An element that is present but
    // empty counts as missing, so an empty author gives way to the category, and an empty category
    // to the channel title.
    const struct {
        const char* item;
        const char* from;
    } cases[] = {
        {"<author>A</author><dc:creator>D</dc:creator><category>K</category>", "A"},
        {"<dc:creator>D</dc:creator><category>K</category>", "D"},
        {"<author></author><category>K</category>", "K"},
        {"<category></category><title>T</title>", "Channel"},
        {"<title>T</title>", "Channel"},
    };
    for (const auto& c : cases) {
        auto articles = Load(std::string("<rss><channel><title>Channel</title><item>") + c.item +
                             "</item></channel></rss>");
        ASSERT_TRUE(articles->Select());
        ASSERT_TRUE(articles->Fetch());
        EXPECT_EQ(Str(articles->GetFrom()), c.from) << c.item;
    }
    // No title anywhere in the channel.
    auto untitled = Load("<rss><channel><item><link>L</link></item></channel></rss>");
    ASSERT_TRUE(untitled->Select());
    ASSERT_TRUE(untitled->Fetch());
    EXPECT_EQ(Str(untitled->GetFrom()), "<Unknown>");
    EXPECT_EQ(untitled->GetSubject(), nullptr);
}

TEST(FeedArticles, MessageIdsAreCutToTheirFields) {
    ScopedTimeZone zone("UTC");
    std::string link = "http://long.example.com/";
    while (link.size() < 200)
        link += "x";
    // The link is now 203 characters long, and its distinct ending shows which end survives the
    // cut.
    link += "END";
    const std::string category(100, 'c');
    auto articles =
        Load("<rss><channel><item><pubDate>Sat, 01 May 2004 09:30:00 GMT</pubDate><link>" + link +
             "</link><category>" + category + "</category></item><item><link>" + link +
             "</link></item></channel></rss>");
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    const std::string dated = Str(articles->GetMessageID());
    // The 14 digits of the time leave 62 of the 76 characters for the link. The link is cut at the
    // front, so its end, where links of one site usually differ, is kept.
    EXPECT_EQ(dated, "20040501093000" + link.substr(link.size() - 62));
    EXPECT_EQ(dated.size(), kMaxItemIdLength);
    EXPECT_EQ(Str(articles->GetReferences()), category);  // the reader keeps 79 bytes
    ASSERT_TRUE(articles->Fetch());
    // A category is cut the other way round, with its beginning kept.
    EXPECT_EQ(Str(articles->GetMessageID()), category.substr(0, kMaxCategoryIdLength));
    ASSERT_TRUE(articles->Fetch());
    // With no time in front, the whole 76 characters go to the end of the link. The dated item has
    // the same link but does not count as sharing it, so no title or hash comes in.
    EXPECT_EQ(Str(articles->GetMessageID()), link.substr(link.size() - 76));
}

// Items without a publication date are known by their link, as always, unless other such items
// share it: then by guid, else by link and title, so that they stay apart. Items with a date
// keep the date-and-link form that stored databases hold, guid or not.
TEST(FeedArticles, UndatedItemsAreKnownByGuidOrLinkAndTitle) {
    ScopedTimeZone zone("UTC");
    const std::string longGuid = "urn:" + std::string(120, 'g');
    auto articles = Load(
        "<rss><channel><title>C</title>"
        "<item><title>One</title><link>http://s/</link></item>"
        "<item><title>Two</title><link>http://s/</link></item>"
        "<item><title>Two</title><link>http://s/</link><guid>tag:s,2004:7</guid></item>"
        "<item><link>http://s/</link></item>"
        "<item><title>Only a title</title></item>"
        "<item><description>Only a description</description></item>"
        "<item><title>Own</title><link>http://s/own</link><guid>tag:s,2004:9</guid></item>"
        "<item><title>Long</title><guid>" +
        longGuid +
        "</guid></item>"
        "<item><title>Dated</title><link>http://s/d</link><guid>tag:s,2004:8</guid>"
        "<pubDate>Sat, 01 May 2004 09:30:00 GMT</pubDate></item>"
        "</channel></rss>");
    ASSERT_TRUE(articles->Select());
    const std::vector<std::string> ids = Walk(articles.get());
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "http://s/ One<" + std::string(kNoParent),
                       "http://s/ Two<" + std::string(kNoParent),
                       "tag:s,2004:7<" + std::string(kNoParent),
                       "http://s/<" + std::string(kNoParent),  // as such items were always known
                       "Only a title<" + std::string(kNoParent),
                       "Only a description<" + std::string(kNoParent),
                       "http://s/own<" + std::string(kNoParent),  // its link tells it apart
                       FitUndatedId(longGuid) + "<" + std::string(kNoParent),
                       "20040501093000http://s/d<" + std::string(kNoParent),
                   }));
    // The reader finds an undated item again by its identifier.
    EXPECT_EQ(Str(articles->LoadArticle("http://s/ Two")),
              "Two\n------------------------------\n\nhttp://s/\n\n");
}

TEST(FeedArticles, LongUndatedIdsAreCutStably) {
    const std::string head(200, 'h');
    const std::string a = head + "a";
    const std::string b = head + "b";
    // The input has 201 characters. The fitted form is its first 62, a "#" and 16 hex digits, 79
    // in all.
    const std::string fitted = FitUndatedId(a);
    EXPECT_EQ(fitted.size(), kMaxUndatedIdLength);
    EXPECT_EQ(fitted.substr(0, 62), head.substr(0, 62));
    EXPECT_EQ(fitted[62], '#');
    // Searching from position 63, just past the "#", finds nothing but lower-case hex digits.
    EXPECT_EQ(fitted.find_first_not_of("0123456789abcdef", 63), std::string::npos);
    EXPECT_EQ(FitUndatedId(a), fitted);  // the same text, the same identifier
    EXPECT_NE(FitUndatedId(b), fitted);  // texts that differ only past the cut stay apart
    // A fixed hash, not one that may change between builds: 64-bit FNV-1a of "a" * 80.
    EXPECT_EQ(FitUndatedId(std::string(80, 'a')), std::string(62, 'a') + "#" + "6ca09e4c8c57aa35");
    // A text of exactly the permitted length is returned whole, with no "#" and no hash.
    const std::string fits(kMaxUndatedIdLength, 'f');
    EXPECT_EQ(FitUndatedId(fits), fits);
}

TEST(FeedArticles, MessageIdsHoldLocalTime) {
    // POSIX zone strings count the offset west of Greenwich, so "-3" means three hours ahead of
    // UTC. The item's 22:30 GMT becomes 01:30 on the next day in the identifier, while GetTime
    // stays in UTC.
    ScopedTimeZone zone("<+03>-3");
    auto articles = Load(
        "<rss><channel><item><pubDate>Sat, 01 May 2004 22:30:00 GMT</pubDate></item>"
        "</channel></rss>");
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetMessageID()), "20040502013000");
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 22:30:00");
}

TEST(FeedArticles, DatesComeFromPubDateThenDcDateThenNow) {
    // The first item has both dates and pubDate wins: 12:00 at +0200 is 10:00 UTC. In the second,
    // the negative offset is added, so 12:30:45 with -05:30 gives 18:00:45.
    auto articles = Load(
        "<rss><channel>"
        "<item><pubDate>Sat, 01 May 2004 12:00:00 +0200</pubDate>"
        "<dc:date>2001-01-01T00:00:00Z</dc:date></item>"
        "<item><dc:date>2004-05-01T12:30:45-05:30</dc:date></item>"
        "<item><title>undated</title></item></channel></rss>");
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 10:00:00");
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Hms(articles->GetTime()), "2004-05-01 18:00:45");
    ASSERT_TRUE(articles->Fetch());
    // The third item has no date and takes the clock's. Only the year and month are compared,
    // since the clock runs on between the two calls.
    const DateTime before = message::NowUtc();
    const DateTime now = articles->GetTime();
    EXPECT_GE(now.year, before.year);
    EXPECT_EQ(now.month, before.month);
}

TEST(FeedArticles, W3cDatesAtFixedPositions) {
    // Date and time take up 19 characters, so the zone is looked for at index 19, counted after
    // leading blanks. With ".250" in between, that place holds a dot and the offset is not
    // applied. Offsets carry across months and years: 22:00 on 28 February 2004 at -05:30 is 03:30
    // on the 29th, as 2004 is a leap year. Text that cannot be read gives all zeros.
    const struct {
        const char* text;
        const char* utc;
    } cases[] = {
        {"2004-05-01T12:30:45+03:00", "2004-05-01 09:30:45"},
        {"2004-05-01T12:30:45Z", "2004-05-01 12:30:45"},
        {"2004-05-01t12:30:45z", "2004-05-01 12:30:45"},
        {"  2004-05-01T12:30:45+03:00", "2004-05-01 09:30:45"},
        {"2004-01-01T01:00:00+03:00", "2003-12-31 22:00:00"},
        {"2004-02-28T22:00:00-05:30", "2004-02-29 03:30:00"},
        {"2004-05-01T12:30:45.250+03:00", "2004-05-01 12:30:45"},  // zone not at 19
        {"2004-05-01", "2004-05-01 00:00:00"},
        {"2004-13-01T12:30:45+03:00", "2004-13-01 12:30:45"},  // no calendar date: as read
        {"", "0000-00-00 00:00:00"},
        {"garbage", "0000-00-00 00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hms(ParseW3cDate(c.text)), c.utc) << c.text;
}

TEST(FeedArticles, WalkingManyItemsDeliversEveryArticle) {
    // The 4500 articles are the 3000 items and the category articles among them, the same total
    // that the Atom test of this size expects.
    auto articles = Load(test::MakeFeed(3000, 100), 65001);
    ASSERT_TRUE(articles->Select());
    EXPECT_EQ(articles->Query(), 4500);
    int count = 0;
    while (articles->Fetch()) {
        // Category articles have to give text too, not only items. ASSERT leaves the test at the
        // first failure, so one fault does not print thousands of lines.
        ASSERT_NE(articles->GetText(), nullptr);
        ++count;
    }
    EXPECT_EQ(count, 4500);
}

// ---- Streaming documents (what the transport reads) -----------------------------------------

TEST(FeedArticles, StreamingReadingsAnswerWhatWholeTreesAnswer) {
    std::vector<std::pair<std::string, std::string>> documents;
    for (const char* name :
         {"rss091_cp1251.xml", "rss092_koi8r.xml", "rss10_dc.rdf", "rss20_nodecl_cp1251.xml",
          "rss20_utf8.xml", "nochannel.xml", "error404.html", "atom10_content_types.xml",
          "atom10_foreign_elements.xml", "atom10_minimal.xml", "atom10_prefixed.xml",
          "atom10_undated.xml", "atom10_xmlbase.xml"})
        documents.emplace_back(name, test::ReadTestdata(name));
    const std::pair<const char*, const char*> quirks[] = {
        {"the channel's title comes from its first item",
         "<rss><channel><item><title>T1</title><link>L1</link></item>"
         "<item><description>no title</description></item><item><link>L3</link></item>"
         "</channel></rss>"},
        {"items nested in another element, then beside it",
         "<rss><channel><title>C</title><x><item><title>1</title></item><item><title>2</title>"
         "</item></x><item><title>3</title></item></channel></rss>"},
        {"items beside the channel, and a second channel after them",
         "<rdf:RDF><channel><title>A</title></channel><item><title>1</title><dc:date>"
         "2004-05-01T12:30:45+03:00</dc:date></item><item><title>2</title></item>"
         "<channel><title>B</title></channel></rdf:RDF>"},
        {"CDATA descriptions, CDATA inside text, comments and declarations in items",
         "<rss><channel><title>C</title><item><title>News<![CDATA[ today]]></title>"
         "<description><![CDATA[<p>x &amp; y</p>]]></description></item><item><!-- c -->"
         "<?pi x?><title>T</title><description>a &lt;b&gt;b&lt;/b&gt;</description></item>"
         "</channel></rss>"},
        {"undated items sharing a link, categories, an item without elements ending the walk",
         "<rss><channel><title>C</title><item><title>A</title><link>http://s/</link>"
         "<category>K</category></item><item><title>B</title><link>http://s/</link><guid>g</guid>"
         "<category>K</category></item><item>plain</item><item><title>never</title></item>"
         "</channel></rss>"},
        {"missing closing tags and elements nesting their own name",
         "<rss><channel><title>C</title><item><link href=\"u\"><title>T</title><item><title>in"
         "</title></item></item><item><br/><title>after</title></item></channel></rss>"},
        {"Atom with self-closed links and categories",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry><title>E1</title>"
         "<link href=\"/a\"/><category term=\"K\"/><id>1</id></entry><entry><title/><id>2</id>"
         "<content type=\"html\">&lt;b&gt;x&lt;/b&gt;</content></entry></feed>"},
    };
    for (const auto& [what, text] : quirks)
        documents.emplace_back(what, text);
    documents.emplace_back("a generated feed", test::MakeFeed(300, 200));
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::string garbage = "<rss><channel><title>G</title>";
        for (int i = 0; i < 3000; ++i) {
            static constexpr char kBytes[] = "<>/![]?=\"' \naCDitemchanel";
            garbage.push_back(kBytes[random() % (sizeof kBytes - 1)]);
        }
        documents.emplace_back("garbage " + std::to_string(round), garbage);
    }

    for (const auto& [what, text] : documents) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(text.empty());
        ParseStatus wholeStatus, streamedStatus;
        FeedArticles whole(1252), streamed(1252);
        whole.SetDocument(ParseFeed(text, 1252, &wholeStatus), "http://s/feed");
        streamed.SetDocument(ParseFeedStreaming(DocumentBytes(text), 1252, &streamedStatus),
                             "http://s/feed");
        ASSERT_EQ(streamedStatus, wholeStatus);
        if (wholeStatus != ParseStatus::kOk)
            continue;
        const std::string expected = test::WalkTranscript(&whole);
        EXPECT_EQ(test::WalkTranscript(&streamed), expected);
        // A second walk of the same document (the next synchronization of another group).
        EXPECT_EQ(test::WalkTranscript(&streamed), expected);
    }
}

TEST(FeedArticles, StreamingKeepsOnlyTheItemBeingRead) {
    constexpr int kItems = 5000;
    FeedArticles articles(65001);
    ParseStatus status;
    articles.SetDocument(
        ParseFeedStreaming(DocumentBytes(test::MakeFeed(kItems, 100)), 65001, &status));
    ASSERT_EQ(status, ParseStatus::kOk);
    ASSERT_TRUE(articles.Select());
    EXPECT_EQ(articles.Query(), kItems * 3 / 2);
    // The whole tree has about nine nodes per item; the walk keeps one per item (the channel's
    // list) and the elements of the item it is at.
    size_t most = 0;
    int count = 0;
    while (articles.Fetch()) {
        ASSERT_NE(articles.GetText(), nullptr);
        articles.GetFrom();
        most = std::max(most, articles.document()->nodeCount());
        ++count;
    }
    EXPECT_EQ(count, kItems * 3 / 2);
    EXPECT_LT(most, static_cast<size_t>(kItems) + 50);
}

TEST(FeedArticles, StreamingReadingsKeepTheLimits) {
    std::string deep = "<rss><channel>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    deep += "</a></channel></rss>";
    const std::string feed = test::MakeFeed(100, 50);
    ParseLimits fewNodes;
    fewNodes.maxNodes = 10;  // a whole tree of more is refused; a streaming one keeps fewer
    ParseLimits narrow;
    narrow.maxLiveNodes = 100;  // the channel alone holds more than 100 children
    ParseLimits littleWork;
    littleWork.searchBytesBase = 0;
    littleWork.searchBytesPerByte = 0;
    const struct {
        const char* what;
        const std::string& text;
        ParseLimits limits;
        ParseStatus status;
    } cases[] = {
        {"nesting", deep, ParseLimits(), ParseStatus::kTooDeep},
        {"many nodes", feed, fewNodes, ParseStatus::kOk},
        {"a wide channel", feed, narrow, ParseStatus::kTooManyNodes},
        {"searching", feed, littleWork, ParseStatus::kTooMuchWork},
    };
    for (const auto& c : cases) {
        ParseStatus status;
        ParseFeedStreaming(DocumentBytes(c.text), 0, &status, c.limits);
        EXPECT_EQ(status, c.status) << c.what;
    }
}

}  // namespace
}  // namespace feed
