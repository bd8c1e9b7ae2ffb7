// Atom 1.0 documents as channels and articles, and the markup pieces they need: attribute
// values, character data, URL resolution. Fixtures in testdata/atom10_*.xml.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/scoped_time_zone.h"
#include "plugins/feed/atom_feed.h"
#include "plugins/feed/feed_articles.h"
#include "plugins/feed/feed_markup.h"
#include "plugins/feed/tests/feed_test_util.h"

namespace feed {
namespace {

using platform::testing::ScopedTimeZone;

// Null is how the getters report a missing field, and building a std::string from a null pointer
// is undefined. Mapping it to "(null)" lets a comparison tell absent from empty and print both.
std::string Str(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Prints the fields just as they are stored, with no zone conversion, so an expected string checks
// the exact UTC value that the parser or getter delivered.
std::string Hms(const message::DateTime& t) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

// Parses the bytes with 1252 as the code page passed in, and hands the document over together with
// the address it came from. An empty url means there is no document address to resolve relative
// links against.
std::unique_ptr<FeedArticles> LoadFeed(const std::string& bytes, const std::string& url = "") {
    auto articles = std::make_unique<FeedArticles>(1252);
    // Starts as a failure value, so the kOk check below passes only if ParseFeed really wrote its
    // result.
    ParseStatus status = ParseStatus::kTooDeep;
    articles->SetDocument(ParseFeed(bytes, 1252, &status), url);
    EXPECT_EQ(status, ParseStatus::kOk);
    return articles;
}

std::unique_ptr<FeedArticles> LoadFixture(const std::string& file, const std::string& url = "") {
    const std::string bytes = test::ReadTestdata(file);
    // A missing or empty fixture is reported here by name. It has to be EXPECT, since the ASSERT
    // macros return without a value and so cannot be used in a function that returns one.
    EXPECT_FALSE(bytes.empty()) << file;
    return LoadFeed(bytes, url);
}

// Names the first channel, converted from UTF-16 to UTF-8 for comparison with literals. Fetching
// the name also selects that channel, which is why some tests go on to Query, Fetch or Walk with
// no call to Select.
std::string Channel(FeedArticles* articles) {
    if (!articles->QueryGroups())
        return "(no channel)";
    const char16_t* name = articles->FetchGroups();
    return name != nullptr ? platform::Utf16ToUtf8(name) : "(null)";
}

// The walk as "id<references" lines, category articles marked with "*".
std::vector<std::string> Walk(FeedArticles* articles) {
    // The walk starts wherever the articles object stands and runs to the end, so a channel must
    // be selected first, and a second walk needs another Select or a Query to rewind.
    std::vector<std::string> out;
    while (articles->Fetch()) {
        out.push_back(std::string(articles->OnCategory() ? "*" : "") +
                      Str(articles->GetMessageID()) + "<" + Str(articles->GetReferences()));
    }
    return out;
}

// ---- Markup pieces ------------------------------------------------------------------------

TEST(FeedMarkup, ResolvesReferencesAsRfc3986Says) {
    // The examples of RFC 3986 section 5.4, normal and abnormal.
    const std::string base = "http://a/b/c/d;p?q";
    const struct {
        const char* reference;
        const char* target;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"  g  ", "http://a/b/c/g"},  // blanks around an attribute value
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveUrl(base, c.reference), c.target) << "'" << c.reference << "'";
    // A base with an authority and no path; a base that is no URL at all.
    EXPECT_EQ(ResolveUrl("http://host", "x/y"), "http://host/x/y");
    // With a base that is not absolute the reference comes back untouched. It is not joined to the
    // relative base either: "x" stays "x" and does not become "relative/x".
    EXPECT_EQ(ResolveUrl("", "x/y"), "x/y");
    EXPECT_EQ(ResolveUrl("relative/base", "x"), "x");
}

TEST(FeedMarkup, AttributeValuesAreFoundAndDecoded) {
    // The input is the part of a tag after its element name, so it may end in the "/" of a
    // self-closed element. Names match whatever their case, an unknown reference such as &bogus;
    // stays as written, and a value whose quote is never closed runs to the end of the input.
    const struct {
        const char* attributes;
        const char* name;
        const char* value;  // null: absent
    } cases[] = {
        {"href=\"a\" rel=\"b\"", "rel", "b"},
        {"href='single' /", "href", "single"},
        {"HREF=\"upper\"", "href", "upper"},
        {"href = \"spaced\"/", "href", "spaced"},
        {"href=unquoted rel=x", "href", "unquoted"},
        {"href=\"a&amp;b&lt;&#65;&#x42;&bogus;\"", "href", "a&b<AB&bogus;"},
        {"xml:base=\"/b/\" href=\"x\"", "xml:base", "/b/"},
        {"xml:base=\"/b/\"", "base", nullptr},  // a prefix is part of the name
        {"data-href=\"no\" href=\"yes\"", "href", "yes"},
        {"href=\"never closed", "href", "never closed"},
        {"checked href=\"after a bare name\"", "href", "after a bare name"},
        {"= \"stray\" href=\"x\"", "href", "x"},
        {"", "href", nullptr},
    };
    for (const auto& c : cases) {
        // The optional keeps an absent attribute apart from one that is present but empty, a
        // difference that a plain string would lose.
        const std::optional<std::string> value = AttributeValue(c.attributes, c.name);
        // Null in the table means the attribute must be absent. In the other branch value_or turns
        // an unexpected absence into readable text, where dereferencing an empty optional would be
        // undefined.
        if (c.value == nullptr)
            EXPECT_FALSE(value.has_value()) << c.attributes;
        else
            EXPECT_EQ(value.value_or("(absent)"), c.value) << c.attributes;
    }
}

TEST(FeedMarkup, CharacterDataKeepsCdataAndDecodesReferences) {
    // The second column says how a numeric reference is written as bytes. &#8211; is U+2013: three
    // bytes in UTF-8, but left as written when only one byte is allowed, while &#231; fits as
    // \xE7. Zero, surrogates and numbers above U+10FFFF name no character and are left alone, as
    // are &nbsp;, which XML does not predefine, and references without their semicolon.
    const struct {
        const char* raw;
        ReferenceBytes references;
        const char* text;
    } cases[] = {
        {"A &amp; B &lt;i&gt;", ReferenceBytes::kSingleByte, "A & B <i>"},
        {"x<![CDATA[<p>&amp;</p>]]>y", ReferenceBytes::kSingleByte, "x<p>&amp;</p>y"},
        {"<![CDATA[open", ReferenceBytes::kSingleByte, "open"},
        {"&#8211;", ReferenceBytes::kUtf8, "\xE2\x80\x93"},
        {"&#8211;", ReferenceBytes::kSingleByte, "&#8211;"},  // no single byte holds it
        {"&#231;", ReferenceBytes::kSingleByte, "\xE7"},
        {"&#0; &#xD800; &#99999999;", ReferenceBytes::kUtf8, "&#0; &#xD800; &#99999999;"},
        {"&nbsp;&amp &", ReferenceBytes::kUtf8, "&nbsp;&amp &"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeXmlText(c.raw, c.references), c.text) << c.raw;
}

TEST(FeedMarkup, RelativeLinksInHtmlAreResolved) {
    const std::string base = "http://h.example/dir/page";
    // Only the link value is replaced; the quotes, or their absence, and the case of tag and
    // attribute names stay as written. Values that are empty, start with "#" or have their own
    // scheme are kept, and text that looks like href= inside another attribute's value is not
    // taken for a link.
    const struct {
        const char* html;
        const char* resolved;
    } cases[] = {
        {"<a href=\"x.html\">x</a>", "<a href=\"http://h.example/dir/x.html\">x</a>"},
        {"<IMG SRC='../p.png' alt=\"a\">", "<IMG SRC='http://h.example/p.png' alt=\"a\">"},
        {"<a href=/root>r</a>", "<a href=http://h.example/root>r</a>"},
        {"<a href=\"#frag\">f</a><a href=\"mailto:a@b\">m</a><a href=\"\">e</a>",
         "<a href=\"#frag\">f</a><a href=\"mailto:a@b\">m</a><a href=\"\">e</a>"},
        {"<a title=\"href=x\" href=\"y\">", "<a title=\"href=x\" href=\"http://h.example/dir/y\">"},
        {"<img src=\"p.png\"/>", "<img src=\"http://h.example/dir/p.png\"/>"},
        {"a < b and <3 >", "a < b and <3 >"},  // no tag
        {"<a href=\"cut", "<a href=\"cut"},    // never closed: left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteLinks(c.html, base), c.resolved) << c.html;
    // Without an absolute base there is nothing to build a full address from, so the markup passes
    // through unchanged.
    EXPECT_EQ(AbsoluteLinks("<a href=\"x\">", "not/absolute"), "<a href=\"x\">");
}

TEST(FeedMarkup, AtomDatesWithFractionsAndZones) {
    // The fraction is dropped but the zone behind it still counts: 18:30:02.123456+01:00 gives
    // 17:30:02. A negative offset is added, so 23:30:02-05:00 moves on to 04:30:02 the next day.
    // ParseW3cDate, tested with the RSS articles, ignores a zone that follows a fraction.
    const struct {
        const char* text;
        const char* utc;
    } cases[] = {
        {"2003-12-13T18:30:02Z", "2003-12-13 18:30:02"},
        {"2003-12-13T18:30:02.25Z", "2003-12-13 18:30:02"},
        {"2003-12-13T18:30:02.123456+01:00", "2003-12-13 17:30:02"},
        {"  2003-12-13T23:30:02-05:00 ", "2003-12-14 04:30:02"},
        {"2003-12-13", "2003-12-13 00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hms(ParseAtomDate(c.text)), c.utc) << c.text;
}

// ---- Which documents are Atom --------------------------------------------------------------

TEST(AtomFeed, OnlyAnAtomFeedElementAtTheRootMakesAnAtomDocument) {
    // What decides is the root element and the namespace its name is bound to, not the spelling of
    // the prefix: "a:feed" is Atom when "a" is bound to the Atom namespace, and is not when "a" is
    // bound elsewhere or not bound at all.
    const struct {
        const char* what;
        const char* document;
        bool atom;
    } cases[] = {
        {"default namespace", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>T</title></feed>",
         true},
        {"no namespace at all (tolerated)", "<feed><title>T</title></feed>", true},
        {"after declaration and comment",
         "<?xml version=\"1.0\"?><!-- c --><feed><title>T</title></feed>", true},
        {"prefix bound to Atom",
         "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:title>T</a:title></a:feed>", true},
        {"prefix bound elsewhere",
         "<a:feed xmlns:a=\"http://example.org/x\"><a:title>T</a:title></a:feed>", false},
        {"unbound prefix", "<a:feed><a:title>T</a:title></a:feed>", false},
        {"another vocabulary's feed",
         "<feed xmlns=\"http://example.org/x\"><title>T</title></feed>", false},
        {"RSS carrying atom:link",
         "<rss xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>T</title>"
         "<atom:link href=\"x\" rel=\"self\"/><item><link>L</link></item></channel></rss>",
         false},
        {"a feed element below the root", "<rss><feed><title>T</title></feed></rss>", false},
    };
    for (const auto& c : cases) {
        auto articles = LoadFeed(c.document);
        // Documents that are not Atom still have to parse as kOk, because LoadFeed checks the
        // status; only the kind of document differs.
        EXPECT_EQ(articles->IsAtom(), c.atom) << c.what;
    }
    // The smallest Atom feed there is: one channel, one entry known by its link and title.
    auto minimal = LoadFixture("atom10_minimal.xml");
    EXPECT_EQ(Channel(minimal.get()), "An Atom feed");
    // The entry is known by its link and title joined by a blank, and with no category its parent
    // is kNoParent. No Select is needed, since Channel has just selected the channel.
    EXPECT_EQ(Walk(minimal.get()), (std::vector<std::string>{"http://atom.example.org/1 Entry<" +
                                                             std::string(kNoParent)}));
}

TEST(AtomFeed, SelfClosedElementsDoNotSwallowLaterEntries) {
    // "<title/>" in the first entry must not end at the second entry's "</title>".
    auto articles = LoadFeed(
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
        "<entry><title/><id>1</id><content src=\"x\" type=\"text/html\"/></entry>"
        "<entry><title>Two</title><id>2</id><content type=\"text\">body</content></entry>"
        "</feed>");
    ASSERT_TRUE(articles->Select());
    // Two identifiers in document order show that both entries were read apart. Had the empty
    // title run on to the next closing tag, it would have swallowed the first entry's id and the
    // start of the second entry.
    EXPECT_EQ(Walk(articles.get()), (std::vector<std::string>{"1<" + std::string(kNoParent),
                                                              "2<" + std::string(kNoParent)}));
    // LoadArticle looks the article up by identifier and makes it current, so the getters that
    // follow describe entry 2 although the walk above has already reached its end.
    ASSERT_NE(articles->LoadArticle("2"), nullptr);
    EXPECT_EQ(Str(articles->GetSubject()), "Two");
    // The layout of the plain text is subject, rule, blank line, body, blank line. This entry has
    // no link, so nothing follows the body.
    EXPECT_EQ(Str(articles->GetText()), "Two\n------------------------------\n\nbody\n\n");
    // RSS keeps the reading it always had: an element closed by " />" is only empty when no
    // closing tag of its name follows.
    auto rss = LoadFeed(
        "<rss><channel><item><title /><link>A</link></item>"
        "<item><title>B</title><link>B</link></item></channel></rss>");
    ASSERT_TRUE(rss->Select());
    ASSERT_TRUE(rss->Fetch());
    EXPECT_EQ(rss->GetSubject(), nullptr);  // the first title ran on to the second's end
    // The item boundaries hold even though the first title ran past its own item: the second Fetch
    // still delivers item B with its own subject.
    ASSERT_TRUE(rss->Fetch());
    EXPECT_EQ(Str(rss->GetSubject()), "B");
}

// ---- Entries as articles --------------------------------------------------------------------

TEST(AtomFeed, EachContentTypeAsTextAndHtml) {
    // Pins the local zone, so that no expected value depends on the machine the test runs on.
    ScopedTimeZone zone("UTC");
    auto articles = LoadFixture("atom10_content_types.xml");
    ASSERT_TRUE(articles->IsAtom());
    EXPECT_EQ(Channel(articles.get()), "Example & Atom");
    EXPECT_EQ(articles->charset(), "utf-8");
    // LoadFeed passed in 1252, but the document's own encoding wins once its channel is selected.
    EXPECT_EQ(articles->codePage(), 65001u);
    // Query counts category articles too and leaves the walk at its start, so the Fetch below
    // delivers the first entry.
    EXPECT_EQ(articles->Query(), 7);  // four entries, three with a category

    // type="text": markup characters are text; lines stay lines in HTML.
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetSubject()), "Text <as> text");
    EXPECT_EQ(Str(articles->GetFrom()), "Anna Becker <anna@example.org>");
    EXPECT_EQ(Str(articles->GetMessageID()), "tag:atom.example.org,2005:text");
    EXPECT_EQ(Str(articles->GetReferences()), "notes");
    EXPECT_EQ(Hms(articles->GetTime()), "2005-07-31 10:29:29");  // updated before published
    EXPECT_EQ(Str(articles->GetText()),
              "Text <as> text\n------------------------------\n\n"
              "Fish & chips <b>stay</b> as written.\nSecond line \xE2\x80\x93 UTF-8.\n\n"
              "http://atom.example.org/2005/text\n\n");
    // The same entry as HTML: the title and the text body are escaped because their markup
    // characters are plain text, the line break becomes <br>, and the link is added as an anchor
    // in a paragraph of its own.
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>Text &lt;as&gt; text</b><hr><p>Fish &amp; chips &lt;b&gt;stay&lt;/b&gt; as "
              "written.<br>Second line \xE2\x80\x93 UTF-8.</p>"
              "<p><a href=\"http://atom.example.org/2005/text\">"
              "http://atom.example.org/2005/text</a></p>");
    // GetBuffer wraps exactly what GetHtml returns in a complete page, and names the charset of
    // the document so that the bytes are read correctly.
    EXPECT_EQ(Str(articles->GetBuffer()),
              "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
              "charset=utf-8\">\n</head>\n\n<body>\n" +
                  Str(articles->GetHtml()) + "\n</body>\n</html>\n");

    ASSERT_TRUE(articles->Fetch());  // its category article: the term, not the label
    EXPECT_TRUE(articles->OnCategory());
    EXPECT_EQ(Str(articles->GetSubject()), "notes");
    EXPECT_EQ(Str(articles->GetMessageID()), "notes");
    EXPECT_EQ(articles->GetReferences(), nullptr);

    // type="html": escaped markup is HTML; published when there is no updated.
    ASSERT_TRUE(articles->Fetch());
    // The subject is plain text, so the tags of an html title are stripped and its references
    // decoded. GetHtml below keeps the same title with its markup.
    EXPECT_EQ(Str(articles->GetSubject()), "Bold & title");
    EXPECT_EQ(Str(articles->GetFrom()), "ben@example.org");
    EXPECT_EQ(Hms(articles->GetTime()), "2005-07-30 13:00:00");
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b><b>Bold</b> &amp; title</b><hr><p><p>An <i>escaped</i> body &amp; more.</p></p>"
              "<p><a href=\"http://atom.example.org/2005/html\">"
              "http://atom.example.org/2005/html</a></p>");
    // Four line breaks follow the rule: two belong to the layout and two come from the opening <p>
    // of the body.
    EXPECT_EQ(Str(articles->GetText()),
              "Bold & title\n------------------------------\n\n\n\nAn escaped body & more.\n\n"
              "http://atom.example.org/2005/html\n\n");
    // Steps over the category article of the entry just checked; the next Fetch reaches the xhtml
    // entry.
    ASSERT_TRUE(articles->Fetch());

    // type="xhtml": the markup inline, without its wrapping div; the feed's author stands in.
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetSubject()), "An xhtml title");
    EXPECT_EQ(Str(articles->GetFrom()), "Feed Editor");
    EXPECT_EQ(Str(articles->GetReferences()), "Pictures");  // a label when there is no term
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>An <em>xhtml</em> title</b><hr><p><p>Inline <b>markup</b> &amp; an "
              "entity.</p></p><p><a href=\"http://atom.example.org/2005/xhtml\">"
              "http://atom.example.org/2005/xhtml</a></p>");
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetSubject()), "Pictures");

    // Content by reference: the summary (html in CDATA) is the body.
    ASSERT_TRUE(articles->Fetch());
    // The html taken from CDATA is passed on as it stands, so its bare "&" is not escaped, unlike
    // the characters of a text body.
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>Summary only</b><hr><p><p>A summary in <b>CDATA</b> & unescaped.</p></p>"
              "<p><a href=\"http://atom.example.org/2005/summary\">"
              "http://atom.example.org/2005/summary</a></p>");
    // An entry without a category gets the fixed kNoParent text, not null. Null references belong
    // to the category articles, which are the roots themselves.
    EXPECT_EQ(Str(articles->GetReferences()), kNoParent);
    EXPECT_FALSE(articles->Fetch());
}

