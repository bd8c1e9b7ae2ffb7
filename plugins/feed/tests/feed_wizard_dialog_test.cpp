// The feed subscription wizard as the reader runs it: TransportFeed.DLL loaded through the
// reader's loader, Subscribe called over a window of the reader's size, the pages driven with
// taps and the questions answered, against a web server on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/feed/tests/http_test_server.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/format.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/settings/database_folder.h"

// Texts in failure messages as text, not as arrays of characters.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace feed {
namespace {

using plugin_ui::testing::ClickLater;
using plugin_ui::testing::Find;
using plugin_ui::testing::ModalScript;
using test::HttpResponse;
using test::HttpTestServer;

// Compared whole with what the script recorded in three tests, so a change in the wizard's wording
// shows up as a failure in each of them.
constexpr char kRefreshQuestion[] =
    "Refresh: Channel list will be downloaded from selected server. You have to be connected to "
    "Internet. Continue?";

// A feed with two channels; only the first one's items are ever read.
constexpr char kTwoChannels[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0">
<channel><title>Harbour News</title><link>http://harbour.example/</link>
<item><title>Ferry timetable changes</title><link>http://harbour.example/1</link>
<description>Winter hours start on Monday.</description><pubDate>Mon, 03 May 2004 10:00:00 GMT</pubDate></item>
<item><title>New pier opens</title><link>http://harbour.example/2</link>
<description>The east pier is open again.</description><pubDate>Tue, 04 May 2004 10:00:00 GMT</pubDate></item>
</channel>
<channel><title>Harbour Photos</title><link>http://harbour.example/photos</link>
<item><title>Sunset</title><link>http://harbour.example/p1</link></item>
</channel>
</rss>
)";

// One device for the whole program: the plug-in's own copy of the platform code finds it
// through PELORIN_DEVICE once.
class DeviceEnvironment : public ::testing::Environment {
  public:
    // Runs once before the first test, so the device folder exists and the variables are in place
    // before a fixture loads the library.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-feedwiz-XXXXXX").string();
        // mkdtemp replaces the six X characters inside the buffer it is given, which is why the
        // path sits in a writable string and is copied to folder only afterwards.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
        setenv("PELORIN_DEVICE", folder.c_str(), 1);
        // A proxy inherited from the shell could take the loopback requests away from the test
        // server, and the tests that count its hits would then fail.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "PELORIN_NO_NETWORK"})
            unsetenv(name);
    }
    void TearDown() override {
        // The error_code overload keeps a folder that cannot be removed from throwing after the
        // tests have already finished.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the object and deletes it, so this pointer is for reading folder and must not be deleted here.
DeviceEnvironment* gDevice =
    static_cast<DeviceEnvironment*>(::testing::AddGlobalTestEnvironment(new DeviceEnvironment));

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The page of the wizard on screen ("CSubscribe2").
QString PageOf(QWidget* wizard) {
    // findChild searches the whole tree below the wizard. Without a stack or a current page the
    // result is a null string, which fails a comparison with a page name instead of crashing.
    const auto* stack = wizard->findChild<QStackedWidget*>();
    return stack != nullptr && stack->currentWidget() != nullptr
               ? stack->currentWidget()->objectName()
               : QString();
}

// Control `id` of page `page` ("CSubscribe1", "1004").
template <typename T>
T* Control(QWidget* wizard, const char* page, const char* id) {
    // The page is looked up first because ids repeat between pages: "1004" is the URL field on
    // CSubscribe1 but a button on CSubscribe2. The page need not be the one on screen.
    QWidget* pageWidget = Find<QWidget>(wizard, QString::fromLatin1(page));
    T* control = pageWidget != nullptr ? Find<T>(pageWidget, QString::fromLatin1(id)) : nullptr;
    // A missing control is recorded as a failure and null is returned, without ending the test.
    // Tap and TapLater check for null; code that uses the result directly relies on the control
    // being there.
    EXPECT_NE(control, nullptr) << page << " " << id;
    return control;
}

// Taps a button that shows no modal window.
void Tap(QWidget* wizard, const char* page, const char* id) {
    // click() runs the connected slots before it returns, so the next line of a step can already
    // check the new page. A button that opened a modal window would hold the step inside this
    // call, hence TapLater.
    if (auto* button = Control<QPushButton>(wizard, page, id))
        button->click();
}

// Taps a button whose answer may ask something.
void TapLater(QWidget* wizard, const char* page, const char* id) {
    // Used as the last action of a step: the step has to end before the script can go on to answer
    // the question the button brings up. Buttons that close the wizard are tapped this way too.
    if (auto* button = Control<QPushButton>(wizard, page, id))
        ClickLater(button);
}

// header means something only when found is true, so check found before relying on its fields.
struct Header {
    bool found = false;
    groupdb::GroupHeader header;
};

// Reads the group from the database and not from the wizard's widgets, so it shows what was really
// stored. Each call reads again, which lets a test compare the state before and after a step.
Header HeaderOf(std::u16string_view groupName) {
    Header read;
    read.found = groupdb::ReadGroupHeader(groupdb::BaseNameOf(groupName), &read.header);
    return read;
}

// A test queues steps on a ModalScript, the first through Begin, and then calls Subscribe, which
// plays them. Nothing queued has run until that call, so objects captured by reference must live
// until it returns.
class FeedWizard : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code ec;
        // The device is shared by the whole program, so groups left by an earlier test would spoil
        // the ListGroups counts. Errors are ignored here.
        std::filesystem::remove_all(platform::HostPath(settings::DatabaseFolder()), ec);
        library_ =
            std::make_unique<transport::TransportLibrary>(u"TransportFeed.DLL", 0, PELORIN_BIN_DIR);
        // A fatal failure in SetUp keeps the test body from running, so Subscribe can use library_
        // without checking it.
        ASSERT_TRUE(library_->loaded()) << library_->Error();
        ASSERT_TRUE(server_.ok());
        screen_.setProperty("pelorinScale", 1);
        screen_.resize(240, 320);
        // The clipboard outlives a test, and the wizard proposes a web address it finds there.
        // Text left by an earlier test would end up in the URL field.
        QGuiApplication::clipboard()->clear();
    }

