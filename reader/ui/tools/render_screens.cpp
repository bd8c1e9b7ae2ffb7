// Renders the reader's screens at scale 1 (240x320) and scale 2 (480x640) into PNG files, over
// a device made for the purpose: groups in every state the list shows, with the real
// transports, and a run in progress against a loopback server that answers slowly. The
// articles are dated by a fixed clock, so that a picture changes only when its screen does.
//
//     pelorin-screens OUTPUT_FOLDER [--scale N] [--phone]
//
// --scale draws one scale only (on a display of its real size, see scripts/pelorin.sh
// screens); --phone draws the group list, the reader and the search filling the screen the
// program is given, as on a phone ("phone-*.png").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/device.h"
#include "platform/timezone.h"
#include "reader/shell/resources.h"
#include "reader/sync/outbox.h"
#include "reader/transport/transport_library.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/group_list_view.h"
#include "reader/ui/main_frame.h"
#include "reader/ui/outgoing_view.h"
#include "reader/ui/progress_bar.h"
#include "reader/ui/questions.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/search_dialog.h"
#include "reader/ui/settings_sheet.h"
#include "reader/ui/thread_tree_view.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/message/dates.h"
#include "shared/message/mime_article.h"
#include "shared/message/tests/yenc_encoder.h"
#include "shared/rules/rules.h"
#include "shared/settings/settings_store.h"

namespace {

// The database folder as the device spells it. RenderAt writes it into the settings and also puts
// a file into the same folder by its host path, "/My Documents/NewsGroups" under the device root,
// so the two must agree.
constexpr char16_t kFolder[] = u"\\My Documents\\NewsGroups";

// Runs the event loop in steps of 10 ms until the condition holds or the time is up, and returns
// the condition's last value. The callers here ignore the result: after a timeout the picture
// shows whatever state was reached.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// A news server that greets and then says nothing more: a run against it stays at its first
// group for as long as the picture needs.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one. getsockname()
        // below reads back which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // If this fails, port_ stays 0 and no thread is started.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0)
            return;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            // One client is accepted in the server's whole life, which is why main makes a new
            // server for each scale. Later connections wait in the backlog and get no greeting.
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            const char greeting[] = "200 slow server\r\n";
            // One byte less than the array, so that the closing zero of the string is not sent.
            if (write(client, greeting, sizeof(greeting) - 1) < 0) {
                close(client);
                return;
            }
            char buffer[512];
            // Whatever the client sends is read and dropped, so it waits for a reply that does not
            // come. The loop ends when the client closes the connection, or on an error.
            while (!stop_ && read(client, buffer, sizeof(buffer)) > 0) {
            }
            close(client);
        });
    }
    ~SilentServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable())
            thread_.detach();  // the client's end closes it
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The pictures' clock: the moment every made article is dated by, and the fixed clock of the
// process (2027-01-04 09:30:00 UTC).
constexpr std::time_t kPictureSeconds = 1799055000;

message::DateTime PictureTime() {
    message::DateTime time;
    time.year = 2027;
    time.month = 1;
    time.dayOfWeek = 1;  // a Monday
    time.day = 4;
    time.hour = 9;
    time.minute = 30;
    return time;
}

void MakeGroup(const std::u16string& name, int32_t signature, const std::u16string& server,
               int unread, int read, bool passive = false) {
    groupdb::GroupDatabase db;
    if (!db.Create(signature, name, server, 14, 0))
        return;
    const message::DateTime now = PictureTime();
    for (int i = 0; i < unread + read; ++i) {
        groupdb::ArticleRecord record;
        record.SetMessageId("<" + std::to_string(i) + "." + std::to_string(signature) +
                            "@example.org>");
        record.SetTime(now);
        record.SetFrom("Ann Example <ann@example.org>");
        record.SetSubject("Article " + std::to_string(i));
        record.SetDateText(message::FormatDate(now, false));
        const std::string text = "Hello\n";
        int32_t n = -1;
        db.AddArticle(&record, &text, nullptr, true, &n);
        if (i >= unread)
            db.SetRead(n, true);
        if (i == 0 && read > 2)
            db.SetLocked(n, 1);
    }
    if (passive)
        db.SetPassive(true);
}