TEST(AtomFeed, PrefixedAtomReadsLikeUnprefixed) {
    ScopedTimeZone zone("UTC");
    auto articles = LoadFixture("atom10_prefixed.xml");
    ASSERT_TRUE(articles->IsAtom());
    EXPECT_EQ(Channel(articles.get()), "Prefixed feed");
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetSubject()), "First prefixed entry");  // not media:title
    EXPECT_EQ(Str(articles->GetFrom()), "Carla");
    EXPECT_EQ(Str(articles->GetMessageID()), "http://prefixed.example.com/1");
    EXPECT_EQ(Hms(articles->GetTime()), "2010-01-02 03:04:05");
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>First prefixed entry</b><hr><p>Body <b>one</b></p>"
              "<p><a href=\"http://prefixed.example.com/1.html\">"
              "http://prefixed.example.com/1.html</a></p>");
    // Moves one step on and accepts either a category article or the end of the walk. The Fetch
    // after it must succeed, and it cannot do so past the end, so together the two lines prove
    // that a category article stood between the entries.
    EXPECT_FALSE(articles->Fetch() && !articles->OnCategory());
    ASSERT_TRUE(articles->Fetch());
    EXPECT_EQ(Str(articles->GetText()),
              "Second prefixed entry\n------------------------------\n\nPlain summary\n\n");
}

