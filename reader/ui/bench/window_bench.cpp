// How fast the window is where people feel it, each measured against the core in the same run:
//
//   window_bench startup [GROUPS] [RUNS]
//       GROUPS groups (default 200) on a fresh device; per run, the core's reading of every
//       group's header and counts (the rows of the list), and the window from its creation to
//       the group list drawn. The start page's 2 s and the list's 100 ms deferral are fixed
//       waits of the design and are left out (both set to 0). Prints medians and the ratio.
//   window_bench reader [COUNT] [RUNS]
//       A group of COUNT articles (default 50,000; threads of 1 to 30, about 1.5 KB of text
//       each, one HTML article of about 1 MB): per run, the core's own thread walk of the group
//       and the window from the open command to the threaded list built; then the time from a
//       "next article" key to the article drawn, for plain text articles and for the HTML one.
//       Prints medians, the ratio, and the window's memory with the group open.
//   window_bench sync DEVICE COUNT
//       Synchronize All from the window on DEVICE (groups subscribed by the caller, the real
//       transports beside this program), while a 10 ms timer on the window's thread measures
//       the longest gap between its ticks. Prints the run's seconds, the articles stored, and
//       the longest and the 99th-percentile gap.
//   window_bench soak DEVICE SECONDS LOG
//       The reader's part of scripts/bench/soak.sh: the window over DEVICE for SECONDS, reading
//       and posting through its commands as a person would, while other programs work on the
//       same device and may kill this one at any moment. Every write that returned is noted in
//       LOG ("set NAME VALUE", "post SUBJECT") so that the script can check it is kept; prints
//       the groups opened, articles read and items posted.
#include <stdlib.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/device.h"
#include "reader/keymap/key_map.h"
#include "reader/shell/group_rows.h"
#include "reader/shell/resources.h"
#include "reader/shell/thread_tree.h"
#include "reader/ui/article_viewer.h"
#include "reader/ui/composer_view.h"
#include "reader/ui/group_list_view.h"
#include "reader/ui/main_frame.h"
#include "reader/ui/questions.h"
#include "reader/ui/reader_view.h"
#include "reader/ui/thread_tree_view.h"
#include "shared/groupdb/group_database.h"
#include "shared/message/dates.h"
#include "shared/settings/settings_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void MakeGroups(int groups) {
    const message::DateTime now = message::NowUtc();
    for (int g = 0; g < groups; ++g) {
        groupdb::GroupDatabase db;
        const std::u16string name = u"bench.group." + QString::number(g).toStdU16String();
        db.Create(0, name, u"127.0.0.1:119", 14, 0);
        for (int i = 0; i < 20; ++i) {
            groupdb::ArticleRecord record;
            record.SetMessageId("<" + std::to_string(i) + "." + std::to_string(g) + "@bench>");
            record.SetTime(now);
            record.SetSubject("Subject");
            const std::string text = "text\n";
            db.AddArticle(&record, &text, nullptr, true);
        }
    }
}

ui::FrameOptions Options(ui::Questions* questions) {
    ui::FrameOptions options;
    options.scale = 1;
    options.taskTimeoutMs = 200;
    options.startDelayMs = 0;
    options.listLoadDelayMs = 0;
    options.questions = questions;
    return options;
}

