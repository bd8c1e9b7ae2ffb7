// "Reset to old messages" on the news group's property sheet, then a synchronization by the
// companion against a private INN: it starts again at the oldest article on the server, at most
// the fetch limit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <set>
#include <string>

#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/group_database.h"
#include "shared/settings/settings_store.h"
#include "tools/tests/companion_harness.h"

namespace {

using plugin_ui::testing::ClickLater;
using plugin_ui::testing::Find;
using plugin_ui::testing::ModalScript;

constexpr char kGroup[] = "pelorin.props.reset";  // 30 articles
// With 30 articles on the server the two batches cannot overlap: 21 to 30 come first, 1 to 10
// after the reset, and articles 11 to 20 are never fetched.
constexpr int kFetchLimit = 10;

// Widens byte by byte, so it is right for ASCII only; the one caller passes an address and a port.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string FeedId(int number) {
    return "<feed." + std::to_string(number) + "." + kGroup + "@pelorin.test>";
}

class ResetThenSync : public usenet::testing::InnPeerSuite {
  protected:
    static void SetUpTestSuite() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-props-inn-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        setenv("PELORIN_DEVICE", root_.c_str(), 1);
        StartInn([](usenet::testing::InnPeer& peer, std::string* why) {
            return peer.NewGroup(kGroup, why) && peer.Feed(kGroup, 30, why);
        });
    }
    static void TearDownTestSuite() {
        InnPeerSuite::TearDownTestSuite();
        unsetenv("PELORIN_DEVICE");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static void Sync() {
        companion::testing::RunOptions options;
        options.device = root_;
        const companion::testing::RunResult run =
            companion::testing::Companion({"sync", kGroup}, options);
        ASSERT_EQ(run.status, 0) << run.err;
    }

    // The message identifiers the group holds.
    static std::set<std::string> Stored(int32_t* readPointer) {
        std::set<std::string> ids;
        groupdb::GroupDatabase db;
        EXPECT_TRUE(db.Open(u"pelorin.props.reset").ok());
        // Numbers that cannot be selected are passed over. The set keeps one copy of an
        // identifier, so its size counts different articles, not records.
        for (int32_t n = 0; n < db.RecordCount(); ++n) {
            if (db.SelectByNumber(n))
                ids.insert(db.MessageId());
        }
        *readPointer = db.readPointer();
        return ids;
    }

    static std::string root_;
};

std::string ResetThenSync::root_;

TEST_F(ResetThenSync, StartsAtTheOldestArticle) {
    // Must be written before the first Sync, because both expected batches depend on a limit of
    // ten.
    settings::SettingsStore().Write(settings::kArticlesCountLimit, kFetchLimit);
    usenet::NewsgroupSubscription news;
    news.serverKey = Wide("127.0.0.1:" + std::to_string(peer_->plainPort));
    news.group = u"pelorin.props.reset";
    ASSERT_EQ(usenet::SubscribeNewsgroup(news).status, groupdb::NewGroupStatus::kOk);

    // Newest first: the last ten articles.
    Sync();
    int32_t pointer = 0;
    // Ten identifiers with 30 present and 1 absent show that the fetch took the newest end; the
    // pointer then stands at the highest number, 30.
    std::set<std::string> ids = Stored(&pointer);
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.count(FeedId(30)), 1u);
    EXPECT_EQ(ids.count(FeedId(1)), 0u);
    EXPECT_EQ(pointer, 30);

    {
        // This scope closes the database and unloads the library before the second Sync starts the
        // companion on the same group.
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(u"pelorin.props.reset").ok());
        transport::TransportLibrary library(u"TransportUsenet.DLL", 0, PELORIN_BIN_DIR);
        ASSERT_TRUE(library.loaded()) << library.Error();
        QWidget frame;
        frame.setProperty("pelorinScale", 1);
        ModalScript script;
        // The step is queued before Property is called, since that call returns only once the
        // sheet is closed.
        script.Then(QStringLiteral("CProperty"), [](QWidget* sheet) {
            QWidget* reset = Find<QWidget>(sheet, QStringLiteral("CProperty4"));
            ASSERT_NE(reset, nullptr);
            Find<QAbstractButton>(reset, QStringLiteral("1024"))->click();
            ClickLater(Find<QPushButton>(sheet, QStringLiteral("1")));
        });
        script.Start();
        EXPECT_EQ(library.api().Property(&frame, &db), 1);
        // No step left over proves that the sheet really came up; without this check, a script
        // that never ran would go unnoticed here.
        EXPECT_EQ(script.pending(), 0u);
        // The reset shows in the database object at once: the pointer goes from 30 to -1, and the
        // next synchronization starts from there.
        EXPECT_EQ(db.readPointer(), -1);
    }

    // From the oldest: articles 1 to 10 join the ten it had.
    Sync();
    ids = Stored(&pointer);
    EXPECT_EQ(ids.size(), 20u);
    for (int n = 1; n <= kFetchLimit; ++n)
        EXPECT_EQ(ids.count(FeedId(n)), 1u) << n;
    // Article 11 must be missing, which shows that the limit also holds when fetching from the
    // oldest end. The pointer ends at 10, below the 30 it had before the reset.
    EXPECT_EQ(ids.count(FeedId(kFetchLimit + 1)), 0u);
    EXPECT_EQ(pointer, kFetchLimit);
}

}  // namespace
