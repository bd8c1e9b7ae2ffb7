// The property sheets of both plug-ins, loaded as the reader loads them and driven page by page:
// what OK writes into the group header (and nothing else), that Cancel and an untouched sheet
// write nothing, the article limit the header cannot hold, the code page of a group without
// one, and that the server's password is never on screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "plugins/dialogs/tests/modal_script.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/settings/settings_store.h"
#include "shared/store/tests/failing_file_system.h"

namespace {

using groupdb::GroupHeader;
using plugin_ui::testing::ClickLater;
using plugin_ui::testing::Find;
using plugin_ui::testing::ModalScript;

constexpr char16_t kNewsKey[] = u"reader:secret@news.example.org:563,SSL";
constexpr char16_t kNewsGroup[] = u"comp.os.handhelds";
constexpr char16_t kFeedUrl[] = u"https://planet.example.org/rss.xml";
constexpr char16_t kChannel[] = u"Planet Example";
constexpr int32_t kSyncedPointer = 4711;  // a read pointer a synchronization left

class DeviceEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-props-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root_ = pattern;
        // The plug-ins' own copies of the platform code find the device through it too.
        setenv("PELORIN_DEVICE", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PELORIN_DEVICE");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

  private:
    std::string root_;
};

::testing::Environment* const gDevice = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

enum class Plugin { kNews, kFeed };

GroupHeader HeaderOf(std::u16string_view baseName) {
    GroupHeader header;
    EXPECT_TRUE(groupdb::ReadGroupHeader(baseName, &header));
    return header;
}

bool SameBytes(const GroupHeader& a, const GroupHeader& b) {
    return std::memcmp(a.bytes(), b.bytes(), groupdb::header_format::kSize) == 0;
}

QWidget* Page(QWidget* sheet, const char* className) {
    QWidget* page = Find<QWidget>(sheet, QString::fromLatin1(className));
    EXPECT_NE(page, nullptr) << className;
    return page;
}

template <typename T>
T* Control(QWidget* sheet, const char* page, int id) {
    T* control = Find<T>(Page(sheet, page), QString::number(id));
    EXPECT_NE(control, nullptr) << page << " " << id;
    return control;
}

void Choose(QWidget* sheet, const char* page, int id, const char* item) {
    auto* combo = Control<QComboBox>(sheet, page, id);
    const int index = combo->findText(QString::fromUtf8(item));
    ASSERT_GE(index, 0) << item;
    combo->setCurrentIndex(index);
}

void Click(QWidget* sheet, const char* page, int id) {
    Control<QAbstractButton>(sheet, page, id)->click();
}

void SetText(QWidget* sheet, const char* page, int id, const char* text) {
    Control<QLineEdit>(sheet, page, id)->setText(QString::fromUtf8(text));
}

void PressOk(QWidget* sheet) {
    ClickLater(Find<QPushButton>(sheet, QStringLiteral("1")));
}

class PropertySheetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        news_ = new transport::TransportLibrary(u"TransportUsenet.DLL", 0, PELORIN_BIN_DIR);
        feed_ = new transport::TransportLibrary(u"TransportFeed.DLL", 0, PELORIN_BIN_DIR);
    }
    static void TearDownTestSuite() {
        delete news_;
        delete feed_;
    }

    void SetUp() override {
        ASSERT_TRUE(news_->loaded()) << news_->Error();
        ASSERT_TRUE(feed_->loaded()) << feed_->Error();
        settings::SettingsStore().Write(settings::kDefaultEncoding, 0);
    }
    void TearDown() override { db_.Close(); }

    // Subscribes the plug-in's group afresh (as its wizard would), leaves it open in db_ as the
    // reader does for Property, with a read pointer a synchronization could have left.
    void MakeGroup(Plugin plugin) {
        plugin_ = plugin;
        db_.Close();
        if (plugin == Plugin::kNews) {
            usenet::NewsgroupSubscription news;
            news.serverKey = kNewsKey;
            news.group = kNewsGroup;
            news.overwrite = true;
            const groupdb::NewGroupResult made = usenet::SubscribeNewsgroup(news);
            ASSERT_EQ(made.status, groupdb::NewGroupStatus::kOk) << made.error;
            base_ = made.baseName;
        } else {
            feed::FeedSubscription channel;
            channel.url = kFeedUrl;
            channel.channel = kChannel;
            channel.overwrite = true;
            const feed::SubscribeResult made = feed::SubscribeFeed(channel);
            ASSERT_EQ(made.status, feed::SubscribeStatus::kOk) << made.error;
            base_ = made.baseName;
        }
        ASSERT_TRUE(db_.Open(base_).ok());
        ASSERT_TRUE(db_.SetReadPointer(kSyncedPointer));
    }

    // Calls Property as the reader does, with the steps of `script` running inside the sheet.
    int32_t RunSheet(ModalScript& script, groupdb::GroupDatabase* db = nullptr) {
        const int scale = 1;
        QWidget frame;
        frame.setProperty("pelorinScale", scale);
        frame.resize(240 * scale, 320 * scale);
        // A window the script did not expect would wait for a tap for ever: closed after a
        // while, so the test fails instead of hanging.
        QTimer watchdog;
        watchdog.setInterval(5000);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unexpected window " << modal->objectName().toStdString() << " "
                              << modal->windowTitle().toStdString();
                modal->close();
            }
        });
        watchdog.start();
        script.Start();
        const transport::TransportLibrary* library = plugin_ == Plugin::kNews ? news_ : feed_;
        const int32_t result = library->api().Property(&frame, db != nullptr ? db : &db_);
        EXPECT_EQ(script.pending(), 0u) << "steps left";
        return result;
    }

    // Runs the sheet with `edit` applied to it before OK.
    int32_t EditAndOk(const std::function<void(QWidget*)>& edit) {
        ModalScript script;
        script.Then(QStringLiteral("CProperty"), [&](QWidget* sheet) {
            edit(sheet);
            PressOk(sheet);
        });
        return RunSheet(script);
    }

    static transport::TransportLibrary* news_;
    static transport::TransportLibrary* feed_;
    Plugin plugin_ = Plugin::kNews;
    groupdb::GroupDatabase db_;
    std::u16string base_;
};