int Startup(int groups, int runs) {
    QTemporaryDir device;
    platform::SetDeviceRoot(device.path().toStdString());
    setenv("PELORIN_DEVICE", device.path().toLocal8Bit().constData(), 1);
    {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, u"\\My Documents\\NewsGroups");
    }
    MakeGroups(groups);
    // Counted once, as a synchronization leaves them: both sides then read the cached counts.
    shell::LoadGroupRows(0, [] { return true; });

    std::vector<double> core, window;
    size_t rows = 0;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point a = Clock::now();
        rows = shell::LoadGroupRows(0, [] { return true; }).size();
        const Clock::time_point b = Clock::now();
        core.push_back(Ms(a, b));

        ui::ScriptedQuestions questions;
        const Clock::time_point c = Clock::now();
        ui::MainFrame frame(Options(&questions));
        frame.show();
        while (!(frame.mode() == keymap::mode::kGroupList && frame.groupList() &&
                 !frame.groupList()->loading() &&
                 frame.groupList()->RowCount() == static_cast<int>(rows)))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        frame.repaint();
        const Clock::time_point d = Clock::now();
        window.push_back(Ms(c, d));
        std::printf("run %d: core %.1f ms, window %.1f ms (%zu rows)\n", run + 1, core.back(),
                    window.back(), rows);
    }
    const double coreMedian = Median(core), windowMedian = Median(window);
    std::printf("median: core %.1f ms, window to the group list drawn %.1f ms, ratio %.2f\n",
                coreMedian, windowMedian, windowMedian / coreMedian);

    // With the design's waits: the rows are read behind the start page's two seconds, so the
    // list shows as the start page ends.
    std::vector<double> after;
    for (int run = 0; run < std::min(runs, 5); ++run) {
        ui::ScriptedQuestions questions;
        ui::FrameOptions options = Options(&questions);
        options.startDelayMs = 2000;
        options.listLoadDelayMs = 100;
        const Clock::time_point c = Clock::now();
        ui::MainFrame frame(options);
        frame.show();
        while (!(frame.mode() == shell::mode::kGroupList && frame.groupList() &&
                 !frame.groupList()->loading() &&
                 frame.groupList()->RowCount() == static_cast<int>(rows)))
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        frame.repaint();
        after.push_back(Ms(c, Clock::now()) - options.startDelayMs);
        std::printf("run %d: the group list drawn %.1f ms after the start page's 2 s\n", run + 1,
                    after.back());
    }
    std::printf(
        "median: the group list drawn %.1f ms after the start page's 2 s (goal: at once; "
        "the core reads the rows in %.1f ms)\n",
        Median(after), coreMedian);
    return 0;
}

