// The window against real peers: a feed subscribed through the feed plug-in's wizard and
// synchronized from a web server on loopback, Synchronize All and Send All against a private
// INN, and a companion synchronizing in another process while the reader starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <memory>
#include <sstream>

#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/feed/tests/http_test_server.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "plugins/usenet/tests/scripted_server.h"
#include "reader/keymap/key_map.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/tests/frame_fixture.h"
#include "reader/ui/thread_tree_view.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/settings/busy_markers.h"
#include "shared/settings/startup.h"
#include "tools/tests/companion_harness.h"

namespace ui::testing {
namespace {

namespace cmd = shell::cmd;
namespace md = keymap::mode;
using companion::testing::CompanionDevice;

constexpr char kSyncGroup[] = "pelorin.ui.sync";  // 200 articles
constexpr char kPostGroup[] = "pelorin.test.post";
constexpr char kHeadersGroup[] = "pelorin.ui.headers";  // 3 articles, read headers only
constexpr char kReplyGroup[] = "pelorin.ui.reply";      // 2 articles to answer
constexpr char kWizardGroup[] = "pelorin.ui.wizard";    // 4 articles, subscribed in the window
constexpr char kLargeGroup[] = "pelorin.ui.large";      // 1 article above ArticleSizeLimit
constexpr char kRulesGroup[] = "pelorin.ui.rules";      // 6 articles in 3 threads, see below
// The expected row "200 200 0" in the first test spells this number out, so the two must change
// together.
constexpr int kArticles = 200;

// The last article of a group (or the one `back` articles before it) as the server has it,
// over a plain connection of our own.
std::string LastArticle(int port, const std::string& group, int back = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    std::string received;
    // Reads until `end` occurs anywhere in the collected bytes. The whole buffer is searched each
    // time, so a marker split over two reads is still found, such as "\r\n." followed by "\r\n". A
    // closed connection or a read error answers false.
    const auto readUntil = [&](const std::string& end) {
        char buffer[4096];
        while (received.find(end) == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            received.append(buffer, static_cast<size_t>(n));
        }
        return true;
    };
    // The old reply is dropped before the new command is written. Otherwise its CR LF would
    // satisfy the next readUntil at once and the old line would be parsed as the answer. A short
    // write counts as failure.
    const auto command = [&](const std::string& line) {
        received.clear();
        return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    std::string article;
    // The greeting has to be consumed first, or it would be taken for the reply to GROUP. Each
    // step runs only if the one before it worked, and a failure leaves `article` empty.
    if (readUntil("\r\n") && command("GROUP " + group + "\r\n") && readUntil("\r\n")) {
        // "211 count first last group"
        std::istringstream reply(received);
        // With "211 4 1 4 pelorin.ui.reply", `last` is "4", so `back` 0 asks for article 4 and
        // `back` 1 for article 3. The text kept begins with the server's status line, so even the
        // first header follows a CR LF, which searches such as "\r\nFrom: " rely on.
        std::string code, count, first, last;
        reply >> code >> count >> first >> last;
        if (code == "211" &&
            command("ARTICLE " + std::to_string(std::stoi(last) - back) + "\r\n") &&
            readUntil("\r\n.\r\n"))
            article = received;
    }
    close(fd);
    return article;
}

// Subtracts one from the last number, so it finds the article sent before the last only while
// nothing else arrives in the group.
std::string PreviousArticle(int port, const std::string& group) {
    return LastArticle(port, group, 1);
}

// Quoted-printable to bytes (soft line breaks removed).
std::string FromQuotedPrintable(const std::string& text) {
    std::string out;
    // The soft break is tested before the hex form, and an '=' that starts neither is copied as it
    // stands. In "=D0=9E" the first '=' yields byte 0xD0, and `i += 2` with the loop's own step
    // lands on the second '='. For a final '=', compare starts at the string's end, which is
    // allowed and simply does not match.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else if (text[i] == '=' && i + 2 < text.size() && isxdigit(text[i + 1]) &&
                   isxdigit(text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

int32_t Setting(const settings::IntSetting& setting) {
    settings::SettingsStore store;
    return store.ReadInt(setting.name);
}

class FramePeerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        peer_ = new usenet::testing::InnPeer;
        started_ = peer_->Start(&why_) && peer_->NewGroup(kSyncGroup, &why_) &&
                   peer_->Feed(kSyncGroup, kArticles, &why_) &&
                   peer_->NewGroup(kHeadersGroup, &why_) && peer_->Feed(kHeadersGroup, 3, &why_) &&
                   peer_->NewGroup(kReplyGroup, &why_) && peer_->Feed(kReplyGroup, 2, &why_) &&
                   peer_->NewGroup(kWizardGroup, &why_) && peer_->Feed(kWizardGroup, 4, &why_) &&
                   peer_->NewGroup(kLargeGroup, &why_) && PostLargeArticle() &&
                   peer_->NewGroup(kRulesGroup, &why_) && PostRulesArticles();
    }
    // Three threads of two articles; the reply in the first is by an author whose name comes
    // in KOI8-R ("Вася").
    static bool PostRulesArticles() {
        struct Posted {
            const char* from;
            const char* subject;
            const char* id;
            const char* references;
        };
        const Posted articles[] = {
            {"Ann <ann@pelorin.test>", "Hello", "r1", nullptr},
            {"=?KOI8-R?B?98HT0Q==?= <vasya@pelorin.test>", "Re: Hello", "r2", "r1"},
            {"Bob <bob@pelorin.test>", "Noise", "r3", nullptr},
            {"Ann <ann@pelorin.test>", "Re: Noise", "r4", "r3"},
            {"Ann <ann@pelorin.test>", "Worth following", "r5", nullptr},
            {"Bob <bob@pelorin.test>", "Re: Worth following", "r6", "r5"},
        };
        std::vector<std::string> files;
        int n = 0;
        for (const Posted& a : articles) {
            const std::string file = peer_->dir + "/rules" + std::to_string(++n) + ".txt";
            std::string text = std::string("From: ") + a.from + "\nNewsgroups: " + kRulesGroup +
                               "\nSubject: " + a.subject + "\nMessage-ID: <" + a.id +
                               "@pelorin.test>\nDate: Mon, 4 Jan 2027 10:0" + std::to_string(n) +
                               ":00 +0000\n";
            if (a.references != nullptr)
                text += std::string("References: <") + a.references + "@pelorin.test>\n";
            text += "\nThe text of " + std::string(a.id) + ".\n";
            FILE* out = fopen(file.c_str(), "w");
            if (out == nullptr || fwrite(text.data(), 1, text.size(), out) != text.size()) {
                if (out != nullptr)
                    fclose(out);
                return false;
            }
            if (fclose(out) != 0)
                return false;
            files.push_back(file);
        }
        return peer_->Post(files, &why_);
    }
    // About 300,000 bytes, more than the default ArticleSizeLimit of 256,000.
    static bool PostLargeArticle() {
        const std::string file = peer_->dir + "/large.txt";
        std::string article = std::string("From: Big <big@pelorin.test>\nNewsgroups: ") +
                              kLargeGroup +
                              "\nSubject: A long article\nMessage-ID: <large.1@pelorin.test>\n\n"
                              "The first line of the long article.\n";
        while (article.size() < 300000)
            article += std::string(70, 'x') + "\n";
        article += "The last line of the long article.\n";
        FILE* out = fopen(file.c_str(), "w");
        if (out == nullptr)
            return false;
        const bool written = fwrite(article.data(), 1, article.size(), out) == article.size();
        return fclose(out) == 0 && written && peer_->Post({file}, &why_);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        device_ = std::make_unique<CompanionDevice>();
        // The plug-ins find the device through the environment (their copy of the platform
        // code follows the variable from test to test).
        setenv("PELORIN_DEVICE", device_->device().root().c_str(), 1);
        fixture_ = std::make_unique<FrameFixture>(PELORIN_BIN_DIR);
    }
    void TearDown() override {
        fixture_.reset();
        device_.reset();
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(peer_->plainPort); }
    bool RunAndWait(MainFrame& frame, int32_t command) {
        QSignalSpy ended(&frame, &MainFrame::runEnded);
        return frame.Execute(command) && WaitFor([&] { return ended.count() > 0; }, 60000);
    }

    static usenet::testing::InnPeer* peer_;
    static bool started_;
    static std::string why_;
    std::unique_ptr<CompanionDevice> device_;
    std::unique_ptr<FrameFixture> fixture_;
};

usenet::testing::InnPeer* FramePeerTest::peer_ = nullptr;
bool FramePeerTest::started_ = false;
std::string FramePeerTest::why_;

TEST_F(FramePeerTest, SynchronizeAllAndSendAllAgainstTheServer) {
    if (!started_)
        GTEST_SKIP() << why_;
    // Both limits of 1000 lie well above the 200 articles fed, since the test expects every one of
    // them to arrive.
    device_->Ok({"set", "ArticlesCountLimit", "1000"});
    device_->Ok({"subscribe", "nntp", Server(), kSyncGroup, "--from-start", "--limit", "1000"});
    device_->Ok({"subscribe", "nntp", Server(), kPostGroup, "--from-start"});
    MainFrame& frame = fixture_->Open();
    EXPECT_EQ(fixture_->Rows().size(), 2);

    ASSERT_TRUE(RunAndWait(frame, cmd::kSynchronizeAll));
    // RunAndWait is also true for a run that ended badly, so an empty `told` is what shows that
    // nothing was reported. The messages are printed if there are any.
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    // A row is its first four columns joined by spaces. The wait allows for a list that is
    // refreshed only after the run has ended.
    ASSERT_TRUE(WaitFor([&] { return fixture_->Rows().contains("pelorin.ui.sync 200 200 0"); }))
        << fixture_->Rows().join("|").toStdString();
    // 200 articles from kSyncGroup and none from kPostGroup, which must still be empty at this
    // point. kStatCount is 2 for the two subscribed groups.
    EXPECT_EQ(Setting(settings::kStatAll), kArticles + 0);
    EXPECT_EQ(Setting(settings::kStatNew), kArticles);
    EXPECT_EQ(Setting(settings::kStatCount), 2);

    // An article waiting in the outbox goes out with Send All and comes back with the next
    // synchronization.
    device_->Ok({"set", "LastUserEmail", "ann@example.org"});
    device_->Ok({"post", kPostGroup, "--subject", "Sent from the window"}, "Hello from the test\n");
    EXPECT_EQ(Setting(settings::kStatOutbox), 0);  // counted at the next write
    // The companion's post does not touch the stored counter, so it still reads 0 above. This call
    // counts the outbox again and brings it to 1, and after Send All it is 0 without another call.
    frame.WriteTodayCounters();
    EXPECT_EQ(Setting(settings::kStatOutbox), 1);
    ASSERT_TRUE(RunAndWait(frame, cmd::kSendAll));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    EXPECT_EQ(Setting(settings::kStatOutbox), 0);
    // Sending does not put the article into the local group by itself as far as this test is
    // concerned: it is looked for after a second synchronization has fetched the group again.
    ASSERT_TRUE(RunAndWait(frame, cmd::kSynchronizeAll));
    const std::string listed = device_->Ok({"articles", kPostGroup, "--tsv"});
    EXPECT_NE(listed.find("Sent from the window"), std::string::npos) << listed;
}

// A reply written in the window goes out with Send All: the server has it with the user's
// From, the reply subject, the answered article in References, the group's charset and the
// configured transfer encoding, and the quoted text.
TEST_F(FramePeerTest, AReplyFromTheComposerReachesTheServer) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", Server(), kReplyGroup, "--from-start"});
    device_->Ok({"set", "LastUserName", "Ann Example"});
    device_->Ok({"set", "LastUserEmail", "ann@example.org"});
    device_->Ok({"set", "GroupReplyMode", "1"});
    MainFrame& frame = fixture_->Open();
    ASSERT_TRUE(RunAndWait(frame, cmd::kSynchronizeAll));
    {
        // The group took US-ASCII from its first article; the reply is Cyrillic, and goes
        // out quoted-printable.
        groupdb::GroupDatabase group;
        ASSERT_TRUE(group.Open(u"pelorin.ui.reply"));
        ASSERT_TRUE(group.SetCodePage(20866));
        ASSERT_TRUE(group.SetOutgoingEncoding(2));
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    ASSERT_TRUE(WaitFor([&] { return fixture_->SelectRow(kReplyGroup); }))
        << fixture_->Rows().join("|").toStdString();
    frame.Execute(cmd::kLastReaderScreen);
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() >= 0; }));
    groupdb::GroupDatabase& db = frame.readerView()->group();
    ASSERT_TRUE(db.SelectByNumber(frame.readerView()->viewer()->shownRecord()));
    const std::string answered = db.MessageId();

