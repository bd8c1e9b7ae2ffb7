// Header-only fetches with the overview against the same fetches by HEAD alone, from INN,
// article by article: every field a record is filled from (sender, subject, parent,
// message-id, code page, time, article number) must be the same. The groups: generated articles,
// the repository's real MIME articles (encoded words, raw 8-bit UTF-8 and Latin-1, KOI8-R, base64
// bodies, FTN lines) and articles made to test the overview's edges (folded headers, long
// References, a Content-Type before the Subject).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/tests/inn_inject.h"
#include "plugins/usenet/tests/inn_peer.h"

namespace usenet {
namespace {

namespace fs = std::filesystem;

constexpr char kFeedGroup[] = "pelorin.over.feed";  // 300 generated articles
constexpr char kMimeGroup[] = "pelorin.over.mime";

struct Fetched {
    int32_t number;
    std::string from, subject, reference, messageId;
    uint32_t codePage;
    message::DateTime date;
    bool incomplete;
};

// The articles, copied into `folder` without their Newsgroups lines (the injection names the
// group).
std::vector<std::string> MimeArticles(const std::string& into) {
    std::vector<std::string> files;
    for (const char* folder :
         {"/shared/message/testdata/charsets", "/tools/tests/testdata/charsets",
          "/plugins/usenet/tests/testdata/overview", "/plugins/usenet/tests/testdata/articles"}) {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry :
             fs::directory_iterator(std::string(PELORIN_SOURCE_DIR) + folder)) {
            if (entry.path().extension() == ".txt")
                found.push_back(entry.path().string());
        }
        std::sort(found.begin(), found.end());
        for (const std::string& file : found) {
            std::string article = platform::testing::ReadHostFile(file);
            const size_t at = ("\n" + article).find("\nNewsgroups:");
            if (at != std::string::npos && at < article.find("\n\n"))
                article.erase(at, article.find('\n', at) + 1 - at);
            files.push_back(into + "/" + std::to_string(files.size()) + "-" +
                            fs::path(file).filename().string());
            platform::testing::WriteHostFile(files.back(), article);
        }
    }
    return files;
}

class OverviewInn : public testing::InnPeerSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](testing::InnPeer& peer, std::string* why) {
            return peer.NewGroup(kFeedGroup, why) && peer.Feed(kFeedGroup, 300, why) &&
                   peer.NewGroup(kMimeGroup, why) &&
                   testing::InjectArticles(peer.inndPort, kMimeGroup,
                                           MimeArticles(peer.dir + "/fixtures"), why);
        });
    }

    static std::u16string Key() {
        return platform::Utf8ToUtf16("127.0.0.1:" + std::to_string(peer_->plainPort));
    }

    // How the articles of one fetch came.
    struct Ways {
        uint64_t overview = 0;
        uint64_t head = 0;
    };
    // Every article of `group`, header only, from the overview or by HEAD alone.
    static std::vector<Fetched> FetchAll(const char* group, bool overview, int window,
                                         Ways* ways = nullptr) {
        TransportOptions options;
        options.connection.compress = false;
        options.fetchLimit = 100000;
        options.pipelineWindow = window;
        options.useOverview = overview;
        NntpTransport nntp(options);
        std::vector<Fetched> out;
        EXPECT_TRUE(nntp.Connect(Key())) << platform::Utf16ToUtf8(nntp.error());
        EXPECT_TRUE(nntp.Select(platform::Utf8ToUtf16(group)));
        nntp.Query(-1);
        while (nntp.Fetch(false)) {
            const message::MimeArticle& a = nntp.article();
            out.push_back({nntp.currentId(), a.from(), a.subject(), a.lastReference(),
                           nntp.messageId(), a.codePage(), a.date(), nntp.incomplete()});
        }
        EXPECT_EQ(nntp.error(), u"") << platform::Utf16ToUtf8(nntp.error());
        if (ways != nullptr)
            *ways = {nntp.overviewRecords(), nntp.headRecords()};
        return out;
    }

    static void ExpectSame(const std::vector<Fetched>& head, const std::vector<Fetched>& over) {
        ASSERT_EQ(head.size(), over.size());
        for (size_t i = 0; i < head.size(); ++i) {
            const Fetched& h = head[i];
            const Fetched& o = over[i];
            SCOPED_TRACE(h.messageId);
            EXPECT_EQ(h.number, o.number);
            EXPECT_EQ(h.from, o.from);
            EXPECT_EQ(h.subject, o.subject);
            EXPECT_EQ(h.reference, o.reference);
            EXPECT_EQ(h.messageId, o.messageId);
            EXPECT_EQ(h.codePage, o.codePage);
            EXPECT_TRUE(h.date == o.date);
            EXPECT_EQ(h.incomplete, o.incomplete);
        }
    }
};

TEST_F(OverviewInn, RecordsFromTheOverviewEqualThoseByHead) {
    for (const char* group : {kFeedGroup, kMimeGroup}) {
        SCOPED_TRACE(group);
        const std::vector<Fetched> head = FetchAll(group, false, kDefaultPipelineWindow);
        ASSERT_FALSE(head.empty());
        for (int window : {0, kDefaultPipelineWindow}) {
            Ways ways;
            const std::vector<Fetched> over = FetchAll(group, true, window, &ways);
            ExpectSame(head, over);
            // INN announces To and the FTN lines as overview fields (the test server asks for
            // them) but keeps only Content-Type and Content-Transfer-Encoding: its lines do
            // not show what the layout says, so nothing of its overview is believed and every
            // record comes by HEAD.
            EXPECT_EQ(ways.overview, 0u);
            EXPECT_EQ(ways.head, head.size());
        }
    }
}

// A long References header reaches the overview whole on INN, and its last entry is the
// parent either way; a folded Subject reads the same from both.
TEST_F(OverviewInn, FoldedHeadersAndLongReferences) {
    const std::vector<Fetched> over = FetchAll(kMimeGroup, true, kDefaultPipelineWindow);
    bool folded = false, references = false;
    for (const Fetched& f : over) {
        if (f.from.find("Folder") != std::string::npos) {
            folded = true;
            EXPECT_EQ(f.subject, "A subject folded over a tab and spaces");
            EXPECT_EQ(f.reference, "<words-one-charset.txt.pelorin.over.mime@pelorin.test>");
        }
        if (f.from.find("Long Thread") != std::string::npos) {
            references = true;
            EXPECT_EQ(f.reference, "<ref.59.long.reference.chain@pelorin.test>");
        }
    }
    EXPECT_TRUE(folded && references);
}

// A server whose key says no overview is read by HEAD alone, with the same records.
TEST_F(OverviewInn, ServerKeyTurnsTheOverviewOff) {
    platform::testing::TempDevice device;
    platform::RegistryKey key;
    ASSERT_TRUE(key.Create(platform::RegistryRoot::kCurrentUser,
                           ServerSettingsKey(u"127.0.0.1", peer_->plainPort)));
    ASSERT_TRUE(key.WriteDword(kNoOverviewValue, 1));
    Ways ways;
    const std::vector<Fetched> over = FetchAll(kFeedGroup, true, kDefaultPipelineWindow, &ways);
    EXPECT_EQ(over.size(), 300u);
    EXPECT_EQ(ways.overview, 0u);
    EXPECT_EQ(ways.head, 300u);
}

}  // namespace
}  // namespace usenet