// The group of the reader benchmark: threads of 1 to 30 articles in time order, texts of about
// 1.5 KB; the last article is an HTML one of about 1 MB with its source stored.
void MakeReadingGroup(int count) {
    groupdb::GroupDatabase db;
    db.Create(0, u"bench.read", u"127.0.0.1:119", 0, 0);
    std::mt19937 random(7);
    const std::string text = [] {
        std::string t;
        while (t.size() < 1500)
            t += "A line of an ordinary article, long enough to be wrapped on a small screen.\n";
        return t;
    }();
    message::DateTime when = message::NowUtc();
    int thread = 0;
    std::vector<std::string> members;
    for (int i = 0; i < count - 1; ++i) {
        if (members.empty() || random() % 15 == 0) {
            members.clear();
            ++thread;
        }
        groupdb::ArticleRecord record;
        const std::string id = "<" + std::to_string(i) + "." + std::to_string(thread) + "@bench>";
        record.SetMessageId(id);
        if (!members.empty())
            record.SetParentId(members[random() % members.size()]);
        record.SetTime(when);
        record.SetFrom("Ann Example <ann@example.org>");
        record.SetSubject("Subject of thread " + std::to_string(thread));
        record.SetDateText(message::FormatDate(when, false));
        db.AddArticle(&record, &text, nullptr, true);
        members.push_back(id);
    }
    std::string html = "<html><body>";
    while (html.size() < 1000000)
        html += "<p>A paragraph of a <b>big</b> HTML article, with <i>markup</i> in it.</p>\n";
    html += "</body></html>\n";
    const std::string source =
        "From: Ann <ann@example.org>\r\nSubject: Big HTML\r\n"
        "Message-ID: <html@bench>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n" +
        html;
    groupdb::ArticleRecord record;
    record.SetMessageId("<html@bench>");
    record.SetTime(when);
    record.SetFrom("Ann <ann@example.org>");
    record.SetSubject("Big HTML");
    record.SetFlag(groupdb::kArticleHasHtml, true);
    const std::string plain = "Big HTML\n";
    db.AddArticle(&record, &plain, &source, true);
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

int Reader(int count, int runs) {
    QTemporaryDir device;
    platform::SetDeviceRoot(device.path().toStdString());
    setenv("PELORIN_DEVICE", device.path().toLocal8Bit().constData(), 1);
    {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, u"\\My Documents\\NewsGroups");
    }
    MakeReadingGroup(count);

    std::vector<double> core, window;
    long resident = 0;
    for (int run = 0; run < runs; ++run) {
        {
            groupdb::GroupDatabase db;
            if (!db.Open(u"bench.read")) {
                std::fprintf(stderr, "cannot open the benchmark's group\n");
                return 1;
            }
            std::vector<groupdb::GroupDatabase::ThreadEntry> entries;
            const Clock::time_point a = Clock::now();
            db.WalkThreads(&entries);
            core.push_back(Ms(a, Clock::now()));
        }
        ui::ScriptedQuestions questions;
        ui::FrameOptions options = Options(&questions);
        options.taskTimeoutMs = 1;  // the build's deferral is a wait of the design
        ui::MainFrame frame(options);
        frame.show();
        while (!(frame.mode() == keymap::mode::kGroupList && frame.groupList() &&
                 !frame.groupList()->loading()))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        {
            settings::SettingsStore store;
            store.Write(settings::kLastOpenedGroup, u"bench.read");
            store.Write(settings::kLastReaderViewMode, keymap::mode::kSplit);
        }
        const Clock::time_point c = Clock::now();
        frame.SetMode(keymap::mode::kSplit);
        ui::ThreadTreeView* tree = frame.readerView()->tree();
        while (tree->building() || tree->ItemCount() == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        frame.repaint();
        window.push_back(Ms(c, Clock::now()));
        std::printf("run %d: core walk %.1f ms, window open to list %.1f ms (%d items)\n", run + 1,
                    core.back(), window.back(), tree->ItemCount());
        if (run + 1 < runs)
            continue;

        // Next article, key to article drawn.
        while (!tree->listReady())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        resident = ResidentKilobytes();
        std::vector<double> next;
        for (int i = 0; i < 41; ++i) {
            const Clock::time_point k = Clock::now();
            frame.OnHardwareKey(keymap::key::kRight);
            frame.repaint();
            next.push_back(Ms(k, Clock::now()));
        }
        // The HTML article: the last one of the group.
        tree->SelectInitialArticle(count - 2);
        QApplication::processEvents();
        std::vector<double> html;
        for (int i = 0; i < 5; ++i) {
            tree->SelectInitialArticle(count - 2);
            QApplication::processEvents();
            const Clock::time_point k = Clock::now();
            tree->SelectInitialArticle(count - 1);
            frame.repaint();
            html.push_back(Ms(k, Clock::now()));
        }
        std::printf(
            "next article (text): median %.1f ms; the 1 MB HTML article: median %.1f ms "
            "(shown as %s)\n",
            Median(next), Median(html),
            frame.readerView()->viewer()->mode() == ui::ArticleViewer::Mode::kHtml ? "HTML"
                                                                                   : "text");
    }
    const double coreMedian = Median(core), windowMedian = Median(window);
    std::printf(
        "median: core walk %.1f ms, window to the threaded list %.1f ms, ratio %.2f; "
        "window resident %.0f MB with the group open\n",
        coreMedian, windowMedian, windowMedian / coreMedian, resident / 1024.0);
    return 0;
}

// Stamps the moment the first article has been drawn: the first paint of the viewer (or of a
// widget inside it) while it shows an article, taken once that paint has been processed.
class ArticlePaintWatch : public QObject {
  public:
    explicit ArticlePaintWatch(ui::ArticleViewer* viewer) : viewer_(viewer) {
        QApplication::instance()->installEventFilter(this);
    }
    ~ArticlePaintWatch() override { QApplication::instance()->removeEventFilter(this); }
    void Arm() {
        armed_ = true;
        shown_ = false;
    }
    bool shown() const { return shown_; }
    Clock::time_point at() const { return at_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed_ && event->type() == QEvent::Paint && viewer_->shownRecord() >= 0) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && (widget == viewer_ || viewer_->isAncestorOf(widget))) {
                armed_ = false;
                QTimer::singleShot(0, this, [this] {
                    at_ = Clock::now();
                    shown_ = true;
                });
            }
        }
        return false;
    }

  private:
    ui::ArticleViewer* viewer_;
    bool armed_ = false;
    bool shown_ = false;
    Clock::time_point at_;
};