TEST(AtomFeed, RelativeLinksResolveThroughXmlBaseAndTheDocumentAddress) {
    // The document address is the outermost base, and each xml:base is resolved against the one
    // outside it: /feeds/atom.xml, then /blog/, then /blog/2006/03/, then /blog/2006/03/media/ for
    // the content. The entry's own link lies outside the content, so first.html resolves without
    // the media/ step.
    auto articles = LoadFixture("atom10_xmlbase.xml", "http://base.example.net/feeds/atom.xml");
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    // document /feeds/atom.xml, feed "/blog/", entry "2006/03/", content "media/".
    EXPECT_EQ(Str(articles->GetHtml()),
              "<b>Resolved against entry, feed and document</b><hr><p><p>"
              "<a href=\"http://base.example.net/blog/2006/03/notes.html\">notes</a> "
              "<img src=\"http://base.example.net/blog/2006/03/media/pic.png\"> "
              "<a href=\"#top\">top</a> <a href=\"http://other.example.com/x\">away</a></p></p>"
              "<p><a href=\"http://base.example.net/blog/2006/03/first.html\">"
              "http://base.example.net/blog/2006/03/first.html</a></p>");
    ASSERT_TRUE(articles->Fetch());
    // The link's own absolute base; a root-relative link in xhtml content.
    EXPECT_EQ(Str(articles->GetText()),
              "Root-relative and a base on the link\n------------------------------\n\n"
              "About\n\nhttp://mirror.example.net/second.html?x=1&y=2\n\n");
    EXPECT_NE(Str(articles->GetHtml()).find("<a href=\"http://base.example.net/about\">About</a>"),
              std::string::npos);
    // The "&" in the query is escaped inside the HTML attribute, while the plain text above shows
    // the same address with a bare "&".
    EXPECT_NE(Str(articles->GetHtml())
                  .find("<a href=\"http://mirror.example.net/second.html?x=1&amp;y=2\">"),
              std::string::npos);
    ASSERT_TRUE(articles->Fetch());
    // The line breaks on both sides are part of the search, so the address has to fill a whole
    // line with nothing put before or after it.
    EXPECT_NE(Str(articles->GetText()).find("\nhttps://elsewhere.example.org/third\n"),
              std::string::npos);

    // Without an absolute address anywhere, links stay as written.
    auto unplaced = LoadFixture("atom10_xmlbase.xml");
    ASSERT_TRUE(unplaced->Select());
    ASSERT_TRUE(unplaced->Fetch());
    // Not even the relative bases of feed and entry are applied: the link shows as first.html, not
    // as 2006/03/first.html.
    EXPECT_NE(Str(unplaced->GetText()).find("\n\nfirst.html\n"), std::string::npos)
        << Str(unplaced->GetText());
}