    ASSERT_TRUE(frame.Execute(cmd::kReplyToGroup));
    QTextCursor cursor = frame.composer()->textField()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("Ответ из окна.\n"));
    ASSERT_TRUE(frame.Execute(cmd::kPost))
        << (fixture_->questions.asked + fixture_->questions.told).join("\n").toStdString();
    EXPECT_EQ(frame.mode(), keymap::mode::kSplit);

    // A draft, saved, opened again from Drafts, finished and posted.
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    frame.composer()->subjectField()->setText(QStringLiteral("Finished later"));
    ASSERT_TRUE(frame.Execute(cmd::kSaveToDrafts));
    frame.SetMode(keymap::mode::kDrafts);
    ASSERT_TRUE(frame.outgoingView()->NextItem());
    ASSERT_TRUE(frame.Execute(cmd::kEdit));
    cursor = frame.composer()->textField()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("The draft, finished.\n"));
    ASSERT_TRUE(frame.Execute(cmd::kPost));
    EXPECT_EQ(frame.mode(), keymap::mode::kDrafts);

    ASSERT_TRUE(RunAndWait(frame, cmd::kSendAll));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    const std::string draft = LastArticle(peer_->plainPort, kReplyGroup);
    EXPECT_NE(draft.find("\r\nSubject: =?koi8-r?Q?Finished=20later?=\r\n"), std::string::npos)
        << draft;
    EXPECT_NE(FromQuotedPrintable(draft).find("The draft, finished."), std::string::npos) << draft;
    EXPECT_EQ(draft.find("\r\nReferences: "), std::string::npos) << draft;

    // The reply went first: the article before the last.
    const std::string article = PreviousArticle(peer_->plainPort, kReplyGroup);
    const size_t end = article.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << article;
    const std::string head = article.substr(0, end + 2);
    const std::string body = FromQuotedPrintable(article.substr(end + 4));
    EXPECT_NE(head.find("\r\nFrom: Ann Example <ann@example.org>\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nNewsgroups: pelorin.ui.reply\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nReferences: " + answered + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nSubject: =?koi8-r?Q?"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: text/plain; charset=koi8-r\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Transfer-Encoding: Quoted-Printable\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(body.rfind(message::FromWide(u"Ответ из окна.", 20866), 0), 0u) << body;
    std::istringstream lines(article.substr(end + 4));
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 77u) << line;  // 76 and the CR
    EXPECT_NE(body.find(" F> Body of generated article"), std::string::npos) << body;
}