bool PumpFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// From a tap on the group's row in the group list to its first article drawn, with the
// window's own timings (TaskTimeout 200 ms unless the device says otherwise); the core's own
// build of the same list for comparison; the window's memory with the group open.
int Open(const std::string& devicePath, const std::string& groupName, int runs) {
    platform::SetDeviceRoot(devicePath);
    setenv("PELORIN_DEVICE", devicePath.c_str(), 1);
    const std::u16string group = QString::fromStdString(groupName).toStdU16String();
    std::vector<double> core, window;
    long resident = 0;
    int items = 0;
    {
        settings::SettingsStore store;
        store.Write(settings::kLastReaderViewMode, shell::mode::kSplit);
    }
    ui::ScriptedQuestions questions;
    ui::FrameOptions options;
    options.scale = 1;
    {
        settings::SettingsStore store;
        options.taskTimeoutMs = store.Read(settings::kTaskTimeout);
    }
    options.startDelayMs = 0;  // the start page is not what is measured here
    options.questions = &questions;
    ui::MainFrame frame(options);
    frame.show();
    for (int run = 0; run < runs; ++run) {
        {
            groupdb::GroupDatabase db;
            if (!db.Open(group)) {
                std::fprintf(stderr, "cannot open the group %s\n", groupName.c_str());
                return 1;
            }
            shell::ThreadTree tree;
            const Clock::time_point a = Clock::now();
            shell::BuildThreadTree(db, shell::ThreadTreeOptions(), {}, &tree);
            core.push_back(Ms(a, Clock::now()));
        }
        if (!PumpFor(
                [&] {
                    return frame.mode() == shell::mode::kGroupList && frame.groupList() &&
                           !frame.groupList()->loading() && frame.groupList()->RowCount() > 0;
                },
                20000)) {
            std::fprintf(stderr, "the group list did not load\n");
            return 1;
        }
        PumpFor([] { return false; }, 300);  // settled
        ui::GroupListView* list = frame.groupList();
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount() && !row; ++i) {
            if (list->topLevelItem(i)->text(0) == QString::fromStdU16String(group))
                row = list->topLevelItem(i);
        }
        if (row == nullptr) {
            std::fprintf(stderr, "the group %s is not listed\n", groupName.c_str());
            return 1;
        }
        list->scrollToItem(row);
        const QPoint at = list->visualItemRect(row).center();
        ArticlePaintWatch watch(frame.readerView()->viewer());
        watch.Arm();
        const Clock::time_point tap = Clock::now();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (!PumpFor([&] { return watch.shown(); }, 60000)) {
            std::fprintf(stderr, "no article was drawn\n");
            return 1;
        }
        window.push_back(Ms(tap, watch.at()));
        items = frame.readerView()->tree()->ItemCount();
        resident = std::max(resident, ResidentKilobytes());
        std::printf("run %d: core build %.1f ms, tap to first article drawn %.1f ms (%d items)\n",
                    run + 1, core.back(), window.back(), items);
        std::fflush(stdout);
        frame.SetMode(shell::mode::kGroupList);
    }
    const double coreMedian = Median(core), windowMedian = Median(window);
    std::printf(
        "median: core build %.1f ms, tap to first article drawn %.1f ms (%d items, TaskTimeout "
        "%d ms); window resident %.0f MB with the group open\n",
        coreMedian, windowMedian, items, options.taskTimeoutMs > 0 ? options.taskTimeoutMs : 200,
        resident / 1024.0);
    return 0;
}

// A group of COUNT articles for Open, made as the reader benchmark makes its own.
int Make(const std::string& devicePath, int count) {
    platform::SetDeviceRoot(devicePath);
    setenv("PELORIN_DEVICE", devicePath.c_str(), 1);
    {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, u"\\My Documents\\NewsGroups");
    }
    MakeReadingGroup(count);
    return 0;
}

int Sync(const std::string& devicePath, int count) {
    platform::SetDeviceRoot(devicePath);
    setenv("PELORIN_DEVICE", devicePath.c_str(), 1);
    ui::ScriptedQuestions questions;
    ui::MainFrame frame(Options(&questions));
    frame.show();
    while (!(frame.mode() == keymap::mode::kGroupList && frame.groupList() &&
             !frame.groupList()->loading()))
        QApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> gaps;
    Clock::time_point last = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        gaps.push_back(Ms(last, now));
        last = now;
    });
    bool ended = false;
    QObject::connect(&frame, &ui::MainFrame::runEnded, [&] { ended = true; });
    const Clock::time_point start = Clock::now();
    ticker.start(10);
    last = Clock::now();
    if (!frame.Execute(shell::cmd::kSynchronizeAll)) {
        std::fprintf(stderr, "window_bench: the run did not start\n");
        return 1;
    }
    while (!ended)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = Ms(start, Clock::now()) / 1000;
    ticker.stop();
    if (!questions.told.isEmpty())
        std::fprintf(stderr, "window_bench: %s\n",
                     questions.told.join("\n").toLocal8Bit().constData());
    int32_t stored = 0;
    {
        settings::SettingsStore store;
        stored = store.Read(settings::kStatAll);
    }
    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
    std::printf("sync: %.2f s, %d of %d articles, %zu ticks, longest gap %.1f ms, p99 %.1f ms\n",
                seconds, stored, count, gaps.size(), longest, p99);
    return stored == count ? 0 : 1;
}

