// sync, send and pack: runs of the synchronization driver, ticked by a loop that stands in for
// the reader's timer. Ctrl-C is the user's stop request.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "reader/sync/outbox.h"
#include "reader/sync/sync_driver.h"
#include "shared/groupdb/group_list.h"
#include "shared/progress/progress.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

volatile sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

// Ctrl-C asks the run to stop, once; a second one ends the program at once.
class InterruptGuard {
  public:
    InterruptGuard() {
        gInterrupted = 0;
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND;  // no SA_RESTART: the loop's sleep wakes up
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_);
    }
    ~InterruptGuard() { sigaction(SIGINT, &old_, nullptr); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    struct sigaction old_ = {};
};

// The progress of a run on standard error, when that is a terminal: one line, redrawn.
class TerminalProgress : public progress::ProgressView {
  public:
    void ShowBar(bool shown) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (!shown && drawn_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            drawn_ = false;
        }
    }
    void SetRange(int32_t low, int32_t high) override {
        std::lock_guard<std::mutex> hold(lock_);
        low_ = low;
        high_ = high;
        Draw(false);
    }
    void SetPosition(int32_t position) override {
        std::lock_guard<std::mutex> hold(lock_);
        position_ = position;
        Draw(false);
    }
    void SetText(const std::u16string& text) override {
        std::lock_guard<std::mutex> hold(lock_);
        text_ = ForTerminal(Utf8(text));
        Draw(true);
    }
    void SetIcon(int32_t) override {}

  private:
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

    void Draw(bool now) {
        const auto time = std::chrono::steady_clock::now();
        if (!now && time - last_ < kRedrawInterval)
            return;
        last_ = time;
        if (high_ > low_) {
            std::fprintf(stderr, "\r\033[K%s %d/%d", text_.c_str(), position_ - low_, high_ - low_);
        } else {
            std::fprintf(stderr, "\r\033[K%s", text_.c_str());
        }
        std::fflush(stderr);
        drawn_ = true;
    }

    std::mutex lock_;
    std::string text_;
    int32_t low_ = 0;
    int32_t high_ = 0;
    int32_t position_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_;
};

class CompanionHost : public synchronization::SyncHost {
  public:
    void StartTimer(int32_t periodMs) override { period = periodMs > 0 ? periodMs : 200; }
    void StopTimer() override {}
    // The run's error and one line per failed group.
    void ShowError(const std::u16string& text) override {
        errors = true;
        if (view != nullptr)
            view->ShowBar(false);
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos)
                end = text.size();
            std::u16string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            // Runs of several transports meet the same busy or damaged group: once is enough.
            if (!line.empty() && reported->insert(line).second)
                Note(Utf8(line));
            start = end + 1;
        }
    }
    void RunEnded() override { synchronization::WriteTodayCounters(); }
    void WorkerFinished() override {
        std::lock_guard<std::mutex> lock(mutex_);
        workerFinished_ = true;
        wake_.notify_one();
    }
    // Waits out the period, or less when the worker finishes meanwhile.
    void WaitForTick() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(period), [this] { return workerFinished_; });
        workerFinished_ = false;
    }

    int32_t period = 200;
    bool errors = false;
    TerminalProgress* view = nullptr;
    std::set<std::u16string>* reported = nullptr;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool workerFinished_ = false;
};

void SleepMs(int32_t ms) {
    timespec wait{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);  // Ctrl-C wakes it early
}

enum class RunOutcome { kOk, kFailed, kInterrupted };

// One run of the driver to its end.
RunOutcome DriveRun(synchronization::RunMode mode, std::u16string_view group, bool sendOnly,
                    const transport::TransportEntry& entry, std::set<std::u16string>* reported) {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    TerminalProgress view;
    progress::Progress bar(terminal ? &view : nullptr);
    CompanionHost host;
    host.view = terminal ? &view : nullptr;
    host.reported = reported;
    synchronization::SyncDriver driver(&host, &bar);
    if (!driver.StartRun(mode, group, sendOnly, Selected(entry))) {
        Note("a run could not be started");
        return RunOutcome::kFailed;
    }
    // A tick at once, and the next one when the worker it started has finished (or a period
    // later, to look at a stop request).
    bool stopAsked = false;
    driver.Tick();
    while (driver.Running()) {
        if (!gInterrupted)
            host.WaitForTick();
        else if (stopAsked)
            SleepMs(10);  // the worker is winding down: no busy loop meanwhile
        if (gInterrupted && !stopAsked) {
            bar.RequestStop();
            stopAsked = true;
        }
        driver.Tick();
    }
    if (terminal)
        view.ShowBar(false);
    if (stopAsked) {
        if (!host.errors)
            Note(Utf8(synchronization::kAbortedByUser));
        return RunOutcome::kInterrupted;
    }
    return host.errors ? RunOutcome::kFailed : RunOutcome::kOk;
}

