// yEnc blocks in article bodies: single-part and multipart files (joined across articles),
// the CRC32 checks, missing parts named on the attachment page, and malformed blocks that give
// a clear result, lose no text and allocate nothing a header merely claims.
#include "shared/message/yenc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shared/message/mime_article.h"
#include "shared/message/tests/yenc_encoder.h"

namespace message {
namespace {

namespace fs = std::filesystem;
using testing::EncodeYenc;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::YencPart;

std::string AllBytes(size_t size) {
    std::string data;
    for (size_t i = 0; i < size; ++i)
        data.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    return data;
}

std::string Article(const std::string& body) {
    return "From: poster@example.org\nSubject: \"file.bin\" yEnc\nContent-Type: text/plain\n\n" +
           body;
}

class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "yenc-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    fs::path path_;
};

TEST(Yenc, Crc32IsTheStandardOne) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);
}

TEST(Yenc, SinglePartFileIsSavedAndLeavesItsLinesInTheText) {
    const std::string data = AllBytes(1000);  // every byte value, escapes at line edges
    const std::string block = EncodeYenc(data, "all bytes.bin", YencPart(), 64);
    Folder folder;
    MimeArticle article;
    article.SetOutputFolder(folder.path().string());
    const std::string text =
        article.ProcessArticle(Article("Here it is:\n" + block + "Bye\n"), false);
    ASSERT_EQ(article.yencFiles().size(), 1u);
    EXPECT_EQ(article.yencFiles()[0].status, YencStatus::kOk);
    EXPECT_EQ(article.yencFiles()[0].size, data.size());
    EXPECT_EQ(article.attachmentCount(), 1);
    EXPECT_EQ(folder.Read("all bytes.bin"), data);
    EXPECT_EQ(text, "Here it is:\n" + block.substr(0, block.find('\n') + 1) +
                        block.substr(block.rfind("=yend")) + "Bye\n");
    EXPECT_THAT(folder.Read("attach.htm"), Not(HasSubstr("#B00000")));
}

TEST(Yenc, BadCrcIsReportedAndTheFileKept) {
    std::string block = EncodeYenc("some binary data", "x.bin");
    block[block.find('\n') + 3] ^= 1;  // one data character changed
    Folder folder;
    MimeArticle article;
    article.SetOutputFolder(folder.path().string());
    article.ProcessArticle(Article(block), false);
    ASSERT_EQ(article.yencFiles().size(), 1u);
    EXPECT_EQ(article.yencFiles()[0].status, YencStatus::kBadCrc);
    EXPECT_EQ(folder.Read("x.bin").size(), 16u);
    EXPECT_THAT(folder.Read("attach.htm"), HasSubstr("x.bin: CRC32 mismatch"));
}

// A file of three parts, one per article; the article shown holds part 2.
struct Parts {
    std::string data = AllBytes(700);
    std::string part[4];  // 1..3
    Parts() {
        const uint32_t crc = Crc32(data);
        const uint64_t bounds[] = {0, 300, 600, 700};
        for (int i = 1; i <= 3; ++i) {
            YencPart p;
            p.part = i;
            p.total = 3;
            p.begin = bounds[i - 1] + 1;
            p.fileSize = data.size();
            p.fileCrc = crc;
            part[i] = Article(EncodeYenc(data.substr(bounds[i - 1], bounds[i] - bounds[i - 1]),
                                         "film.mkv", p, 100));
        }
    }
};

