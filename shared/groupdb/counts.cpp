// Counting a group for the group list, with the counts cached in its header.
#include "platform/device.h"
#include "platform/durable_file.h"
#include "platform/timezone.h"
#include "shared/groupdb/group_database.h"

#include "shared/groupdb/group_files.h"
#include "shared/groupdb/record_cache.h"

namespace groupdb {
namespace {

namespace durable = platform::durable;
using store::StoreStatus;

// A .ttl written this recently may be written again within the same tick of its file time, so
// a stamp taken now could match a changed file: such counts are stored without a stamp and taken
// again next time.
constexpr int64_t kStampSettleSeconds = 2;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;

}  // namespace

bool GroupDatabase::Counts(std::u16string_view baseName, GroupCounts* counts,
                           const Options& options) {
    *counts = GroupCounts();
    if (baseName.empty() || IsBusy(baseName))
        return false;
    const GroupFiles files = GroupFiles::InDatabaseFolder(baseName);
    if (durable::Exists(files.Host(kHeaderExt, kBackupSuffix)))
        return false;
    RollForward(files);

    std::unique_ptr<store::RecordFile> eco;
    GroupHeader header;
    if (store::RecordFile::Open(files.Host(kHeaderExt), &eco, options.fs) != StoreStatus::kOk ||
        eco->Read(0, header.bytes()) != StoreStatus::kOk) {
        return false;
    }
    counts->passive = header.HasFlag(kGroupPassive);

    platform::FileTime stamp = 0;
    if (platform::LastWriteTime(files.Device(kArticlesExt), &stamp) && stamp != 0 &&
        stamp == header.cacheStamp()) {
        counts->total = header.cachedTotal();
        counts->unread = header.cachedUnread();
        counts->locked = header.cachedLocked();
        return true;
    }

    std::unique_ptr<store::RecordFile> ttl;
    if (store::RecordFile::Open(files.Host(kArticlesExt), &ttl, options.fs) != StoreStatus::kOk)
        return false;
    int32_t deleted = 0;
    ArticleRecord record;
    const int32_t count = ttl->Count();
    for (int32_t n = 0; n < count; ++n) {
        if (ttl->Read(n, record.bytes()) != StoreStatus::kOk)
            return false;
        const bool isDeleted = record.IsDeleted();
        if (isDeleted)
            ++deleted;
        if (record.IsLocked())
            ++counts->locked;
        if (record.readMark() == 0 && !record.HasFlag(kArticleRead) && !record.IsLocked() &&
            !isDeleted) {
            ++counts->unread;
        }
    }
    counts->total = count - deleted;
    ttl.reset();

    const platform::FileTime settled =
        platform::FileTimeFromUnix(platform::NowSeconds() - kStampSettleSeconds, 0);
    header.SetCacheStamp(stamp != 0 && stamp < settled ? stamp : 0);
    header.SetCachedCounts(counts->total, counts->unread, counts->locked);
    // A failed write only loses the cache; the counts are right.
    if (eco->Write(0, header.bytes()) == StoreStatus::kOk)
        static_cast<void>(eco->Commit());
    return true;
}

}  // namespace groupdb