TEST(AtomFeed, EntriesWithoutDatesOrIdsGetStableIdentifiers) {
    auto first = LoadFixture("atom10_undated.xml");
    EXPECT_EQ(Channel(first.get()), "Only a subtitle names this feed");
    EXPECT_EQ(first->codePage(), 1252u);
    const std::vector<std::string> ids = Walk(first.get());
    // An id is used when there is one; otherwise the link and title, then the title alone, then
    // the summary. The literal with \xE7 is split because a hex escape takes in every hex digit
    // after it, and the "ade" that follows consists of nothing else.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "http://undated.example.com/a No date, no id<Inbox",
                       "*Inbox<(null)",
                       "No date, no id, no link<" + std::string(kNoParent),
                       "urn:undated:3<Inbox",
                       "*Inbox<(null)",
                       "Only a summary: fa\xE7"
                       "ade<" +
                           std::string(kNoParent),
                       "urn:undated:5<" + std::string(kNoParent),
                   }));
    // The same on every reading, so a second synchronization finds them stored.
    auto second = LoadFixture("atom10_undated.xml");
    // Channel was not called on this object, so Select has to choose the channel before the walk.
    ASSERT_TRUE(second->Select());
    EXPECT_EQ(Walk(second.get()), ids);

    // Undated entries take the time of reading, as undated RSS items do.
    ASSERT_TRUE(second->Select());
    ASSERT_TRUE(second->Fetch());
    // Only year, month and day are compared below, because GetTime reads the clock later than this
    // line and the seconds may differ.
    const message::DateTime before = message::NowUtc();
    const message::DateTime time = second->GetTime();
    EXPECT_EQ(time.year, before.year);
    EXPECT_EQ(time.month, before.month);
    EXPECT_EQ(time.day, before.day);
    EXPECT_EQ(Str(second->GetFrom()), "Inbox");  // no author: the category, as for RSS

    // Bad markup is read as far as it goes.
    ASSERT_NE(second->LoadArticle("urn:undated:5"), nullptr);
    EXPECT_EQ(Str(second->GetSubject()), "Broken <markup &amp unclosed");
    // The unfinished reference "&amp" was kept as text, so escaping its "&" for HTML gives
    // "&amp;amp". The tags left open in the body are not closed either.
    EXPECT_EQ(Str(second->GetHtml()),
              "<b>Broken &lt;markup &amp;amp unclosed</b><hr>"
              "<p><p>Unclosed <b>bold and <i>italic</p>");
    EXPECT_EQ(Str(second->LoadArticle("missing")), "(null)");
}