transport::TransportLibrary* PropertySheetTest::news_ = nullptr;
transport::TransportLibrary* PropertySheetTest::feed_ = nullptr;

// One control changed on one page, and the header as it must read afterwards.
struct EditCase {
    const char* name;
    Plugin plugin;
    std::function<void(QWidget*)> edit;
    std::function<void(GroupHeader*)> expect;  // applied to the header read before
};

std::function<void(GroupHeader*)> FlipFlag(uint16_t flag) {
    return [flag](GroupHeader* h) { h->SetGroupFlags(h->groupFlags() ^ flag); };
}

std::vector<EditCase> EditCases() {
    using groupdb::GroupFlag;
    std::vector<EditCase> cases;
    const struct {
        int id;
        GroupFlag flag;
    } newsBoxes[] = {{1032, groupdb::kGroupHeadersOnly},
                     {1030, groupdb::kGroupKeepSources},
                     {1029, groupdb::kGroupShowHtml},
                     {1033, groupdb::kGroupOnlineImages},
                     {1031, groupdb::kGroupReformat}};
    for (const auto& box : newsBoxes) {
        cases.push_back({"news check box", Plugin::kNews,
                         [id = box.id](QWidget* s) { Click(s, "CProperty1", id); },
                         FlipFlag(box.flag)});
    }
    for (const auto& box : {newsBoxes[1], newsBoxes[2], newsBoxes[3], newsBoxes[4]}) {
        cases.push_back({"feed check box", Plugin::kFeed,
                         [id = box.id](QWidget* s) { Click(s, "CProperty1", id); },
                         FlipFlag(box.flag)});
    }
    cases.push_back({"keywords", Plugin::kNews,
                     [](QWidget* s) { SetText(s, "CProperty1", 1010, "handhelds, pda"); },
                     [](GroupHeader* h) { h->SetKeywords(u"handhelds, pda"); }});
    for (Plugin plugin : {Plugin::kNews, Plugin::kFeed}) {
        cases.push_back({"limit", plugin, [](QWidget* s) { SetText(s, "CProperty2", 1004, "500"); },
                         [](GroupHeader* h) { h->SetArticleLimit(500); }});
        cases.push_back({"largest limit", plugin,
                         [](QWidget* s) { SetText(s, "CProperty2", 1004, "32767"); },
                         [](GroupHeader* h) { h->SetArticleLimit(32767); }});
        cases.push_back({"no limit", plugin,
                         [](QWidget* s) { SetText(s, "CProperty2", 1004, "0"); },
                         [](GroupHeader* h) { h->SetArticleLimit(0); }});
        cases.push_back({"keep a month", plugin,
                         [](QWidget* s) { Choose(s, "CProperty2", 1015, "Last month"); },
                         [](GroupHeader* h) { h->SetKeepDays(30); }});
        cases.push_back({"keep all", plugin,
                         [](QWidget* s) { Choose(s, "CProperty2", 1015, "Keep all articles"); },
                         [](GroupHeader* h) { h->SetKeepDays(-1); }});
        cases.push_back({"code page", plugin,
                         [](QWidget* s) { Choose(s, "CProperty3", 1001, "Cyrillic (Windows)"); },
                         [](GroupHeader* h) { h->SetCodePage(1251); }});
    }
    cases.push_back({"Base 64", Plugin::kNews, [](QWidget* s) { Click(s, "CProperty3", 1024); },
                     [](GroupHeader* h) { h->SetOutgoingEncoding(1); }});
    cases.push_back({"Quoted-Printable", Plugin::kNews,
                     [](QWidget* s) { Click(s, "CProperty3", 1025); },
                     [](GroupHeader* h) { h->SetOutgoingEncoding(2); }});
    cases.push_back({"keep the read pointer", Plugin::kNews,
                     [](QWidget* s) {
                         Click(s, "CProperty4", 1024);
                         Click(s, "CProperty4", 1023);
                     },
                     [](GroupHeader*) {}});
    cases.push_back({"reset to old messages", Plugin::kNews,
                     [](QWidget* s) { Click(s, "CProperty4", 1024); },
                     [](GroupHeader* h) { h->SetReadPointer(-1); }});
    cases.push_back({"reset to new messages", Plugin::kNews,
                     [](QWidget* s) { Click(s, "CProperty4", 1025); },
                     [](GroupHeader* h) { h->SetReadPointer(-2); }});
    return cases;
}

