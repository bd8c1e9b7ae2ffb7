// The news subscription wizard as the reader runs it: TransportUsenet.DLL loaded through the
// reader's loader, Subscribe called over a window of the reader's size, the pages driven by
// their control numbers. Groups come from a private INN; a scripted server lists names slowly
// for an aborted download. What the wizard stored is read back from the group headers and the
// settings store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/usenet/group_list_cache.h"
#include "plugins/usenet/host_list.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "plugins/usenet/server_key.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "plugins/usenet/tests/plugin_fixture.h"
#include "plugins/usenet/tests/scripted_server.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace usenet {
namespace {

using plugin_ui::testing::ClickLater;
using plugin_ui::testing::Find;
using plugin_ui::testing::ModalScript;
using ::testing::ElementsAre;
using testing::LoadPlugin;
using testing::Narrow;
using testing::ScriptedServer;

::testing::Environment* const gDevice =
    ::testing::AddGlobalTestEnvironment(new testing::DeviceEnvironment);

// Both names share the prefix up to the last part, which lets the tests filter them together with
// "wizard" and apart with "WIZARD.B".
constexpr char kAlpha[] = "pelorin.wizard.alpha";
constexpr char kBeta[] = "pelorin.wizard.beta";

// The expectation records a missing page by its name but does not stop anything, and the pointer
// is returned as found.
QWidget* PageOf(QWidget* wizard, const char* page) {
    QWidget* found = Find<QWidget>(wizard, QString::fromLatin1(page));
    EXPECT_NE(found, nullptr) << page;
    return found;
}
// Control numbers are object names and repeat from page to page: "1000" is the server key on page
// 1, the group on page 2 and the filter on page 3. So `root` has to be the page, not the wizard,
// to reach the right field.
QLineEdit* Edit(QWidget* root, const char* id) {
    return Find<QLineEdit>(root, QString::fromLatin1(id));
}
// The same holds for buttons: "1004" opens the host list on page 1 but the group list on page 2,
// while "1003" cancels the wizard from each page where it is used here.
QPushButton* Button(QWidget* root, const char* id) {
    return Find<QPushButton>(root, QString::fromLatin1(id));
}

// Page 1 with `key`, "Next >", page 2 with `group`.
void FillServerAndGroup(QWidget* wizard, const std::u16string& key, const std::u16string& group) {
    QWidget* server = PageOf(wizard, "CSubscribe1");
    Edit(server, "1000")->setText(QString::fromStdU16String(key));
    // click() runs the handler before it returns, and page 2 is filled on the next line, so this
    // step relies on "Next >" changing the page without opening a modal box.
    Button(server, "1001")->click();
    Edit(PageOf(wizard, "CSubscribe2"), "1000")->setText(QString::fromStdU16String(group));
}

// The group header as a new subscription must leave it.
void ExpectNewGroup(const std::u16string& name, const std::u16string& clearKey) {
    groupdb::GroupHeader header;
    // A fatal failure here leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(groupdb::ReadGroupHeader(groupdb::BaseNameOf(name), &header))
        << Narrow(name.c_str());
    EXPECT_EQ(header.transportSignature(), 0);
    EXPECT_EQ(header.groupName(), name);
    std::u16string clear;
    std::string why;
    // The header holds the key in protected form, so it is compared after unprotecting, never as
    // stored.
    ASSERT_TRUE(UnprotectServerKey(header.serverKey(), &clear, &why)) << why;
    EXPECT_EQ(Narrow(clear.c_str()), Narrow(clearKey.c_str()));
    const std::u16string password = ParseServerKey(clearKey).password;
    // An empty string is found at position 0 of any text, so without this condition a key that has
    // no password would fail the search.
    if (!password.empty()) {
        EXPECT_EQ(header.serverKey().find(password), std::u16string::npos);
    }
    EXPECT_EQ(header.keepDays(), 14);
    // A read pointer of -2 makes the first synchronization take the newest articles. In the INN
    // test, -2 with a limit of 100 on 1000 articles fetches 901 to 1000; a pointer of 0 would
    // begin at article 1.
    EXPECT_EQ(header.readPointer(), -2);
    EXPECT_EQ(header.articleLimit(), 300);
    EXPECT_FALSE(header.HasFlag(groupdb::kGroupShowHtml));
    EXPECT_FALSE(header.HasFlag(groupdb::kGroupKeepSources));
    EXPECT_TRUE(header.HasFlag(groupdb::kGroupReformat));
    EXPECT_FALSE(header.HasFlag(groupdb::kGroupHeadersOnly));
}

// What the message boxes said, "caption: text".
std::vector<std::string> Messages(const ModalScript& script) {
    // Converted to std::string so that matchers compare and print plain text. The order of the
    // script's list is kept, and the tests rely on it.
    std::vector<std::string> out;
    for (const QString& message : script.messages())
        out.push_back(message.toStdString());
    return out;
}

// Reads a group's key back in clear. A header that cannot be read gives "(none)", which no
// expected key equals, so the comparison fails with a readable text rather than looking like an
// empty key.
std::u16string StoredKey(const std::u16string& name) {
    groupdb::GroupHeader header;
    if (!groupdb::ReadGroupHeader(groupdb::BaseNameOf(name), &header))
        return u"(none)";
    std::u16string clear;
    std::string why;
    UnprotectServerKey(header.serverKey(), &clear, &why);
    return clear;
}

// One INN serves the whole suite, since its state is static and started once. A failed start is
// only noted at that point; the test that needs a listing from INN asks for it through
// RequirePeer, while the others bring a scripted server or check only what the wizard stores.
class SubscribeWizard : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        peer_ = new testing::InnPeer;
        // The chain stops at the first step that fails, and that step's reason is what startError_
        // holds. Both groups need a running server, so Start comes first.
        started_ = peer_->Start(&startError_) && peer_->NewGroup(kAlpha, &startError_) &&
                   peer_->NewGroup(kBeta, &startError_);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // Turns the noted start result into a verdict. It is separate from SetUp so that tests which
    // need no listing can run on a machine without INN.
    void RequirePeer() {
        if (started_)
            return;
        // CI installs INN: a peer that does not come up is a failure there, a skip elsewhere.
        if (getenv("CI") != nullptr)
            FAIL() << startError_;
        GTEST_SKIP() << startError_;
    }