// Runs the event loop until `done` holds or `ms` passed; answers `done()`.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

int Soak(const std::string& devicePath, double seconds, const std::string& logPath) {
    namespace md = keymap::mode;
    namespace cmd = shell::cmd;
    platform::SetDeviceRoot(devicePath);
    setenv("PELORIN_DEVICE", devicePath.c_str(), 1);
    FILE* log = std::fopen(logPath.c_str(), "a");
    if (log == nullptr) {
        std::fprintf(stderr, "window_bench: cannot write %s\n", logPath.c_str());
        return 1;
    }
    const auto note = [log](const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    };
    ui::ScriptedQuestions questions;
    ui::MainFrame frame(Options(&questions));
    frame.show();
    const auto listed = [&] {
        return frame.mode() == md::kGroupList && frame.groupList() && !frame.groupList()->loading();
    };
    std::mt19937 random(static_cast<uint32_t>(getpid()));
    const std::string me = std::to_string(getpid());
    int opened = 0, read = 0, posted = 0, written = 0;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        if (!PumpUntil(listed, 10000))
            frame.SetMode(md::kGroupList);
        ui::GroupListView* list = frame.groupList();
        const int rows = list ? list->topLevelItemCount() : 0;
        if (rows == 0) {
            PumpUntil([] { return false; }, 500);
            continue;
        }
        // A group, as a tap does; one that a synchronization holds is refused with a message.
        list->setCurrentItem(list->topLevelItem(static_cast<int>(random() % rows)));
        QTest::keyClick(list, Qt::Key_Return);
        if (!PumpUntil(
                [&] {
                    return frame.mode() == md::kSplit && frame.readerView()->tree()->listReady();
                },
                5000)) {
            frame.SetMode(md::kGroupList);
            continue;
        }
        ++opened;
        for (int k = static_cast<int>(random() % 5); k >= 0; --k) {
            frame.OnHardwareKey(keymap::key::kRight);
            PumpUntil([] { return false; }, 30);
            ++read;
        }
        if (random() % 2 == 0 && frame.Execute(cmd::kNewArticle) && frame.composer()) {
            const std::string subject = "soak reader " + me + " " + std::to_string(posted);
            frame.composer()->subjectField()->setText(QString::fromStdString(subject));
            frame.composer()->textField()->setPlainText(QStringLiteral("Written by the soak.\n"));
            if (frame.Execute(cmd::kPost)) {
                note("post " + subject);
                ++posted;
            } else {
                frame.SetMode(md::kSplit);
            }
        }
        {
            const std::u16string name =
                QString::fromStdString("SoakReader" + me + "-" + std::to_string(written))
                    .toStdU16String();
            settings::SettingsStore store;
            store.WriteInt(name, written);
            if (store.Exists(name) && store.ReadInt(name) == written) {
                note("set " + QString::fromStdU16String(name).toStdString() + " " +
                     std::to_string(written));
                ++written;
            }
        }
        frame.SetMode(md::kGroupList);
    }
    std::fclose(log);
    std::printf("soak reader: %d groups opened, %d articles read, %d posted, %d values\n", opened,
                read, posted, written);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup")
        return Startup(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 7);
    if (mode == "reader")
        return Reader(argc > 2 ? std::atoi(argv[2]) : 50000, argc > 3 ? std::atoi(argv[3]) : 5);
    if (mode == "open" && argc > 3)
        return Open(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 5);
    if (mode == "make" && argc > 3)
        return Make(argv[2], std::atoi(argv[3]));
    if (mode == "sync" && argc > 3)
        return Sync(argv[2], std::atoi(argv[3]));
    if (mode == "soak" && argc > 4)
        return Soak(argv[2], std::atof(argv[3]), argv[4]);
    std::fprintf(
        stderr,
        "usage: window_bench startup [GROUPS] [RUNS] | reader [COUNT] [RUNS] | open DEVICE "
        "GROUP [RUNS] | make DEVICE COUNT | sync DEVICE COUNT | soak DEVICE SECONDS "
        "LOG\n");
    return 2;
}