    // Runs the wizard as the reader does, with the steps of `script`.
    int32_t Subscribe(ModalScript& script) {
        // The script has to be started first, because the library's Subscribe does not return
        // until the wizard is finished. In these tests the result is 1 after a subscription or a
        // successful import and 2 after leaving with button 1003.
        groupdb::GroupDatabase context;
        script.Start();
        return library_->api().Subscribe(&screen_, &context);
    }

    // The first step: remembers the wizard and fills the URL field.
    ModalScript& Begin(ModalScript& script, const QString& url) {
        // url is captured by value because the step runs later, inside Subscribe. The script is
        // returned so that further steps can be chained to it.
        return script.Then("CSubscribe", [this, url](QWidget* wizard) {
            wizard_ = wizard;
            // Null and empty differ here: QString() leaves what the wizard put in the field, while
            // an empty but non-null string would clear it.
            if (!url.isNull())
                Control<QLineEdit>(wizard, "CSubscribe1", "1004")->setText(url);
        });
    }

    // Depends on wizard_, so call it only from steps and conditions that come after the one queued
    // by Begin. WaitFor conditions need it because they are not handed the wizard.
    QTreeWidget* List() const { return Control<QTreeWidget>(wizard_, "CSubscribe3", "1026"); }

    // Members are destroyed in reverse order: the window goes first, then the library whose code
    // ran over it, and the server last. Keep this order when adding members.
    HttpTestServer server_;
    std::unique_ptr<transport::TransportLibrary> library_;
    QWidget screen_;
    // Not owned. Set by the first step of each run and meant for use while that run lasts.
    QWidget* wizard_ = nullptr;
};

