/*
 * Runs OutputFolder against a real directory and checks the files, names and links it leaves
 * there. The calls follow one sequence: Prepare creates or empties the folder, SaveAttachment
 * writes one file and adds a row, and Finish writes attach.htm from the rows, plus index.htm when
 * it is given a page. The fixture makes a new temporary root for each test and puts the output
 * folder one level below it, so a file that lands outside the folder can be noticed. The ANSI code
 * page and the device root outlive a single test, so both are reset after use.
 */
#include "shared/message/output_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/message/html_text.h"

namespace message {
namespace {

namespace fs = std::filesystem;

class OutputFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Attachment names are ANSI bytes. Under 1252 the byte E9 is é, which the name and link
        // tests depend on.
        platform::SetAnsiCodePage(1252);
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // string constant.
        char pattern[] = "/tmp/output_folder_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Only the path is set here; the folder does not exist until Prepare creates it.
        folder_ = root_ + "/out";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(root_, ec);
        platform::SetAnsiCodePage(0);
    }

    // Binary mode keeps control bytes and line ends as stored. A file that cannot be opened gives
    // an empty string, just as an empty file does.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
    // Lists one level only; subdirectories and links count as names too.
    std::set<std::string> Names(const std::string& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    // Every file under the temporary root, outside the output folder.
    std::set<std::string> FilesOutside() const {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            const std::string p = entry.path().string();
            // rfind from position 0 can match only at the start, so this is a prefix test. It
            // skips the output folder's own entry as well.
            if (p.rfind(folder_, 0) != 0) {
                files.insert(p);
            }
        }
        return files;
    }

    std::string root_;
    std::string folder_;
};

// Turns a percent escape back into one byte, so "%23" gives "#". A percent sign with fewer than
// two characters after it is copied as it stands.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The hrefs of the file links in attach.htm.
std::vector<std::string> FileLinks(const std::string& page) {
    std::vector<std::string> links;
    const std::string mark = "<a href=\"file://";
    for (size_t p = page.find(mark); p != std::string::npos; p = page.find(mark, p + 1)) {
        const size_t start = p + 9;
        links.push_back(page.substr(start, page.find('"', start) - start));
    }
    return links;
}

TEST_F(OutputFolderTest, TwoAttachmentsGiveTheFixturePage) {
    OutputFolder out(folder_ + "/");
    EXPECT_EQ(out.path(), folder_);
    ASSERT_TRUE(out.Prepare());
    ASSERT_TRUE(out.SaveAttachment("12345", "photo.jpg", 1));
    ASSERT_TRUE(out.SaveAttachment("hello, world", "R&D notes#1.txt", 2));
    // The explicit length keeps the zero byte and the text after it: 6 + 1 + 1 + 1 + 4 = 13.
    const std::string html("<html>\x01\xE9\0tail", 13);
    ASSERT_TRUE(out.Finish(3, &html));  // the count also covers attachments not saved

    // The module's fixtures live in shared/message/testdata, beside the tests folder.
    const fs::path fixture =
        (fs::path(PELORIN_TESTDATA_DIR) / ".." / ".." / "testdata" / "html" / "attach_two.htm")
            .lexically_normal();
    std::string expected = Read(fixture.string());
    ASSERT_FALSE(expected.empty());
    // The raw path is pasted into the expected URLs below, which is right only if none of its
    // characters would need a percent escape.
    ASSERT_EQ(folder_.find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/_-."),
              std::string::npos);
    // The placeholder is 12 characters long. The loop ends because the text put in has no "@", as
    // the check above made sure.
    for (size_t p; (p = expected.find("@FOLDER_URL@")) != std::string::npos;) {
        expected.replace(p, 12, "file://" + folder_);
    }
    EXPECT_EQ(Read(folder_ + "/attach.htm"), expected);
    EXPECT_EQ(Read(folder_ + "/index.htm"), html);
    EXPECT_EQ(Read(folder_ + "/R&D notes#1.txt"), "hello, world");
}

