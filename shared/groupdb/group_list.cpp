#include "shared/groupdb/group_list.h"

#include <memory>

#include "platform/device.h"
#include "shared/groupdb/format.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/records.h"
#include "shared/settings/database_folder.h"
#include "shared/store/record_file.h"

namespace groupdb {

std::vector<std::u16string> ListGroups(std::u16string_view only) {
    const size_t extLength = std::char_traits<char16_t>::length(kHeaderExt);
    const std::u16string wanted = platform::FoldCase(only);
    std::vector<std::u16string> names;
    for (const platform::FoundFile& file :
         platform::FindFiles(settings::DatabaseFolder() + settings::kGroupFilePattern)) {
        // A file named just ".eco" would give an empty base name, so the name must be longer than
        // the extension.
        if (file.isFolder || file.name.size() <= extLength)
            continue;
        std::u16string base = file.name.substr(0, file.name.size() - extLength);
        // Comparing here, after the listing, keeps wildcard characters in `only` literal.
        if (!only.empty() && platform::FoldCase(base) != wanted)
            continue;
        names.push_back(std::move(base));
    }
    return names;
}

bool ReadGroupHeader(std::u16string_view baseName, GroupHeader* header) {
    const std::string path = platform::HostPath(settings::DatabaseFolder() + u"\\" +
                                                std::u16string(baseName) + kHeaderExt);
    std::unique_ptr<store::RecordFile> file;
    if (store::RecordFile::Open(path, &file) != store::StoreStatus::kOk)
        return false;
    // The record size tells a header file from other record files, and the count makes sure that
    // record 0 exists.
    if (file->RecordSize() != static_cast<int32_t>(header_format::kSize) || file->Count() < 1)
        return false;
    return file->Read(0, header->bytes()) == store::StoreStatus::kOk;
}

GroupCounts CachedCounts(const GroupHeader& header) {
    GroupCounts counts;
    counts.total = header.cachedTotal();
    counts.unread = header.cachedUnread();
    counts.locked = header.cachedLocked();
    counts.passive = header.HasFlag(kGroupPassive);
    return counts;
}

bool CountsForTotals(std::u16string_view baseName, GroupCounts* counts) {
    if (GroupDatabase::Counts(baseName, counts))
        return true;
    GroupHeader header;
    if ((!GroupDatabase::IsBusy(baseName) && !BackupExists(baseName)) ||
        !ReadGroupHeader(baseName, &header))
        return false;
    *counts = CachedCounts(header);
    return true;
}

}  // namespace groupdb
