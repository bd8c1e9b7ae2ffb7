#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"
#include "reader/shell/article_links.h"
#include "reader/shell/save_to_file.h"
#include "shared/message/output_folder.h"

namespace shell {
namespace {

using platform::testing::WriteHostFile;

// An output folder written by the message model: two attachments (one with "&" in its name),
// a file the page does not list, and a link the page lists that points outside.
class ArticleLinksTest : public ::testing::Test {
  protected:
    // The order matters: the attachments are saved, Finish completes the folder, and only then is
    // attach.htm read back and extended with two more links. A failed ASSERT here makes gtest skip
    // the test's body, so no test runs on a half-built folder.
    void SetUp() override {
        folder_ = device_.Host("Temp/ZarventoPelorin");
        message::OutputFolder out(folder_);
        ASSERT_TRUE(out.Prepare());
        ASSERT_TRUE(out.SaveAttachment("report", "report.pdf", 1));
        ASSERT_TRUE(out.SaveAttachment("ab", "a&b.txt", 2));
        ASSERT_TRUE(out.Finish(2, nullptr));
        WriteHostFile(folder_ + "/unlisted.bin", "x");
        WriteHostFile(device_.Host("secret.txt"), "secret");
        // The link's target exists and can be read, so a refusal of link.txt comes from its being
        // a link and not from a missing file.
        ASSERT_EQ(::symlink(device_.Host("secret.txt").c_str(), (folder_ + "/link.txt").c_str()),
                  0);
        // The page offers the link as if it were an attachment.
        WriteHostFile(folder_ + "/attach.htm",
                      platform::testing::ReadHostFile(folder_ + "/attach.htm") +
                          "<a href=\"#save_as_link.txt\">Save as</a>"
                          "<a href=\"#save_as_../secret.txt\">Save as</a>");
    }