// A run over every group of each loaded transport in turn, or over one group with its own
// transport.
int RunEveryTransport(const char* command, synchronization::RunMode mode, const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {}, &parsed, &error))
        return UsageError(std::string(command) + ": " + error);
    if (parsed.positional.size() > 1)
        return UsageError(std::string(command) + ": takes at most one group");

    transport::TransportTable table;
    LoadTransports(&table);
    if (table.count() == 0)
        return Fail("no transport plug-ins (Transport*.DLL) in " + TransportFolder());

    std::vector<std::u16string> groups;
    if (!parsed.positional.empty()) {
        std::u16string base;
        if (!ResolveGroup(parsed.positional[0], &base, &error))
            return Fail(error);
        groups.push_back(base);
    } else {
        groups = groupdb::ListGroups();
    }
    // Which transport each group needs; the groups of transports that are not loaded are
    // named, since no run will touch them.
    std::vector<const transport::TransportEntry*> runs;
    for (const std::u16string& base : groups) {
        groupdb::GroupHeader header;
        if (!ReadGroupHeader(base, &header)) {
            if (!parsed.positional.empty())
                return Fail("group '" + Utf8(base) + "': its header cannot be read");
            continue;  // the run reports it
        }
        const transport::TransportEntry* entry = FindTransport(table, header.transportSignature());
        if (entry == nullptr) {
            const std::string why =
                "group '" + Utf8(base) + "' needs the transport with signature " +
                std::to_string(header.transportSignature()) + ", which is not loaded";
            if (!parsed.positional.empty())
                return Fail(why);
            Note(why + "; skipped");
        }
    }
    if (!parsed.positional.empty()) {
        groupdb::GroupHeader header;
        ReadGroupHeader(groups[0], &header);
        runs.push_back(FindTransport(table, header.transportSignature()));
    } else {
        for (int i = 0; i < table.count(); ++i)
            runs.push_back(&table.at(i));
    }

    InterruptGuard guard;
    int status = kExitOk;
    std::set<std::u16string> reported;
    const std::u16string single =
        parsed.positional.empty() ? std::u16string() : std::u16string(groups[0]);
    for (const transport::TransportEntry* entry : runs) {
        const RunOutcome outcome = DriveRun(mode, single, false, *entry, &reported);
        if (outcome == RunOutcome::kInterrupted)
            return Finish(kExitFailure);
        if (outcome == RunOutcome::kFailed)
            status = kExitFailure;
    }
    KeepSearchIndexCurrent(single);
    return Finish(status);
}

}  // namespace

int RunSync(const Arguments& args) {
    return RunEveryTransport("sync", synchronization::RunMode::kSynchronize, args);
}

int RunPack(const Arguments& args) {
    return RunEveryTransport("pack", synchronization::RunMode::kPackOnly, args);
}

int RunSend(const Arguments& args) {
    if (!args.empty())
        return UsageError("'send' takes no arguments");
    // The transports that have items waiting.
    std::vector<int32_t> signatures;
    {
        outbox::OutboxStore box;
        if (const store::OpenStatus opened = box.Open(); !opened)
            return Fail("cannot open the outbox: " + Utf8(opened.text));
        box.Begin();
        while (box.Next(outbox::kFolderOutbox)) {
            const int32_t signature = box.item().signature;
            if (std::find(signatures.begin(), signatures.end(), signature) == signatures.end())
                signatures.push_back(signature);
        }
    }
    if (signatures.empty())
        return Finish(kExitOk);
    transport::TransportTable table;
    LoadTransports(&table);
    InterruptGuard guard;
    int status = kExitOk;
    std::set<std::u16string> reported;
    for (const int32_t signature : signatures) {
        const transport::TransportEntry* entry = FindTransport(table, signature);
        if (entry == nullptr) {
            Note("items of the transport with signature " + std::to_string(signature) +
                 " wait in the outbox, but that transport is not loaded");
            status = kExitFailure;
            continue;
        }
        const RunOutcome outcome =
            DriveRun(synchronization::RunMode::kSynchronize, u"", true, *entry, &reported);
        if (outcome == RunOutcome::kInterrupted)
            return Finish(kExitFailure);
        if (outcome == RunOutcome::kFailed)
            status = kExitFailure;
    }
    return Finish(status);
}

}  // namespace companion