// A group with threads to read: replies under their articles, one Cyrillic thread.
void MakeReadingGroup(const std::u16string& server) {
    groupdb::GroupDatabase db;
    if (!db.Create(0, u"pelorin.demo", server, 14, 0))
        return;
    db.SetCodePage(65001);
    const message::DateTime now = PictureTime();
    struct Article {
        const char* id;
        const char* parent;
        const char* from;
        const char* subject;
        const char* text;
    } articles[] = {
        {"<1@demo>", "", "Ann Example <ann@example.org>", "Reading news offline",
         "Hello all,\n\nwhich reader do you use on the train? I want to read the groups I "
         "follow without a network and answer later.\n\nAnn\n"},
        {"<2@demo>", "<1@demo>", "Bob <bob@example.org>", "Re: Reading news offline",
         "> which reader do you use on the train?\n\nOne that keeps every group on the "
         "device. Synchronize before you leave, read on the way.\n"},
        {"<3@demo>", "<2@demo>", "Ann Example <ann@example.org>", "Re: Reading news offline",
         "Thanks, that is what I was after.\n"},
        {"<4@demo>", "<1@demo>", "Cid <cid@example.org>", "Re: Reading news offline",
         "Replies wait in the outbox until the next synchronization.\n"},
        {"<5@demo>", "", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd <ivan@example.org>",
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xb2\xd1\x81\xd0\xb5\xd0\xbc",
         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82! \xd0\xad\xd1\x82\xd0\xbe "
         "\xd1\x82\xd0\xb5\xd1\x81\xd1\x82.\n"},
        {"<6@demo>", "", "Dee <dee@example.org>", "Feeds and groups in one list",
         "Channels of a feed are listed like groups.\n"},
    };
    // An HTML article and one with an attachment, their sources stored.
    {
        groupdb::ArticleRecord record;
        record.SetMessageId("<7@demo>");
        record.SetTime(now);
        record.SetFrom("Eve <eve@example.org>");
        record.SetSubject("Formatted announcement");
        record.SetDateText(message::FormatDate(now, false));
        record.SetFlag(groupdb::kArticleHasHtml, true);
        const std::string source =
            "From: Eve <eve@example.org>\r\nSubject: Formatted announcement\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
            "<html><body><h3>Release notes</h3><p>The reader now shows <b>HTML</b> articles "
            "with their <i>formatting</i>, and lists attachments on a page of their own.</p>"
            "<ul><li>Threads</li><li>Flat lists</li><li>Offline reading</li></ul>"
            "</body></html>\r\n";
        const std::string text = "Release notes\n";
        db.AddArticle(&record, &text, &source, true);
    }
    {
        groupdb::ArticleRecord record;
        record.SetMessageId("<8@demo>");
        record.SetTime(now);
        record.SetFrom("Eve <eve@example.org>");
        record.SetSubject("The schedule, attached");
        record.SetDateText(message::FormatDate(now, false));
        record.SetFlag(groupdb::kArticleHasAttachments, true);
        const std::string source =
            "From: Eve <eve@example.org>\r\nSubject: The schedule, attached\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nThe schedule is "
            "attached.\r\n--b\r\nContent-Type: application/octet-stream; name=\"schedule.csv\"\r\n"
            "Content-Disposition: attachment; filename=\"schedule.csv\"\r\n\r\n"
            "day,time\r\nMonday,10:00\r\n--b--\r\n";
        const std::string text = "The schedule is attached.\n";
        db.AddArticle(&record, &text, &source, true);
    }
    int minute = 0;
    for (const Article& a : articles) {
        message::DateTime when = now;
        when.minute = static_cast<uint16_t>(minute++ % 60);
        groupdb::ArticleRecord record;
        record.SetMessageId(a.id);
        record.SetParentId(a.parent);
        record.SetTime(when);
        record.SetFrom(a.from);
        record.SetSubject(a.subject);
        record.SetDateText(message::FormatDate(when, false));
        const std::string text = a.text;
        db.AddArticle(&record, &text, nullptr, true);
    }
}