TEST(AtomFeed, LongIdsAreFittedTheWayRssGuidsAre) {
    // The first id has 146 characters and the second is the same with one more "y", so they differ
    // only far beyond the length that is kept.
    const std::string id = "tag:long.example.com,2024:" + std::string(120, 'x');
    auto articles =
        LoadFeed("<feed><entry><title>T</title><id>" + id +
                 "</id></entry><entry><title>U</title><id>" + id + "y</id></entry></feed>");
    ASSERT_TRUE(articles->Select());
    ASSERT_TRUE(articles->Fetch());
    const std::string first = Str(articles->GetMessageID());
    EXPECT_EQ(first, FitUndatedId(id));
    EXPECT_EQ(first.size(), kMaxUndatedIdLength);
    ASSERT_TRUE(articles->Fetch());
    // A plain cut would make the two identifiers equal. The fitted form ends in a hash of the
    // whole text, which keeps them apart.
    EXPECT_NE(Str(articles->GetMessageID()), first);
}

TEST(AtomFeed, CategoriesAreThreadRootsOnceEach) {
    // The reader stores one root per category: its articles repeat the same identifier and
    // have no parent, and every entry of the category names it.
    auto articles = LoadFeed(
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
        "<entry><id>a</id><title>A</title><category term=\"News\"/></entry>"
        "<entry><id>b</id><title>B</title><category scheme=\"s\" term=\"Sport\"/>"
        "<category term=\"News\"/></entry>"
        "<entry><id>c</id><title>C</title><category term=\"News\" label=\"All news\"/></entry>"
        "<entry><id>d</id><title>D</title><category term=\"  \"/></entry>"
        "</feed>");
    ASSERT_TRUE(articles->Select());
    // Four entries and three category articles. Entry b counts one category article, for its first
    // category only, and the blank term of entry d counts as no category.
    EXPECT_EQ(articles->Query(), 7);
    EXPECT_EQ(Walk(articles.get()),
              (std::vector<std::string>{"a<News", "*News<(null)", "b<Sport", "*Sport<(null)",
                                        "c<News", "*News<(null)", "d<" + std::string(kNoParent)}));
    ASSERT_NE(articles->LoadArticle("News"), nullptr);
    // A category article has no body: its text is the category name below three line breaks, and
    // its sender is the fixed word "Category".
    EXPECT_EQ(Str(articles->GetText()), "\n\n\nNews\n");
    EXPECT_EQ(Str(articles->GetFrom()), "Category");
}