TEST(Yenc, MultipartFileIsJoinedWhenAllPartsAreThere) {
    const Parts parts;
    const struct {
        const char* name;
        std::vector<int> others;  // the parts the group holds besides part 2
        YencStatus status;
        const char* problem;
    } cases[] = {
        {"all there", {1, 3}, YencStatus::kOk, nullptr},
        {"part 3 missing", {1}, YencStatus::kMissing, "film.mkv: part 3 of 3 missing"},
        {"only part 2", {}, YencStatus::kMissing, "film.mkv: parts 1, 3 of 3 missing"},
        {"a part twice", {1, 1, 3, 2}, YencStatus::kOk, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        MimeArticle article;
        article.SetOutputFolder(folder.path().string());
        std::vector<std::string> asked;
        article.SetYencPartFinder([&](std::string_view name, std::vector<std::string>* sources) {
            asked.emplace_back(name);
            for (const int other : c.others)
                sources->push_back(parts.part[other]);
        });
        article.ProcessArticle(parts.part[2], false);
        EXPECT_EQ(asked, std::vector<std::string>{"film.mkv"});
        ASSERT_EQ(article.yencFiles().size(), 1u);
        EXPECT_EQ(article.yencFiles()[0].status, c.status);
        EXPECT_EQ(article.attachmentCount(), 1);
        const std::string page = folder.Read("attach.htm");
        if (c.problem == nullptr) {
            EXPECT_EQ(folder.Read("film.mkv"), parts.data);
        } else {
            EXPECT_FALSE(fs::exists(folder.path() / "film.mkv"));
            EXPECT_THAT(page, HasSubstr(c.problem));
        }
    }
    // Parse-only, as a transport reads it: the part is found, its file not made.
    MimeArticle parsed;
    parsed.ProcessArticle(parts.part[2], true);
    ASSERT_EQ(parsed.yencFiles().size(), 1u);
    EXPECT_EQ(parsed.yencFiles()[0].missing, (std::vector<int>{1, 3}));
    EXPECT_EQ(parsed.attachmentCount(), 1);
}

TEST(Yenc, MalformedBlocksGiveAClearResultAndKeepTheText) {
    const std::string good = EncodeYenc("0123456789", "d.bin");
    const std::string data = good.substr(good.find('\n') + 1, 10);  // one encoded line + LF
    const struct {
        const char* name;
        std::string body;
        YencStatus status;
        bool textKept;  // the block stays in the text
    } cases[] = {
        {"no =yend", "=ybegin line=128 size=10 name=d.bin\n" + data + "\nmore text\n",
         YencStatus::kNoEnd, true},
        {"a second =ybegin before the end",
         "=ybegin line=128 size=10 name=d.bin\n" + data + "\n" + good, YencStatus::kNoEnd, true},
        {"no name", "=ybegin line=128 size=10\n" + data + "\n=yend size=10\n",
         YencStatus::kBadHeader, true},
        {"a huge size claim",
         "=ybegin line=128 size=999999999999999999 name=d.bin\n" + data + "\n=yend size=10\n",
         YencStatus::kBadSize, false},
        {"a size past 64 bits",
         "=ybegin line=128 size=99999999999999999999999 name=d.bin\n" + data + "\n=yend size=10\n",
         YencStatus::kBadHeader, true},
        {"=yend says another size",
         "=ybegin line=128 size=10 name=d.bin\n" + data + "\n=yend size=11\n", YencStatus::kBadSize,
         false},
        {"a part past the file's end",
         "=ybegin part=1 total=1 line=128 size=5 name=d.bin\n=ypart begin=1 end=10\n" + data +
             "\n=yend size=10 part=1\n",
         YencStatus::kBadHeader, true},
        {"a part range that is not its data",
         "=ybegin part=1 total=1 line=128 size=20 name=d.bin\n=ypart begin=1 end=20\n" + data +
             "\n=yend size=10 part=1\n",
         YencStatus::kBadSize, true},
        {"a huge total",
         "=ybegin part=1 total=2000000000 line=128 size=10 name=d.bin\n" +
             std::string("=ypart begin=1 end=10\n") + data + "\n=yend size=10\n",
         YencStatus::kBadHeader, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        MimeArticle article;
        article.SetOutputFolder(folder.path().string());
        const std::string text = article.ProcessArticle(Article(c.body), false);
        ASSERT_GE(article.yencFiles().size(), 1u);
        EXPECT_EQ(article.yencFiles()[0].status, c.status);
        EXPECT_EQ(text.find(data) != std::string::npos, c.textKept) << text;
        EXPECT_THAT(folder.Read("attach.htm"), HasSubstr("#B00000"));
    }
}

TEST(Yenc, PartsThatDoNotFitAreNotJoined) {
    const std::string data = AllBytes(100);
    const auto part = [&](int number, uint64_t begin, uint64_t end) {
        YencPart p;
        p.part = number;
        p.total = 2;
        p.begin = begin;
        p.fileSize = data.size();
        p.fileCrc = Crc32(data);
        return FindYencBlocks(EncodeYenc(data.substr(begin - 1, end - begin + 1), "f", p),
                              nullptr)[0];
    };
    EXPECT_EQ(JoinYencParts({part(1, 1, 50), part(2, 51, 100)}).status, YencStatus::kOk);
    EXPECT_EQ(JoinYencParts({part(1, 1, 50), part(2, 51, 100)}).data, data);
    // Overlapping, leaving a gap, or of two files of one name.
    EXPECT_EQ(JoinYencParts({part(1, 1, 60), part(2, 51, 100)}).status, YencStatus::kBadParts);
    EXPECT_EQ(JoinYencParts({part(1, 1, 40), part(2, 51, 100)}).status, YencStatus::kBadParts);
    YencBlock other = part(2, 51, 100);
    other.fileSize = 200;
    EXPECT_EQ(JoinYencParts({part(1, 1, 50), other}).status, YencStatus::kBadParts);
    // A damaged whole: each part's own CRC holds, the file's does not.
    YencBlock wrongWhole = part(2, 51, 100);
    wrongWhole.fileCrc ^= 1;
    EXPECT_EQ(JoinYencParts({part(1, 1, 50), wrongWhole}).status, YencStatus::kBadCrc);
}

TEST(Yenc, NameFromTheHeaderNeverLeavesTheFolder) {
    Folder folder;
    const fs::path out = folder.path() / "out";
    MimeArticle article;
    article.SetOutputFolder(out.string());
    article.ProcessArticle(Article(EncodeYenc("evil", "../../x.sh")), false);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.path()), {}),
              std::vector<fs::path>{out});
    EXPECT_TRUE(fs::exists(out / "x.sh"));
}

}  // namespace
}  // namespace message