// A binaries group: two of the three yEnc parts of a picture (the second is missing), the
// first article also with a small file of one part.
void MakeBinariesGroup(const std::u16string& server) {
    groupdb::GroupDatabase db;
    if (!db.Create(0, u"alt.binaries.demo", server, 14, 0))
        return;
    db.SetCodePage(65001);
    const message::DateTime now = PictureTime();
    std::string picture;
    for (int i = 0; i < 3000; ++i)
        picture.push_back(static_cast<char>((i * 31 + i / 7) & 0xFF));
    const std::string notes = "Taken at the harbour, early morning.\n";
    for (const int part : {1, 3}) {
        message::testing::YencPart p;
        p.part = part;
        p.total = 3;
        p.begin = static_cast<uint64_t>((part - 1) * 1000 + 1);
        p.fileSize = picture.size();
        p.fileCrc = message::Crc32(picture);
        const std::string subject =
            "Harbour - \"harbour.jpg\" yEnc (" + std::to_string(part) + "/3)";
        std::string body = message::testing::EncodeYenc(
            std::string_view(picture).substr((part - 1) * 1000, 1000), "harbour.jpg", p);
        if (part == 1)
            body = "The harbour in three parts.\n" + body +
                   message::testing::EncodeYenc(notes, "notes.txt");
        const std::string source = "From: Fay <fay@example.org>\r\nSubject: " + subject +
                                   "\r\nMessage-ID: <y" + std::to_string(part) + "@demo>\r\n\r\n" +
                                   body;
        message::MimeArticle parsed;
        const std::string text = parsed.ProcessArticle(source, true);
        groupdb::ArticleRecord record;
        record.SetMessageId("<y" + std::to_string(part) + "@demo>");
        message::DateTime when = now;
        when.minute = static_cast<uint16_t>(part);
        record.SetTime(when);
        record.SetFrom("Fay <fay@example.org>");
        record.SetSubject(subject);
        record.SetDateText(message::FormatDate(when, false));
        record.SetFlag(groupdb::kArticleHasAttachments, parsed.attachmentCount() > 0);
        db.AddArticle(&record, &text, &source, true);
    }
}

