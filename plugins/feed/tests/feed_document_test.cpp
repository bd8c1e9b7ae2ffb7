#include "plugins/feed/feed_document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plugins/feed/tests/feed_test_util.h"

namespace feed {
namespace {

// The tree of a document in one line: name[attributes]{text}(children), siblings separated by
// blanks, "#" for an empty name.
std::string Dump(const FeedNode* node) {
    std::string out;
    // Siblings are walked by the loop and children by recursion, so the call depth follows the
    // depth of the tree and not its width.
    for (; node != nullptr; node = node->nextSibling) {
        if (!out.empty())
            out += ' ';
        out += node->name.empty() ? "#" : node->name;
        if (node->attributes)
            out += "[" + std::string(*node->attributes) + "]";
        // Absent text and empty text print differently: "<t></t>" gives "t{}", while an element
        // without a closing tag gives its bare name. Several table rows depend on that difference.
        if (node->text)
            out += "{" + *node->text + "}";
        if (node->firstChild != nullptr)
            out += "(" + Dump(node->firstChild) + ")";
    }
    return out;
}

// The same, reading a streaming document as it goes (what it reads stays).
std::string StreamedDump(const FeedNode* node) {
    std::string out;
    for (; node != nullptr; node = node->nextSibling) {
        if (!out.empty())
            out += ' ';
        const FeedNode* child = FirstChild(node);
        const std::string* text = TextOf(node);
        out += node->name.empty() ? "#" : node->name;
        if (node->attributes)
            out += "[" + std::string(*node->attributes) + "]";
        if (text != nullptr)
            out += "{" + *text + "}";
        if (child != nullptr)
            out += "(" + StreamedDump(child) + ")";
    }
    return out;
}

// The tree of `text`, which a streaming reading must give as well.
std::string DumpOf(const std::string& text) {
    ParseStatus status = ParseStatus::kTooDeep;
    const auto document = FeedDocument::Parse(text, 1252, &status);
    EXPECT_EQ(status, ParseStatus::kOk) << text;
    const std::string tree = Dump(document->root());
    const auto streamed = FeedDocument::ParseStreaming(DocumentBytes(text), 1252, &status);
    EXPECT_EQ(status, ParseStatus::kOk) << text;
    EXPECT_EQ(StreamedDump(streamed->root()), tree) << text;
    return tree;
}

struct TreeCase {
    const char* what;
    const char* input;
    const char* tree;
};

TEST(FeedParser, BuildsTheTreeByItsRules) {
    const TreeCase cases[] = {
        {"entities in text are decoded", "<title>A &amp; B</title>", "title{A & B}"},
        {"HTML in text becomes plain text", "<d>one<br>two <i>three</i></d>", "d{one\ntwo three}"},
        {"a CDATA section that is the whole content replaces the parent's text",
         "<description><![CDATA[<p>x</p>]]></description>", "description{<p>x</p>}(#)"},
        {"a CDATA section inside text is spliced in with the bold wrapping",
         "<title>News<![CDATA[ today]]></title>", "title{<b>News</b><br>  today}"},
        {"text after the CDATA section is kept", "<t>a<![CDATA[b]]>c</t>", "t{<b>a</b><br> bc}"},
        {"an unterminated CDATA inside text is converted as HTML", "<t>a<![CDATA[b</t>",
         "t{a<![CDATA[b}"},
        {"names are lower-cased, attributes kept as written",
         "<ITEM Rdf:About=\"X\"><Title>T</Title></ITEM>", "item[Rdf:About=\"X\"](title{T})"},
        {"the closing tag is searched as written, case-sensitive", "<Title>T</title>x", "title"},
        {"a self-closing element is empty and parsing goes on after it", "<p><br/><b>x</b></p>",
         "p(br/ b{x})"},
        {"an element without closing tag is empty",
         "<item><link href=\"u\"><title>T</title></item>", "item(link[href=\"u\"] title{T})"},
        {"a declaration is the root and the real root its next sibling",
         "<?xml version=\"1.0\" ?><rss><c>1</c></rss>", "?xml[version=\"1.0\"] rss(c{1})"},
        {"declarations chain as siblings", "<?xml v='1'?><!DOCTYPE rss><rss>x</rss>",
         "?xml[v='1'] !DOCTYPE[rss] rss{x}"},
        {"a comment among children becomes a sibling of the next child",
         "<item><!-- note --><title>T</title><link>L</link></item>",
         "item(!--[note --] title{T} link{L})"},
        {"an element nesting its own name ends at the inner closing tag", "<a><a>x</a>y</a>",
         "a(a{x})"},
        {"a closing tag ends only an element of its whole name",
         "<feed><e><a>1</a><feedburner:origLink>L</feedburner:origLink></e><e>2</e></feed>",
         "feed(e(a{1} feedburner:origlink{L}) e{2})"},
        {"the closing tag may end in a blank",
         "<r><item>1</item\n><itemCount>2</itemCount><item>3</item></r>",
         "r(item{1} itemcount{2} item{3})"},
        {"a closing tag cut off by the end of the text", "<t>x</t", "t{x}"},
        {"attribute text loses leading and trailing blanks", "<t \t a=\"1\"  \r\n>x</t>",
         "t[a=\"1\"]{x}"},
        {"an empty element has empty text", "<t></t>", "t{}"},
        {"leading blanks before the content are skipped", "<c>\n\t <t>x</t>\n</c>", "c(t{x})"},
        {"no tag at all", "just text", "#"},
        {"an unterminated start tag ends the element", "<rss version=\"2.0\"", "#"},
        {"an unterminated CDATA section leaves the node empty", "<d><![CDATA[never closed", "d"},
    };
    for (const TreeCase& c : cases)
        EXPECT_EQ(DumpOf(c.input), c.tree) << c.what;
}

// Find looks at the node it is given, then below it, then at the siblings that follow. Callers
// choose the scope by the start node: firstChild searches the content of an element, nextSibling
// continues after a match.
TEST(FeedParser, FindSearchesSubtreeThenSiblingsButNeverUp) {
    ParseStatus status;
    const auto document = FeedDocument::Parse(
        "<rss><channel><title>C</title><ITEM><title>1</title></ITEM><x><item><title>2</title>"
        "</item></x><item><title>3</title></item></channel></rss>",
        0, &status);
    ASSERT_EQ(status, ParseStatus::kOk);
    const FeedNode* channel = Find(document->root(), "CHANNEL");
    ASSERT_NE(channel, nullptr);
    const FeedNode* first = Find(channel->firstChild, "item");
    ASSERT_NE(first, nullptr);
    // The lookup works on the lower-cased name; the spelling in the document survives separately
    // in writtenName.
    EXPECT_EQ(first->writtenName, "ITEM");
    // From the first item's next sibling the search reaches the item nested in <x>, then the
    // last one.
    const FeedNode* second = Find(first->nextSibling, "item");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Find(second->firstChild, "title")->TextOrEmpty(), "2");
    // Inside <x> nothing follows the nested item: the search does not climb out of <x>.
    EXPECT_EQ(Find(second->nextSibling, "item"), nullptr);
    // A title search from an item's children stays in that item.
    EXPECT_EQ(Find(first->firstChild, "title")->TextOrEmpty(), "1");
    // The channel's title is the very node the search starts from, so this also shows that the
    // start node itself is tested.
    EXPECT_EQ(Find(channel->firstChild, "title")->TextOrEmpty(), "C");
    EXPECT_EQ(Find(first->firstChild, "nothing"), nullptr);
    EXPECT_EQ(Find(nullptr, "item"), nullptr);
}

TEST(FeedParser, CharsetFromTheDeclaration) {
    // Has to be longer than kMaxCharsetLength, otherwise the last row would not show that the name
    // is cut at that length.
    const std::string longName(300, 'x');
    const struct {
        std::string input;
        std::string charset;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss/>", "utf-8"},
        {"<?xml version='1.0' encoding='KOI8-R'?><rss/>", "koi8-r"},
        {"<?xml version=\"1.0\" ENCODING = \"Windows-1252\" ?><rss/>", "windows-1252"},
        {"<?xml version=\"1.0\" encoding=utf-8?><rss/>", "utf-8"},
        {"<?xml version=\"1.0\"?><rss/>", "windows-1251"},
        {"<rss version=\"2.0\"><channel/></rss>", "windows-1251"},
        {"<rss><channel/></rss>", "windows-1251"},
        {"", "windows-1251"},
        // Mixed quotes: the name ends at its own closing quote.
        {"<?xml version='1.0' encoding='iso-8859-5' standalone=\"yes\"?><rss/>", "iso-8859-5"},
        {"<?xml encoding=\"" + longName + "\"?><rss/>", std::string(kMaxCharsetLength, 'x')},
    };
    // Covers both ways to reach the windows-1251 fallback: a declaration without an encoding
    // attribute, and a document with no declaration, down to the empty one. The status is not
    // checked here, since only the charset matters.
    for (const auto& c : cases) {
        ParseStatus status;
        const auto document = FeedDocument::Parse(c.input, 0, &status);
        EXPECT_EQ(DocumentCharset(*document), c.charset) << c.input;
    }
}

TEST(FeedParser, RootAndChildrenCarryTheCodePage) {
    ParseStatus status;
    // The declaration takes the root position, so the rss element has to be fetched as the root's
    // next sibling before its own child can be inspected.
    const auto document = FeedDocument::Parse("<?xml?><rss><c>1</c></rss>", 20866, &status);
    const FeedNode* rss = document->root()->nextSibling;
    ASSERT_NE(rss, nullptr);
    EXPECT_EQ(document->root()->codePage, 20866u);
    EXPECT_EQ(rss->codePage, 20866u);
    EXPECT_EQ(rss->firstChild->codePage, 20866u);
    EXPECT_EQ(rss->firstChild->parent, rss);
    // A declaration has no counterpart that closes it, while rss does; the flag tells the two
    // apart even though both are nodes on the same level.
    EXPECT_FALSE(document->root()->HasClosingTag());
    EXPECT_TRUE(rss->HasClosingTag());
}

// ---- Hostile input ----------------------------------------------------------------------

TEST(FeedParserHostile, DeepNestingStopsAtTheDepthLimit) {
    std::string text;
    constexpr int kLevels = 100000;
    for (int i = 0; i < kLevels; ++i)
        text += "<a>";
    text += "x";
    for (int i = 0; i < kLevels; ++i)
        text += "</a>";
    ParseStatus status;
    const auto document = FeedDocument::Parse(text, 0, &status);
    EXPECT_EQ(status, ParseStatus::kTooDeep);

    // Distinct names nest too (each element closes properly); every level searches far for
    // its closing tag, so the search budget may run out before the depth limit is reached.
    std::string distinct;
    // Each name occurs once, so no inner closing tag can end an outer element early as happens
    // with the repeated "<a>".
    for (int i = 0; i < kLevels; ++i)
        distinct += "<n" + std::to_string(i) + ">";
    // Closing tags come in reverse order to nest properly. The one for n0 is therefore the last
    // thing in the document, and the distance to search at each level makes the total work grow
    // with the square of the depth.
    for (int i = kLevels - 1; i >= 0; --i)
        distinct += "</n" + std::to_string(i) + ">";
    FeedDocument::Parse(distinct, 0, &status);
    EXPECT_TRUE(status == ParseStatus::kTooDeep || status == ParseStatus::kTooMuchWork);

    // Nesting below the limit is read.
    ParseLimits limits;
    std::string shallow;
    // Builds exactly maxDepth nested elements, which pins the limit as inclusive: this depth must
    // still give kOk.
    for (int i = 0; i < limits.maxDepth; ++i)
        shallow += "<n" + std::to_string(i) + ">";
    shallow += "x";
    for (int i = limits.maxDepth - 1; i >= 0; --i)
        shallow += "</n" + std::to_string(i) + ">";
    FeedDocument::Parse(shallow, 0, &status);
    EXPECT_EQ(status, ParseStatus::kOk);
}

TEST(FeedParserHostile, FiftyMegabyteDocumentsStayBounded) {
    constexpr size_t kSize = size_t{50} << 20;
    const struct {
        const char* what;
        std::string unit;
    } units[] = {
        // Every element is a node: the node limit stops it.
        {"empty elements", "<a></a>"},
        // Start tags whose closing tags never come, each with another name: every one would
        // search the rest of the document.
        {"unclosed distinct tags", ""},
        {"declarations", "<!x>"},
        // One start tag whose name is the whole document.
        {"open angles", "<<<<"},
    };
    for (const auto& u : units) {
        std::string text;
        // The spare 64 bytes hold the overshoot of the last unit and the 16 bytes of closing tags,
        // so the 50 MiB buffer need not grow at the end.
        text.reserve(kSize + 64);
        text = "<rss><channel>";
        for (size_t i = 0; text.size() < kSize; ++i)
            text += u.unit.empty() ? "<t" + std::to_string(i) + ">" : u.unit;
        text += "</channel></rss>";
        // Which limit stops the parser differs between the rows, so the status is left unchecked
        // and the node count is the common bound.
        ParseStatus status;
        const auto document = FeedDocument::Parse(std::move(text), 0, &status);
        EXPECT_LE(document->nodeCount(), ParseLimits().maxNodes) << u.what;
    }

    // A long real feed within the limits is read completely.
    const std::string feed = test::MakeFeed(25000, 2000, /*html=*/false);
    // The descriptions alone would not get there: 58 repeats of a 35-byte phrase are 2030 bytes,
    // times 25000 items 50,750,000, against 52,428,800. Titles, links and the other fields supply
    // the rest, and the check guards that sum against changes in MakeFeed.
    ASSERT_GT(feed.size(), kSize);
    ParseStatus status;
    const auto document = FeedDocument::Parse(feed, 65001, &status);
    EXPECT_EQ(status, ParseStatus::kOk);
}

TEST(FeedParserHostile, UnterminatedCdataAndGarbage) {
    ParseStatus status;
    std::string cdata = "<rss><channel><item><description><![CDATA[";
    cdata.append(size_t{8} << 20, 'x');
    auto document = FeedDocument::Parse(cdata, 0, &status);
    EXPECT_EQ(status, ParseStatus::kOk);

    // A fixed seed makes the same 50 inputs come up in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::string garbage(size_t{1} << 16, '\0');
        for (char& c : garbage) {
            // Mostly markup bytes, so that the parser meets many tags.
            static constexpr char kBytes[] = "<>/![]?=\"' \naCD\0\xff";
            // Subtracting one drops just the terminator the literal gets by itself; the zero byte
            // written inside it and 0xFF remain in the alphabet.
            c = kBytes[random() % (sizeof kBytes - 1)];
        }
        document = FeedDocument::Parse(garbage, 0, &status);
        ASSERT_NE(document->root(), nullptr);
        // The results do not matter. Both calls have to come back from whatever odd tree the
        // garbage produced.
        Find(document->root(), "item");
        DocumentCharset(*document);
    }
}