    // gtest makes a new fixture object for each test, so the report.pdf that one test removes is
    // there again for the next.
    platform::testing::TempDevice device_;
    std::string folder_;
};

TEST_F(ArticleLinksTest, SaveAsOnlyForListedRegularFilesInTheFolder) {
    // SaveAsNames reports what the page lists, in page order and without judging it, so the two
    // appended links are in the result. The name "a&b.txt" comes back with its entity decoded; the
    // judging is left to ClassifyArticleLink.
    EXPECT_EQ(
        SaveAsNames(platform::testing::ReadHostFile(folder_ + "/attach.htm")),
        (std::vector<std::u16string>{u"report.pdf", u"a&b.txt", u"link.txt", u"../secret.txt"}));

    const ArticleLink report = ClassifyArticleLink(u"#save_as_report.pdf", folder_);
    EXPECT_EQ(report.kind, ArticleLinkKind::kSaveAs);
    EXPECT_EQ(report.target, u"report.pdf");
    // Reading the file through sourcePath shows that the path leads to the attachment itself,
    // which a comparison of strings would not.
    EXPECT_EQ(platform::testing::ReadHostFile(report.sourcePath), "report");
    EXPECT_EQ(ClassifyArticleLink(u"#save_as_a&b.txt", folder_).kind, ArticleLinkKind::kSaveAs);

    for (const char16_t* refused : {
             u"#save_as_unlisted.bin",      // in the folder, not on the page
             u"#save_as_link.txt",          // listed, but a symbolic link
             u"#save_as_../secret.txt",     // listed, but outside the folder
             u"#save_as_../../etc/passwd",  // neither
             u"#save_as_",                  // no name
             u"#save_as_..",                // the parent folder
             u"#save_as_report.pdf\n",      // a control character
             u"#save_as_sub\\report.pdf",   // a device path
             u"#save_as_a&amp;b.txt",       // the page's text, not the name
         }) {
        // EXPECT lets the loop go on after a failure, and the streamed link tells which case
        // failed.
        EXPECT_EQ(ClassifyArticleLink(refused, folder_).kind, ArticleLinkKind::kRefused)
            << platform::Utf16ToUtf8(refused);
    }
    // Once the file is gone, the listed name saves nothing.
    std::filesystem::remove(folder_ + "/report.pdf");
    // attach.htm still lists the name, so this shows that the disk is consulted at each call and
    // the list alone is not enough.
    EXPECT_EQ(ClassifyArticleLink(u"#save_as_report.pdf", folder_).kind, ArticleLinkKind::kRefused);
}

TEST_F(ArticleLinksTest, OnlyWebAndMailAddressesGoOutside) {
    struct Case {
        const char16_t* link;
        ArticleLinkKind kind;
    } cases[] = {
        {u"http://example.org/a?b=c", ArticleLinkKind::kExternal},
        {u"HTTPS://example.org/", ArticleLinkKind::kExternal},
        {u"  https://example.org/ ", ArticleLinkKind::kExternal},
        {u"mailto:ann@example.org", ArticleLinkKind::kExternal},
        {u"http://", ArticleLinkKind::kRefused},
        {u"http:///etc/passwd", ArticleLinkKind::kRefused},
        {u"http://exa\x01mple.org/", ArticleLinkKind::kRefused},
        {u"mailto:", ArticleLinkKind::kRefused},
        {u"file:///etc/passwd", ArticleLinkKind::kRefused},
        {u"javascript:alert(1)", ArticleLinkKind::kRefused},
        {u"data:text/html,<b>x</b>", ArticleLinkKind::kRefused},
        {u"ftp://example.org/", ArticleLinkKind::kRefused},
        {u"report.pdf", ArticleLinkKind::kRefused},
        {u"../attach.htm", ArticleLinkKind::kRefused},
        {u"//example.org/", ArticleLinkKind::kRefused},
        {u"#top", ArticleLinkKind::kRefused},
        {u"", ArticleLinkKind::kRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyArticleLink(c.link, folder_).kind, c.kind)
            << platform::Utf16ToUtf8(c.link);
    }
    // The target comes back without the blanks, ready to be handed on.
    EXPECT_EQ(ClassifyArticleLink(u" http://example.org/ ", folder_).target,
              u"http://example.org/");
}

TEST(ArticlePages, DeclaredCharsetDecidesTheCodePage) {
    // The second argument is the fallback. It differs from the declared charset here, so a result
    // of 1251 can only come from the page; in the last two checks the page names no known charset
    // and the fallback is returned.
    EXPECT_EQ(PageCodePage("<html><head><meta http-equiv=\"Content-Type\" "
                           "content=\"text/html; charset=windows-1251\"></head>",
                           20866),
              1251u);
    EXPECT_EQ(PageCodePage("<meta charset=\"KOI8-R\">", 1252), 20866u);
    EXPECT_EQ(PageCodePage("<meta charset='utf-8'>", 1252), 65001u);
    EXPECT_EQ(PageCodePage("<p>no declaration</p>", 1251), 1251u);
    EXPECT_EQ(PageCodePage("<meta charset=\"x-unknown\">", 1251), 1251u);
}

TEST(SaveToFile, NameKeepsLettersOfEveryScriptAndDigits) {
    // Each replaced character leaves its own underscore and runs are not merged: the "$", the two
    // spaces and the "/" between "5" and "day" give four.
    EXPECT_EQ(SaveFileName(u"Re: Price 2.5$ / day"), u"Re__Price_2_5____day.txt");
    EXPECT_EQ(SaveFileName(u"Привет, мир!"), u"Привет__мир_.txt");
    EXPECT_EQ(SaveFileName(u"Ünïcödé–Ελλάδα"), u"Ünïcödé_Ελλάδα.txt");
    // The emoji is two UTF-16 units but becomes one underscore, so replacement goes by whole
    // characters and not by units.
    EXPECT_EQ(SaveFileName(u"a\U0001F600b"), u"a_b.txt");
    EXPECT_EQ(SaveFileName(u""), u".txt");
}

TEST(SaveToFile, TextIsUtf8WithTheHeaderLines) {
    EXPECT_EQ(SaveFileText(u"Иван", u"Тема", u"01.02.2024 10:00", u"Текст\r\nвторой"),
              "From: \u0418\u0432\u0430\u043d\r\nSubject: \u0422\u0435\u043c\u0430\r\n"
              "Date: 01.02.2024 10:00\r\n\r\n\u0422\u0435\u043a\u0441\u0442\r\n"
              "\u0432\u0442\u043e\u0440\u043e\u0439\r\n");
    // Breaks decoded from the article's header cannot add header lines.
    EXPECT_EQ(SaveFileText(u"Eve\r\nBcc: x", u"a\nb\u2028c", u"d\x1b", u"body"),
              "From: Eve  Bcc: x\r\nSubject: a b c\r\nDate: d \r\n\r\nbody\r\n");
}

// The third and last cases leave nothing once the address, blanks and quotes are gone, so the
// whole From text returns, in the last one with its leading blanks. The fourth has no "<" and is
// shown entire.
TEST(SaveToFile, ShownAuthor) {
    struct Case {
        const char16_t* from;
        const char16_t* shown;
    } cases[] = {
        {u"\"Ann Lee\" <ann@example.org>", u"Ann Lee"},
        {u"Ann Lee <ann@example.org>", u"Ann Lee"},
        {u"<ann@example.org>", u"<ann@example.org>"},
        {u"ann@example.org (Ann)", u"ann@example.org (Ann)"},
        {u"  \"\" <a@b>", u"  \"\" <a@b>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownAuthor(c.from), c.shown) << platform::Utf16ToUtf8(c.from);
}

}  // namespace
}  // namespace shell