    // Loads the plug-in as the reader does and runs Subscribe over a reader-sized window with
    // `script` driving it; the wizard's result.
    static int32_t Run(ModalScript& script, groupdb::GroupDatabase* context = nullptr) {
        auto plugin = LoadPlugin(0, {});
        // Parent window for the wizard. It stays hidden and must outlive the Subscribe call, as
        // must the database below.
        QWidget frame;
        frame.setProperty("pelorinScale", 1);
        frame.resize(240, 320);
        groupdb::GroupDatabase own;
        // Subscribe returns only when the wizard has ended, so the script has to be started before
        // the call; nothing after it could press a button any more.
        script.Start();
        // The tests read 1 as at least one group subscribed and 2 as a wizard closed by
        // cancelling.
        const int32_t result = plugin->api().Subscribe(&frame, context != nullptr ? context : &own);
        // Expectations sit inside the script's steps. If the wizard closed early, the steps left
        // over would never run and their checks would be silently lost; this turns that into a
        // failure.
        EXPECT_EQ(script.pending(), 0u) << "the wizard ended before the script did";
        return result;
    }

    // The smallest form of a key, host and port, with neither user nor ",SSL". It reads the port
    // from the peer, so it can be called only between suite set-up and tear-down.
    static std::u16string PlainKey() {
        return testing::Wide("127.0.0.1:" + std::to_string(peer_->plainPort));
    }

    static testing::InnPeer* peer_;
    static bool started_;
    // Reason of the first failed start step; empty text is not used as the sign of success,
    // started_ is.
    static std::string startError_;
};

testing::InnPeer* SubscribeWizard::peer_ = nullptr;
bool SubscribeWizard::started_ = false;
std::string SubscribeWizard::startError_;

