#include <gtest/gtest.h>

#include <string>

#include "shared/message/line_splitter.h"
#include "shared/message/mime_article.h"

namespace message {
namespace {

// Windows code page numbers, the form in which codePage() reports a charset name; 0 stands for no
// known charset.
constexpr uint32_t kKoi8r = 20866;
constexpr uint32_t kLatin1 = 28591;
constexpr uint32_t kUtf8 = 65001;

// Feeds a header block through the splitter to ParseHeaderLine, as the walk does.
void ParseHeader(MimeArticle* article, std::string_view header) {
    LineSplitter splitter;
    splitter.Split(header, false);
    // ParseHeaderLine is called once per line the splitter yields. SimpleFields depends on this
    // loop for its References field, whose second id sits on a tab-indented continuation line.
    while (splitter.Next()) {
        article->ParseHeaderLine(splitter.Current());
    }
}

// The name is what precedes "<", without its quotes, and the address is what lies between "<" and
// the ">" after it. Without such a pair both fall back to the whole text, so a bare address is
// also its own name. "<ann@x>" does have the pair, so its name is empty and does not fall back.
TEST(MimeHeaderTest, AddressSplit) {
    struct Case {
        const char* line;
        const char* whole;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"From: \"Ivan Petrov\" <ivan@example.org>", "\"Ivan Petrov\" <ivan@example.org>",
         "Ivan Petrov", "ivan@example.org"},
        {"From: ivan@example.org", "ivan@example.org", "ivan@example.org", "ivan@example.org"},
        {"FROM:Ann <ann@x>", "Ann <ann@x>", "Ann", "ann@x"},
        {"From: <ann@x>", "<ann@x>", "", "ann@x"},
        {"From: Ann <ann@x", "Ann <ann@x", "Ann <ann@x", "Ann <ann@x"},  // no ">" after "<"
        {"From: a > b <c", "a > b <c", "a > b <c", "a > b <c"},
        // The split is made on the decoded text.
        {"From: =?koi8-r?B?6dfBzg==?= <ivan@example.org>", "\xe9\xd7\xc1\xce <ivan@example.org>",
         "\xe9\xd7\xc1\xce", "ivan@example.org"},
    };
    for (const Case& c : cases) {
        MimeArticle article;
        article.ParseHeaderLine(c.line);
        EXPECT_EQ(article.from(), c.whole) << c.line;
        EXPECT_EQ(article.fromName(), c.name) << c.line;
        EXPECT_EQ(article.fromAddress(), c.address) << c.line;
    }
    // To follows the same split as From but has its own storage: after a To line alone, from() is
    // still empty.
    MimeArticle article;
    article.ParseHeaderLine("To: bob@example.org");
    EXPECT_EQ(article.to(), "bob@example.org");
    EXPECT_EQ(article.toName(), "bob@example.org");
    EXPECT_EQ(article.toAddress(), "bob@example.org");
    EXPECT_TRUE(article.from().empty());
}

TEST(MimeHeaderTest, SimpleFields) {
    MimeArticle article;
    ParseHeader(&article,
                "Subject: =?koi8-r?B?8NLJ18XU?= world\r\n"
                "Message-ID: <m1@example.org>\r\n"
                "References: <a@x>\r\n"
                "\t<b@y>\r\n"
                "Content-ID: \"<img1@x>\"\r\n"
                "X-FTN-Tearline: GoldED+/LNX 1.1.5\r\n"
                "X-FTN-Origin: Somewhere far away (2:5020/1)\r\n"
                "Date: Mon, 02 Mar 2026 01:30:00 +0200\r\n"
                "X-Unknown: ignored\r\n");
    EXPECT_EQ(article.subject(), "\xf0\xd2\xc9\xd7\xc5\xd4 world");
    EXPECT_EQ(article.messageId(), "<m1@example.org>");
    EXPECT_EQ(article.lastReference(), "<b@y>");  // folded over two lines, brackets kept
    EXPECT_EQ(article.contentId(), "<img1@x>");
    EXPECT_EQ(article.ftnTearline(), "GoldED+/LNX 1.1.5");
    EXPECT_EQ(article.ftnOrigin(), "Somewhere far away (2:5020/1)");
    EXPECT_EQ(article.dateText(), "Mon, 02 Mar 2026 01:30:00 +0200");
    // The date is held in UTC, while dateText() keeps the header's own wording. 01:30 on 2 March
    // at +0200 is two hours ahead, so the stored value moves back over midnight to 23:30 on 1
    // March.
    const DateTime& date = article.date();
    EXPECT_EQ(date.year, 2026);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(date.hour, 23);
    EXPECT_EQ(date.minute, 30);
    // The code page is the charset of the last encoded word met; later plain From/Subject
    // lines (decoded too) reset it.
    EXPECT_EQ(article.codePage(), 0u);
    article.ParseHeaderLine("Subject: =?koi8-r?B?8NLJ18XU?=");
    EXPECT_EQ(article.codePage(), kKoi8r);
    article.ParseHeaderLine("Subject: plain");
    EXPECT_EQ(article.codePage(), 0u);
    // A line a field is not named in leaves the field alone.
    EXPECT_EQ(article.messageId(), "<m1@example.org>");

    // With no angle brackets to pick out a last id, the whole value is taken, and it replaces the
    // earlier reference.
    article.ParseHeaderLine("References: no-brackets");
    EXPECT_EQ(article.lastReference(), "no-brackets");
}

TEST(MimeHeaderTest, ContentTypeParameters) {
    struct Case {
        const char* line;
        uint32_t codePage;
        // Rows fill these four flags by position, so reordering them would compile and silently
        // swap the expectations.
        bool multipart, html, plain, attachment;
        const char* boundary;
        const char* fileName;
    };
    // Type words match in any letter case, yet boundary and file name keep theirs, as "AbC" and
    // "Logo.PNG" show. A name alone can make an attachment: application/pdf counts as one with
    // "name=Report.pdf" and not without it, while application/octet-stream needs no name.
    const Case cases[] = {
        {"Content-Type: text/plain; charset=KOI8-R", kKoi8r, false, false, true, false, "", ""},
        // A ";" glued to the charset keeps the name from being found.
        {"Content-Type: text/plain; charset=koi8-r; format=flowed", 0, false, false, true, false,
         "", ""},
        {"Content-Type: text/plain; charset=\"iso-8859-1\"", kLatin1, false, false, true, false, "",
         ""},
        {"Content-Type: text/plain; charset=\"utf-8\"; format=flowed", 0, false, false, true, false,
         "", ""},
        {"Content-Type: multipart/mixed; boundary=\"=_Part 1\"; type=x", 0, true, false, false,
         false, "=_Part 1", ""},
        // Unquoted, the rest of the line belongs to the boundary.
        {"Content-Type: multipart/related; boundary=AbC; type=\"text/html\"", 0, true, false, false,
         false, "AbC; type=\"text/html\"", ""},
        {"Content-Type: multipart/alternative; boundary=\"unterminated", 0, true, false, false,
         false, "unterminated", ""},
        {"Content-Type: TEXT/HTML; charset=utf-8", kUtf8, false, true, false, false, "", ""},
        {"Content-Type: image/png; name=\"Logo.PNG\"", 0, false, false, false, true, "",
         "Logo.PNG"},
        {"Content-Type: application/octet-stream", 0, false, false, false, true, "", ""},
        {"Content-Type: application/pdf; name=Report.pdf", 0, false, false, false, true, "",
         "Report.pdf"},
        // A quoted name followed by more parameters loses only its first and last character.
        {"Content-Type: image/gif; name=\"a.gif\"; x=1", 0, false, false, false, true, "",
         "a.gif\"; x="},
        // The first type word found anywhere in the line decides.
        {"Content-Type: text/plain; name=multipart.txt", 0, true, false, false, true, "",
         "multipart.txt"},
        {"Content-Type: application/pdf", 0, false, false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        // A shared article would carry the plain flag of the first row into the multipart and
        // image rows, because later Content-Type lines do not clear it.
        MimeArticle article;
        article.ParseHeaderLine(c.line);
        EXPECT_EQ(article.codePage(), c.codePage) << c.line;
        EXPECT_EQ(article.isMultipart(), c.multipart) << c.line;
        EXPECT_EQ(article.isHtml(), c.html) << c.line;
        EXPECT_EQ(article.isPlain(), c.plain) << c.line;
        EXPECT_EQ(article.isAttachment(), c.attachment) << c.line;
        EXPECT_EQ(article.boundary(), c.boundary) << c.line;
        EXPECT_EQ(article.fileName(), c.fileName) << c.line;
    }
    MimeArticle article;
    article.ParseHeaderLine("Content-Type: Text/Plain; Charset=X");
    EXPECT_EQ(article.contentType(), "Text/Plain; Charset=X");
    // Content-Type clears the other type flags but never isPlain.
    article.ParseHeaderLine("Content-Type: image/png");
    EXPECT_TRUE(article.isPlain());
    EXPECT_TRUE(article.isAttachment());
    article.ParseHeaderLine("Content-Type: text/html");
    EXPECT_FALSE(article.isAttachment());
}

TEST(MimeHeaderTest, DispositionLocationAndTransferEncoding) {
    MimeArticle article;
    article.ParseHeaderLine("Content-Disposition: attachment; filename=\"Photo.JPG\"");
    EXPECT_TRUE(article.isAttachment());
    EXPECT_EQ(article.fileName(), "Photo.JPG");  // the name as the poster wrote it
    MimeArticle inlined;
    inlined.ParseHeaderLine("Content-Disposition: inline; filename=x.txt");
    EXPECT_FALSE(inlined.isAttachment());
    EXPECT_EQ(inlined.fileName(), "");

    struct Location {
        const char* line;
        const char* location;
        const char* fileName;
    };
    const Location locations[] = {
        {"Content-Location: http://example.org/img/logo.png?size=2", "", "size=2"},
        {"Content-Location: http://example.org/img/logo.png", "", "logo.png"},
        {"Content-Location: C:\\Pictures\\cat.jpg", "", "cat.jpg"},
        {"Content-Location: \"images/a b.gif\"", "images/a b.gif", "a b.gif"},
        {"Content-Location: logo.png", "", ""},             // no separator: no file name
        {"Content-Location: /logo", "", ""},                // the first character is not examined
        {"Content-Location: http://example.org/", "", ""},  // empty after the last "/"
    };
    for (const Location& l : locations) {
        MimeArticle a;
        a.ParseHeaderLine("Content-Type: image/png; name=previous.png");
        a.ParseHeaderLine(l.line);
        const std::string expected = *l.location ? l.location : std::string(l.line).substr(18);
        EXPECT_EQ(a.contentLocation(), expected) << l.line;
        EXPECT_EQ(a.fileName(), l.fileName) << l.line;
    }

    struct Encoding {
        const char* line;
        const char* encoding;
    };
    const Encoding encodings[] = {
        {"Content-Transfer-Encoding: BASE64", "base64"},
        {"Content-Transfer-Encoding: Quoted-Printable", "quoted-printable"},
        {"Content-Transfer-Encoding: 8bit", "8bit"},
        {"Content-Transfer-Encoding: x-uuencode", ""},
        {"content-transfer-encoding:7bit base64", "base64"},  // a later word wins
    };
    for (const Encoding& e : encodings) {
        MimeArticle a;
        a.ParseHeaderLine(e.line);
        EXPECT_EQ(a.transferEncoding(), e.encoding) << e.line;
    }
}

TEST(MimeHeaderTest, EncodedWords) {
    struct Case {
        const char* in;
        const char* out;
        uint32_t codePage;
    };
    const Case cases[] = {
        {"=?iso-8859-1?q?a_b=20c?=", "a b c", kLatin1},
        {"=?ISO-8859-1?Q?caf=E9?= au lait", "caf\xe9 au lait", kLatin1},
        {"=?koi8-r?b?8NLJ18XU?=", "\xf0\xd2\xc9\xd7\xc5\xd4", kKoi8r},
        // White space between two encoded words only separates them (a word cut in two by
        // the poster's software reads whole); other text between them stays.
        {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab", kUtf8},
        {"=?utf-8?q?a?= \t =?utf-8?q?b?= c", "ab c", kUtf8},
        {"=?utf-8?q?a?= - =?utf-8?q?b?=", "a - b", kUtf8},
        // The last known charset wins; an unknown one leaves the code page alone.
        {"=?koi8-r?q?a?==?x-unknown?q?b?=", "ab", kKoi8r},
        {"=?x-unknown?q?b?=", "b", 0},
        // Malformed words are copied literally.
        {"a =? b", "a =? b", 0},
        {"=?koi8-r?b?8NLJ", "=?koi8-r?b?8NLJ", 0},
        {"=?koi8-r", "=?koi8-r", 0},
        {"=?=?utf-8?q?x?=", "", 0},  // charset "=", letter "utf-8": dropped
        // An encoding other than B or Q drops the word.
        {"[=?utf-8?x?abc?=]", "[]", kUtf8},
        {"=?utf-8??abc?=", "", kUtf8},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        MimeArticle article;
        article.ParseHeaderLine("Content-Type: text/plain; charset=koi8-r");
        EXPECT_EQ(article.DecodeEncodedWords(c.in), c.out) << c.in;
        EXPECT_EQ(article.codePage(), c.codePage) << c.in;
    }
}

// The decoders return references to strings kept in the article, with separate ones for Base64 and
// quoted-printable. A caller that needs a result beyond the next call of the same decoder, or
// beyond the article's life, must copy it.
TEST(MimeHeaderTest, DecoderResultsAreOwned) {
    MimeArticle article;
    const std::string& b64 = article.DecodeBase64("QUJD");
    const std::string& qp = article.DecodeQuotedPrintable("x=3Dy");
    // Checked only after the quoted-printable call, to show that it did not overwrite the Base64
    // result.
    EXPECT_EQ(b64, "ABC");
    EXPECT_EQ(qp, "x=y");
    EXPECT_EQ(article.EncodeBase64("ABC", true), "QUJD");
    EXPECT_EQ(article.EncodeQ("a b"), "a=20b");
    article.DecodeBase64("");
    // The old reference now reads "" because the second DecodeBase64 call reused the same string.
    EXPECT_EQ(b64, "");
}

}  // namespace
}  // namespace message
