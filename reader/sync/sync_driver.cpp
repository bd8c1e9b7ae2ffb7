#include "reader/sync/sync_driver.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "platform/codepage.h"
#include "platform/device.h"
#include "reader/sync/outbox.h"
#include "reader/sync/sync_rules.h"
#include "reader/transport/transport_library.h"
#include "reader/transport/transport_session_adapter.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/progress/progress.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"
#include "shared/store/status.h"

namespace synchronization {
namespace {

constexpr int32_t kYieldEvery = 256;  // articles between two yields of the worker

constexpr int32_t kOwner = progress::kOwnerBackground;
// Field widths the driver keeps of the transport's answers (the record's widths minus 1).
constexpr size_t kMaxReference = 79;
constexpr size_t kMaxMessageId = 79;

std::string Whole(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Base names of the groups of the database folder (or the one group), in name order.
std::vector<std::u16string> FindGroups(std::u16string_view single) {
    return groupdb::ListGroups(single);
}

}  // namespace

std::vector<std::string> LoadCarbonKeywords() {
    settings::SettingsStore settings;
    const std::u16string setting = settings.Read(settings::kCarbonKeywords);
    std::vector<std::string> keywords;
    if (setting.empty())
        return keywords;
    std::string text = message::FromWide(setting, platform::AnsiCodePage());
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    text = message::LowerAscii(text + "\n\n");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            keywords.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return keywords;
}

SyncDriver::SyncDriver(SyncHost* host, progress::Progress* progress,
                       const groupdb::GroupDatabaseOptions& groupOptions)
    : host_(host), progress_(progress), db_(groupOptions) {}

SyncDriver::~SyncDriver() {
    if (worker_.joinable())
        worker_.join();
}

std::u16string SyncDriver::Error() const {
    std::lock_guard<std::mutex> hold(errorLock_);
    std::u16string text = error_;
    for (const GroupFailure& failure : failures_) {
        if (!text.empty())
            text += u"\n";
        text += failure.group + u": " + failure.text;
    }
    return text;
}

std::vector<SyncDriver::GroupFailure> SyncDriver::Failures() const {
    std::lock_guard<std::mutex> hold(errorLock_);
    return failures_;
}

std::u16string SyncDriver::OpenFailure(const std::u16string& reason) const {
    std::u16string text = kErrorOpenGroupPrefix + current_ + kErrorOpenGroupSuffix;
    if (!reason.empty())
        text += u": " + reason;
    return text;
}

void SyncDriver::AddFailure(std::u16string text) {
    AddFailure(current_, std::move(text));
}

void SyncDriver::AddFailure(std::u16string name, std::u16string text) {
    std::lock_guard<std::mutex> hold(errorLock_);
    failures_.push_back({std::move(name), std::move(text)});
}

void SyncDriver::SetError(std::u16string text) {
    std::lock_guard<std::mutex> hold(errorLock_);
    error_ = std::move(text);
}

bool SyncDriver::HasError() const {
    std::lock_guard<std::mutex> hold(errorLock_);
    return !error_.empty();
}

bool SyncDriver::Cancelled() const {
    return !progress_->Continues(kOwner);
}

void SyncDriver::MakeTransport() {
    transport_.reset();
    settings::SettingsStore settings;
    transport_ = std::make_unique<transport::TransportLibrary>(
        selected_.fileName, settings.Read(settings::kDefaultEncoding), selected_.folder);
}

bool SyncDriver::StartRun(RunMode mode, std::u16string_view groupBaseName, bool sendOnly,
                          const SelectedTransport& transport) {
    if (running_.load() || workerRunning_.load() || progress_->running())
        return false;
    if (worker_.joinable())
        worker_.join();
    db_.Close();
    outboxPacked_ = false;
    mode_ = mode;
    singleGroup_ = !groupBaseName.empty();
    sendOnly_ = sendOnly;
    selected_ = transport;
    progress_->Claim(kOwner);
    progress_->Begin(kOwner);
    {
        settings::SettingsStore settings;
        outboxDone_ = !(sendOnly || settings.Read(settings::kSendAllDuringSync) != 0);
    }
    found_ = FindGroups(groupBaseName);
    next_ = 0;
    searchOpen_ = !found_.empty();
    {
        std::lock_guard<std::mutex> hold(errorLock_);
        failures_.clear();
        failedServers_.clear();
    }
    // A send-only run posts the outbox even when no group is left to synchronize.
    if (!searchOpen_ && !sendOnly_) {
        SetError(std::u16string());
        running_ = true;
        EndRun();
        return true;
    }
    SetError(std::u16string());
    MakeTransport();
    running_ = true;
    settings::SettingsStore settings;
    host_->StartTimer(settings.Read(settings::kTaskTimeout));
    return true;
}

void SyncDriver::Tick() {
    if (!running_.load())
        return;
    if (workerRunning_.load()) {
        // A stop request while the worker waits on the server: the transport's Disconnect,
        // called while the worker is inside another call, ends that call's wait at once.
        if (!stopSent_ && Cancelled() && transport_ != nullptr && transport_->loaded()) {
            stopSent_ = true;
            transport_->api().Disconnect();
        }
        return;
    }
    if (worker_.joinable())
        worker_.join();

    if (renewTransport_) {
        // The worker's posting or failed connect left the shared transport object used up.
        MakeTransport();
        renewTransport_ = false;
    }

    // 1. The outbox first, when this run posts it; on the worker, as it waits on the network.
    if (!outboxDone_.load() && mode_ != RunMode::kPackOnly) {
        workerRunning_ = true;
        stopSent_ = false;
        worker_ = std::thread([this] { PostOutbox(); });
        return;
    }

    // 2. The end of the run. A stop request that came before any group was worked on ends it
    // with the same message as one that stopped a group.
    if (Cancelled() && !HasError())
        SetError(kAbortedByUser);
    if (sendOnly_ || !searchOpen_ || HasError() || Cancelled()) {
        EndRun();
        return;
    }

    // 3. The next group that this run works on. A group that cannot be worked on ends with
    // its message; the run goes on with the next one.
    while (next_ < found_.size()) {
        current_ = found_[next_++];
        db_.Close();
        if (groupdb::GroupDatabase::IsBusy(current_)) {
            progress_->SetText(kOwner, kGroupBusyText);
            AddFailure(kGroupBusyFailure);
            continue;
        }
        const store::OpenStatus opened = db_.Open(current_);
        if (!opened) {
            AddFailure(OpenFailure(opened.text));
            continue;
        }
        progress_->SetText(kOwner, current_);
        const bool wanted = !db_.HasGroupFlag(groupdb::kGroupPassive) || singleGroup_;
        if (!wanted || db_.transportSignature() != selected_.signature)
            continue;
        db_.Close();
        // Backing up, connecting and selecting may wait on the disk or the network: the worker
        // does them, so the caller's thread (the window) never waits.
        workerRunning_ = true;
        stopSent_ = false;
        worker_ = std::thread([this] { GroupWorker(); });
        break;
    }
    if (!workerRunning_.load())
        db_.Close();
    if (next_ >= found_.size())
        searchOpen_ = false;
    // No group left to start: the run ends now rather than a period later.
    if (!workerRunning_.load() && !searchOpen_)
        Tick();
}

void SyncDriver::PostOutbox() {
    outbox::OutboxStore box;
    const store::OpenStatus opened = box.Open();
    if (opened) {
        SendOutbox(&box, selected_, progress_, kOwner);
        // An item the server refuses is said, and stays in the outbox; in a run that also
        // synchronizes, the groups are still brought up to date (one refused item must not
        // end every synchronization).
        if (sendOnly_ || box.error().empty())
            SetError(box.error());
        else
            AddFailure(kOutboxName, box.error());
    } else {
        AddFailure(kOutboxName, kErrorOpenOutbox + opened.text);
    }
    outboxDone_ = true;
    renewTransport_ = true;  // the posting replaced the shared transport object
    WorkerFinished();
}

void SyncDriver::WorkerFinished() {
    workerRunning_ = false;
    host_->WorkerFinished();
}

void SyncDriver::GroupWorker() {
    groupdb::Backup(current_);
    const store::OpenStatus reopened = db_.Open(current_);
    if (!reopened) {
        // The group was let go after it was looked at: a program that has taken it since owns
        // the backup files now, and they are not this run's to delete.
        if (reopened.reason != store::OpenReason::kBusy)
            groupdb::DeleteBackups(current_);
        AddFailure(OpenFailure(reopened.text));
        WorkerFinished();
        return;
    }
    if (mode_ != RunMode::kPackOnly && !ConnectAndSelect()) {
        // Nothing was changed: the backup made before connecting is not needed.
        db_.Close();
        groupdb::DeleteBackups(current_);
        WorkerFinished();
        return;
    }
    Work();
}

bool SyncDriver::ConnectAndSelect() {
    progress_->SetText(kOwner, current_);
    progress_->SetIcon(kOwner, progress::kIconConnect);
    const std::u16string serverKey = db_.serverKey();
    std::u16string failure;
    {
        std::lock_guard<std::mutex> hold(errorLock_);
        auto known = failedServers_.find(serverKey);
        if (known != failedServers_.end())
            failure = known->second;
    }
    if (failure.empty()) {
        if (transport_ == nullptr || !transport_->loaded()) {
            failure = kErrorConnecting +
                      platform::Utf8ToUtf16(transport_ ? transport_->Error() : std::string());
        } else if (transport_->api().Connect(serverKey.c_str()) == 0) {
            failure = kErrorConnecting + transport::TransportErrorText(*transport_);
        }
        if (!failure.empty()) {
            std::lock_guard<std::mutex> hold(errorLock_);
            failedServers_[serverKey] = failure;
        }
    }
    if (failure.empty()) {
        const std::u16string groupName = db_.groupName();
        if (transport_->api().Select(groupName.c_str()) == 0)
            failure = kErrorGroupSelecting + transport::TransportErrorText(*transport_);
    }
    if (failure.empty())
        return true;
    AddFailure(std::move(failure));
    // A transport keeps its last error text: a fresh object for the next group, so that this
    // failure is not reported again as that group's.
    renewTransport_ = true;
    return false;
}

void SyncDriver::PackGroup() {
    groupdb::PackOptions options;
    options.progress = progress_;
    options.owner = kOwner;
    options.structured = selected_.structured;
    db_.Pack(options);
}

void SyncDriver::PackOutboxOnce() {
    if (outboxPacked_.load() || singleGroup_)
        return;
    outbox::OutboxStore box;
    if (box.Open())
        box.Pack(progress_, kOwner);
    outboxPacked_ = true;
}

void SyncDriver::Work() {
    // The progress operation was begun by StartRun, before any worker: no need to wait for it
    // (waiting would never end when the user stopped the run in between).
    if (mode_ == RunMode::kPackOnly) {
        PackOutboxOnce();
        PackGroup();
        groupdb::DeleteBackups(current_);
        db_.Close();
    } else {
        host_->GroupSynchronizing(current_, true);
        SyncGroup(!db_.HasGroupFlag(groupdb::kGroupHeadersOnly));
        db_.Close();
        host_->GroupSynchronizing(current_, false);
    }
    if (Cancelled())
        SetError(kAbortedByUser);
    WorkerFinished();
}

bool SyncDriver::SyncGroup(bool fetchTexts) {
    if (Cancelled()) {
        groupdb::DeleteBackups(current_);
        return false;
    }
    carbonKeywords_ = LoadCarbonKeywords();
    carbonFailed_ = false;
    {
        settings::SettingsStore settings;
        if (settings.Read(settings::kNotPackDuringSync) == 0) {
            PackOutboxOnce();
            PackGroup();
            if (!db_.IsOpen()) {
                AddFailure(OpenFailure(std::u16string()));
                groupdb::DeleteBackups(current_);
                return false;
            }
        }
    }
    if (Cancelled()) {
        db_.CommitAll();
        groupdb::DeleteBackups(current_);
        return false;
    }
    progress_->SetText(kOwner, current_);
    progress_->SetIcon(kOwner, progress::kIconFetch);
    rules_ = std::make_unique<SyncRules>(db_);

    const transport::EntryPoints& api = transport_->api();
    const int32_t limit = db_.articleLimit();
    const bool limitReached = limit > 0 && db_.ArticleCount() >= limit;
    const int32_t waiting = limitReached ? 0 : api.Query(db_.readPointer());
    bool failed = false;
    if (waiting != 0) {
        std::u16string error;
        sched_yield();
        progress_->SetRange(kOwner, 0, waiting);
        progress_->SetPosition(kOwner, 0);
        const bool structured = api.Structured() != 0;
        int32_t count = 0;
        // The number of the last article handled (stored, or skipped as incomplete, stored or
        // seen): after a failed store the read pointer goes no further, so that the next run
        // asks for the rest again.
        int32_t handled = -1;
        bool storeFailed = false;
        while (api.Fetch(fetchTexts ? 1 : 0) != 0) {
            // The window's thread is scheduled on its own; giving the processor away now and
            // then is enough (a system call per article cost a tenth of a fast run).
            if ((count & (kYieldEvery - 1)) == 0)
                sched_yield();
            ++count;
            if (api.Incomplete() == 0 && !StoreArticle(fetchTexts, structured)) {
                storeFailed = true;
                break;
            }
            const int32_t id = api.GetID();
            if (id != -1)
                handled = id;
            progress_->SetPosition(kOwner, count);
            if (Cancelled())
                break;
            if (limit > 0 && db_.ArticleCount() >= limit)
                break;
        }
        const int32_t id = storeFailed ? handled : api.GetID();
        if (id != -1)
            db_.SetReadPointer(id);
        if (!storeFailed) {
            error = transport::TransportErrorText(*transport_);
            // A fetch that the stop request cut off (see Tick) is not the server's failure.
            if (!error.empty() && !Cancelled())
                AddFailure(error);
        }
        failed = storeFailed || !error.empty();
    }
    db_.CommitAll();
    carbonKeywords_.clear();
    rules_.reset();
    groupdb::DeleteBackups(current_);
    return !failed;
}

bool SyncDriver::StoreArticle(bool fetchTexts, bool structured) {
    const transport::EntryPoints& api = transport_->api();
    groupdb::ArticleRecord record;
    const std::string parent = message::BoundedCopy(api.GetReferences(), kMaxReference);
    const std::string id = message::BoundedCopy(api.GetMessageID(), kMaxMessageId);
    record.SetParentId(parent);
    record.SetMessageId(id);
    const uint32_t codePage = static_cast<uint32_t>(api.GetCodepage());
    record.SetCodePage(codePage);
    const message::DateTime time =
        message::StoredArticleDate(transport::ToDateTime(api.GetTime()), message::NowUtc());
    record.SetTime(time);
    record.SetDateText(message::FormatDate(time, false));
    if (db_.HasGroupFlag(groupdb::kGroupNew)) {
        db_.SetCodePage(codePage);
        db_.SetGroupFlag(groupdb::kGroupNew, false);
    }
    db_.FillArrivingTexts(api.GetFrom(), api.GetSubject(), &record, nullptr);

    // New: not stored, and not seen before (a structured transport's thread starts are always
    // taken again: they are its categories).
    if (db_.IsStored(id))
        return true;
    const bool seenMatters = !(structured && parent.empty());
    if (seenMatters && db_.WasSeen(id))
        return true;
    if (rules_ && (rules_->ForArriving(db_, record) & rules::kMarkedRead) != 0)
        record.SetFlag(groupdb::kArticleRead, true);

    std::string text;
    std::string source;
    const bool keepSource = fetchTexts && db_.HasGroupFlag(groupdb::kGroupKeepSources);
    if (fetchTexts) {
        if (keepSource)
            source = Whole(api.GetBuffer());
        const char* html = api.GetHtml();
        record.SetFlag(groupdb::kArticleHasHtml, html != nullptr && *html != '\0');
        record.SetFlag(groupdb::kArticleHasAttachments, api.GetList() != 0);
        groupdb::SetTextFormatFlags(api.GetBuffer(), &record);
        text = Whole(api.GetText());
        // The text in the code page the author and subject were kept in.
        groupdb::ArticleRecord kept = record;
        kept.SetCodePage(codePage);
        db_.FillArrivingTexts(api.GetFrom(), api.GetSubject(), &kept, &text);
        record = kept;
    }
    const bool intoSeen = !parent.empty() || !structured;
    if (!db_.AddArticle(&record, fetchTexts ? &text : nullptr, keepSource ? &source : nullptr,
                        intoSeen)) {
        const groupdb::WriteError& failure = db_.LastWriteError();
        switch (failure.failure) {
            case groupdb::WriteFailure::kNoSpace:
                AddFailure(kNoSpaceFailure);
                break;
            case groupdb::WriteFailure::kTextFileFull:
                AddFailure(kTextFileFullFailure);
                break;
            case groupdb::WriteFailure::kIndexFull:
                AddFailure(kIndexFullFailure);
                break;
            case groupdb::WriteFailure::kNone:
            case groupdb::WriteFailure::kStore:
                AddFailure(platform::Utf8ToUtf16(store::StatusText(failure.status)));
                break;
        }
        return false;
    }
    if (fetchTexts && !carbonKeywords_.empty()) {
        if (!keepSource)
            source = Whole(api.GetBuffer());
        FileCarbonCopy(record, text, source);
    }
    return true;
}

void SyncDriver::FileCarbonCopy(const groupdb::ArticleRecord& record, const std::string& text,
                                const std::string& source) {
    const std::string fields[] = {message::LowerAscii(record.from()),
                                  message::LowerAscii(record.subject()), message::LowerAscii(text),
                                  message::LowerAscii(source)};
    bool hit = false;
    for (const std::string& keyword : carbonKeywords_) {
        for (const std::string& field : fields) {
            if (field.find(keyword) != std::string::npos) {
                hit = true;
                break;
            }
        }
        if (hit)
            break;
    }
    if (!hit)
        return;
    const uint32_t codePage = db_.TextCodePage(record);
    outbox::OutboxStore box;
    const store::OpenStatus opened = box.Open();
    if (!opened) {
        if (!carbonFailed_)
            AddFailure(kErrorCarbonCopy + opened.text);
        carbonFailed_ = true;
        return;
    }
    box.SetGroupName(current_);
    box.SetServerKey(db_.serverKey());
    box.SetFrom(message::ToWide(record.from(), codePage));
    outbox::NewItem item;
    item.signature = static_cast<int16_t>(selected_.signature);
    item.folder = outbox::kFolderCarbonCopies;
    item.codePage = codePage;
    item.transferEncoding = 0;
    item.subject = message::ToWide(record.subject(), codePage);
    item.body = message::ToWide(text, codePage);
    const std::string references(record.messageId());
    item.references = &references;
    // Outgoing items hold local time; the article's is UTC.
    const message::DateTime time = message::ToLocal(record.time());
    item.time = &time;
    box.Add(item);
}

void SyncDriver::EndRun() {
    searchOpen_ = false;
    found_.clear();
    host_->StopTimer();
    transport_.reset();
    const std::u16string error = Error();
    if (!error.empty())
        host_->ShowError(error);
    progress_->End(kOwner);
    progress_->Release();
    running_ = false;
    workerRunning_ = false;
    host_->RunEnded();
}

}  // namespace synchronization