// The suite does not create this group on INN, so result 1 without any message shows that a typed
// name is accepted even when the server does not carry it.
TEST_F(SubscribeWizard, TypedNameIsSubscribedWithTheServerKey) {
    const std::u16string key =
        testing::Wide("reader:Pa55-word@127.0.0.1:" + std::to_string(peer_->plainPort));
    const std::u16string group = u"pelorin.wizard.typed";
    ModalScript script;
    script.Then("CSubscribe", [&](QWidget* wizard) {
        FillServerAndGroup(wizard, key, group);
        // A direct click() would not return while a box opened by the button is still up, and
        // closing that box is the job of a later script step. Buttons that end a dialog or ask
        // something are therefore pressed through ClickLater.
        ClickLater(Button(PageOf(wizard, "CSubscribe2"), "1001"));
    });
    EXPECT_EQ(Run(script), 1);
    EXPECT_THAT(Messages(script), ElementsAre());
    ExpectNewGroup(group, key);
    // The last server is remembered for the next time, its password protected.
    const std::u16string last = settings::SettingsStore().Read(settings::kLastServerName);
    // Both checks are needed. A store that simply dropped the password would pass this one, but
    // the unprotected key compared below would then lack it.
    EXPECT_EQ(last.find(u"Pa55-word"), std::u16string::npos);
    std::u16string clear;
    std::string why;
    ASSERT_TRUE(UnprotectServerKey(last, &clear, &why)) << why;
    EXPECT_EQ(clear, key);
}

// Two ways to leave without a subscription in one run: the empty name is refused with a message
// and the wizard stays open, then a proper name is typed and the wizard cancelled.
TEST_F(SubscribeWizard, CancelAndEmptyNameCreateNothing) {
    const std::u16string group = u"pelorin.wizard.cancelled";
    ModalScript script;
    script
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  FillServerAndGroup(wizard, u"news.example.org", u"");
                  ClickLater(Button(PageOf(wizard, "CSubscribe2"), "1001"));
              })
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            // Still on page 2; a name typed and then cancelled.
            QWidget* page = PageOf(wizard, "CSubscribe2");
            EXPECT_TRUE(page->isVisible());
            Edit(page, "1000")->setText(QString::fromStdU16String(group));
            ClickLater(Button(page, "1003"));
        });
    EXPECT_EQ(Run(script), 2);
    EXPECT_THAT(Messages(script), ElementsAre("Error: Unable to create Group database."));
    // The name was in the field when the wizard was cancelled, so this shows that typing alone
    // creates nothing.
    EXPECT_FALSE(groupdb::GroupNameTaken(group));
}

