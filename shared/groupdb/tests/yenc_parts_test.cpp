// The parts of a yEnc file posted in several articles of one group are joined when the
// attachments of any of them are shown, and the attachment page names the parts not there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/temp_device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/tests/group_fixture.h"
#include "shared/message/output_folder.h"
#include "shared/message/tests/yenc_encoder.h"

namespace groupdb::testing {
namespace {

using ::testing::HasSubstr;

class YencParts : public GroupTest {
  protected:
    // A group holding the given parts (1 to 3) of one file, each article with its source.
    void MakeGroup(std::initializer_list<int> held) {
        ASSERT_TRUE(db_.Create(0, u"alt.binaries.test", u"news.example", 14, -2));
        for (int i = 0; i < 700; ++i)
            data_.push_back(static_cast<char>(i * 13 & 0xFF));
        const uint64_t bounds[] = {0, 300, 600, 700};
        for (const int part : held) {
            message::testing::YencPart p;
            p.part = part;
            p.total = 3;
            p.begin = bounds[part - 1] + 1;
            p.fileSize = data_.size();
            p.fileCrc = message::Crc32(data_);
            const std::string subject =
                "holiday - \"film.mkv\" yEnc (" + std::to_string(part) + "/3)";
            const std::string body = message::testing::EncodeYenc(
                data_.substr(bounds[part - 1], bounds[part] - bounds[part - 1]), "film.mkv", p);
            const std::string source = "From: a@b\nSubject: " + subject + "\n\n" + body;
            const std::string text = "see the attachment\n";
            ArticleRecord record = MakeRecord("<part" + std::to_string(part) + "@test>", "",
                                              Utc(2026, 5, 1, part), "Ann", subject);
            record.SetFlag(kArticleHasAttachments, true);
            ASSERT_TRUE(db_.AddArticle(&record, &text, &source, true));
        }
    }
    std::string Page() {
        ArticleTextOptions options;
        options.withAttachments = true;
        ArticleTextResult result = ArticleTextResult::kNoArticle;
        db_.ArticleText("<part2@test>", options, &result);
        EXPECT_EQ(result, ArticleTextResult::kStored);
        return platform::testing::ReadHostFile(folder_ + "/" + message::kAttachPageName);
    }

    GroupDatabase db_;
    std::string data_;
    const std::string folder_ = message::OutputFolder::Default().path();
};

TEST_F(YencParts, AllPartsInTheGroupMakeTheFile) {
    MakeGroup({3, 1, 2});
    const std::string page = Page();
    EXPECT_EQ(platform::testing::ReadHostFile(folder_ + "/film.mkv"), data_);
    EXPECT_THAT(page, HasSubstr("Total files: 1"));
    EXPECT_THAT(page, ::testing::Not(HasSubstr("missing")));
}

TEST_F(YencParts, AMissingPartIsNamed) {
    MakeGroup({1, 2});
    EXPECT_THAT(Page(), HasSubstr("film.mkv: part 3 of 3 missing"));
    EXPECT_FALSE(platform::FileExists(u"\\Temp\\ZarventoPelorin\\film.mkv"));
}

}  // namespace
}  // namespace groupdb::testing
