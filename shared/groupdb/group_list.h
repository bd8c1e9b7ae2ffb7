// The groups of the database folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace groupdb {

class GroupHeader;
struct GroupCounts;

// Base names of the groups of the database folder (the names of its .eco files without the
// extension), in the device's name order (letter case ignored). With `only`, just the group of
// that base name when it exists; the name is compared ignoring letter case, as the file system
// does, and as written: it is not a wildcard pattern.
std::vector<std::u16string> ListGroups(std::u16string_view only = {});

// Reads record 0 of a group's .eco file without opening the group: no busy marker is taken,
// so it works while another program synchronizes the group (the counts in it are the ones
// last cached). False when the file is missing or is not a group header file.
bool ReadGroupHeader(std::u16string_view baseName, GroupHeader* header);

// The counts the header cached when the group was last counted.
GroupCounts CachedCounts(const GroupHeader& header);

// A group's counts for totals over every group (the home screen's counters): counted now when
// the group can be, else the ones last cached in its header while it is open somewhere or
// waits to be restored, so that a group open in the reader still counts. False when neither
// can be read (a damaged group).
bool CountsForTotals(std::u16string_view baseName, GroupCounts* counts);

}  // namespace groupdb