TEST(AtomFeed, ThousandsOfEntriesWalkWhole) {
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed "
        "xmlns=\"http://www.w3.org/2005/Atom\"><title>Big</title>";
    // Each even entry has a category, which makes 1500 category articles beside the 3000 entries,
    // 4500 in all. The links are root-relative, which is why the feed is loaded with an address.
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        feed += "<entry><title>E" + n + "</title><id>urn:e:" + n + "</id><link href=\"/e/" + n +
                "\"/><updated>2020-01-01T00:00:00Z</updated>" +
                (i % 2 == 0 ? "<category term=\"even\"/>" : "") +
                "<content type=\"html\">&lt;p&gt;Entry " + n + "&lt;/p&gt;</content></entry>\n";
    }
    feed += "</feed>";
    auto articles = LoadFeed(feed, "http://big.example.com/feed");
    ASSERT_TRUE(articles->Select());
    EXPECT_EQ(articles->Query(), 4500);
    std::set<std::string> ids;
    while (articles->Fetch()) {
        // Category articles all repeat the identifier "even" and would add one more member to the
        // set. Without them, 3000 distinct identifiers show that no entry was lost or delivered
        // twice under another's name.
        if (!articles->OnCategory())
            ids.insert(Str(articles->GetMessageID()));
    }
    EXPECT_EQ(ids.size(), 3000u);
}

}  // namespace
}  // namespace feed
