#include "shared/message/mime_article.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/device.h"
#include "shared/message/html_text.h"
#include "shared/message/mime_codecs.h"
#include "shared/message/output_folder.h"

namespace message {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and zero bytes as they are on disk, which the byte-for-byte comparisons
// need. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The fixtures live in the module's testdata/mime (the define names the tests folder's own).
std::string Fixture(const std::string& name) {
    // The ".." parts are folded as text, without asking the file system. A define of
    // m/tests/testdata, for example, gives m/testdata/mime.
    const fs::path dir =
        (fs::path(PELORIN_TESTDATA_DIR) / ".." / ".." / "testdata" / "mime").lexically_normal();
    const std::string data = ReadFile(dir / name);
    // An empty result means a missing or unreadable fixture. The ASSERT macros need a function
    // returning void, so this records the failure and the test goes on with the empty string.
    EXPECT_FALSE(data.empty()) << name;
    return data;
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
    // Directory iteration has no fixed order, and the set makes the result comparable whatever the
    // order was. Folders are listed like files, but the root itself is not, so an empty root gives
    // an empty set.
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        out.insert(fs::relative(entry.path(), root).string());
    }
    return out;
}

// Owns a fresh folder for one test and deletes it with all its content at the end of the scope.
// Declare it before the objects that write into it, so that it is destroyed after them.
class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs a
        // writable buffer and not a literal. The path member copies the finished name, and the
        // local string may go.
        std::string pattern = (fs::temp_directory_path() / "mime_test_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error code, a removal that fails is ignored. The throwing overload would end the
        // whole test program here, because destructors do not let exceptions out.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// ---- Whole articles ----------------------------------------------------------------------------

TEST(MimeArticleTest, MixedWithAlternativeAndAttachment) {
    MimeArticle article;
    const std::string source = Fixture("mixed_alternative_attachment.eml");
    article.ProcessArticle(source, true);
    EXPECT_EQ(article.subject(), "Quarterly report");
    EXPECT_EQ(article.fromName(), "Anna Smirnova");
    EXPECT_EQ(article.messageId(), "<report.1@example.org>");
    EXPECT_EQ(article.lastReference(), "<q.2@example.org>");
    EXPECT_EQ(article.date().hour, 7);
    // The inner boundary does not end the outer walk: the attachment after it is found.
    EXPECT_EQ(article.attachmentCount(), 1);
    EXPECT_EQ(article.text(), "Hello all,\r\nthe report is attached.\r\n\r\n");
    // The last part read is the attachment, so the HTML alternative is not kept.
    EXPECT_EQ(article.html(), "");
    // The source is handed back byte for byte, although the text and HTML derived from it were
    // decoded and split.
    EXPECT_EQ(article.source(), source);
}

TEST(MimeArticleTest, FullModeWritesAttachmentsAndPages) {
    TempDir temp;
    const fs::path out = temp.path() / "out";
    MimeArticle article;
    article.SetOutputFolder(out.string());
    article.ProcessArticle(Fixture("mixed_alternative_attachment.eml"), false);
    EXPECT_EQ(Tree(temp.path()), (std::set<std::string>{"out", "out/Report Q1.pdf",
                                                        "out/attach.htm", "out/index.htm"}));
    EXPECT_EQ(ReadFile(out / "Report Q1.pdf"), Fixture("report.pdf.bin"));
    // index.htm holds the HTML alternative, written before it is dropped from html().
    const std::string index = ReadFile(out / "index.htm");
    EXPECT_NE(index.find("<p>Hello all,<br>the report is attached.</p>"), std::string::npos);
    EXPECT_NE(ReadFile(out / "attach.htm").find("Total files: 1"), std::string::npos);

    // The next article replaces the first one's files.
    MimeArticle second;
    second.SetOutputFolder(out.string());
    second.ProcessArticle(Fixture("uuencoded_two_files.eml"), false);
    EXPECT_EQ(Tree(out),
              (std::set<std::string>{"attach.htm", "index.htm", "notes.txt", "data.bin"}));
    EXPECT_EQ(ReadFile(out / "notes.txt"), Fixture("notes.txt.bin"));
    EXPECT_EQ(ReadFile(out / "data.bin"), Fixture("data.bin.bin"));
    // Without an HTML part the page shows the whole article.
    EXPECT_EQ(ReadFile(out / "index.htm"), Fixture("uuencoded_two_files.eml"));
}

TEST(MimeArticleTest, RelatedHtmlPointsAtSavedImages) {
    TempDir temp;
    MimeArticle article;
    article.SetOutputFolder(temp.path().string());
    // Blocking has to come after the references are replaced by saved file names. In the other
    // order the http address of banner.png would already be "#", would no longer match its table
    // entry, and the page would lose an image that was saved.
    article.SetShowOnlineImages(false);
    article.ProcessArticle(Fixture("related_cid_image.eml"), false);
    EXPECT_EQ(article.attachmentCount(), 2);
    // This must be an ASSERT: the lines below index entries 0 and 1, which would be out of range
    // in a shorter table.
    ASSERT_EQ(article.referenceTable().size(), 2u);
    EXPECT_EQ(article.referenceTable()[0].fileName, "logo.png");
    // A Content-ID is stored with "cid:" in front and without angle brackets, the form in which
    // the HTML refers to it. The second entry holds a full http address instead.
    EXPECT_EQ(article.referenceTable()[0].reference, "cid:logo.1@example.org");
    EXPECT_EQ(article.referenceTable()[1].fileName, "banner.png");
    EXPECT_EQ(article.referenceTable()[1].reference, "http://example.org/site/banner.png");
    EXPECT_EQ(ReadFile(temp.path() / "logo.png"), Fixture("logo.png.bin"));
    // The second image is the first 50 bytes of the logo, so the two saved files differ and a
    // mix-up of their contents would be noticed.
    EXPECT_EQ(ReadFile(temp.path() / "banner.png"), Fixture("logo.png.bin").substr(0, 50));

    const std::string index = ReadFile(temp.path() / "index.htm");
    EXPECT_NE(index.find("<img src=\"logo.png\">"), std::string::npos) << index;
    EXPECT_NE(index.find("<img src=\"banner.png\">"), std::string::npos) << index;
    EXPECT_NE(index.find("<img src=\"#\">"), std::string::npos) << index;  // tracker blocked
    EXPECT_EQ(index.find("http://"), std::string::npos) << index;
    // The last part read is an image: no HTML and no text are handed on.
    EXPECT_EQ(article.html(), "");
    EXPECT_EQ(article.text(), "");
}

TEST(MimeArticleTest, UuencodedFilesInPlainBody) {
    MimeArticle article;
    article.ProcessArticle(Fixture("uuencoded_two_files.eml"), true);
    EXPECT_EQ(article.attachmentCount(), 2);
    // Each extracted block keeps its begin and end lines in the text and loses the data between
    // them. The modes 644 and 0644 are both taken; the block with mode 444 stays whole and is not
    // counted, which is why the count is two and not three.
    EXPECT_EQ(article.text(),
              "Here are the files.\n\nbegin 644 notes.txt\nend\n\nSome text between.\n"
              "begin 444 not-a-file.txt\nthis stays as it is\nend\n\nbegin 0644 data.bin\nend\n"
              "Bye.\n");
}

TEST(MimeArticleTest, Koi8rBodyAndEncodedWords) {
    MimeArticle article;
    article.ProcessArticle(Fixture("koi8r_plain.eml"), true);
    // Decoding undoes the transfer encoding but does not convert the character set: subject, name
    // and text keep the bytes of the article's own code page.
    EXPECT_EQ(article.subject(), "\xf4\xc5\xcd\xc1 \xd0\xc9\xd3\xd8\xcd\xc1");  // KOI8-R bytes
    EXPECT_EQ(article.fromName(), "\xe9\xd7\xc1\xce");
    EXPECT_EQ(article.fromAddress(), "ivan@example.ru");
    // 20866 is the Windows code page number of KOI8-R. Whoever displays the raw bytes above needs
    // it to choose the right conversion.
    EXPECT_EQ(article.codePage(), 20866u);
    EXPECT_EQ(article.text(),
              "\xf0\xd2\xc9\xd7\xc5\xd4, \xcd\xc9\xd2!\r\n\xfc\xd4\xcf "
              "\xd0\xd2\xcf\xd7\xc5\xd2\xcb\xc1.\r\n");
}

TEST(MimeArticleTest, FtnTearlineAndOrigin) {
    MimeArticle article;
    // The two X-FTN header values come back as lines below the body, the first after "--- " and
    // the second after " * Origin: ". This call checks the returned string, the next one checks
    // text().
    EXPECT_EQ(article.ProcessArticle(Fixture("ftn_tearline_origin.eml"), true),
              "Hi!\nJust testing.\n--- GoldED+/LNX 1.1.5\n * Origin: Station of the day "
              "(2:5020/2.1)\n");
    // A body without a final line break still gets the lines on lines of their own.
    article.ProcessArticle("X-FTN-Tearline: t\nX-FTN-Origin: o\n\nbody", true);
    EXPECT_EQ(article.text(), "body\n--- t\n * Origin: o\n");
}

// ---- Structure rules, on small articles ---------------------------------------------------------

TEST(MimeArticleTest, StructureCases) {
    // One small article with the text, HTML and attachment count it must give. The name explains
    // the rule and labels a failure, since all cases share the same assertions.
    struct Case {
        const char* name;
        std::string article;
        std::string text;
        std::string html;
        int attachments;
    };
    // As the whole body it gives the text "Hi there\nline": tags vanish and <br> becomes a break.
    // Inside a multipart the expected HTML ends with one more "\n", because the break before the
    // boundary line stays with the part.
    const std::string html = "<html><body>Hi <b>there</b><br>line</body></html>";
    // Some neighbouring cases differ in one point. A multipart that names no boundary shows its
    // raw body, while one whose boundary is never found gives nothing. Without a name, a lone
    // application/pdf body is text, but an image part is dropped and not counted. Outer spaces are
    // trimmed, breaks are not: "  body  \n" becomes "body  \n", since the break shields the spaces
    // before it.
    const Case cases[] = {
        {"plain body in base64",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
             EncodeBase64("Decoded text\n", false),
         "Decoded text\n", "", 0},
        {"alternative gives text and html",
         "Content-Type: multipart/alternative; boundary=b1\n\n--b1\nContent-Type: text/plain\n\n"
         "plain\n--b1\nContent-Type: text/html\n\n" +
             html + "\n--b1--\n",
         "plain\n", html + "\n", 0},
        {"html only", "Content-Type: text/html\n\n" + html, "Hi there\nline", html, 0},
        {"mixed: html then attachment leaves nothing",
         "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\nContent-Type: text/html\n\n" +
             html + "\n--=_b\nContent-Type: application/octet-stream; name=x.bin\n\nxx\n--=_b--\n",
         "", "", 1},
        {"unknown type without a name is text", "Content-Type: application/pdf\n\n%PDF body",
         "%PDF body", "", 0},
        {"plain article without MIME", "Subject: s\n\n  body  \n", "body  \n", "", 0},
        {"nothing after the header", "Subject: s\n", "", "", 0},
        {"no empty line: the last header line is the body", "Subject: s\nlast line", "last line",
         "", 0},
        {"multipart without boundary shows its body",
         "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhello\n--x--\n",
         "--x\nContent-Type: text/plain\n\nhello\n--x--\n", "", 0},
        {"empty quoted boundary", "Content-Type: multipart/mixed; boundary=\"\"\n\nbody", "body",
         "", 0},
        {"boundary that never closes: the last part is not walked",
         "Content-Type: multipart/mixed; boundary=zz\n\n--zz\n\nfirst\n--zz\n\nsecond\n", "first\n",
         "", 0},
        // A boundary with a space is matched against the normalised lines.
        {"boundary with a space",
         "Content-Type: multipart/mixed; boundary=\"sp ace\"\n\n--sp\t  ace\nContent-Type: "
         "text/plain\n\ninside\n--sp ace--\n",
         "inside\n", "", 0},
        {"boundary never found", "Content-Type: multipart/mixed; boundary=zz\n\nno parts\n", "", "",
         0},
        {"a plain part that decodes to nothing empties text",
         "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\nContent-Type: "
         "text/plain\n\nhello\n"
         "--=_b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n!!!!\n--=_b--\n",
         "", "", 0},
        {"invalid base64 body is no content",
         "Content-Transfer-Encoding: base64\nContent-Type: application/x-foo\n\n@@@@\n", "", "", 0},
        {"quoted-printable plain",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n  caf=E9 =\n"
         "au lait  ",
         "caf\xe9 au lait", "", 0},
        {"attachment without a name is dropped",
         "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\nContent-Type: "
         "image/png\n\nxx\n--=_b--\n",
         "", "", 0},
        // A part without a name does not take the name of the attachment before it.
        {"names do not carry over between parts",
         "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\nContent-Type: image/png; "
         "name=a.png\n"
         "\nxx\n--=_b\nContent-Type: application/octet-stream\n\nyy\n--=_b--\n",
         "", "", 1},
        {"text/plain with a name is text", "Content-Type: text/plain; name=readme.txt\n\nread me",
         "read me", "", 0},
        {"an attachment named by its disposition",
         "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n--=_b\n\nbody\n--=_b\nContent-Type: "
         "application/x-foo\nContent-Disposition: attachment; filename=\"A.TXT\"\n\nzz\n--=_b--\n",
         "body\n", "", 1},
        {"truncated uuencode stays", "Subject: s\n\nbegin 644 x.bin\nM86)C\nno end line\n",
         "begin 644 x.bin\nM86)C\nno end line\n", "", 0},
        {"uuencode with an empty block", "Subject: s\n\nbegin 644 e.bin\nend\n",
         "begin 644 e.bin\nend\n", "", 1},
        {"a second begin line restarts the block",
         "Subject: s\n\nbegin 644 a.bin\njunk\nbegin 644 b.bin\n#86)C\n`\nend\n",
         "begin 644 a.bin\njunk\nbegin 644 b.bin\nend\n", "", 1},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that no result can come from the article before it.
        MimeArticle article;
        const std::string& text = article.ProcessArticle(c.article, true);
        EXPECT_EQ(text, c.text) << c.name;
        // The returned string and text() are two ways to the same result and must agree.
        EXPECT_EQ(article.text(), c.text) << c.name;
        EXPECT_EQ(article.html(), c.html) << c.name;
        EXPECT_EQ(article.attachmentCount(), c.attachments) << c.name;
    }
}

TEST(MimeArticleTest, ProcessingResetsTheArticleButNotTheSettings) {
    MimeArticle article;
    article.SetShowOnlineImages(false);
    // The folder need not exist, because the calls in this test parse without writing. The path
    // merely has to come back unchanged at the end.
    article.SetOutputFolder("/nonexistent/out");
    article.ProcessArticle(
        "Subject: one\nMessage-ID: <1@x>\nContent-Type: text/plain; "
        "charset=koi8-r\n\nbody",
        true);
    EXPECT_EQ(article.codePage(), 20866u);
    article.ProcessArticle("Subject: two\n\nbody", true);
    EXPECT_EQ(article.subject(), "two");
    // The second article has no Message-ID and no charset, so an empty id and code page 0 show
    // that the first article's values were cleared and not just overwritten.
    EXPECT_EQ(article.messageId(), "");
    EXPECT_EQ(article.codePage(), 0u);
    EXPECT_FALSE(article.showOnlineImages());
    EXPECT_EQ(article.outputFolder(), "/nonexistent/out");
    // Processing the article's own source again gives the same article.
    article.ProcessArticle(Fixture("mixed_alternative_attachment.eml"), true);
    // This has to be a copy. A reference could follow the object through the next call, and the
    // comparison would then check the text against itself.
    const std::string text = article.text();
    article.ProcessArticle(article.source(), true);
    EXPECT_EQ(article.text(), text);
    EXPECT_EQ(article.subject(), "Quarterly report");
}

// ---- Disk access -------------------------------------------------------------------------------

TEST(MimeArticleTest, ParseOnlyTouchesNothingOnDisk) {
    TempDir temp;
    // The root must be set before OutputFolder::Default() is asked for its path, so that the
    // default folder lies inside the temporary one and the snapshot covers it.
    platform::SetDeviceRoot(temp.path().string());
    const fs::path folder = OutputFolder::Default().path();
    fs::create_directories(folder);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the snapshot is taken. A parse that emptied the folder would remove this file.
    std::ofstream(folder / "left.txt") << "from an earlier article";
    const std::set<std::string> before = Tree(temp.path());
    for (const char* name :
         {"mixed_alternative_attachment.eml", "related_cid_image.eml", "uuencoded_two_files.eml"}) {
        MimeArticle article;  // default output folder
        article.ProcessArticle(Fixture(name), true);
        // Makes sure there was something to save; otherwise an unchanged tree would prove nothing.
        EXPECT_GT(article.attachmentCount(), 0) << name;
    }
    EXPECT_EQ(Tree(temp.path()), before);
    EXPECT_EQ(ReadFile(folder / "left.txt"), "from an earlier article");
    // The root outlives this test, so it must not go on naming a folder that is deleted at the end
    // of the scope.
    platform::SetDeviceRoot("");
}

TEST(MimeArticleTest, FullModeNeverWritesOutsideTheFolder) {
    TempDir temp;
    // Two levels below the temporary folder, so that "../../escape1.txt" followed literally would
    // land directly in the temporary folder, where the scan below sees it.
    const fs::path out = temp.path() / "a" / "out";
    // The last name holds a zero byte and needs its length spelled out: 3 letters, the zero and 6
    // more characters make 10. Built from the literal alone it would end after "nul".
    const std::string names[] = {"../../escape1.txt",
                                 "..\\..\\escape2.txt",
                                 "/tmp/escape3.txt",
                                 "..",
                                 "C:..\\escape4.txt",
                                 "sub/../../escape5.txt",
                                 ".",
                                 "x\\..\\..",
                                 std::string("nul\0/../e6", 10)};
    std::string article = "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n";
    for (const std::string& name : names) {
        article += "--=_b\nContent-Type: application/octet-stream; name=\"" + name + "\"\n\ndata\n";
    }
    // One more path comes from a uuencode begin line instead of a header. In the data line "#"
    // stands for 3 bytes (35 - 32), and "86)C" gives the values 24, 22, 9 and 35, which pack into
    // 97, 98, 99: "abc".
    article += "--=_b\n\nbegin 644 ../../uu-escape.txt\n#86)C\n`\nend\n--=_b--\n";
    MimeArticle article1;
    article1.SetOutputFolder(out.string());
    article1.ProcessArticle(article, false);
    // All nine header names count, even "." and "..", and the uuencoded file makes ten. A bad name
    // therefore does not cause its attachment to be dropped.
    EXPECT_EQ(article1.attachmentCount(), static_cast<int>(std::size(names)) + 1);
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
        const std::string relative = fs::relative(entry.path(), temp.path()).string();
        // rfind with position 0 can match at the start and nowhere else, so this tests for the
        // prefix "a/out".
        EXPECT_TRUE(relative == "a" || relative.rfind("a/out", 0) == 0) << relative;
    }
    EXPECT_EQ(ReadFile(out / "uu-escape.txt"), "abc");
    // From "../../escape1.txt" the last component is kept as the file name, and the content is
    // saved as usual.
    EXPECT_EQ(ReadFile(out / "escape1.txt"), "data\n");
}

