// The groups of the database folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace groupdb {

// Base names of the groups of the database folder (the names of its .eco files without the
// extension), in the device's name order (letter case ignored). With `only`, just the group of
// that base name when it exists; the name is compared ignoring letter case, as the file system
// does, and as written: it is not a wildcard pattern.
std::vector<std::u16string> ListGroups(std::u16string_view only = {});

}  // namespace groupdb