TEST_F(FeedWizard, SubscribesTheSecondChannelOfTheList) {
    HttpResponse feed;
    feed.body = kTwoChannels;
    server_.Serve("/harbour.xml", feed);
    const QString url = Q(server_.Url("/harbour.xml"));
    // Must be set before Subscribe, since the wizard fills its URL field from the clipboard when
    // it opens.
    QGuiApplication::clipboard()->setText(url);

    ModalScript script;
    Begin(script, QString())
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe1", "1004")->text(), url);
                  Tap(wizard, "CSubscribe1", "1001");
                  EXPECT_EQ(PageOf(wizard), "CSubscribe2");
                  // The proposed name is the host alone, without scheme or path. It is only a
                  // proposal: choosing a channel from the list later gives the group that
                  // channel's title.
                  EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe2", "1000")->text(), "127.0.0.1");
                  TapLater(wizard, "CSubscribe2", "1004");
              })
        .Answer(true)
        .WaitFor([&] { return List()->topLevelItemCount() == 2; })
        .Then("CSubscribe", [&](QWidget* wizard) {
            EXPECT_EQ(List()->topLevelItem(0)->text(0), "Harbour News");
            EXPECT_EQ(List()->headerItem()->text(0), "Channels in Feed");
            // The second entry is chosen on purpose; a wizard that ignored the selection and took
            // the first would create "Harbour News" and fail below.
            List()->setCurrentItem(List()->topLevelItem(1));
            TapLater(wizard, "CSubscribe3", "1001");
        });
    EXPECT_EQ(Subscribe(script), 1);
    // Zero pending steps proves the script was played to its end. A wizard that closed early would
    // leave some behind, and their checks would never have run.
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_EQ(script.messages(), QStringList{kRefreshQuestion});

    const Header made = HeaderOf(u"Harbour Photos");
    ASSERT_TRUE(made.found);
    const groupdb::GroupHeader& h = made.header;
    EXPECT_EQ(h.transportSignature(), 51);
    EXPECT_EQ(h.groupName(), u"Harbour Photos");
    EXPECT_EQ(Q(platform::Utf16ToUtf8(h.serverKey())), url);
    // No step sets these values or the flags below, so they are what a new subscription starts
    // with.
    EXPECT_EQ(h.keepDays(), 14);
    EXPECT_EQ(h.readPointer(), -2);
    EXPECT_EQ(h.articleLimit(), 300);
    EXPECT_TRUE(h.HasFlag(groupdb::kGroupShowHtml));
    EXPECT_TRUE(h.HasFlag(groupdb::kGroupKeepSources));
    EXPECT_TRUE(h.HasFlag(groupdb::kGroupReformat));
    EXPECT_FALSE(h.HasFlag(groupdb::kGroupHeadersOnly));
    // The channel that was not chosen must not have become a group as well.
    EXPECT_EQ(groupdb::ListGroups().size(), 1u);
}