TEST_F(OutputFolderTest, CidReferenceResolvesBesideTheIndexPage) {
    // The MIME walk points "cid:" references at the saved name; the page and the picture
    // then lie side by side.
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    const std::string name = "..\\images\\logo.gif";
    ASSERT_TRUE(out.SaveAttachment("GIF89a", name, 1));
    const std::string html = ReplaceAll("<img src=\"cid:logo@example\"> text ", "cid:logo@example",
                                        AttachmentFileName(name, 1));
    ASSERT_TRUE(out.Finish(1, &html));
    const std::string page = Read(folder_ + "/index.htm");
    // The blank at the end of the input is gone from the written page.
    EXPECT_EQ(page, "<img src=\"logo.gif\"> text");
    EXPECT_EQ(Read((fs::path(folder_ + "/index.htm").parent_path() / "logo.gif").string()),
              "GIF89a");
}

TEST_F(OutputFolderTest, PrepareEmptiesTheFolderOfThePreviousArticle) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    ASSERT_TRUE(out.SaveAttachment("one", "first.bin", 1));
    const std::string html = "<p>first</p>";
    ASSERT_TRUE(out.Finish(1, &html));
    fs::create_directory(folder_ + "/sub");
    Write(folder_ + "/sub/kept.txt", "kept");
    // The link leads to the parent of the output folder. Prepare must remove the link itself and
    // not follow it.
    fs::create_symlink(root_, folder_ + "/link-to-root");

    ASSERT_TRUE(out.Prepare());
    ASSERT_TRUE(out.Finish(0, nullptr));
    // Files and links are gone, but a subdirectory stays with its contents. Finish without a page
    // writes no index.htm.
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"attach.htm", "sub"}));
    EXPECT_EQ(Read(folder_ + "/sub/kept.txt"), "kept");
    EXPECT_TRUE(fs::exists(root_));
    const std::string page = Read(folder_ + "/attach.htm");
    EXPECT_EQ(page.find("first.bin"), std::string::npos);
    EXPECT_NE(page.find("Total files: 0"), std::string::npos);
}

TEST_F(OutputFolderTest, HostileNamesStayInsideTheFolder) {
    struct Case {
        std::string name;
        std::string saved;  // host file name, UTF-8
    };
    const std::string longStem(300, 'n');
    // The order matters: a name with nothing usable left becomes "attachment" plus its number, and
    // "dir\" is the fifth case. Names of the two pages get a leading underscore in either letter
    // case. The long name is cut in its stem, 251 + 4 = 255 characters, so the extension survives.
    const Case cases[] = {
        {"..\\..\\x.exe", "x.exe"},
        {"/etc/passwd", "passwd"},
        {"a/../../b.txt", "b.txt"},
        {"C:boot.ini", "boot.ini"},
        {"dir\\", "attachment5"},
        {"", "attachment6"},
        {".", "attachment7"},
        {"..", "attachment8"},
        {"...", "..."},
        {"attach.htm", "_attach.htm"},
        {"INDEX.HTM", "_INDEX.HTM"},
        {std::string("a\nb\x01\x7F", 5) + std::string(1, '\0') + "c", "a_b___c"},
        {"q<u>o\"t|e?s*", "q_u_o_t_e_s_"},
        {"caf\xE9.txt", "caf\xC3\xA9.txt"},
        {longStem + ".txt", std::string(251, 'n') + ".txt"},
    };
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    const std::set<std::string> outsideBefore = FilesOutside();
    int number = 0;
    std::set<std::string> expectedNames = {"attach.htm"};
    for (const Case& c : cases) {
        ++number;
        const std::string bytes = "content " + std::to_string(number);
        ASSERT_TRUE(out.SaveAttachment(bytes, c.name, number)) << c.name;
        EXPECT_EQ(Read(folder_ + "/" + c.saved), bytes) << c.name;
        expectedNames.insert(c.saved);
    }
    ASSERT_TRUE(out.Finish(number, nullptr));
    // Comparing the whole set also catches an extra file, or two cases that ended up under one
    // name.
    EXPECT_EQ(Names(folder_), expectedNames);
    EXPECT_EQ(FilesOutside(), outsideBefore);
    // The pages were not replaced by attachments.
    EXPECT_EQ(Read(folder_ + "/attach.htm").rfind("<html>", 0), 0u);
    EXPECT_FALSE(fs::exists(folder_ + "/index.htm"));
    EXPECT_EQ(AttachmentFileName("..\\caf\xE9.txt", 1), "caf\xE9.txt");  // ANSI, for references
}