// ---- Hostile input -----------------------------------------------------------------------------

// Builds `depth` multiparts nested inside each other, with a text part at the bottom.
std::string Nested(int depth) {
    std::string head;
    std::string tail;
    for (int i = 0; i < depth; ++i) {
        // The closing "x" keeps one boundary from being the start of another: without it "--b1"
        // would also begin "--b10".
        const std::string b = "b" + std::to_string(i) + "x";
        head += "Content-Type: multipart/mixed; boundary=" + b + "\n\n--" + b + "\n";
        // Each new end line goes in front, so the innermost multipart closes first. For depth 2
        // the tail is "\n--b1x--\n" followed by "\n--b0x--\n".
        tail = "\n--" + b + "--\n" + tail;
    }
    return head + "Content-Type: text/plain\n\ndeep text" + tail;
}

TEST(MimeArticleTest, NestingDepthIsBounded) {
    // The same object is used throughout, so the empty texts below also show that "deep text" from
    // the first run does not linger.
    MimeArticle article;
    // Within the bound the walk reaches the leaf; the boundaries of inner parts do not end the
    // outer walks.
    article.ProcessArticle(Nested(kMaxPartDepth), true);
    EXPECT_EQ(article.text(), "deep text\n");
    // Beyond it the innermost parts are not walked, and thousands of levels cost no stack.
    article.ProcessArticle(Nested(kMaxPartDepth + 1), true);
    // A single level past the bound already loses the text, which pins the limit exactly.
    EXPECT_EQ(article.text(), "");
    article.ProcessArticle(Nested(5000), true);
    EXPECT_EQ(article.text(), "");
    // The same boundary at every level: the inner headers name it, so they split the outer
    // walk instead of nesting.
    std::string same;
    for (int i = 0; i < 3000; ++i) {
        same += "Content-Type: multipart/mixed; boundary=b\n\n--b\n";
    }
    article.ProcessArticle(same + "\n--b--\n", true);
    EXPECT_EQ(article.text(), "");
}

