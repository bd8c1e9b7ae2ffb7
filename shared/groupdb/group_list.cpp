#include "shared/groupdb/group_list.h"

#include "platform/device.h"
#include "shared/groupdb/format.h"
#include "shared/settings/database_folder.h"

namespace groupdb {

std::vector<std::u16string> ListGroups(std::u16string_view only) {
    const size_t extLength = std::char_traits<char16_t>::length(kHeaderExt);
    const std::u16string wanted = platform::FoldCase(only);
    std::vector<std::u16string> names;
    for (const platform::FoundFile& file :
         platform::FindFiles(settings::DatabaseFolder() + settings::kGroupFilePattern)) {
        if (file.isFolder || file.name.size() <= extLength)
            continue;
        std::u16string base = file.name.substr(0, file.name.size() - extLength);
        if (!only.empty() && platform::FoldCase(base) != wanted)
            continue;
        names.push_back(std::move(base));
    }
    return names;
}

}  // namespace groupdb