// "Post as" chooses the transfer encoding of articles written in a group that asks for none:
// a new article of the window reaches the server in base64.
TEST_F(FramePeerTest, PostAsChoosesTheEncodingOfAGroupThatAsksNone) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", Server(), kPostGroup, "--from-start"});
    device_->Ok({"set", "LastUserName", "Ann Example"});
    device_->Ok({"set", "LastUserEmail", "ann@example.org"});
    device_->Ok({"set", "ContentTransferEncoding", "1"});
    MainFrame& frame = fixture_->Open();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    ASSERT_TRUE(fixture_->SelectRow(kPostGroup));
    frame.Execute(cmd::kLastReaderScreen);
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == keymap::mode::kSplit; }));
    ASSERT_EQ(frame.readerView()->group().outgoingEncoding(), 0);
    ASSERT_TRUE(frame.Execute(cmd::kNewArticle));
    frame.composer()->subjectField()->setText(QStringLiteral("Posted as base64"));
    QTextCursor cursor = frame.composer()->textField()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QStringLiteral("Sent as the settings say.\n"));
    ASSERT_TRUE(frame.Execute(cmd::kPost))
        << (fixture_->questions.asked + fixture_->questions.told).join("\n").toStdString();
    ASSERT_TRUE(RunAndWait(frame, cmd::kSendAll));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    const std::string article = LastArticle(peer_->plainPort, kPostGroup);
    EXPECT_NE(article.find("\r\nFrom: Ann Example <ann@example.org>\r\n"), std::string::npos)
        << article;
    EXPECT_NE(article.find("Content-Transfer-Encoding: Base64\r\n"), std::string::npos) << article;
}