TEST_F(PropertySheetTest, OkWritesTheChangedFieldAndNothingElse) {
    for (const EditCase& c : EditCases()) {
        SCOPED_TRACE(c.name);
        MakeGroup(c.plugin);
        GroupHeader expected = HeaderOf(base_);
        c.expect(&expected);
        EXPECT_EQ(EditAndOk(c.edit), 1);
        EXPECT_TRUE(SameBytes(HeaderOf(base_), expected));
        // The reader's open object sees what was written.
        EXPECT_TRUE(SameBytes(db_.header(), expected));
    }
}

TEST_F(PropertySheetTest, CancelWritesNothing) {
    for (Plugin plugin : {Plugin::kNews, Plugin::kFeed}) {
        MakeGroup(plugin);
        const GroupHeader before = HeaderOf(base_);
        ModalScript script;
        script.Then(QStringLiteral("CProperty"), [plugin](QWidget* sheet) {
            Click(sheet, "CProperty1", 1031);
            Click(sheet, "CProperty1", 1029);
            SetText(sheet, "CProperty2", 1004, "12");
            Choose(sheet, "CProperty2", 1015, "Last year");
            Choose(sheet, "CProperty3", 1001, "Greek (ISO)");
            if (plugin == Plugin::kNews) {
                SetText(sheet, "CProperty1", 1010, "changed");
                Click(sheet, "CProperty3", 1025);
                Click(sheet, "CProperty4", 1024);
            }
            ClickLater(Find<QPushButton>(sheet, QStringLiteral("2")));
        });
        EXPECT_EQ(RunSheet(script), 2);
        EXPECT_TRUE(SameBytes(HeaderOf(base_), before));
    }
}