TEST_F(SubscribeWizard, ExistingGroupIsReplacedOnlyWhenAskedAndNotInUse) {
    const std::u16string group = u"pelorin.wizard.existing";
    // Created directly, without the wizard, so that there is a group with a known old key to
    // decline or overwrite.
    NewsgroupSubscription old;
    old.serverKey = u"old.example.org";
    old.group = group;
    ASSERT_EQ(SubscribeNewsgroup(old).status, groupdb::NewGroupStatus::kOk);
    const std::string asked =
        "Subscribe: Group pelorin.wizard.existing already exists in subscription. Overwrite?";
    // The cases share one group and depend on their order: the first two must leave the old key in
    // place for the next one, and only the last replaces it.
    struct Case {
        const char* what;
        bool holdOpen;
        bool overwrite;
        std::vector<std::string> messages;
        int32_t result;
        const char16_t* keyAfter;
    };
    const Case cases[] = {
        {"declined", false, false, {asked}, 2, u"old.example.org"},
        {"open in the reader",
         true,
         true,
         {asked, "Wait: Selected group is busy. Please wait."},
         2,
         u"old.example.org"},
        {"replaced", false, true, {asked}, 1, u"new.example.org:563,SSL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands for the reader holding the group open. It is declared outside the condition so
        // that the group stays open for the whole wizard run, not just to the end of the if block.
        groupdb::GroupDatabase reader;
        if (c.holdOpen) {
            ASSERT_TRUE(reader.Open(groupdb::BaseNameOf(group)).ok());
        }
        ModalScript script;
        script.Then("CSubscribe", [&](QWidget* wizard) {
            FillServerAndGroup(wizard, u"new.example.org:563,SSL", group);
            ClickLater(Button(PageOf(wizard, "CSubscribe2"), "1001"));
        });
        // The answer to the overwrite question. In the busy case the answer is yes, and the second
        // Answer below closes the "Please wait" box that follows.
        script.Answer(c.overwrite);
        if (c.holdOpen)
            script.Answer(true);
        // After a refusal the wizard stays on page 2 and has to be cancelled by the script. After
        // a success it ends by itself, and a step added here would be left pending and fail the
        // check in Run.
        if (c.result != 1) {
            script.Then("CSubscribe", [](QWidget* wizard) {
                ClickLater(Button(PageOf(wizard, "CSubscribe2"), "1003"));
            });
        }
        EXPECT_EQ(Run(script), c.result);
        EXPECT_EQ(Messages(script), c.messages);
        // Released before the header is read back and before the next case, whose overwrite needs
        // the group free.
        reader.Close();
        EXPECT_EQ(Narrow(StoredKey(group).c_str()), Narrow(c.keyAfter));
    }
    // Beyond the key, the replaced group must have the same defaults as a fresh subscription.
    ExpectNewGroup(group, u"new.example.org:563,SSL");
}

TEST_F(SubscribeWizard, GroupPickedFromTheDownloadedList) {
    RequirePeer();
    ModalScript script;
    QListView* list = nullptr;
    script
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  FillServerAndGroup(wizard, PlainKey(), u"");
                  Button(PageOf(wizard, "CSubscribe2"), "1004")->click();
                  QWidget* page = PageOf(wizard, "CSubscribe3");
                  EXPECT_TRUE(page->isVisible());
                  list = Find<QListView>(page, QStringLiteral("1026"));
                  // The list model keeps the item model rules through the download and the
                  // filtering below.
                  new QAbstractItemModelTester(
                      list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, list);
                  EXPECT_EQ(list->model()->rowCount(), 0);  // nothing cached yet
                  EXPECT_EQ(Edit(page, "1000")->text(), QStringLiteral("*"));
                  ClickLater(Button(page, "1006"));
              })
        .Answer(true)
        .WaitFor([&] {
            return QApplication::activeModalWidget() != nullptr &&
                   QApplication::activeModalWidget()->objectName() == "CSubscribe" &&
                   list->model()->rowCount() > 0;
        })
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  QWidget* page = PageOf(wizard, "CSubscribe3");
                  QStringList names;
                  for (int row = 0; row < list->model()->rowCount(); ++row)
                      names << list->model()->index(row, 0).data().toString();
                  EXPECT_TRUE(names.contains(QString::fromLatin1(kAlpha)));
                  EXPECT_TRUE(names.contains(QString::fromLatin1(kBeta)));
                  QStringList sorted = names;
                  sorted.sort();
                  EXPECT_EQ(names, sorted);
                  // Typing filters at once.
                  Edit(page, "1000")->setText(QStringLiteral("WIZARD.B"));
                  ASSERT_EQ(list->model()->rowCount(), 1);
                  const QModelIndex beta = list->model()->index(0, 0);
                  EXPECT_EQ(beta.data().toString(), QString::fromLatin1(kBeta));
                  QMetaObject::invokeMethod(
                      list, [list, beta] { emit list->clicked(beta); }, Qt::QueuedConnection);
              })
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            // The wizard stays open for more; page 2 holds the name picked.
            QWidget* page = PageOf(wizard, "CSubscribe3");
            EXPECT_TRUE(page->isVisible());
            EXPECT_EQ(Edit(PageOf(wizard, "CSubscribe2"), "1000")->text(),
                      QString::fromLatin1(kBeta));
            ClickLater(Button(page, "1001"));
        });
    EXPECT_EQ(Run(script), 1);
    EXPECT_THAT(Messages(script),
                ElementsAre("Refresh: Group list will be downloaded from selected server. You "
                            "have to be connected to Internet. Continue?",
                            "Subscribe: Are you sure to subscribe for group pelorin.wizard.beta?"));
    ExpectNewGroup(testing::Wide(kBeta), PlainKey());
    // The list was kept for the next time.
    const std::vector<std::u16string> cached = ReadGroupList(PlainKey(), GroupFilter(u"wizard"));
    EXPECT_THAT(cached, ElementsAre(testing::Wide(kAlpha), testing::Wide(kBeta)));
}