// A headers-only group is read article by article: each text is fetched when the article is
// shown and kept; an article the server no longer has keeps what it had, and says why.
TEST_F(FramePeerTest, HeadersOnlyArticlesAreFetchedWhenShown) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", Server(), kHeadersGroup, "--from-start", "--headers-only"});
    device_->Ok({"sync"});
    MainFrame& frame = fixture_->Open();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    ASSERT_TRUE(fixture_->SelectRow(kHeadersGroup));
    frame.Execute(cmd::kLastReaderScreen);
    ThreadTreeView* tree = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        tree = frame.readerView() ? frame.readerView()->tree() : nullptr;
        return frame.mode() == keymap::mode::kSplit && tree && tree->listReady();
    }));
    ASSERT_EQ(tree->ItemCount(), 3);
    // The third article goes away on the server before it is read.
    ASSERT_TRUE(peer_->Cancel({std::string("<feed.3.") + kHeadersGroup + "@pelorin.test>"}, &why_))
        << why_;
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == n - 1; }));
        const QString body = frame.readerView()->viewer()->bodyText();
        EXPECT_TRUE(body.contains(QStringLiteral("Body of generated article %1").arg(n)))
            << body.toStdString();
        groupdb::GroupDatabase& db = frame.readerView()->group();
        ASSERT_TRUE(db.SelectByNumber(n - 1));
        EXPECT_TRUE(db.HasText());
        db.SelectByNumber(tree->SelectedRecord());
        frame.OnHardwareKey(keymap::key::kRight);
    }
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 2; }));
    groupdb::GroupDatabase& db = frame.readerView()->group();
    ASSERT_TRUE(db.SelectByNumber(2));
    EXPECT_FALSE(db.HasText());
    EXPECT_FALSE(frame.readerView()->viewer()->bodyText().contains("Body of generated article"));
    EXPECT_EQ(fixture_->questions.told,
              QStringList{"Error: The article is not on the server any more"});
}