TEST(MimeArticleTest, HostileSizesAndGarbage) {
    const std::string mb(1 << 20, 'a');
    const std::string cases[] = {
        // A header line of 1 MB, folded and with encoded-word starts everywhere.
        "Subject: " + mb + "\n\nbody",
        "Subject: " +
            [&] {
                // 200000 times 5 characters is about 1 MB of encoded-word starts that never
                // finish. A decoder that searched to the end of the line from each start would
                // need quadratic time.
                std::string s;
                for (int i = 0; i < 200000; ++i) {
                    s += "=?a=?";
                }
                return s;
            }() +
            "\n\nbody",
        "From: =?utf-8?q?" + mb + "\n\nbody",
        "Subject: x\n" +
            [&] {
                // Each line starts with a space, so all 100000 are continuations that join the
                // Subject into a single entry of some 800000 bytes.
                std::string s;
                for (int i = 0; i < 100000; ++i) {
                    s += " folded\n";
                }
                return s;
            }() +
            "\nbody",
        // A line of 1 MB without a break, as header and as body.
        mb,
        "Subject: s\n\n" + mb,
        // A boundary of 1 MB against a body of 1 MB of nearly matching text.
        "Content-Type: multipart/mixed; boundary=" + mb + "b\n\n" + mb + mb,
        // Base64 full of garbage.
        "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
            std::string(1 << 20, '\x80') + "QUJD",
        // Uuencoded lines that promise more than they hold, and no end of the block.
        "Subject: s\n\nbegin 644 x\n" + std::string(1 << 16, 'M') + "\nend\n",
        "Subject: s\n\n" +
            [&] {
                // "M" announces 45 bytes (77 - 32) and none follow, in 20000 complete blocks one
                // after another.
                std::string s;
                for (int i = 0; i < 20000; ++i) {
                    s += "begin 644 f\nM\nend\n";
                }
                return s;
            }(),
        // A line of breaks only.
        std::string(1 << 20, '\n'),
        std::string(1 << 20, '\r'),
        "",
    };
    for (const std::string& input : cases) {
        MimeArticle article;
        article.ProcessArticle(input, true);
        // The main check is that the call returns at all. The size bound then shows that no input
        // is blown up: the text may exceed its article by one byte at most.
        EXPECT_LE(article.text().size(), input.size() + 1);
    }
}

