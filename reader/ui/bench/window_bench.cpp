// How fast the window is where people feel it, each measured against the core in the same run:
//
//   window_bench startup [GROUPS] [RUNS]
//       GROUPS groups (default 200) on a fresh device; per run, the core's reading of every
//       group's header and counts (the rows of the list), and the window from its creation to
//       the group list drawn. The start page's 2 s and the list's 100 ms deferral are fixed
//       waits of the design and are left out (both set to 0). Prints medians and the ratio.
//   window_bench sync DEVICE COUNT
//       Synchronize All from the window on DEVICE (groups subscribed by the caller, the real
//       transports beside this program), while a 10 ms timer on the window's thread measures
//       the longest gap between its ticks. Prints the run's seconds, the articles stored, and
//       the longest and the 99th-percentile gap.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/device.h"
#include "reader/shell/group_rows.h"
#include "reader/shell/resources.h"
#include "reader/ui/group_list_view.h"
#include "reader/ui/main_frame.h"
#include "reader/ui/questions.h"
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
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point a = Clock::now();
        const size_t rows = shell::LoadGroupRows(0, [] { return true; }).size();
        const Clock::time_point b = Clock::now();
        core.push_back(Ms(a, b));

        ui::ScriptedQuestions questions;
        const Clock::time_point c = Clock::now();
        ui::MainFrame frame(Options(&questions));
        frame.show();
        while (!(frame.mode() == shell::mode::kGroupList && frame.groupList() &&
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
    return 0;
}

int Sync(const std::string& devicePath, int count) {
    platform::SetDeviceRoot(devicePath);
    setenv("PELORIN_DEVICE", devicePath.c_str(), 1);
    ui::ScriptedQuestions questions;
    ui::MainFrame frame(Options(&questions));
    frame.show();
    while (!(frame.mode() == shell::mode::kGroupList && frame.groupList() &&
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

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup")
        return Startup(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 7);
    if (mode == "sync" && argc > 3)
        return Sync(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: window_bench startup [GROUPS] [RUNS] | sync DEVICE COUNT\n");
    return 2;
}