// Kill and watch rules on a headers-only group: an author ignored by the companion (a rule in
// UTF-8 matching a name that came in KOI8-R) and a thread ignored from the pop-up are not listed
// or counted, so reading every listed article never fetches their texts; a watched thread is
// marked and its new articles counted; the ignored view lists exactly what was left out.
TEST_F(FramePeerTest, IgnoredArticlesOfAHeadersOnlyGroupAreNeverFetched) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", Server(), kRulesGroup, "--from-start", "--headers-only"});
    device_->Ok({"rules", "add", "hide", "From", "contains", "вася"});
    device_->Ok({"sync"});
    EXPECT_EQ(Setting(settings::kStatNew), 5);  // six unread, one hidden
    MainFrame& frame = fixture_->Open();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, shell::mode::kThreadList);
    }
    ASSERT_TRUE(fixture_->SelectRow(kRulesGroup));
    frame.Execute(cmd::kLastReaderScreen);
    ThreadTreeView* tree = nullptr;
    const auto ready = [&] {
        tree = frame.readerView() ? frame.readerView()->tree() : nullptr;
        return tree && tree->listReady() && !tree->building();
    };
    ASSERT_TRUE(WaitFor(ready));
    EXPECT_EQ(tree->ItemCount(), 5);
    groupdb::GroupDatabase& db = frame.readerView()->group();
    const auto recordOf = [&](const char* id) {
        return db.SelectById(std::string("<") + id + "@pelorin.test>") ? db.currentNumber() : -1;
    };
    QMenu* popup = frame.findChild<QMenu*>(QStringLiteral("articlePopup"));
    ASSERT_NE(popup, nullptr);
    const auto entry = [&](int32_t command) {
        for (QAction* action : popup->actions()) {
            if (action->data().toInt() == command)
                return action->text();
        }
        return QString();
    };

    // The thread of "Noise", ignored from its reply's pop-up; "Worth following" watched.
    tree->SelectInitialArticle(recordOf("r4"));
    tree->UpdateRuleEntries(popup);
    EXPECT_EQ(entry(shell::cmd::kIgnoreThread), QStringLiteral("Ignore this Thread"));
    ASSERT_TRUE(frame.Execute(shell::cmd::kIgnoreThread));
    ASSERT_TRUE(WaitFor(ready));
    EXPECT_EQ(tree->ItemCount(), 3);
    tree->SelectInitialArticle(recordOf("r5"));
    ASSERT_TRUE(frame.Execute(shell::cmd::kWatchThread));
    ASSERT_TRUE(WaitFor(ready));
    tree->SelectInitialArticle(recordOf("r6"));
    tree->UpdateRuleEntries(popup);
    EXPECT_EQ(entry(shell::cmd::kWatchThread), QStringLiteral("Stop Watching this Thread"));
    EXPECT_EQ(entry(shell::cmd::kIgnoreThread), QStringLiteral("Ignore this Thread"));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    frame.WriteTodayCounters();
    EXPECT_EQ(Setting(settings::kStatNew), 3);
    EXPECT_EQ(Setting(settings::kStatWatched), 2);
    const std::string listed = device_->Ok({"rules", "--tsv"});
    EXPECT_NE(listed.find("hide\tMessage-ID\tis\tthread\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("watch\tMessage-ID\tis\tthread\t"), std::string::npos) << listed;

    // Every listed article read in the article screen, one after the other.
    frame.SetMode(shell::mode::kArticle);
    tree->SelectInitialArticle(recordOf("r1"));
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(tree->NextArticle());
    ASSERT_TRUE(
        WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == recordOf("r6"); }));
    for (const char* id : {"r1", "r2", "r3", "r4", "r5", "r6"}) {
        ASSERT_TRUE(db.SelectById(std::string("<") + id + "@pelorin.test>"));
        const bool ignored =
            id == std::string("r2") || id == std::string("r3") || id == std::string("r4");
        EXPECT_EQ(db.HasText(), !ignored) << id;
        EXPECT_EQ(db.IsRead(), !ignored) << id;
    }

    // The ignored view: the three articles left out, and nothing else.
    frame.SetMode(shell::mode::kThreadList);
    ASSERT_TRUE(frame.Execute(shell::cmd::kIgnoredView));
    ASSERT_TRUE(WaitFor(ready));
    EXPECT_TRUE(tree->ignoredView());
    EXPECT_EQ(tree->ItemCount(), 3);
    // Stopping to ignore the thread from there brings it back.
    tree->SelectInitialArticle(recordOf("r3"));
    tree->UpdateRuleEntries(popup);
    EXPECT_EQ(entry(shell::cmd::kIgnoreThread), QStringLiteral("Stop Ignoring this Thread"));
    ASSERT_TRUE(frame.Execute(shell::cmd::kIgnoreThread));
    ASSERT_TRUE(WaitFor(ready));
    EXPECT_EQ(tree->ItemCount(), 1);
    ASSERT_TRUE(frame.Execute(shell::cmd::kIgnoredView));
    ASSERT_TRUE(WaitFor(ready));
    EXPECT_EQ(tree->ItemCount(), 5);
}

// An article above ArticleSizeLimit is read on demand all the same: the user asked for it.
TEST_F(FramePeerTest, ALargeArticleIsFetchedWhenShown) {
    if (!started_)
        GTEST_SKIP() << why_;
    device_->Ok({"subscribe", "nntp", Server(), kLargeGroup, "--from-start", "--headers-only"});
    device_->Ok({"sync"});
    MainFrame& frame = fixture_->Open();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    ASSERT_TRUE(fixture_->SelectRow(kLargeGroup));
    frame.Execute(cmd::kLastReaderScreen);
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 0; }));
    const QString body = frame.readerView()->viewer()->bodyText();
    EXPECT_TRUE(body.contains("The first line of the long article."));
    EXPECT_TRUE(body.contains("The last line of the long article."));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    groupdb::GroupDatabase& db = frame.readerView()->group();
    ASSERT_TRUE(db.SelectByNumber(0));
    EXPECT_TRUE(db.HasText());
}