// Three parts located at "e" with names of 250 "e" and an HTML body of "e": each name holds
// the reference, so replacing reference by reference once multiplied the body by 250 per part.
std::string LetterReferenceArticle(size_t htmlLetters) {
    const std::string name(250, 'e');
    std::string article =
        "Subject: e\nMIME-Version: 1.0\n"
        "Content-Type: multipart/related; boundary=\"b\"\n\n";
    for (int i = 0; i < 3; ++i) {
        article += "--b\nContent-Location: e\nContent-Type: image/gif; name=\"" + name +
                   "\"\nContent-Transfer-Encoding: base64\n\nR0lG\n";
    }
    article += "--b\nContent-Type: text/html\n\n" + std::string(htmlLetters, 'e') + "\n--b--\n";
    return article;
}

TEST(MimeArticleTest, ReferencesInNamesDoNotMultiplyTheHtml) {
    const std::string name(250, 'e');
    {
        MimeArticle article;
        article.ProcessArticle(LetterReferenceArticle(3000), true);
        ASSERT_EQ(article.referenceTable().size(), 3u);
        // Each letter of the body is replaced once, by the first pair's name; the names put
        // in are not searched again.
        const std::string& html = article.html();
        EXPECT_EQ(std::count(html.begin(), html.end(), 'e'), 3000 * 250);
        EXPECT_LE(html.size(), 3000 * name.size() + 1);  // and the body's final line break
    }
    {
        // A body of 1 MiB would grow by 250 MiB: the growth stops at the bound, and the rest
        // of the body stays as it was.
        MimeArticle article;
        article.ProcessArticle(LetterReferenceArticle(size_t{1} << 20), true);
        EXPECT_LE(article.html().size(), 2 * (size_t{1} << 20) + kMaxReferenceGrowth);
        EXPECT_GT(article.html().size(), size_t{1} << 20);
    }
    {
        TempDir temp;
        MimeArticle full;
        full.SetOutputFolder(temp.path().string());
        full.ProcessArticle(LetterReferenceArticle(3000), false);
        EXPECT_LE(fs::file_size(temp.path() / "index.htm"), 3000 * name.size() + 1);
    }
}