TEST_F(SubscribeWizard, AbortedDownloadKeepsThePreviousList) {
    std::string listing = "215 list follows\r\n";
    // Each line is 24 to 26 bytes, about 10 KB in all. Sent in small packets, the list is still
    // arriving when the script presses the button that aborts it.
    for (int i = 0; i < 400; ++i)
        listing += "alt.slow.group" + std::to_string(i) + " 10 1 y\r\n";
    listing += ".\r\n";
    // The server greets, reads one command line and answers with the list, whatever the command
    // was.
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::SendInPackets(listing, 32, 20)});
    const std::u16string key = server.Key();
    // The cache holds one name per line. These are already in sorted order, so the first row shown
    // must be alt.kept.one.
    const std::string previous = "alt.kept.one\nalt.kept.three\nalt.kept.two\n";
    // An ofstream does not create folders, so the database folder has to exist before the file is
    // written.
    platform::CreateFolder(settings::DatabaseFolder());
    const std::string file = platform::HostPath(GroupListPath(key));
    // The temporary stream is closed at the end of the statement, so the whole list is on disk
    // before the wizard looks for it.
    std::ofstream(file, std::ios::binary) << previous;

    ModalScript script;
    QListView* list = nullptr;
    QLabel* status = nullptr;
    script
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  FillServerAndGroup(wizard, key, u"");
                  Button(PageOf(wizard, "CSubscribe2"), "1004")->click();
                  QWidget* page = PageOf(wizard, "CSubscribe3");
                  list = Find<QListView>(page, QStringLiteral("1026"));
                  // No download has run yet, so the three rows can only come from the cached file.
                  EXPECT_EQ(list->model()->rowCount(), 3);
                  ClickLater(Button(page, "1006"));
              })
        .Answer(true)
        .Then("CWait",
              [&](QWidget* wait) {
                  EXPECT_EQ(wait->windowTitle(), QStringLiteral("Receiving groups..."));
                  // The wait dialog names the host alone, without the port that is part of the
                  // key.
                  EXPECT_EQ(Find<QLabel>(wait, "1008")->text(), QStringLiteral("127.0.0.1"));
                  // Kept for the wait that follows: aborting only once the label counts groups
                  // makes sure that part of the new list has already been received, which is the
                  // case worth testing.
                  status = Find<QLabel>(wait, "1017");
              })
        .WaitFor([&] { return status->text().startsWith(QStringLiteral("Reading group list (")); })
        .Then("CWait", [](QWidget* wait) { ClickLater(Button(wait, "2")); })
        .Answer(true)
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            // The names received before the abort must not appear. The two answers before this
            // step confirmed the abort and closed the error box.
            EXPECT_EQ(list->model()->rowCount(), 3);
            EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("alt.kept.one"));
            ClickLater(Button(PageOf(wizard, "CSubscribe3"), "1003"));
        });
    EXPECT_EQ(Run(script), 2);
    EXPECT_THAT(Messages(script), ElementsAre(::testing::StartsWith("Refresh: "),
                                              "Abort: Are you sure to terminate process?",
                                              "Error: Process aborted by user"));
    std::ifstream in(file, std::ios::binary);
    // Compared byte for byte, so a partly written or merely re-ordered file would fail as well.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous);
}