TEST(FeedParserHostile, LimitsAreReported) {
    ParseLimits limits;
    // The document needs thirteen nodes, twelve "a" elements and their parent, so a limit of ten
    // is passed midway.
    limits.maxNodes = 10;
    ParseStatus status;
    FeedDocument::Parse("<r><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>", 0, &status,
                        limits);
    EXPECT_EQ(status, ParseStatus::kTooManyNodes);

    // Limits are reset before each part, so that the status can be blamed on the one limit changed
    // there.
    limits = ParseLimits();
    limits.searchBytesBase = 0;
    limits.searchBytesPerByte = 1;
    std::string unclosed;
    for (int i = 0; i < 2000; ++i)
        unclosed += "<t" + std::to_string(i) + ">";
    FeedDocument::Parse(unclosed, 0, &status, limits);
    EXPECT_EQ(status, ParseStatus::kTooMuchWork);

    limits = ParseLimits();
    // With no text allowance at all, even four bytes of content are too many. Running out of it is
    // reported with the same status as running out of search budget.
    limits.textBytesBase = 0;
    limits.textBytesPerByte = 0;
    FeedDocument::Parse("<t>text</t>", 0, &status, limits);
    EXPECT_EQ(status, ParseStatus::kTooMuchWork);
}

}  // namespace
}  // namespace feed