// Finish with the proposed name (the host) names the group after the feed's channel, with a
// number when that name is taken; a feed that cannot be had keeps the host.
TEST_F(FeedWizard, TheProposedNameBecomesTheFeedsTitle) {
    HttpResponse feed;
    feed.body = kTwoChannels;
    server_.Serve("/harbour.xml", feed);
    const struct {
        const char* path;
        std::u16string name;
    } cases[] = {
        {"/harbour.xml", u"Harbour News"},
        {"/harbour.xml", u"Harbour News (2)"},
        {"/gone.xml", u"127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.name));
        ModalScript script;
        Begin(script, Q(server_.Url(c.path))).Then("CSubscribe", [&](QWidget* wizard) {
            Tap(wizard, "CSubscribe1", "1001");
            EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe2", "1000")->text(), "127.0.0.1");
            Tap(wizard, "CSubscribe2", "1001");
        });
        EXPECT_EQ(Subscribe(script), 1);
        EXPECT_EQ(script.pending(), 0u);
        EXPECT_TRUE(script.messages().isEmpty()) << script.messages().join("\n").toStdString();
        const Header made = HeaderOf(c.name);
        ASSERT_TRUE(made.found);
        EXPECT_EQ(made.header.groupName(), c.name);
        EXPECT_EQ(Q(platform::Utf16ToUtf8(made.header.serverKey())), Q(server_.Url(c.path)));
    }
    EXPECT_EQ(groupdb::ListGroups().size(), 3u);
}

TEST_F(FeedWizard, UrlFieldTakesAWebAddressFromTheClipboard) {
    // Has to outlive the table, which keeps a bare pointer to its characters. It is 19 + 300 = 319
    // characters long, and the field is expected to hold the first 259, that is the prefix and 240
    // times 'a'.
    const std::string longUrl = "http://example.org/" + std::string(300, 'a');
    const struct {
        const char* clipboard;
        QString field;
    } cases[] = {
        {"http://news.example.org/rss.xml", "http://news.example.org/rss.xml"},
        {"HTTPS://News.Example.org/Atom", "HTTPS://News.Example.org/Atom"},
        {"ftp://files.example.org/feed.xml", "http://"},
        {"just some words", "http://"},
        {"", "http://"},
        {longUrl.c_str(), Q(longUrl.substr(0, 259))},
    };
    // Every case opens a wizard of its own, because the clipboard is read at opening. The trace
    // names the clipboard text of the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipboard);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        ModalScript script;
        // Copied out during the step, so that the comparison after Subscribe does not touch a
        // widget of a closed wizard.
        QString field;
        Begin(script, QString()).Then("CSubscribe", [&](QWidget* wizard) {
            field = Control<QLineEdit>(wizard, "CSubscribe1", "1004")->text();
            TapLater(wizard, "CSubscribe1", "1003");
        });
        EXPECT_EQ(Subscribe(script), 2);
        EXPECT_EQ(field, c.field);
    }
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

// "http://" alone proposes no name, and Finish with no name creates nothing.
TEST_F(FeedWizard, BareSchemeLeavesTheChannelNameEmpty) {
    ModalScript script;
    Begin(script, QString())
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  // The clipboard was cleared in SetUp, so the wizard falls back to the bare
                  // scheme.
                  EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe1", "1004")->text(), "http://");
                  Tap(wizard, "CSubscribe1", "1001");
                  EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe2", "1000")->text(), "");
                  TapLater(wizard, "CSubscribe2", "1001");
              })
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            // The error does not close the wizard or change the page, so it takes another tap, on
            // 1003, to leave, and the result is 2.
            EXPECT_EQ(PageOf(wizard), "CSubscribe2");
            TapLater(wizard, "CSubscribe2", "1003");
        });
    EXPECT_EQ(Subscribe(script), 2);
    EXPECT_EQ(script.messages(), QStringList{"Error: Unable to create Channel database."});
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

// A URL longer than the header holds is refused as it is, never shortened into another one.
TEST_F(FeedWizard, UrlTooLongForTheHeaderIsRefused) {
    // 25 + 200 = 225 characters, fewer than the 259 the URL field is seen to hold in the clipboard
    // test. The refusal therefore comes from the subscription and not from a cut in the field.
    const QString url = "http://feeds.example.org/" + QString(200, QLatin1Char('x'));
    ModalScript script;
    Begin(script, url)
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  Tap(wizard, "CSubscribe1", "1001");
                  EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe2", "1000")->text(),
                            "feeds.example.org");
                  TapLater(wizard, "CSubscribe2", "1001");
              })
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            // Read from the first page while the second is in use: after the refusal the address
            // is still there in full for the user to correct.
            EXPECT_EQ(Control<QLineEdit>(wizard, "CSubscribe1", "1004")->text(), url);
            TapLater(wizard, "CSubscribe2", "1003");
        });
    EXPECT_EQ(Subscribe(script), 2);
    // Fatal, because the next check indexes the first message.
    ASSERT_EQ(script.messages().size(), 1);
    EXPECT_TRUE(script.messages()[0].startsWith(
        "Error: This feed URL cannot be subscribed: the URL is too long"))
        << script.messages()[0].toStdString();
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

TEST_F(FeedWizard, ServerAnsweringNotFoundIsAnErrorConnectingToHost) {
    ModalScript script;
    // Nothing is served under this path. The two answers that follow close the refresh question
    // and then the error box.
    Begin(script, Q(server_.Url("/gone.xml")))
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  Tap(wizard, "CSubscribe1", "1001");
                  TapLater(wizard, "CSubscribe2", "1004");
              })
        .Answer(true)
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            EXPECT_EQ(List()->topLevelItemCount(), 0);
            TapLater(wizard, "CSubscribe3", "1001");  // nothing selected: nothing happens
            TapLater(wizard, "CSubscribe3", "1003");
        });
    // The result 2 also shows that tapping 1001 with an empty list did not finish the wizard.
    EXPECT_EQ(Subscribe(script), 2);
    EXPECT_EQ(script.messages(),
              (QStringList{kRefreshQuestion, "Error: Error connecting to host"}));
    // One hit means the request did reach the server and was not repeated after the failure.
    EXPECT_EQ(server_.hits(), 1);
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