// Downloading an article again over a connection that drops keeps the text stored before.
TEST_F(FramePeerTest, ADroppedConnectionKeepsTheStoredText) {
    using usenet::testing::ScriptedServer;
    ScriptedServer server({ScriptedServer::Send("200 news\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Close()});
    {
        groupdb::GroupDatabase db;
        ASSERT_TRUE(db.Create(0, u"pelorin.ui.dropped", server.Key(), 14, 0));
        groupdb::ArticleRecord record;
        record.SetMessageId("<kept@x>");
        record.SetSubject("Kept");
        record.SetFrom("Ann <ann@x>");
        record.SetTime(message::NowUtc());
        const std::string text = "The text stored before.\n";
        ASSERT_TRUE(db.AddArticle(&record, &text, nullptr, true));
    }
    MainFrame& frame = fixture_->Open();
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
    }
    ASSERT_TRUE(fixture_->SelectRow("pelorin.ui.dropped"));
    frame.Execute(cmd::kLastReaderScreen);
    ASSERT_TRUE(WaitFor([&] { return frame.readerView()->viewer()->shownRecord() == 0; }));
    fixture_->questions.Answer(true);  // "Are you sure to download article source?"
    frame.readerView()->viewer()->DownloadAgain();
    EXPECT_EQ(fixture_->questions.asked.last(),
              "Download: Are you sure to download article source?");
    EXPECT_FALSE(fixture_->questions.told.isEmpty());  // the failure is said
    EXPECT_TRUE(frame.readerView()->viewer()->bodyText().contains("The text stored before."));
    groupdb::GroupDatabase& db = frame.readerView()->group();
    ASSERT_TRUE(db.SelectByNumber(0));
    EXPECT_TRUE(db.HasText());
    EXPECT_FALSE(db.HasSource());
}

// The reader starts while the companion synchronizes a group (its server stalls after the
// greeting): the companion's marker survives the start, the group shows as busy and every
// command on it refuses.
TEST_F(FramePeerTest, ACompanionRunInAnotherProcessKeepsItsGroup) {
    using usenet::testing::ScriptedServer;
    ScriptedServer server({ScriptedServer::Send("200 stalling server\r\n"),
                           ScriptedServer::ReadLine(), ScriptedServer::Pause(10000)});
    const std::string key = "127.0.0.1:" + std::to_string(server.port());
    device_->Ok({"subscribe", "nntp", key, "pelorin.ui.stalled"});
    device_->Ok({"subscribe", "nntp", key, "pelorin.ui.free"});
    // Keeps the companion from giving up on the silent server, since it must hold its marker
    // throughout the checks below.
    device_->Ok({"set", "NntpReadTimeout", "60"});
    const pid_t companion =
        companion::testing::StartCompanion({"sync", "pelorin.ui.stalled"}, device_->options());
    const std::u16string marker = settings::BusyMarkerName(u"pelorin.ui.stalled");
    // StartCompanion does not wait for the run, so the reader's start has to be held back until
    // the other process really has the marker.
    ASSERT_TRUE(WaitFor(
        [&] { return settings::MarkerHeldBy(marker) == settings::MarkerHolder::kOtherProcess; }));

    // The reader's start-up steps leave a live program's marker alone.
    const settings::StartupState startup = settings::RunStartupSteps();
    EXPECT_TRUE(startup.removedBusyMarkers.empty());
    MainFrame& frame = fixture_->Open();
    EXPECT_EQ(frame.groupList()->StateOf("pelorin.ui.stalled"), shell::GroupState::kBusy);
    // Serves as the control: the same server, but no run on this group, so only the group being
    // synchronized may show as busy.
    EXPECT_EQ(frame.groupList()->StateOf("pelorin.ui.free"), shell::GroupState::kReady);
    ASSERT_TRUE(fixture_->SelectRow("pelorin.ui.stalled"));
    for (int32_t command : {cmd::kUnsubscribe, cmd::kDeleteAllArticles, cmd::kSynchronizeGroup,
                            cmd::kTogglePassive}) {
        frame.Execute(command);
        EXPECT_EQ(fixture_->questions.told.last(), "Wait: Selected group is busy. Please wait.");
    }
    // The refusal comes before any confirmation, so none of the four commands may have asked a
    // question.
    EXPECT_TRUE(fixture_->questions.asked.isEmpty());
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kOtherProcess);
    EXPECT_NE(device_->Ok({"groups", "--tsv"}).find("pelorin.ui.stalled"), std::string::npos);

    // SIGKILL gives the companion no chance to tidy up after itself. waitpid then makes sure the
    // process is gone and reaped before the marker is checked; until then the dead child would
    // remain as a zombie.
    kill(companion, SIGKILL);
    int status = 0;
    waitpid(companion, &status, 0);
    // Its owner is gone: the marker no longer holds the group.
    EXPECT_EQ(settings::MarkerHeldBy(marker), settings::MarkerHolder::kNone);
}

// The news plug-in's wizard over the window: the server and the group typed, then Synchronize
// All fetches the group's articles.
TEST_F(FramePeerTest, SubscribeThroughTheWizardThenSynchronizeAll) {
    ASSERT_TRUE(started_) << why_;
    MainFrame& frame = fixture_->Open();
    ASSERT_TRUE(fixture_->Rows().isEmpty());
    // The news transport is the one selected at the start, so kSubscribe opens its wizard without
    // a choice being made first.
    ASSERT_EQ(frame.transports().selected()->fileName, u"TransportUsenet.DLL");

    using plugin_ui::testing::ClickLater;
    using plugin_ui::testing::Find;
    const QString server = QString::fromStdString(Server());
    plugin_ui::testing::ModalScript script;
    script.Then("CSubscribe", [&](QWidget* wizard) {
        // Widgets are looked up inside their own page because the names repeat: both pages have a
        // "1000" field and a "1001" button.
        QWidget* first = Find<QWidget>(wizard, QStringLiteral("CSubscribe1"));
        Find<QLineEdit>(first, "1000")->setText(server);
        Find<QPushButton>(first, "1001")->click();
        QWidget* second = Find<QWidget>(wizard, QStringLiteral("CSubscribe2"));
        Find<QLineEdit>(second, "1000")->setText(QString::fromLatin1(kWizardGroup));
        // Clicked later and not directly, so that this step has returned before the wizard acts on
        // its last button.
        ClickLater(Find<QPushButton>(second, "1001"));
    });
    // Started before the command, because the steps have to run while Execute is still inside the
    // wizard. Afterwards `pending()` must be 0, which shows that every step was reached.
    script.Start();
    ASSERT_TRUE(frame.Execute(cmd::kSubscribe));
    EXPECT_EQ(script.pending(), 0u);
    ASSERT_TRUE(WaitFor([&] { return fixture_->Rows().size() == 1; }))
        << "the group list shows no new group";
    EXPECT_TRUE(fixture_->Rows()[0].startsWith(kWizardGroup)) << fixture_->Rows()[0].toStdString();

    ASSERT_TRUE(RunAndWait(frame, cmd::kSynchronizeAll));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] {
        return fixture_->Rows().contains(QString::fromLatin1(kWizardGroup) + " 4 4 0");
    })) << fixture_->Rows().join("|").toStdString();
}

