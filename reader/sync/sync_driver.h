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
#include <map>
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

class SyncRules;

enum class RunMode : int32_t { kSynchronize = 1, kPackOnly = -1 };

// Texts of the driver.
inline constexpr char16_t kGroupBusyText[] = u"Whait while group busy...";
inline constexpr char16_t kGroupBusyFailure[] = u"group is busy";
inline constexpr char16_t kOutboxName[] = u"outbox";
inline constexpr char16_t kErrorOpenOutbox[] = u"cannot be opened: ";
inline constexpr char16_t kErrorCarbonCopy[] = u"carbon copies not filed: ";
inline constexpr char16_t kErrorOpenGroupPrefix[] = u"Error open group database (";
inline constexpr char16_t kErrorOpenGroupSuffix[] = u")";
inline constexpr char16_t kErrorGroupSelecting[] = u"Error group selecting : ";
inline constexpr char16_t kAbortedByUser[] = u"Process aborted by user";
// A group whose articles could not be stored ends with one of these (any other failure of the
// store: the engine's status text).
inline constexpr char16_t kNoSpaceFailure[] = u"no space left on the device";
inline constexpr char16_t kTextFileFullFailure[] = u"the group's text file is full: pack it";
inline constexpr char16_t kIndexFullFailure[] =
    u"the group's index files are full (2 GB): no more articles can be stored in it";

// What the driver asks of its owner.
class SyncHost {
  public:
    virtual ~SyncHost() = default;
    // Start / stop the timer whose ticks call SyncDriver::Tick.
    virtual void StartTimer(int32_t periodMs) = 0;
    virtual void StopTimer() = 0;
    // Show an error text (caption "Error", stop icon).
    virtual void ShowError(const std::u16string& text) = 0;
    // A group starts (true) or ends (false) its synchronization; called on the worker thread.
    virtual void GroupSynchronizing(const std::u16string& /*baseName*/, bool /*active*/) {}
    // The run has ended: refresh the frame and write the Today counters.
    virtual void RunEnded() {}
    // The worker has finished its piece of the run (called on the worker thread, as its last
    // step): a host may tick at once instead of waiting for the rest of the period.
    virtual void WorkerFinished() {}
};

class SyncDriver {
  public:
    // Both borrowed; they must outlive the driver. `groupOptions` are those of the database
    // the groups are opened with (tests hand in a file system that fails).
    SyncDriver(SyncHost* host, progress::Progress* progress,
               const groupdb::GroupDatabaseOptions& groupOptions = {});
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
    // The run's whole error text, as shown at its end (also after the run ended, until the
    // next run starts): the run's own error (posting, a stop request) and one line
    // "<group>: <text>" per failed group.
    std::u16string Error() const;
    // The groups that failed in this run, in the order met. A failed group ends with its
    // message and the run goes on with the next one.
    struct GroupFailure {
        std::u16string group;  // base name
        std::u16string text;
    };
    std::vector<GroupFailure> Failures() const;

  private:
    void EndRun();
    // The worker's jobs: posting the outbox; one group (backup, open, connect and select
    // unless packing only, then Work).
    void PostOutbox();
    void GroupWorker();
    // The worker's last step: the next tick may go on at once, and the host hears so.
    void WorkerFinished();
    // On the worker: connects and selects the current group. False, with the group's failure
    // recorded, when connecting or selecting failed.
    bool ConnectAndSelect();
    void AddFailure(std::u16string text);  // for the current group
    void AddFailure(std::u16string name, std::u16string text);
    // "Error open group database (<current group>)", with the reason when there is one.
    std::u16string OpenFailure(const std::u16string& reason) const;
    void Work();
    bool SyncGroup(bool fetchTexts);
    // Stores the transport's current article unless it is stored or was seen already. False
    // when the store failed (the group's failure is recorded).
    bool StoreArticle(bool fetchTexts, bool structured);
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
    std::atomic<bool> renewTransport_{false};  // the next tick makes a fresh transport object
    std::unique_ptr<transport::TransportLibrary> transport_;
    groupdb::GroupDatabase db_;
    std::vector<std::string> carbonKeywords_;
    std::unique_ptr<SyncRules> rules_;  // the kill and watch rules of the group being fetched
    bool carbonFailed_ = false;         // reported once per group
    std::thread worker_;
    bool stopSent_ = false;  // Disconnect was called for this worker's stop request
    mutable std::mutex errorLock_;
    std::u16string error_;                // the run's own error
    std::vector<GroupFailure> failures_;  // per group
    // Connect failures of this run by server key: later groups of a server that is down end
    // with the same message without another attempt.
    std::map<std::u16string, std::u16string> failedServers_;
};

// The carbon-copy keywords: the CarbonKeywords setting in the ANSI code page, without carriage
// returns, lower-cased, one per non-empty line.
std::vector<std::string> LoadCarbonKeywords();

// Writes the Today counters (statAll ... statOutbox) for every group of the database folder.
void WriteTodayCounters();

// The group part of the Today counters, summed by a caller that has just counted every group
// (the group list while it loads); the outbox part is counted by WriteTodayCounters.
struct TodayGroupTotals {
    int32_t all = 0, unread = 0, locked = 0, passive = 0, count = 0;
    // One group: its counts (the cached ones of a group open somewhere), or null when they
    // could not be read (damaged).
    void Add(const groupdb::GroupCounts* counts);
};
void WriteTodayCounters(const TodayGroupTotals& groups);

}  // namespace synchronization