TEST_F(SubscribeWizard, FailedConnectionIsReportedAndKeepsTheList) {
    // A server that hangs up at once: the wizard reports the transport's error behind its
    // prefix and shows the cached list as it was.
    ScriptedServer server({ScriptedServer::Close()});
    const std::u16string key = server.Key();
    platform::CreateFolder(settings::DatabaseFolder());
    std::ofstream(platform::HostPath(GroupListPath(key)), std::ios::binary) << "alt.kept\n";
    ModalScript script;
    QListView* list = nullptr;
    script
        .Then("CSubscribe",
              [&](QWidget* wizard) {
                  FillServerAndGroup(wizard, key, u"");
                  Button(PageOf(wizard, "CSubscribe2"), "1004")->click();
                  list = Find<QListView>(PageOf(wizard, "CSubscribe3"), QStringLiteral("1026"));
                  // Two boxes follow this button, each closed by one Answer: the question whether
                  // to download, then the connection error.
                  ClickLater(Button(PageOf(wizard, "CSubscribe3"), "1006"));
              })
        .Answer(true)
        .Answer(true)
        .Then("CSubscribe", [&](QWidget* wizard) {
            ASSERT_EQ(list->model()->rowCount(), 1);
            EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("alt.kept"));
            ClickLater(Button(PageOf(wizard, "CSubscribe3"), "1003"));
        });
    EXPECT_EQ(Run(script), 2);
    // Fatal, because the second message is taken by index below.
    ASSERT_EQ(script.messages().size(), 2);
    const std::string error = script.messages()[1].toStdString();
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("Error: Error connecting to network : ", 0), 0u) << error;
    // The transport's own wording is left open; it is enough that some text follows the prefix.
    EXPECT_GT(error.size(), std::string("Error: Error connecting to network : ").size()) << error;
}

// Every file of the device root that holds `needle` as UTF-8 or UTF-16LE.
std::vector<std::string> FilesHolding(const std::u16string& needle) {
    const std::string utf8 = platform::Utf16ToUtf8(needle);
    std::string utf16;
    // Low byte first: the letter T, 0x0054, becomes the bytes 54 00.
    for (char16_t c : needle) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    std::vector<std::string> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(getenv("PELORIN_DEVICE"))) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The file is read whole as raw bytes. std::string searches by length, so the zero bytes
        // of UTF-16 text do not end the search early.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

