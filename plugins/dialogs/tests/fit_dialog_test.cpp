// The plug-ins' property sheets and subscription wizards (every page of each), loaded
// as the reader loads them and shown over a reader-sized window on an X server of exactly the
// screen size of the scale: nothing past the screen, no text cut where there is room, every
// control large enough for a finger (reader/ui/assets/tests/fit_check.h).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <string>

#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "reader/transport/transport_library.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/tests/fit_check.h"
#include "shared/groupdb/group_database.h"

namespace {

using plugin_ui::testing::ModalScript;
using ui::testing::FitScreenOfEnvironment;
using ui::testing::WindowFaults;

constexpr int kSettleMs = 100;

class DialogFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-fit-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        setenv("PELORIN_DEVICE", root_.c_str(), 1);
        // As the reader makes its process before it opens a dialog.
        ui::ApplyScaleToApplication(screen_.scale);
        frame_.setProperty("pelorinScale", screen_.scale);
        frame_.setGeometry(0, 0, 240 * screen_.scale, 320 * screen_.scale);
        frame_.show();
    }
    void TearDown() override {
        for (const QString& fault : faults_)
            ADD_FAILURE() << fault.toStdString();
        frame_.hide();
        unsetenv("PELORIN_DEVICE");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void Judge(QWidget* window, const QString& where) {
        QTest::qWait(kSettleMs);
        faults_ << WindowFaults(window, screen_.scale, where);
    }
    // Every page of a sheet or wizard: the tabs of a tab widget, the pages of a stack.
    void JudgePages(QWidget* window, const QString& where, bool close = true) {
        if (auto* tabs = window->findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Judge(window, where + QStringLiteral(" ") + tabs->tabText(i));
            }
        } else if (auto* stack = window->findChild<QStackedWidget*>()) {
            for (int i = 0; i < stack->count(); ++i) {
                stack->setCurrentIndex(i);
                Judge(window, where + QStringLiteral(" page ") + QString::number(i + 1));
            }
        } else {
            Judge(window, where);
        }
        if (close)
            window->close();
    }

    ui::testing::FitScreen screen_ = FitScreenOfEnvironment();
    std::string root_;
    QWidget frame_;
    QStringList faults_;
};

TEST_F(DialogFitTest, PropertySheetsOfBothPlugins) {
    transport::TransportLibrary news(u"TransportUsenet.DLL", 0, PELORIN_BIN_DIR);
    transport::TransportLibrary feed(u"TransportFeed.DLL", 0, PELORIN_BIN_DIR);
    ASSERT_TRUE(news.loaded()) << news.Error();
    ASSERT_TRUE(feed.loaded()) << feed.Error();

    usenet::NewsgroupSubscription group;
    group.serverKey = u"reader:secret@news.example.org:563,SSL";
    group.group = u"comp.os.handhelds";
    group.overwrite = true;
    const groupdb::NewGroupResult newsGroup = usenet::SubscribeNewsgroup(group);
    ASSERT_EQ(newsGroup.status, groupdb::NewGroupStatus::kOk) << newsGroup.error;
    feed::FeedSubscription channel;
    channel.url = u"https://planet.example.org/rss.xml";
    channel.channel = u"News of the municipal library and its reading rooms";
    channel.overwrite = true;
    const feed::SubscribeResult feedGroup = feed::SubscribeFeed(channel);
    ASSERT_EQ(feedGroup.status, feed::SubscribeStatus::kOk) << feedGroup.error;

    const struct {
        const char* name;
        transport::TransportLibrary* library;
        std::u16string baseName;
    } sheets[] = {{"news property sheet", &news, newsGroup.baseName},
                  {"feed property sheet", &feed, feedGroup.baseName}};
    for (const auto& sheet : sheets) {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(sheet.baseName).ok());
        ModalScript script;
        script.Then(QStringLiteral("CProperty"),
                    [&](QWidget* window) { JudgePages(window, QString::fromLatin1(sheet.name)); });
        script.Start();
        sheet.library->api().Property(&frame_, &db);
        EXPECT_EQ(script.pending(), 0u) << sheet.name;
    }
}

TEST_F(DialogFitTest, SubscriptionWizardsOfBothPlugins) {
    for (const char16_t* file : {u"TransportUsenet.DLL", u"TransportFeed.DLL"}) {
        transport::TransportLibrary library(file, 0, PELORIN_BIN_DIR);
        ASSERT_TRUE(library.loaded()) << library.Error();
        const QString name = QString::fromStdU16String(file);
        groupdb::GroupDatabase context;
        const bool news = name == QStringLiteral("TransportUsenet.DLL");
        ModalScript script;
        script.Then(QStringLiteral("CSubscribe"), [&](QWidget* window) {
            JudgePages(window, name + QStringLiteral(" wizard"), !news);
            if (!news)
                return;
            // The host list behind the server page's "...".
            window->findChild<QStackedWidget*>()->setCurrentIndex(0);
            plugin_ui::testing::ClickLater(plugin_ui::testing::Find<QPushButton>(
                plugin_ui::testing::Find<QWidget>(window, QStringLiteral("CSubscribe1")),
                QStringLiteral("1004")));
        });
        if (news) {
            script.Then(QStringLiteral("CHostList"), [&](QWidget* window) {
                Judge(window, QStringLiteral("host list"));
                window->close();
            });
            script.Then(QStringLiteral("CSubscribe"), [](QWidget* window) { window->close(); });
        }
        script.Start();
        library.api().Subscribe(&frame_, &context);
        EXPECT_EQ(script.pending(), 0u) << name.toStdString();
    }
}

}  // namespace