// The outgoing folders: articles waiting to be sent, sent ones, a draft and carbon copies (one
// of them Cyrillic and not yet read).
void MakeOutgoing() {
    outbox::OutboxStore box;
    if (!box.Open())
        return;
    // A null `from` means that the article is the user's own; the loop below then fills in the
    // user's address. Only the carbon copies name another sender.
    struct Item {
        int16_t folder;
        const char16_t* group;
        const char16_t* from;
        const char16_t* subject;
        const char16_t* body;
        bool read;
    } items[] = {
        {outbox::kFolderOutbox, u"pelorin.demo", nullptr, u"Re: Reading news offline",
         u"> Synchronize before you leave, read on the way.\r\n\r\nThat works well for me "
         u"too: the answers wait in the outbox until the next synchronization.\r\n\r\nAnn",
         false},
        {outbox::kFolderOutbox, u"comp.lang.c++", nullptr, u"string_view of a temporary",
         u"Is it safe to keep a string_view to the result of a function that returns a "
         u"std::string by value?",
         false},
        {outbox::kFolderOutbox, u"pelorin.demo", nullptr, u"Feeds next to groups",
         u"Can a feed and a news group share one list?", false},
        {outbox::kFolderSentItems, u"pelorin.demo", nullptr, u"Thanks for the schedule",
         u"Got it, see you on Monday.", false},
        {outbox::kFolderSentItems, u"sci.astro", nullptr, u"Re: Clear skies tonight",
         u"Saturn was lovely at midnight.", false},
        {outbox::kFolderDrafts, u"rec.photo", nullptr, u"Lenses for night shots",
         u"Which lens would you take for the stars? I have been thinking about a fast "
         u"wide one, but",
         false},
        {outbox::kFolderCarbonCopies, u"pelorin.demo", u"Bob <bob@example.org>",
         u"Re: Reading news offline",
         u"One that keeps every group on the device. Synchronize before you leave, read on the "
         u"way.",
         true},
        {outbox::kFolderCarbonCopies, u"pelorin.demo",
         u"\u0418\u0432\u0430\u043d <ivan@example.org>",
         u"\u041f\u0440\u0438\u0432\u0435\u0442 \u0432\u0441\u0435\u043c",
         u"\u041f\u0440\u0438\u0432\u0435\u0442! \u042d\u0442\u043e \u0442\u0435\u0441"
         u"\u0442 \u043f\u0438\u0441\u044c\u043c\u0430 \u043f\u043e-\u0440\u0443\u0441"
         u"\u0441\u043a\u0438.\r\n\r\n\u0418\u0432\u0430\u043d",
         false},
    };
    for (const Item& item : items) {
        // Group and sender are set on the store and not in the new item, so both are set again
        // before each Add().
        box.SetGroupName(item.group);
        if (item.from)
            box.SetFrom(item.from);
        else
            box.SetFrom(u"Ann Example <ann@example.org>");
        outbox::NewItem added;
        added.folder = item.folder;
        added.codePage = 65001;
        added.subject = item.subject;
        added.body = item.body;
        const int32_t record = box.Add(added);
        // A negative number means that the item was not added, so there is nothing to mark.
        if (record >= 0 && item.read)
            box.MarkRead(record);
    }
}