// The download runs behind the page: the window answers while the server is silent, Back
// leaves at once and the late result changes nothing.
TEST_F(FeedWizard, BackAndCancelWorkWhileTheFeedDownloads) {
    HttpResponse stalled;
    stalled.mode = HttpResponse::Mode::kStall;
    stalled.body = kTwoChannels;
    server_.Serve("/slow.xml", stalled);
    ModalScript script;
    QElapsedTimer clock;
    Begin(script, Q(server_.Url("/slow.xml")))
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  Tap(wizard, "CSubscribe1", "1001");
                  TapLater(wizard, "CSubscribe2", "1004");
              })
        .Answer(true)
        .WaitFor([&] { return server_.hits() == 1; })
        .Then("CSubscribe", [&](QWidget* wizard) {
            const auto* status = Control<QLabel>(wizard, "CSubscribe3", "1017");
            EXPECT_TRUE(status->isVisible());
            EXPECT_FALSE(status->text().isEmpty());
            // A plain Tap, because Back has to switch the page before click() returns; waiting for
            // the download here would hold the step.
            Tap(wizard, "CSubscribe3", "1002");
            EXPECT_EQ(PageOf(wizard), "CSubscribe2");
            // Started after Back, so the time covers only leaving the wizard and the return from
            // Subscribe, not the download's start.
            clock.start();
            TapLater(wizard, "CSubscribe2", "1003");
        });
    EXPECT_EQ(Subscribe(script), 2);
    EXPECT_LT(clock.elapsed(), 5000);  // the stalled download was stopped, not waited for
    EXPECT_EQ(script.pending(), 0u);
    // The refresh question is the only message: the abandoned download must not bring up an error
    // of its own.
    EXPECT_EQ(script.messages(), QStringList{kRefreshQuestion});
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

// A channel of that name exists: No keeps it, Yes while it is open is refused as busy, Yes
// once it is closed replaces it.
TEST_F(FeedWizard, OverwriteAsksAndRefusesAnOpenGroup) {
    // The existing group is made by calling SubscribeFeed directly, so the wizard meets it as a
    // subscription from before.
    FeedSubscription old;
    old.url = u"http://old.example.org/rss.xml";
    old.channel = u"Harbour News";
    ASSERT_EQ(SubscribeFeed(old).status, SubscribeStatus::kOk);
    // An open database is what makes the group busy. It is held by pointer so that a step can
    // close it in the middle of the script.
    auto holder = std::make_unique<groupdb::GroupDatabase>();
    ASSERT_TRUE(holder->Open(groupdb::BaseNameOf(u"Harbour News")).ok());

    const QString url = "http://new.example.org/rss.xml";
    const QString question =
        "Subscribe: Group Harbour News already exists in subscription. "
        "Overwrite?";
    ModalScript script;
    // Three attempts follow: the first is declined, the second is confirmed but meets the open
    // group and brings the busy message, the third is confirmed after the group is closed. That
    // makes four messages, three of them the same question.
    Begin(script, url)
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  Tap(wizard, "CSubscribe1", "1001");
                  // Replaces the name proposed from the host, so that the new URL collides with
                  // the existing group by name alone.
                  Control<QLineEdit>(wizard, "CSubscribe2", "1000")->setText("Harbour News");
                  TapLater(wizard, "CSubscribe2", "1001");
              })
        .Answer(false)
        .Then("CSubscribe", [&](QWidget* wizard) { TapLater(wizard, "CSubscribe2", "1001"); })
        .Answer(true)
        .Answer(true)
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  // The refused overwrite must leave the old group as it was, still with its old
                  // address.
                  EXPECT_EQ(platform::Utf16ToUtf8(HeaderOf(u"Harbour News").header.serverKey()),
                            "http://old.example.org/rss.xml");
                  // Closes the group before the third attempt; while it stayed open, that attempt
                  // would be refused as busy again.
                  holder.reset();
                  TapLater(wizard, "CSubscribe2", "1001");
              })
        .Answer(true);
    EXPECT_EQ(Subscribe(script), 1);
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_EQ(
        script.messages(),
        (QStringList{question, question, "Wait: Selected group is busy. Please wait.", question}));
    // Same name, new address and still one group: the old one was replaced, not kept beside the
    // new one.
    EXPECT_EQ(Q(platform::Utf16ToUtf8(HeaderOf(u"Harbour News").header.serverKey())), url);
    EXPECT_EQ(groupdb::ListGroups().size(), 1u);
}

