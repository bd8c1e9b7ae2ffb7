// The window against a private INN holding articles in every mix of charsets: after
// Synchronize All the thread tree and the viewer show each subject, sender and body as it was
// written. With PELORIN_WRITE_SCREENSHOTS set the window is also drawn into docs/screenshots.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <memory>

#include "plugins/usenet/tests/inn_inject.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/tests/frame_fixture.h"
#include "reader/ui/thread_tree_view.h"
#include "tools/tests/companion_harness.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
using companion::testing::CompanionDevice;

constexpr char kGroup[] = "pelorin.ui.charsets";
constexpr char kKoi8Group[] = "pelorin.ui.postkoi8";
constexpr char kUtf8Group[] = "pelorin.ui.postutf8";

struct Article {
    const char* file;
    const char* subject;
    const char* author;  // the sender's name, as the tree shows it
    const char* body;
};
constexpr Article kArticles[] = {
    {"utf8-word-latin1-body.txt", "Привет из Берлина", "Jürgen Groß", "Schöne Grüße aus Berlin."},
    {"raw-utf8.txt", "Grüße aus Köln", "Zoë Ångström", "Straße, Größe, Übermut."},
    {"mixed-subject.txt", "Цена: 10 € net", "Ann", "Plain body."},
    {"cp1251-word-utf8-body.txt", "Новости недели", "Пётр", "Текст письма в UTF-8 — с тире."},
    {"gb2312-body.txt", "你好世界", "王小明", "这是一个简体中文的测试。"},
    {"big5-body.txt", "繁體中文", "Chen", "這是繁體中文的測試。"},
    {"koi8-utf8-sender.txt", "Ответ", "Анна Каренина", "Текст в KOI8-R."},
};

class FrameCharsetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::vector<std::string> files;
        for (const Article& a : kArticles)
            files.push_back(std::string(PELORIN_SOURCE_DIR) + "/shared/message/testdata/charsets/" +
                            a.file);
        peer_ = new usenet::testing::InnPeer;
        started_ = peer_->Start(&why_) && peer_->NewGroup(kGroup, &why_) &&
                   usenet::testing::InjectArticles(peer_->inndPort, kGroup, files, &why_) &&
                   peer_->NewGroup(kKoi8Group, &why_) && peer_->NewGroup(kUtf8Group, &why_);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        device_ = std::make_unique<CompanionDevice>();
        setenv("PELORIN_DEVICE", device_->device().root().c_str(), 1);
        fixture_ = std::make_unique<FrameFixture>(PELORIN_BIN_DIR);
    }
    void TearDown() override {
        fixture_.reset();
        device_.reset();
    }

    static usenet::testing::InnPeer* peer_;
    static bool started_;
    static std::string why_;
    std::unique_ptr<CompanionDevice> device_;
    std::unique_ptr<FrameFixture> fixture_;
};

usenet::testing::InnPeer* FrameCharsetTest::peer_ = nullptr;
bool FrameCharsetTest::started_ = false;
std::string FrameCharsetTest::why_;

// Every row of the tree, its columns joined by a tab.
QStringList TreeRows(const QAbstractItemModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.data(model.index(r, c), Qt::DisplayRole).toString();
        rows << cells.join(QLatin1Char('\t'));
    }
    return rows;
}

