// Making a subscribed group: the one way every caller creates a group's files for a new
// subscription (the subscription wizards of both transports and the companion's "subscribe"
// and "import"), so that what a new group starts with can never differ between them.
//
// A group starts with keep days 14, the read pointer "newest articles first" (or "from the
// oldest"), article limit 300 and the flags its transport's wizard sets. A group of the same name
// is replaced only when asked, and never while it is open anywhere (this process included) or
// being synchronized.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/groupdb/format.h"

namespace groupdb {

class GroupDatabase;

inline constexpr int32_t kSubscribedKeepDays = 14;
inline constexpr int16_t kSubscribedArticleLimit = 300;
inline constexpr int16_t kMaxArticleLimit = 32767;  // the header field is 16-bit
// Field capacities in characters (the header's widths minus the NUL).
inline constexpr size_t kMaxGroupNameChars = header_format::kGroupNameSize / 2 - 1;
inline constexpr size_t kMaxServerKeyChars = header_format::kServerKeySize / 2 - 1;

struct NewGroup {
    int32_t transportSignature = 0;
    std::u16string name;
    std::u16string serverKey;  // as it is to be stored (a news server's password protected)
    int32_t readPointer = kReadNewestOnly;
    int16_t articleLimit = kSubscribedArticleLimit;  // 0: no limit
    bool showHtml = false;
    bool keepSources = false;
    bool reformat = true;
    bool headersOnly = false;
};

// clang-format off
enum class [[nodiscard]] NewGroupStatus {
    // clang-format on
    kOk,
    kBadName,       // empty, control characters, too long for the header
    kBadServerKey,  // empty, control characters, too long for the header
    kExists,        // the group's files exist and replacing them was not asked for
    kInUse,         // the group to replace is open (here or in another program)
    kFailed,        // the files could not be made
};

struct [[nodiscard]] NewGroupResult {
    NewGroupStatus status = NewGroupStatus::kFailed;
    std::string error;        // what went wrong, in words; empty for kOk
    std::u16string baseName;  // the group's files' base name
};

// Whether a text holds control characters (below U+0020, or U+007F), which no name or server
// key of a group may hold.
bool HasControlCharacters(std::u16string_view text);

// Whether a group of this name is subscribed (its header file exists in the database folder).
bool GroupNameTaken(std::u16string_view name);

// Creates the group's files in the database folder (making the folder when missing) through
// `db`, which is closed again afterwards; `db` may be null (a database object of its own is
// used then). With `replace`, a group of the same name is removed first, with its backups and
// what transports keep about it.
NewGroupResult CreateSubscribedGroup(GroupDatabase* db, const NewGroup& group, bool replace);

}  // namespace groupdb
