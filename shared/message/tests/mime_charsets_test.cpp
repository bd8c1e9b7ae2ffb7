// Articles of today's Usenet, whose headers and bodies mix charsets, read as a second decoder
// (Python's email package, testdata/charsets/make_articles.py) reads them: every encoded word
// in its own charset, raw header text as UTF-8 when it is UTF-8, the body in its own charset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "shared/message/codepages.h"
#include "shared/message/mime_article.h"
#include "shared/message/output_folder.h"

namespace message {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
    const fs::path path =
        (fs::path(PELORIN_TESTDATA_DIR) / ".." / ".." / "testdata" / "charsets" / name)
            .lexically_normal();
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    EXPECT_FALSE(out.str().empty()) << name;
    return out.str();
}

// A text of the article as the reader shows it: in the article's code page, or in the
// group's when the article names none.
std::string Shown(const std::string& text, uint32_t articleCodePage, uint32_t groupCodePage) {
    return platform::Utf16ToUtf8(
        ToWide(text, articleCodePage != 0 ? articleCodePage : groupCodePage));
}

TEST(MimeCharsetsTest, MixedCharsetsReadAsASecondDecoderReadsThem) {
    struct Case {
        const char* file;
        const char* subject;  // what Python's email package gives
        const char* from;
        const char* body;
        uint32_t codePage;  // the article's code page afterwards
    };
    const Case cases[] = {
        {"utf8-word-latin1-body.txt", "Привет из Берлина", "Jürgen Groß <jg@pelorin.test>",
         "Schöne Grüße aus Berlin.", kUtf8CodePage},
        {"raw-utf8.txt", "Grüße aus Köln", "Zoë Ångström <zoe@pelorin.test>",
         "Straße, Größe, Übermut.", kUtf8CodePage},
        {"raw-utf8-latin1-body.txt", "Café crème", "Ann <ann@pelorin.test>",
         "Un café crème, s'il vous plaît.", kUtf8CodePage},
        // "charset=UTF-8;" names UTF-8 for reading, though not as the header's charset.
        {"flowed-utf8.txt", "Format flowed", "Ann <ann@pelorin.test>", "Ελληνικά και Русский.",
         kUtf8CodePage},
        {"mixed-subject.txt", "Цена: 10 € net", "Ann <ann@pelorin.test>", "Plain body.",
         kUtf8CodePage},
        {"cp1251-word-utf8-body.txt", "Новости недели", "Пётр <p@pelorin.test>",
         "Текст письма в UTF-8 — с тире.", kUtf8CodePage},
        // One charset throughout: the texts stay in it.
        {"gb2312-body.txt", "你好世界", "王小明 <wang@pelorin.test>", "这是一个简体中文的测试。",
         936},
        {"big5-body.txt", "繁體中文", "Chen <chen@pelorin.test>", "這是繁體中文的測試。", 950},
        {"koi8-utf8-sender.txt", "Ответ", "Анна Каренина <anna@pelorin.test>", "Текст в KOI8-R.",
         kUtf8CodePage},
        // Python keeps a word of an unknown encoding ("=?utf-8?x?abc?="); this reader drops
        // it, as it always did. An unclosed word stays text for both.
        {"broken-words.txt", "café =?utf-8?q?open", "Ann <ann@pelorin.test>", "Ça va.",
         kUtf8CodePage},
    };
    for (const uint32_t group : {kBuiltInCodePage, 28591u, kUtf8CodePage}) {
        for (const Case& c : cases) {
            MimeArticle article;
            article.SetFallbackCodePage(group);
            article.ProcessArticle(Fixture(c.file), true);
            const uint32_t codePage = article.codePage();
            EXPECT_EQ(codePage, c.codePage) << c.file;
            EXPECT_EQ(Shown(article.subject(), codePage, group), c.subject) << c.file;
            EXPECT_EQ(Shown(article.from(), codePage, group), c.from) << c.file;
            std::string body = Shown(article.text(), codePage, group);
            body.erase(body.find_last_not_of("\r\n") + 1);  // Python's expectations are stripped
            EXPECT_EQ(body, c.body) << c.file;
        }
    }
}

// Raw 8-bit text that names no charset and is not UTF-8 is read in the group's code page
// beside a UTF-8 word; text of one charset keeps its bytes and the header's code page.
TEST(MimeCharsetsTest, UnnamedTextIsTheGroupsAndOneCharsetKeepsItsBytes) {
    const std::string mixed =
        "From: \xf0\xc5\xd4\xd2 <p@pelorin.test>\n"  // KOI8-R, no charset anywhere
        "Subject: =?utf-8?b?0JrQuNC10LI=?=\n\n"      // "Киев" in UTF-8
        "\xf4\xc5\xcb\xd3\xd4\n";
    MimeArticle article;
    article.SetFallbackCodePage(kBuiltInCodePage);
    article.ProcessArticle(mixed, true);
    EXPECT_EQ(article.codePage(), kUtf8CodePage);
    EXPECT_EQ(article.from(), "Петр <p@pelorin.test>");
    EXPECT_EQ(article.subject(), "Киев");
    EXPECT_EQ(article.text(), "Текст\n");

    const std::string koi8 =
        "From: =?koi8-r?b?8MXU0g==?= <p@pelorin.test>\n"
        "Subject: \xf4\xc5\xcd\xc1\n"
        "Content-Type: text/plain; charset=koi8-r\n\n"
        "\xf4\xc5\xcb\xd3\xd4\n";
    article.ProcessArticle(koi8, true);
    EXPECT_EQ(article.codePage(), 20866u);
    EXPECT_EQ(article.subject(), "\xf4\xc5\xcd\xc1");
    EXPECT_EQ(article.from(), "\xf0\xc5\xd4\xd2 <p@pelorin.test>");
    EXPECT_EQ(article.text(), "\xf4\xc5\xcb\xd3\xd4\n");

    // Single-byte charsets only, one of them probably named wrongly (KOI8-R bytes called
    // Latin-1): kept as they came, for the group's code page.
    const std::string misnamed =
        "Subject: =?koi8-r?b?8MXU0g==?=\n"
        "Content-Type: text/plain; charset=iso-8859-1\n\n"
        "\xf4\xc5\xcb\xd3\xd4\n";
    article.ProcessArticle(misnamed, true);
    EXPECT_EQ(article.codePage(), 28591u);
    EXPECT_EQ(article.subject(), "\xf0\xc5\xd4\xd2");
    EXPECT_EQ(article.text(), "\xf4\xc5\xcb\xd3\xd4\n");
}

// The HTML page of an article whose HTML part names its charset declares it, so the viewer
// reads it in that charset and not the group's; a page that declares one is written as it is.
TEST(MimeCharsetsTest, TheHtmlPageDeclaresItsPartsCharset) {
    const fs::path folder =
        fs::temp_directory_path() / ("pelorin-charsets-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const auto page = [&](const std::string& html) {
        MimeArticle article;
        article.SetOutputFolder(folder.string());
        article.ProcessArticle("Subject: x\nContent-Type: text/html; charset=utf-8\n\n" + html,
                               false);
        std::ifstream in(folder / kIndexPageName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(page("<p>Привет</p>"),
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
              "<p>Привет</p>");
    const std::string declared = "<meta charset=\"koi8-r\"><p>\xf0\xd2\xc9</p>";
    EXPECT_EQ(page(declared), declared);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace message