TEST_F(SubscribeWizard, HostListChecksFieldsAndNeverStoresThePasswordInClear) {
    const std::u16string password = u"Tr0ub4dor&3";
    const std::u16string composed = u"jsmith:" + password + u"@news.example.org:563,SSL";
    std::string why;
    const int first = RememberHostKey(u"a.example.org", &why);
    ASSERT_NE(RememberHostKey(u"b.example.org", &why), 0) << why;

    // Types into the dialog, presses OK and expects the refusal naming `field`.
    auto refused = [](ModalScript& script, std::function<void(QWidget*)> type) {
        script.Then("CHostList", [type](QWidget* dialog) {
            type(dialog);
            ClickLater(Button(dialog, "1"));
        });
        script.Answer(true);
    };
    ModalScript script;
    QLineEdit* serverEdit = nullptr;
    script.Then("CSubscribe", [&](QWidget* wizard) {
        serverEdit = Edit(PageOf(wizard, "CSubscribe1"), "1000");
        serverEdit->setText(QStringLiteral("news.example.org"));
        ClickLater(Button(PageOf(wizard, "CSubscribe1"), "1004"));
    });
    refused(script, [](QWidget* dialog) {
        // Opened with the wizard's key: stored, selected and shown in the fields.
        auto* list = Find<QListWidget>(dialog, "1020");
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("news.example.org"));
        EXPECT_EQ(Edit(dialog, "1022")->text(), QStringLiteral("news.example.org"));
        EXPECT_EQ(Edit(dialog, "1023")->text(), QStringLiteral("119"));
        Edit(dialog, "1022")->setText(QStringLiteral("news example.org"));
    });
    refused(script, [](QWidget* dialog) {
        Edit(dialog, "1022")->setText(QStringLiteral("news.example.org"));
        Edit(dialog, "1023")->setText(QStringLiteral("70000"));
    });
    refused(script, [](QWidget* dialog) {
        // Ticking SSL gives 563 and clearing it 119, whatever port was there: a plain port
        // (1119) never stays under TLS, nor a TLS one (8563) without it.
        QLineEdit* port = Edit(dialog, "1023");
        auto* ssl = Find<QCheckBox>(dialog, "1009");
        port->setText(QStringLiteral("1119"));
        ssl->click();
        EXPECT_EQ(port->text(), QStringLiteral("563"));
        port->setText(QStringLiteral("8563"));
        ssl->click();
        EXPECT_EQ(port->text(), QStringLiteral("119"));
        port->clear();
        ssl->click();
        EXPECT_EQ(port->text(), QStringLiteral("563"));
        Edit(dialog, "1004")->setText(QStringLiteral("jsmith@isp"));
        Edit(dialog, "1005")->setText(QStringLiteral("Tr0ub4dor&3"));
    });
    script.Then("CHostList", [](QWidget* dialog) {
        EXPECT_EQ(Edit(dialog, "1005")->echoMode(), QLineEdit::Password);
        Edit(dialog, "1004")->setText(QStringLiteral("jsmith"));
        ClickLater(Button(dialog, "1"));
    });
    script.Then("CSubscribe", [&](QWidget* wizard) {
        EXPECT_EQ(serverEdit->text(), QStringLiteral("jsmith@news.example.org:563,SSL"));
        ClickLater(Button(PageOf(wizard, "CSubscribe1"), "1004"));
    });
    script.Then("CHostList", [&](QWidget* dialog) {
        auto* list = Find<QListWidget>(dialog, "1020");
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            shown << list->item(row)->text();
        EXPECT_EQ(shown, QStringList({"a.example.org", "b.example.org", "news.example.org",
                                      "jsmith@news.example.org:563,SSL"}));
        EXPECT_EQ(list->currentRow(), 3);
        list->setCurrentRow(1);
        EXPECT_EQ(Edit(dialog, "1022")->text(), QStringLiteral("b.example.org"));
        EXPECT_FALSE(Find<QCheckBox>(dialog, "1009")->isChecked());
        ClickLater(Button(dialog, "1027"));
    });
    script.Answer(true);
    script.Then("CHostList", [&](QWidget* dialog) {
        auto* list = Find<QListWidget>(dialog, "1020");
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("news.example.org"));
        EXPECT_EQ(list->currentRow(), 2);  // the dialog's key again
        EXPECT_EQ(Edit(dialog, "1004")->text(), QStringLiteral("jsmith"));
        EXPECT_EQ(Edit(dialog, "1005")->text(), QStringLiteral("Tr0ub4dor&3"));
        EXPECT_EQ(Edit(dialog, "1023")->text(), QStringLiteral("563"));
        ClickLater(Button(dialog, "2"));
    });
    script.Then("CSubscribe",
                [](QWidget* wizard) { ClickLater(Button(PageOf(wizard, "CSubscribe1"), "1003")); });
    EXPECT_EQ(Run(script), 2);
    ASSERT_EQ(script.messages().size(), 4);
    EXPECT_TRUE(script.messages()[0].startsWith("Host list: Host: "))
        << script.messages()[0].toStdString();
    EXPECT_TRUE(script.messages()[1].startsWith("Host list: Port: "))
        << script.messages()[1].toStdString();
    EXPECT_TRUE(script.messages()[2].startsWith("Host list: User: "))
        << script.messages()[2].toStdString();
    EXPECT_EQ(script.messages()[3], "Delete: Are you sure to delete current record?");

    // Slot 2 is gone, its number not reused; the key is kept protected in the list and as the
    // last server, and the password is nowhere on the device in clear.
    settings::SettingsStore store;
    EXPECT_EQ(store.Read(settings::kHostCount), first + 3);
    EXPECT_EQ(FindHostKey(composed), first + 3);
    std::u16string clear;
    ASSERT_TRUE(UnprotectServerKey(store.Read(settings::kLastServerName), &clear, &why)) << why;
    EXPECT_EQ(clear, composed);
    EXPECT_THAT(FilesHolding(password), ElementsAre());
}

}  // namespace
}  // namespace usenet