// Writes one picture, such as start-scale1.png, and reports it on the console. grab() draws the
// widget and its children only; menus and dialogs are windows of their own and have to be saved by
// a call for themselves.
bool Save(QWidget& widget, const QString& folder, const QString& name, int scale) {
    const QString path =
        QDir(folder).filePath(QStringLiteral("%1-scale%2.png").arg(name).arg(scale));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

// The settings sheet over the group list, page by page; the template editor over the Group
// page, the Keys page waiting for a key, and the Misc page's choice of storage.
bool RenderSettings(ui::MainFrame& frame, const QString& out, int scale) {
    bool ok = true;
    bool shown = false;
    QTimer::singleShot(0, &frame, [&] {
        ui::SettingsSheet* sheet = frame.settingsSheet();
        if (!sheet)
            return;
        shown = true;
        for (const shell::SettingsPageInfo& info : shell::SettingsPages()) {
            sheet->ShowPage(info.page);
            QTest::qWait(100);
            const QString name = QString::fromStdU16String(std::u16string(info.caption))
                                     .toLower()
                                     .remove(QLatin1Char('-'));
            ok = Save(*sheet, out, QStringLiteral("settings-") + name, scale) && ok;
            if (info.page == shell::SettingsPage::kMisc) {
                sheet->findChild<QPushButton*>(QStringLiteral("chooseStorage"))->click();
                QTest::qWait(100);
                if (QMenu* menu = sheet->openMenu()) {
                    ok = Save(*menu, out, QStringLiteral("settings-storage-menu"), scale) && ok;
                    menu->hide();
                }
            } else if (info.page == shell::SettingsPage::kGroup) {
                QTimer::singleShot(200, sheet, [&] {
                    if (QWidget* editor = QApplication::activeModalWidget()) {
                        if (auto* edit = editor->findChild<QPlainTextEdit*>()) {
                            edit->moveCursor(QTextCursor::End);
                            edit->insertPlainText(QStringLiteral("\nA second line"));
                        }
                        ok =
                            Save(*editor, out, QStringLiteral("settings-template-editor"), scale) &&
                            ok;
                        static_cast<QDialog*>(editor)->reject();
                    }
                });
                sheet->findChild<QPushButton*>(QStringLiteral("articleByeMore"))->click();
            } else if (info.page == shell::SettingsPage::kRules) {
                // The editor of the regular expression's rule.
                if (auto* list = sheet->findChild<QListWidget*>(QStringLiteral("rulesList")))
                    list->setCurrentRow(2);
                QTimer::singleShot(200, sheet, [&] {
                    if (QWidget* editor = QApplication::activeModalWidget()) {
                        ok =
                            Save(*editor, out, QStringLiteral("settings-rule-editor"), scale) && ok;
                        static_cast<QDialog*>(editor)->reject();
                    }
                });
                sheet->findChild<QPushButton*>(QStringLiteral("ruleEdit"))->click();
            } else if (info.page == shell::SettingsPage::kKeys) {
                auto* press = sheet->findChild<QPushButton*>(QStringLiteral("pressKey"));
                press->click();
                QTest::qWait(100);
                ok = Save(*sheet, out, QStringLiteral("settings-keys-press"), scale) && ok;
                press->click();  // no key after all
            }
        }
        sheet->reject();
    });
    frame.Execute(shell::cmd::kSettings);
    return shown && ok;
}

bool RenderAt(int scale, const QString& out, int serverPort, bool phone) {
    QTemporaryDir device;
    platform::SetDeviceRoot(device.path().toStdString());
    setenv("PELORIN_DEVICE", device.path().toLocal8Bit().constData(), 1);
    {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, kFolder);
        store.WriteInt(settings::kTaskTimeout.name, 50);
        store.Write(settings::kLastUserName, u"Ann Example");
        store.Write(settings::kLastUserEmail, u"ann@example.org");
        store.Write(settings::kGroupReplyMode, 1);  // quoted, with initials
    }
    const std::u16string server =
        u"127.0.0.1:" + std::u16string(QString::number(serverPort).toStdU16String());
    MakeGroup(u"comp.lang.c++", 0, server, 12, 30);
    MakeGroup(u"de.comp.os.linux", 0, server, 0, 48);
    MakeGroup(u"alt.sources", 0, server, 3, 9, true);
    MakeGroup(u"news.software.readers", 0, server, 5, 20);
    MakeGroup(u"sci.astro", 0, server, 2, 4);
    MakeGroup(u"rec.photo", 0, server, 7, 1);
    MakeReadingGroup(server);
    // Counted once, so that their headers carry the counts shown while they are held.
    groupdb::GroupCounts counts;
    groupdb::GroupDatabase::Counts(u"news.software.readers", &counts);
    groupdb::GroupDatabase::Counts(u"sci.astro", &counts);
    groupdb::Backup(u"sci.astro");  // waiting to be restored
    std::ofstream(device.path().toStdString() + "/My Documents/NewsGroups/misc.broken.eco")
        << "not a group";
    // A storage card, offered as a place for the database.
    QDir(device.path()).mkpath(QStringLiteral("Storage Card"));
    std::ofstream(device.path().toStdString() + "/Storage Card/" + platform::kStorageCardMarker);

    ui::ScriptedQuestions questions;
    questions.Answer(false);  // keep the backup for the picture: "No" is asked only later
    ui::FrameOptions options;
    options.scale = scale;
    options.taskTimeoutMs = 50;
    options.startDelayMs = 60000;  // the start page stays until we move on
    options.questions = &questions;
    options.phone = phone;
    ui::MainFrame frame(options);
    bool ok = true;
    // Search over every group: the matches of a query, newest first, its words marked.
    // The demo group opened as the reader remembers it, split, on its second article.
    const auto openDemoGroupInSplit = [&] {
        {
            settings::SettingsStore store;
            store.Write(settings::kLastOpenedGroup, u"pelorin.demo");
            store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
        }
        frame.OpenRememberedGroup();
        WaitFor([&] {
            return frame.mode() == keymap::mode::kSplit && frame.readerView()->tree()->listReady();
        });
        frame.readerView()->tree()->NextArticle();
    };
    const auto saveSearch = [&](const QString& name) {
        bool saved = false;
        frame.SetSearchChooser([&](ui::SearchDialog* dialog) {
            dialog->queryField()->setText(QStringLiteral("reading"));
            dialog->RunSearch();
            WaitFor([&] { return !dialog->searching(); });
            QTest::qWait(200);
            saved = Save(*dialog, out, name, scale);
            return false;
        });
        frame.Execute(shell::cmd::kSearch);
        frame.SetSearchChooser({});
        return saved;
    };
    if (phone) {
        // As the program fills a phone's screen.
        frame.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        frame.showMaximized();
        frame.SetMode(keymap::mode::kGroupList);
        WaitFor([&] { return frame.groupList() && !frame.groupList()->loading(); });
        QTest::qWait(300);
        ok = Save(frame, out, QStringLiteral("phone-group-list"), scale) && ok;
        openDemoGroupInSplit();
        QTest::qWait(300);
        ok = Save(frame, out, QStringLiteral("phone-reader-split"), scale) && ok;
        return saveSearch(QStringLiteral("phone-search-results")) && ok;
    }
    frame.resize(240 * scale, 320 * scale);
    frame.show();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("start"), scale);

    // The group list, with a group held by "another program" (here: a holder of our own).
    groupdb::GroupDatabase holder;
    ok = holder.Open(u"news.software.readers").ok() && ok;
    frame.SetMode(keymap::mode::kGroupList);
    WaitFor([&] { return frame.groupList() && !frame.groupList()->loading(); });
    // Autorestore asked about sci.astro at load; the answer No dropped its backup. Make the
    // state again for the picture and refresh that row only.
    groupdb::Backup(u"sci.astro");
    frame.groupList()->UpdateGroup(QStringLiteral("sci.astro"));
    QTest::qWait(100);
    ok = Save(frame, out, QStringLiteral("group-list"), scale) && ok;

    // The Tools menu of the group list.
    frame.toolsMenu()->popup(frame.mapToGlobal(QPoint(0, frame.height() / 3)));
    QTest::qWait(100);
    ok = Save(*frame.toolsMenu(), out, QStringLiteral("group-list-tools-menu"), scale) && ok;
    frame.toolsMenu()->hide();

    // Kill and watch rules for the rules page (none of them touches the demo group).
    {
        const std::u16string lines[] = {
            u"hide\tFrom\tcontains\tarticle\tnever\t*\tВася Пупкин",
            u"watch\tMessage-ID\tis\tthread\t2031-02-01\t*\t<start.42@news.example.org>",
            u"highlight\tSubject\tregex\tarticle\tnever\tcomp.*\t^\\[ANN\\]",
            u"read\tSubject\tcontains\tarticle\t2026-01-01\t*\tOT:",
        };
        std::vector<rules::Rule> list;
        for (const std::u16string& line : lines) {
            rules::Rule rule;
            std::u16string error;
            if (rules::ParseRule(line, &rule, &error))
                list.push_back(rule);
        }
        std::u16string error;
        ok = rules::SaveRules(list, &error) && ok;
    }
    ok = RenderSettings(frame, out, scale) && ok;

    // A run in progress: the slow server keeps the first group connecting.
    holder.Close();
    groupdb::DeleteBackups(u"sci.astro");
    frame.Execute(shell::cmd::kSynchronizeAll);
    WaitFor([&] { return frame.progressBar()->isVisible(); });
    QTest::qWait(300);
    ok = Save(frame, out, QStringLiteral("run-in-progress"), scale) && ok;
    frame.RequestStop();
    WaitFor([&] { return !frame.driver().Running(); }, 15000);

    // The reader screens: split, article, thread list threaded and flat.
    openDemoGroupInSplit();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("reader-split"), scale) && ok;
    frame.SetMode(keymap::mode::kThreadList);
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("reader-thread-list"), scale) && ok;
    frame.Execute(shell::cmd::kToggleStructured);
    WaitFor([&] {
        return frame.readerView()->tree()->listReady() && !frame.readerView()->tree()->building();
    });
    QTest::qWait(400);
    ok = Save(frame, out, QStringLiteral("reader-flat-list"), scale) && ok;
    frame.Execute(shell::cmd::kToggleStructured);
    WaitFor([&] { return !frame.readerView()->tree()->building(); });
    QTest::qWait(400);
    frame.readerView()->tree()->SelectInitialArticle(6);  // the Cyrillic article
    frame.SetMode(keymap::mode::kArticle);
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("reader-article-cyrillic"), scale) && ok;
    // The HTML article (shown as HTML straight away) and an attachment page.
    frame.readerView()->tree()->SelectInitialArticle(0);
    QTest::qWait(300);
    ok = Save(frame, out, QStringLiteral("reader-article-html"), scale) && ok;
    frame.readerView()->tree()->SelectInitialArticle(1);
    QTest::qWait(200);
    frame.readerView()->viewer()->ShowAttachments();
    QTest::qWait(300);
    ok = Save(frame, out, QStringLiteral("reader-attachment-page"), scale) && ok;

    ok = saveSearch(QStringLiteral("search-results")) && ok;

    // Kill and watch rules from the article pop-up: the first thread watched (in bold), the
    // thread of "Feeds and groups in one list" ignored; then the ignored view with that
    // thread's pop-up. Both rules go again afterwards.
    {
        frame.SetMode(shell::mode::kThreadList);
        ui::ThreadTreeView* tree = frame.readerView()->tree();
        const auto rebuilt = [&] {
            WaitFor([&] { return tree->listReady() && !tree->building(); });
            QTest::qWait(300);
        };
        const std::vector<rules::Rule> kept = rules::LoadRules();
        tree->SelectInitialArticle(4);  // <3@demo>, in the first thread
        frame.Execute(shell::cmd::kWatchThread);
        rebuilt();
        tree->SelectInitialArticle(7);  // <6@demo>
        frame.Execute(shell::cmd::kIgnoreThread);
        rebuilt();
        ok = Save(frame, out, QStringLiteral("reader-watched-thread"), scale) && ok;
        frame.Execute(shell::cmd::kIgnoredView);
        rebuilt();
        tree->SelectInitialArticle(7);
        QTest::qWait(100);
        if (auto* popup = frame.findChild<QMenu*>(QStringLiteral("articlePopup"))) {
            tree->UpdateRuleEntries(popup);
            popup->popup(frame.mapToGlobal(QPoint(8 * scale, 40 * scale)));
            QTest::qWait(200);
            ok = Save(frame, out, QStringLiteral("reader-ignored-view"), scale) && ok;
            ok = Save(*popup, out, QStringLiteral("reader-ignored-thread-popup"), scale) && ok;
            popup->hide();
        }
        frame.Execute(shell::cmd::kIgnoredView);
        std::u16string error;
        ok = rules::SaveRules(kept, &error) && ok;
        tree->RequestRebuild();
        rebuilt();
    }

    // The composer: a reply to the group with the article quoted, an e-mail reply, a new
    // article. Declined each time (the texts are unchanged, so nothing is asked).
    frame.SetMode(keymap::mode::kSplit);
    frame.readerView()->tree()->SelectInitialArticle(3);
    QTest::qWait(200);
    const std::pair<int32_t, const char*> composers[] = {
        {shell::cmd::kReplyToGroup, "composer-reply-group"},
        {shell::cmd::kReplyByEmail, "composer-reply-email"},
        {shell::cmd::kNewArticle, "composer-new-article"}};
    for (const auto& [command, name] : composers) {
        frame.Execute(command);
        QTest::qWait(200);
        ok = Save(frame, out, QString::fromLatin1(name), scale) && ok;
        questions.Answer(true);
        frame.Execute(shell::cmd::kDecline);
        QTest::qWait(100);
    }

    // The outgoing folders: a group's list, an item, and the Cyrillic carbon copy, with the
    // bodies wrapped to the pane (the demo group switched autoformat off when it was opened).
    MakeOutgoing();
    {
        settings::SettingsStore store;
        store.Write(settings::kReformatDisable, 0);
    }
    ui::OutgoingView* outgoing = nullptr;
    const auto showFolder = [&](int32_t command) {
        frame.Execute(command);
        outgoing = frame.outgoingView();
        QTest::qWait(200);
    };
    showFolder(shell::cmd::kOutboxScreen);
    ok = Save(frame, out, QStringLiteral("outbox-group-list"), scale) && ok;
    outgoing->NextItem();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("outbox-item"), scale) && ok;
    showFolder(shell::cmd::kSentScreen);
    outgoing->NextItem();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("sent-items"), scale) && ok;
    showFolder(shell::cmd::kDraftsScreen);
    outgoing->NextItem();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("drafts"), scale) && ok;
    // The draft opened for editing.
    frame.Execute(shell::cmd::kEdit);
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("composer-edit-outgoing"), scale) && ok;
    questions.Answer(true);
    frame.Execute(shell::cmd::kDecline);
    QTest::qWait(100);
    showFolder(shell::cmd::kCarbonsScreen);
    ok = Save(frame, out, QStringLiteral("carbon-copies-list"), scale) && ok;
    outgoing->NextItem();
    outgoing->NextItem();
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("carbon-copies-cyrillic"), scale) && ok;

    frame.SetMode(keymap::mode::kGroupList);
    WaitFor([&] { return !frame.groupList()->loading(); });

    frame.Execute(shell::cmd::kAbout);
    QTest::qWait(200);
    ok = Save(frame, out, QStringLiteral("about"), scale) && ok;

    // A yEnc attachment page: a file of one part saved, a picture whose second part is not in
    // the group. (The group is made only now, so that the pictures before do not show it.)
    MakeBinariesGroup(server);
    {
        settings::SettingsStore store;
        store.Write(settings::kLastOpenedGroup, u"alt.binaries.demo");
        store.Write(settings::kLastReaderViewMode, shell::mode::kSplit);
    }
    frame.OpenRememberedGroup();
    WaitFor([&] {
        return frame.mode() == shell::mode::kSplit && frame.readerView()->tree()->listReady();
    });
    frame.readerView()->tree()->SelectInitialArticle(0);
    frame.SetMode(shell::mode::kArticle);
    QTest::qWait(200);
    frame.readerView()->viewer()->ShowAttachments();
    QTest::qWait(300);
    ok = Save(frame, out, QStringLiteral("reader-attachment-yenc"), scale) && ok;

    frame.SetMode(shell::mode::kSplit);  // no group handed over: back to the list later
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QString folder;
    int only = 0;
    bool phone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc &&
            (std::string(argv[i + 1]) == "1" || std::string(argv[i + 1]) == "2")) {
            only = argv[++i][0] - '0';
        } else if (arg == "--phone") {
            phone = true;
        } else if (folder.isEmpty() && arg.rfind("-", 0) != 0) {
            folder = QString::fromLocal8Bit(argv[i]);
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: pelorin-screens OUTPUT_FOLDER [--scale N] [--phone]\n");
        return 2;
    }
    QApplication app(argc, argv);
    // The pictures' clock stands still: what is filed and signed now is dated by it too.
    platform::SetFixedClock(kPictureSeconds);
    QDir().mkpath(folder);
    bool ok = true;
    for (int scale : {1, 2}) {
        if (only != 0 && scale != only)
            continue;
        SilentServer server;
        ok = RenderAt(scale, folder, server.port(), phone) && ok;
    }
    return ok ? 0 : 1;
}