TEST_F(FrameCharsetTest, SynchronizedArticlesOfEveryCharsetShowAsWritten) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", "127.0.0.1:" + std::to_string(peer_->plainPort), kGroup,
                 "--from-start"});
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    MainFrame& frame = fixture_->Open();
    QSignalSpy ended(&frame, &MainFrame::runEnded);
    ASSERT_TRUE(frame.Execute(cmd::kSynchronizeAll));
    ASSERT_TRUE(WaitFor([&] { return ended.count() > 0; }, 60000));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] { return fixture_->SelectRow(kGroup); }));
    frame.Execute(cmd::kLastReaderScreen);
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() >= 0; }));

    const QString rows = TreeRows(*frame.readerView()->tree()->model()).join(QLatin1Char('\n'));
    for (const Article& a : kArticles) {
        EXPECT_TRUE(rows.contains(QString::fromUtf8(a.subject))) << a.file << "\n"
                                                                 << rows.toStdString();
        EXPECT_TRUE(rows.contains(QString::fromUtf8(a.author))) << a.file << "\n"
                                                                << rows.toStdString();
    }
    groupdb::GroupDatabase& db = frame.readerView()->group();
    for (const Article& a : kArticles) {
        const std::string id = std::string("<") + a.file + "." + kGroup + "@pelorin.test>";
        ASSERT_TRUE(db.SelectById(id)) << id;
        frame.readerView()->viewer()->ShowArticle(db);
        ArticleViewer* viewer = frame.readerView()->viewer();
        EXPECT_EQ(viewer->subject(), QString::fromUtf8(a.subject)) << a.file;
        EXPECT_TRUE(viewer->author().contains(QString::fromUtf8(a.author))) << a.file;
        EXPECT_TRUE(viewer->bodyText().contains(QString::fromUtf8(a.body)))
            << a.file << "\n"
            << viewer->bodyText().toStdString();
    }

    if (getenv("PELORIN_WRITE_SCREENSHOTS") != nullptr) {
        // The tree over the Simplified Chinese article.
        ASSERT_TRUE(
            db.SelectById(std::string("<") + kArticles[4].file + "." + kGroup + "@pelorin.test>"));
        frame.readerView()->viewer()->ShowArticle(db);
        QTest::qWait(200);
        const QString path =
            QDir(QStringLiteral(PELORIN_SOURCE_DIR))
                .filePath(QStringLiteral("docs/screenshots/reader-charsets-scale1.png"));
        EXPECT_TRUE(frame.grab().save(path)) << path.toStdString();
    }
}

// A Cyrillic subject and a Latin-1 sender name written in the composer, into a group of KOI8-R
// and one of UTF-8: Send All gets them past the server, and they read back as written.
TEST_F(FrameCharsetTest, TheComposerPostsNamesAndSubjectsOfAnyScript) {
    if (!started_)
        GTEST_SKIP() << why_;
    const std::string server = "127.0.0.1:" + std::to_string(peer_->plainPort);
    device_->Ok({"set", "LastUserName", "Jürgen Groß"});
    device_->Ok({"set", "LastUserEmail", "jg@pelorin.test"});
    for (const char* group : {kKoi8Group, kUtf8Group}) {
        device_->Ok({"subscribe", "nntp", server, group, "--from-start"});
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Open(QString::fromLatin1(group).toStdU16String()));
        ASSERT_TRUE(db.SetCodePage(group == std::string(kKoi8Group) ? 20866 : 65001));
        ASSERT_TRUE(db.SetGroupFlag(groupdb::kGroupNew, false));
    }
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    MainFrame& frame = fixture_->Open();
    for (const char* group : {kKoi8Group, kUtf8Group}) {
        frame.SetMode(keymap::mode::kGroupList);
        ASSERT_TRUE(WaitFor([&] { return fixture_->SelectRow(group); }));
        frame.Execute(cmd::kLastReaderScreen);
        ASSERT_TRUE(WaitFor([&] { return frame.readerView()->groupOpen(); }));
        ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
        frame.composer()->subjectField()->setText(QStringLiteral("Привет из Москвы"));
        frame.composer()->textField()->setPlainText(QStringLiteral("Текст из окна.\n"));
        ASSERT_TRUE(frame.Execute(cmd::kPost))
            << (fixture_->questions.asked + fixture_->questions.told).join("\n").toStdString();
    }
    QSignalSpy ended(&frame, &MainFrame::runEnded);
    ASSERT_TRUE(frame.Execute(cmd::kSendAll));
    ASSERT_TRUE(WaitFor([&] { return ended.count() > 0; }, 60000));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    fixture_->Close();
    for (const char* group : {kKoi8Group, kUtf8Group}) {
        device_->Ok({"sync", group});
        const std::string listed = device_->Ok({"articles", group, "--tsv"});
        EXPECT_NE(listed.find("Привет из Москвы"), std::string::npos) << group << "\n" << listed;
        EXPECT_NE(listed.find("Jürgen Groß"), std::string::npos) << group << "\n" << listed;
        const std::string id = listed.substr(0, listed.find('\t'));
        EXPECT_NE(device_->Ok({"show", group, id}).find("Текст из окна."), std::string::npos);
    }
}

}  // namespace
}  // namespace ui::testing