// An untouched sheet closed with OK leaves the header as it was, however odd its purge values,
// and shows each keep-days value as an item of its own.
TEST_F(PropertySheetTest, UntouchedSheetKeepsThePurgeValues) {
    const struct {
        Plugin plugin;
        int32_t keepDays;
        int16_t limit;
        const char* shown;
    } cases[] = {
        {Plugin::kNews, 14, 300, "Last 2 weeks"},
        {Plugin::kNews, -1, 300, "Keep all articles"},
        {Plugin::kNews, 10, 0, "Last 10 days"},
        {Plugin::kNews, 400, -5, "Last 400 days"},
        {Plugin::kFeed, -1, 300, "Keep all articles"},
        {Plugin::kFeed, 1, 32767, "Last day"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        MakeGroup(c.plugin);
        ASSERT_TRUE(db_.SetKeepDays(c.keepDays));
        ASSERT_TRUE(db_.SetArticleLimit(c.limit));
        const GroupHeader before = HeaderOf(base_);
        QString shown;
        EXPECT_EQ(EditAndOk([&](QWidget* sheet) {
                      shown = Control<QComboBox>(sheet, "CProperty2", 1015)->currentText();
                  }),
                  1);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_TRUE(SameBytes(HeaderOf(base_), before));
    }
}

TEST_F(PropertySheetTest, LimitTheHeaderCannotHoldIsRefusedOnItsPage) {
    for (const char* typed : {"40000", "", "32768"}) {
        SCOPED_TRACE(typed);
        MakeGroup(Plugin::kNews);
        ModalScript script;
        QString pageAfterRefusal;
        script
            .Then(QStringLiteral("CProperty"),
                  [typed](QWidget* sheet) {
                      Choose(sheet, "CProperty2", 1015, "Last week");
                      Click(sheet, "CProperty1", 1032);
                      SetText(sheet, "CProperty2", 1004, typed);
                      PressOk(sheet);
                  })
            .Answer(true)
            .Then(QStringLiteral("CProperty"), [&](QWidget* sheet) {
                // Still open, on the page at fault, nothing written yet.
                pageAfterRefusal =
                    Find<QTabWidget>(sheet, QString())->currentWidget()->objectName();
                EXPECT_EQ(HeaderOf(base_).keepDays(), 14);
                SetText(sheet, "CProperty2", 1004, "250");
                PressOk(sheet);
            });
        EXPECT_EQ(RunSheet(script), 1);
        EXPECT_THAT(script.messages(),
                    ::testing::ElementsAre(
                        "Purge: The article limit must be a number from 0 (no limit) to 32767."));
        EXPECT_EQ(pageAfterRefusal, QStringLiteral("CProperty2"));
        const GroupHeader after = HeaderOf(base_);
        EXPECT_EQ(after.articleLimit(), 250);
        EXPECT_EQ(after.keepDays(), 7);
        EXPECT_TRUE(after.HasFlag(groupdb::kGroupHeadersOnly));
    }
}

// A group without a code page is shown with the one its texts are read with and gets it
// stored; a code page the table lacks is shown as itself and kept.
TEST_F(PropertySheetTest, CodePageShownIsTheOneStored) {
    const struct {
        Plugin plugin;
        uint32_t header;
        int32_t defaultEncoding;  // 0: the setting is unset
        const char* shown;
        uint32_t stored;
    } cases[] = {
        {Plugin::kNews, 0, 1251, "Cyrillic (Windows)", 1251},
        {Plugin::kNews, 0, 0, "Cyrillic (KOI8-R)", 20866},
        {Plugin::kFeed, 0, 65001, "Unicode (UTF-8)", 65001},
        {Plugin::kNews, 1234, 1251, "Code page 1234", 1234},
        {Plugin::kFeed, 28591, 1251, "Western European (ISO)", 28591},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        settings::SettingsStore().Write(settings::kDefaultEncoding, c.defaultEncoding);
        MakeGroup(c.plugin);
        ASSERT_TRUE(db_.SetCodePage(c.header));
        QString shown;
        EXPECT_EQ(EditAndOk([&](QWidget* sheet) {
                      shown = Control<QComboBox>(sheet, "CProperty3", 1001)->currentText();
                  }),
                  1);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        EXPECT_EQ(HeaderOf(base_).codePage(), c.stored);
    }
}

TEST_F(PropertySheetTest, SummaryShowsTheSourceWithoutPassword) {
    const struct {
        Plugin plugin;
        std::u16string key;  // stored as the server key; empty: as subscribed
        const char* shown;
        const char* secret;
    } cases[] = {
        {Plugin::kNews, u"", "reader@news.example.org:563,SSL", "secret"},
        {Plugin::kFeed, u"https://alice:hunter2@planet.example.org/rss.xml",
         "https://alice@planet.example.org/rss.xml", "hunter2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        MakeGroup(c.plugin);
        if (!c.key.empty()) {
            ASSERT_TRUE(db_.SetServerKey(c.key));
        }
        const std::u16string key = db_.serverKey();
        QStringList texts;
        QString server;
        QString name;
        EXPECT_EQ(EditAndOk([&](QWidget* sheet) {
                      auto* edit = Control<QLineEdit>(sheet, "CProperty1", 1004);
                      server = edit->text();
                      auto* nameEdit = Control<QLineEdit>(sheet, "CProperty1", 1006);
                      name = nameEdit->text();
                      // Shown only, and drawn so: not on the colour of a field that takes typing.
                      for (QLineEdit* shownOnly : {edit, nameEdit}) {
                          EXPECT_TRUE(shownOnly->isReadOnly());
                          EXPECT_EQ(shownOnly->palette().color(QPalette::Base),
                                    shownOnly->palette().color(QPalette::Window));
                      }
                      for (QLineEdit* e : sheet->findChildren<QLineEdit*>())
                          texts << e->text();
                      for (QLabel* l : sheet->findChildren<QLabel*>())
                          texts << l->text();
                  }),
                  1);
        EXPECT_EQ(server, QString::fromUtf8(c.shown));
        EXPECT_EQ(name, QString::fromStdU16String(db_.groupName()));
        EXPECT_FALSE(texts.join(u'\n').contains(QString::fromUtf8(c.secret)));
        EXPECT_EQ(HeaderOf(base_).serverKey(), key);  // shown only, never written back
    }
}

// A header the device cannot write is reported, not passed over as if OK had stored it.
TEST_F(PropertySheetTest, FailedWriteIsReported) {
    MakeGroup(Plugin::kNews);
    db_.Close();
    store::test::FailingFileSystem fs;
    groupdb::GroupDatabase full(groupdb::GroupDatabaseOptions{&fs});
    ASSERT_TRUE(full.Open(base_).ok());
    fs.error = ENOSPC;
    fs.failWhen = store::test::FailingFileSystem::PathEndsWith(".eco");
    ModalScript script;
    script
        .Then(QStringLiteral("CProperty"),
              [](QWidget* sheet) {
                  SetText(sheet, "CProperty2", 1004, "500");
                  PressOk(sheet);
              })
        .Answer(true);
    RunSheet(script, &full);
    EXPECT_THAT(script.messages(),
                ::testing::ElementsAre("NNTP:Property: The group's properties could not be "
                                       "saved: the group database cannot be written."));
    EXPECT_EQ(HeaderOf(base_).articleLimit(), 300);
}

// The feed sheet lacks what only news groups have.
TEST_F(PropertySheetTest, FeedSheetHasNoNewsOnlyControls) {
    MakeGroup(Plugin::kFeed);
    QStringList pages;
    EXPECT_EQ(EditAndOk([&](QWidget* sheet) {
                  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("RSS:Property"));
                  auto* tabs = Find<QTabWidget>(sheet, QString());
                  for (int i = 0; i < tabs->count(); ++i)
                      pages << tabs->tabText(i);
                  EXPECT_EQ(Find<QWidget>(sheet, QStringLiteral("CProperty4")), nullptr);
                  QWidget* summary = Page(sheet, "CProperty1");
                  EXPECT_EQ(Find<QWidget>(summary, QStringLiteral("1010")), nullptr);
                  EXPECT_EQ(Find<QWidget>(summary, QStringLiteral("1032")), nullptr);
                  EXPECT_EQ(Find<QWidget>(Page(sheet, "CProperty3"), QStringLiteral("1023")),
                            nullptr);
              }),
              1);
    EXPECT_EQ(pages, QStringList({"Summary", "Purge", "Format"}));
}

}  // namespace