// Folders in folders, a feed twice, broken outlines: every usable feed is subscribed, and the
// summary names each one that was not.
TEST_F(FeedWizard, ImportsAnOpmlFile) {
    const std::string file = gDevice->folder + "/nested.opml";
    std::filesystem::copy_file(
        std::string(PELORIN_SOURCE_DIR) + "/plugins/feed/testdata/opml_nested.opml", file,
        std::filesystem::copy_options::overwrite_existing);
    ModalScript script;
    Begin(script, QString())
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  // Names the file for the import and must be set before the button is tapped. The
                  // script answers no question about a file, only the summary.
                  wizard->setProperty("pelorinOpmlFile", Q(file));
                  TapLater(wizard, "CSubscribe1", "1005");
              })
        .Answer(true);
    // No step follows the summary, so an import that subscribed something closes the wizard by
    // itself with result 1.
    EXPECT_EQ(Subscribe(script), 1);
    ASSERT_EQ(script.messages().size(), 1);
    const QString summary = script.messages()[0];
    // The summary accounts for 4 + 1 + 4 = 9 entries. Each text is looked for separately, so the
    // order of the lines is not part of the test.
    for (const char* said :
         {"Import OPML file: 4 subscribed, 1 already subscribed, 4 not taken.",
          "line 13, 'Empty address': a feed outline with an empty xmlUrl", "'No address at all'",
          "Unclosed quote",
          "'Not a web feed' <ftp://files.example.net/feed.xml>: the URL must start with http:// "
          "or https://"}) {
        EXPECT_TRUE(summary.contains(QString::fromUtf8(said))) << said << "\n"
                                                               << summary.toStdString();
    }
    // Agrees with the "4 subscribed" of the summary; the feed listed twice adds no second group.
    EXPECT_EQ(groupdb::ListGroups().size(), 4u);
    // One feed is followed through to the database, to show that its name and address arrived
    // together in the same group.
    const Header world = HeaderOf(u"World news");
    ASSERT_TRUE(world.found);
    EXPECT_EQ(world.header.transportSignature(), 51);
    EXPECT_EQ(platform::Utf16ToUtf8(world.header.serverKey()), "http://news.example.com/world.xml");
}

// A file that is no OPML at all subscribes nothing and leaves the wizard open.
TEST_F(FeedWizard, ImportOfAFileThatIsNoOpmlSaysSo) {
    const std::string file = gDevice->folder + "/page.html";
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the wizard opens the file.
    std::ofstream(file) << "<html><body>not a list</body></html>";
    ModalScript script;
    Begin(script, QString())
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  wizard->setProperty("pelorinOpmlFile", Q(file));
                  TapLater(wizard, "CSubscribe1", "1005");
              })
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) { TapLater(wizard, "CSubscribe1", "1003"); });
    // Unlike the import above, the wizard stays open after the message and has to be left with
    // 1003, which gives 2.
    EXPECT_EQ(Subscribe(script), 2);
    ASSERT_EQ(script.messages().size(), 1);
    // Only the start of the message, up to the path of the file, is fixed here; the wording of the
    // reason may change.
    EXPECT_TRUE(script.messages()[0].startsWith("Import OPML file: " + Q(file) + " is "))
        << script.messages()[0].toStdString();
    EXPECT_TRUE(groupdb::ListGroups().empty());
}

}  // namespace
}  // namespace feed
