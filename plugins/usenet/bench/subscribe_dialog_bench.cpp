// The wizard's list page with a big server: 100,000 group names listed by a scripted server on
// loopback, downloaded on a worker thread behind the "Wait..." dialog (its updates queued to
// the GUI thread and shown), sorted and stored, then handed to the page's model under a shown
// list view; and one keystroke in the filter field over those 100,000 names in the model, the
// view repainted. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QMetaObject>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/bench/server_group_names.h"
#include "plugins/usenet/dialogs/group_list_model.h"
#include "plugins/usenet/dialogs/wait_dialog.h"
#include "plugins/usenet/group_list_cache.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/tests/scripted_server.h"

namespace {

using usenet::testing::ScriptedServer;

using usenet::bench::Listing;
using usenet::bench::ServerNames;
constexpr int kRowHeight = 28;

// Connect, LIST, read, sort and store on a worker thread behind the shown Wait dialog, then
// the names into the page's model and the list view laid out and painted.
void BM_DownloadIntoListPage(benchmark::State& state) {
    platform::testing::TempDevice device;
    platform::SetAnsiCodePage(65001);
    const std::string listing = Listing();
    const usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            ScriptedServer server({ScriptedServer::Send("200 ready\r\n"),
                                   ScriptedServer::ReadLine(), ScriptedServer::Send(listing)});
            usenet::NntpTransport transport(options);
            QWidget frame;
            frame.resize(240, 320);
            usenet::GroupListModel model(kRowHeight);
            QListView view(&frame);
            usenet::ConfigureGroupListView(&view);
            view.setModel(&model);
            view.resize(232, 200);
            frame.show();
            QApplication::processEvents();
            state.ResumeTiming();

            usenet::WaitDialog wait(&frame, QStringLiteral("Receiving groups..."));
            usenet::WaitProgress progress(&wait);
            QEventLoop loop;
            usenet::GroupListResult result;
            wait.show();
            std::thread worker([&] {
                if (transport.Connect(server.Key()))
                    result = usenet::DownloadGroupList(transport, server.Key(), progress);
                QMetaObject::invokeMethod(
                    &wait, [&loop] { loop.quit(); }, Qt::QueuedConnection);
            });
            loop.exec();
            worker.join();
            wait.hide();
            if (!result.ok) {
                state.SkipWithError("the download failed");
                break;
            }
            model.SetNames(std::move(result.names), u"*");
            view.repaint();
            rows = static_cast<size_t>(model.rowCount());
            state.PauseTiming();
            transport.Disconnect();
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    platform::SetAnsiCodePage(0);
}
BENCHMARK(BM_DownloadIntoListPage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// One keystroke in the filter field: the model re-filters all 100,000 names and the shown view
// repaints. The filters alternate between two texts, as typing and erasing one letter does.
void BM_FilterKeystroke(benchmark::State& state) {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out;
        for (const std::string& name : ServerNames())
            out.push_back(platform::Utf8ToUtf16(name));
        usenet::SortGroupNames(&out);
        return out;
    }();
    const std::u16string filters[][2] = {
        {u"linu", u"linux"}, {u"alt.bin*.an?me.*", u"alt.bin*.an?me.*7"}, {u"m\u00FCsi", u"*"}};
    const auto& pair = filters[state.range(0)];
    QWidget frame;
    frame.resize(240, 320);
    usenet::GroupListModel model(kRowHeight);
    QListView view(&frame);
    usenet::ConfigureGroupListView(&view);
    view.setModel(&model);
    view.resize(232, 200);
    model.SetNames(names, u"");
    frame.show();
    QApplication::processEvents();
    int which = 0;
    for (auto _ : state) {
        model.SetFilter(pair[which]);
        view.repaint();
        which ^= 1;
    }
    state.counters["rows"] = static_cast<double>(model.rowCount());
}
BENCHMARK(BM_FilterKeystroke)
    ->ArgName("filter")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
