// The synchronization driver: brings groups up to date through the selected transport, posts
// the outbox when asked, packs and backs up each group, files carbon copies, and serves the
// pack-only runs. A run is driven by ticks of a timer that the caller owns (a Qt timer in the
// reader, a loop in the headless companion); the per-group work runs on one worker thread at a
// time. Questions and messages go through a SyncHost.
//
// Threads: StartRun and Tick are called on the caller's (user-interface) thread; the worker calls
// SyncHost::GroupSynchronizing and the progress model from its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reader/sync/posting.h"
#include "shared/groupdb/group_database.h"

namespace progress {
class Progress;
}
namespace transport {
class TransportLibrary;
}

namespace synchronization {

enum class RunMode : int32_t { kSynchronize = 1, kPackOnly = -1 };

// Texts of the driver.
inline constexpr char16_t kGroupBusyText[] = u"Whait while group busy...";
inline constexpr char16_t kErrorOpenGroupPrefix[] = u"Error open group database (";
inline constexpr char16_t kErrorOpenGroupSuffix[] = u")";
inline constexpr char16_t kErrorGroupSelecting[] = u"Error group selecting : ";
inline constexpr char16_t kAbortedByUser[] = u"Process aborted by user";

// What the driver asks of its owner.
class SyncHost {
  public:
    virtual ~SyncHost() = default;
    // Start / stop the timer whose ticks call SyncDriver::Tick.
    virtual void StartTimer(int32_t periodMs) = 0;
    virtual void StopTimer() = 0;
    // Show an error text (caption "Error", stop icon).
    virtual void ShowError(const std::u16string& text) = 0;
    virtual void WaitCursor(bool /*shown*/) {}
    // A group starts (true) or ends (false) its synchronization; called on the worker thread.
    virtual void GroupSynchronizing(const std::u16string& /*baseName*/, bool /*active*/) {}
    // The run has ended: refresh the frame and write the Today counters.
    virtual void RunEnded() {}
};

class SyncDriver {
  public:
    // Both borrowed; they must outlive the driver.
    SyncDriver(SyncHost* host, progress::Progress* progress);
    ~SyncDriver();  // waits for a worker still running
    SyncDriver(const SyncDriver&) = delete;
    SyncDriver& operator=(const SyncDriver&) = delete;

    // Starts a run over every group of the database folder (`groupBaseName` empty) or over one
    // group. False when a run is going on or the progress display is busy. A run that finds no
    // group ends at once (a send-only run still posts the outbox).
    bool StartRun(RunMode mode, std::u16string_view groupBaseName, bool sendOnly,
                  const SelectedTransport& transport);
    // One timer tick; nothing happens while a worker runs.
    void Tick();
    // A run is going on (its timer is active).
    bool Running() const { return running_.load(); }
    // The run's error text (also after the run ended, until the next run starts).
    std::u16string Error() const;

  private:
    void EndRun();
    void ConnectAndStart();
    void Work();
    bool SyncGroup(bool fetchTexts);
    void StoreArticle(bool fetchTexts, bool structured);
    void FileCarbonCopy(const groupdb::ArticleRecord& record, const std::string& text,
                        const std::string& source);
    void PackOutboxOnce();
    void PackGroup();  // the open group, reporting as owner 7
    bool Cancelled() const;
    void SetError(std::u16string text);
    bool HasError() const;
    void MakeTransport();

    SyncHost* host_;
    progress::Progress* progress_;

    // The run.
    RunMode mode_ = RunMode::kSynchronize;
    bool singleGroup_ = false;
    bool sendOnly_ = false;
    SelectedTransport selected_;
    std::vector<std::u16string> found_;  // base names of the search
    size_t next_ = 0;                    // the search's current file
    bool searchOpen_ = false;
    std::u16string current_;  // base name of the group being worked on
    std::atomic<bool> running_{false};
    std::atomic<bool> workerRunning_{false};
    std::atomic<bool> outboxDone_{true};
    std::atomic<bool> outboxPacked_{false};
    std::unique_ptr<transport::TransportLibrary> transport_;
    groupdb::GroupDatabase db_;
    std::vector<std::string> carbonKeywords_;
    std::thread worker_;
    mutable std::mutex errorLock_;
    std::u16string error_;
};

// The carbon-copy keywords: the CarbonKeywords setting in the ANSI code page, without carriage
// returns, lower-cased, one per non-empty line.
std::vector<std::string> LoadCarbonKeywords();

// Writes the Today counters (statAll ... statOutbox) for every group of the database folder.
void WriteTodayCounters();

}  // namespace synchronization