TEST_F(OutputFolderTest, LinksReachTheSavedFiles) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    // "%41" must have its percent sign escaped in the link, or decoding would turn it into "A".
    // "a&amp;b.txt" is a literal file name, not markup.
    const std::vector<std::string> names = {"plain.txt", "with space.txt", "hash#and?q%41.txt",
                                            "caf\xE9.txt", "a&amp;b.txt"};
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(out.SaveAttachment("file " + std::to_string(i), names[i], int(i) + 1));
    }
    ASSERT_TRUE(out.Finish(int(names.size()), nullptr));
    const std::string page = Read(folder_ + "/attach.htm");
    const std::vector<std::string> links = FileLinks(page);
    ASSERT_EQ(links.size(), names.size());
    for (size_t i = 0; i < links.size(); ++i) {
        // A file URL with nothing but unreserved characters, "/" and percent escapes.
        ASSERT_EQ(links[i].rfind("file:///", 0), 0u) << links[i];
        EXPECT_EQ(links[i].find_first_of(" #?\"<>&'"), std::string::npos) << links[i];
        const std::string path = PercentDecode(links[i].substr(7));
        EXPECT_EQ(Read(path), "file " + std::to_string(i)) << links[i];
    }
    // Names are shown in the ANSI code page; "&" is written as an entity.
    EXPECT_NE(page.find(">caf\xE9.txt</a>"), std::string::npos);
    EXPECT_NE(page.find("#save_as_a&amp;amp;b.txt\""), std::string::npos);
    EXPECT_NE(page.find(">hash#and_q%41.txt</a>"), std::string::npos);
}

TEST_F(OutputFolderTest, NeverWritesThroughALink) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    const std::string victim = root_ + "/victim.txt";
    Write(victim, "precious");
    // The links are planted after Prepare, which would have removed them.
    fs::create_symlink(victim, folder_ + "/evil.txt");
    fs::create_symlink(victim, folder_ + "/index.htm");
    ASSERT_TRUE(out.SaveAttachment("attachment", "evil.txt", 1));
    const std::string html = "page";
    ASSERT_TRUE(out.Finish(1, &html));
    EXPECT_EQ(Read(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(folder_ + "/evil.txt"));
    EXPECT_EQ(Read(folder_ + "/evil.txt"), "attachment");
    EXPECT_EQ(Read(folder_ + "/index.htm"), "page");
}

TEST_F(OutputFolderTest, UnwritableAttachmentAddsNoRow) {
    OutputFolder out(folder_);
    ASSERT_TRUE(out.Prepare());
    // A directory already holding the name makes the save fail.
    fs::create_directory(folder_ + "/taken");
    EXPECT_FALSE(out.SaveAttachment("bytes", "taken", 1));
    ASSERT_TRUE(out.SaveAttachment("", "empty.txt", 2));
    ASSERT_TRUE(out.Finish(2, nullptr));
    const std::string page = Read(folder_ + "/attach.htm");
    EXPECT_EQ(page.find("taken"), std::string::npos);
    // The empty attachment is a successful save and gets a row. It has this colour although its
    // number is 2, so the failed save left no trace in the colouring.
    EXPECT_NE(page.find("bgcolor=\"#C0FFFF\" width=\"20%\"><font size=\"2\">&nbsp;0&nbsp;"),
              std::string::npos);
    EXPECT_EQ(page.find("#D0D0D0"), std::string::npos);
}

TEST_F(OutputFolderTest, MissingFolderCannotBePrepared) {
    Write(root_ + "/file", "x");
    // The parent is a regular file, so the folder cannot be created below it.
    OutputFolder out(root_ + "/file/out");
    EXPECT_FALSE(out.Prepare());
    EXPECT_FALSE(out.SaveAttachment("x", "a.txt", 1));
}

TEST_F(OutputFolderTest, DefaultIsTheTempFolderOfTheDevice) {
    platform::SetDeviceRoot(root_);
    EXPECT_EQ(OutputFolder::Default().path(), platform::HostPath(u"\\Temp\\ZarventoPelorin"));
    // Later tests must not inherit this device root. The check above is an EXPECT, so this line
    // runs even when it fails.
    platform::SetDeviceRoot("");
}

}  // namespace
}  // namespace message