// A news link handed to the reader: a group not subscribed yet is offered, and the news wizard
// comes up with the link's server and group filled in; once subscribed, the same link opens the
// group. Links that cannot be used are said so.
TEST_F(FramePeerTest, ANewsLinkOpensTheGroupOrTheWizardFilledIn) {
    ASSERT_TRUE(started_) << why_;
    MainFrame& frame = fixture_->Open();
    using plugin_ui::testing::ClickLater;
    using plugin_ui::testing::Find;
    const QString server = QString::fromStdString(Server());
    const QString link = "news://" + server + "/" + QString::fromLatin1(kWizardGroup);
    QString serverShown, groupShown;
    plugin_ui::testing::ModalScript script;
    script.Then("CSubscribe", [&](QWidget* wizard) {
        QWidget* first = Find<QWidget>(wizard, QStringLiteral("CSubscribe1"));
        serverShown = Find<QLineEdit>(first, "1000")->text();
        QWidget* second = Find<QWidget>(wizard, QStringLiteral("CSubscribe2"));
        groupShown = Find<QLineEdit>(second, "1000")->text();
        Find<QPushButton>(first, "1001")->click();
        ClickLater(Find<QPushButton>(second, "1001"));
    });
    script.Start();
    fixture_->questions.Answer(true);
    frame.OpenLink(link);
    ASSERT_TRUE(WaitFor([&] { return script.pending() == 0; }));
    EXPECT_EQ(fixture_->questions.asked,
              QStringList("Subscribe: You are not subscribed to " +
                          QString::fromLatin1(kWizardGroup) + " on 127.0.0.1. Subscribe to it?"));
    EXPECT_EQ(serverShown, server);
    EXPECT_EQ(groupShown, QString::fromLatin1(kWizardGroup));
    ASSERT_TRUE(WaitFor([&] { return fixture_->Rows().size() == 1; }));

    // Subscribed now: the link opens the group without asking.
    frame.OpenLink(link);
    EXPECT_TRUE(WaitFor([&] { return shell::IsReaderMode(frame.mode()); }));
    EXPECT_EQ(fixture_->questions.asked.size(), 1);
    frame.Execute(cmd::kReturnToGroups);
    ASSERT_TRUE(WaitFor([&] { return frame.mode() == md::kGroupList; }));

    for (const char* bad :
         {"news://user:pw@127.0.0.1/alt.test", "news:comp.*", "news:<missing@example.org>"}) {
        fixture_->questions.told.clear();
        frame.OpenLink(QString::fromLatin1(bad));
        EXPECT_TRUE(WaitFor([&] { return !fixture_->questions.told.isEmpty(); })) << bad;
    }
    EXPECT_TRUE(fixture_->questions.told.join("").contains("in none of the subscribed groups"))
        << fixture_->questions.told.join("\n").toStdString();

    // A feed link: the feed transport's wizard with the feed's address.
    QString urlShown;
    plugin_ui::testing::ModalScript feedScript;
    feedScript.Then("CSubscribe", [&](QWidget* wizard) {
        urlShown = Find<QLineEdit>(wizard, QStringLiteral("1004"))->text();
        static_cast<QDialog*>(wizard)->reject();
    });
    feedScript.Start();
    fixture_->questions.Answer(true);
    frame.OpenLink(QStringLiteral("feed://example.org/news.xml"));
    ASSERT_TRUE(WaitFor([&] { return feedScript.pending() == 0; }));
    EXPECT_EQ(urlShown, QStringLiteral("http://example.org/news.xml"));
    EXPECT_EQ(frame.transports().selected()->signature, 51);
}

// ---- A feed subscribed in the window and synchronized -----------------------------------------