// Names given by Content-Disposition were lower-cased ("INDEX.HTM" was saved as "_index.htm").
TEST(MimeArticleTest, DispositionNamesKeepTheirLetterCase) {
    const std::string article =
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nsee\n"
        "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; "
        "filename=\"Report.PDF\"\n\npdf\n--b\nContent-Type: application/octet-stream\n"
        "Content-Disposition: "
        "ATTACHMENT; FILENAME=\"INDEX.HTM\"\n\n<p>x</p>\n--b--\n";
    TempDir temp;
    MimeArticle full;
    full.SetOutputFolder(temp.path().string());
    full.ProcessArticle(article, false);
    EXPECT_EQ(Tree(temp.path()),
              (std::set<std::string>{"Report.PDF", "_INDEX.HTM", "attach.htm", "index.htm"}));
}

TEST(MimeArticleTest, ReferenceTableHoldsAtMost256Pairs) {
    // The first "=" in "boundary==_bnd" separates name and value, the second belongs to the value.
    // The delimiter lines are therefore "--=_bnd".
    std::string article =
        "Content-Type: multipart/related; boundary==_bnd\n\n--=_bnd\n"
        "Content-Type: text/html\n\n<img src=\"cid:i299@x\"><img src=\"cid:i0@x\">\n";
    for (int i = 0; i < 300; ++i) {
        // Pairs enter the table in the order of the parts, so i0 gets a place and i299 comes too
        // late. The HTML part names both, the late one first.
        article += "--=_bnd\nContent-Type: image/gif; name=i" + std::to_string(i) +
                   ".gif\nContent-ID: <i" + std::to_string(i) + "@x>\n\nR0lG\n";
    }
    article += "--=_bnd--\n";
    TempDir temp;
    MimeArticle full;
    full.SetOutputFolder(temp.path().string());
    full.ProcessArticle(article, false);
    EXPECT_EQ(full.referenceTable().size(), kMaxReferencePairs);
    // With a limit of 256 pairs, 300 images leave 44 references dropped, and these are counted
    // rather than lost silently.
    EXPECT_EQ(full.droppedReferences(), 300 - static_cast<int>(kMaxReferencePairs));
    // All attachments are counted and saved; references past the table stay as they were.
    EXPECT_EQ(full.attachmentCount(), 300);
    EXPECT_TRUE(fs::exists(temp.path() / "i299.gif"));
    const std::string index = ReadFile(temp.path() / "index.htm");
    // The entry for i29 cannot match inside "cid:i299@x", because "@" follows its digits where the
    // page has another 9. So the first reference stays whole while the second becomes a file name.
    EXPECT_NE(index.find("<img src=\"cid:i299@x\"><img src=\"i0.gif\">"), std::string::npos);
}

}  // namespace
}  // namespace message
