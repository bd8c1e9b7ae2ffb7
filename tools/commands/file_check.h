// Verification of a group's files and of the outbox store, read-only and independent of the
// code that writes them: the engine structures (marks, headers, block length words, block and
// entry counts), the group header and article records, the order of every index, every blob
// offset against its file, and the indexes against the article list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace companion {

// What is wrong, one text per problem ("file.ttl: record 3: text offset 900 lies outside
// file.bdy (800 bytes)"); empty when nothing is.
using Problems = std::vector<std::string>;

// Whether the group's transport keeps thread starts out of the seen index.
enum class Structured { kNo, kYes, kUnknown };

// Checks the files of the group `baseName` in the database folder. The group must not be in
// use while it is checked.
Problems CheckGroupFiles(std::u16string_view baseName, Structured structured);

// Checks outbox.nt and outbox.mn in the database folder; nothing to check when neither exists.
Problems CheckOutboxFiles();

}  // namespace companion