// The real feed plug-in's wizard over the window, against a web server on loopback.
class FrameFeedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = std::make_unique<CompanionDevice>();
        setenv("PELORIN_DEVICE", device_->device().root().c_str(), 1);
        // A proxy setting inherited from the shell could send the loopback requests elsewhere. The
        // variables stay unset for the rest of the process.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "PELORIN_NO_NETWORK"})
            unsetenv(name);
        fixture_ = std::make_unique<FrameFixture>(PELORIN_BIN_DIR);
    }
    void TearDown() override {
        fixture_.reset();
        device_.reset();
    }

    feed::test::HttpTestServer server_;
    std::unique_ptr<CompanionDevice> device_;
    std::unique_ptr<FrameFixture> fixture_;
};

// The XML declaration follows the opening parenthesis directly because nothing may precede it in a
// document. The channel title becomes the row's name, and the three items give the "3 3 0"
// expected below.
constexpr char kHarbourFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0"><channel><title>Harbour News</title><link>http://harbour.example/</link>
<item><title>Ferry timetable changes</title><link>http://harbour.example/1</link>
<description>Winter hours start on Monday.</description><pubDate>Mon, 03 May 2004 10:00:00 GMT</pubDate></item>
<item><title>New pier opens</title><link>http://harbour.example/2</link>
<description>The east pier is open again.</description><pubDate>Tue, 04 May 2004 10:00:00 GMT</pubDate></item>
<item><title>Harbour festival</title><link>http://harbour.example/3</link>
<description>Boats, music and fish soup.</description><pubDate>Wed, 05 May 2004 10:00:00 GMT</pubDate></item>
</channel></rss>
)";

TEST_F(FrameFeedTest, SubscribeThroughTheWizardThenSynchronizeAll) {
    ASSERT_TRUE(server_.ok());
    feed::test::HttpResponse feed;
    feed.body = kHarbourFeed;
    server_.Serve("/harbour.xml", feed);
    const QString url = QString::fromStdString(server_.Url("/harbour.xml"));
    MainFrame& frame = fixture_->Open();
    ASSERT_TRUE(fixture_->Rows().isEmpty());

    // Found by file name, so the test does not depend on the order in which transports are loaded.
    // The index is added to kTransportFirst to form the command; -1 means the plug-in was not
    // found and stops the test.
    int feedIndex = -1;
    for (int i = 0; i < frame.transports().count(); ++i) {
        if (frame.transports().at(i).fileName == u"TransportFeed.DLL")
            feedIndex = i;
    }
    ASSERT_GE(feedIndex, 0);
    ASSERT_TRUE(frame.Execute(cmd::kTransportFirst + feedIndex));

    using plugin_ui::testing::ClickLater;
    using plugin_ui::testing::Find;
    QWidget* wizard = nullptr;
    // Captures `wizard` by reference, so it may be used only once the first step has set it.
    const auto page = [&](const char* name) {
        return Find<QWidget>(wizard, QString::fromLatin1(name));
    };
    plugin_ui::testing::ModalScript script;
    script
        .Then("CSubscribe",
              [&](QWidget* window) {
                  wizard = window;
                  Find<QLineEdit>(page("CSubscribe1"), "1004")->setText(url);
                  Find<QPushButton>(page("CSubscribe1"), "1001")->click();
                  // This button leads to the question answered next. Clicking it later lets the
                  // step return, so the script can go on to that answer.
                  ClickLater(Find<QPushButton>(page("CSubscribe2"), "1004"));
              })
        .Answer(true)
        .WaitFor([&] {
            // The channel list is filled only after the feed has been fetched, so the script waits
            // for its single entry before choosing it.
            return Find<QTreeWidget>(page("CSubscribe3"), "1026")->topLevelItemCount() == 1;
        })
        .Then("CSubscribe", [&](QWidget*) {
            auto* list = Find<QTreeWidget>(page("CSubscribe3"), "1026");
            list->setCurrentItem(list->topLevelItem(0));
            ClickLater(Find<QPushButton>(page("CSubscribe3"), "1001"));
        });
    script.Start();
    ASSERT_TRUE(frame.Execute(cmd::kSubscribe));
    EXPECT_EQ(script.pending(), 0u);
    ASSERT_TRUE(WaitFor([&] { return fixture_->Rows().size() == 1; }))
        << "the group list shows no new channel";
    EXPECT_TRUE(fixture_->Rows()[0].startsWith("Harbour News"))
        << fixture_->Rows()[0].toStdString();

    // Connected before the command for the same reason as in RunAndWait, which belongs to the
    // other test class.
    QSignalSpy ended(&frame, &MainFrame::runEnded);
    ASSERT_TRUE(frame.Execute(cmd::kSynchronizeAll));
    ASSERT_TRUE(WaitFor([&] { return ended.count() > 0; }, 60000));
    EXPECT_TRUE(fixture_->questions.told.isEmpty())
        << fixture_->questions.told.join("\n").toStdString();
    ASSERT_TRUE(WaitFor([&] { return fixture_->Rows().contains("Harbour News 3 3 0"); }))
        << fixture_->Rows().join("|").toStdString();
    // The companion finds the group by the channel title, and its listing must name all three
    // items.
    const std::string listed = device_->Ok({"articles", "Harbour News", "--tsv"});
    for (const char* subject : {"Ferry timetable changes", "New pier opens", "Harbour festival"})
        EXPECT_NE(listed.find(subject), std::string::npos) << subject << "\n" << listed;
}

}  // namespace
}  // namespace ui::testing
