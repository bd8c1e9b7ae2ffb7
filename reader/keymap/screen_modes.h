// The numbers of the reader's screen modes (each also the number of its menu resource). A
// header of constants only, shared by the key map and the shell's tables: it lives with the key
// map, which the shell builds on.
#pragma once

#include <cstdint>

namespace keymap {

namespace mode {
inline constexpr int32_t kSplit = 128;       // reader: thread tree above, article below
inline constexpr int32_t kArticle = 150;     // reader: article only
inline constexpr int32_t kThreadList = 151;  // reader: thread list only
inline constexpr int32_t kGroupList = 152;
inline constexpr int32_t kStartPage = 153;   // also the About page
inline constexpr int32_t kReplyEmail = 149;  // composers
inline constexpr int32_t kReplyGroup = 155;
inline constexpr int32_t kNewArticle = 156;
inline constexpr int32_t kEditOutgoing = 177;
inline constexpr int32_t kOutbox = 161;  // outgoing folders
inline constexpr int32_t kSent = 162;
inline constexpr int32_t kDrafts = 175;
inline constexpr int32_t kCarbons = 176;
inline constexpr int32_t kSubscribe = 32821;  // transient: never stays current
}  // namespace mode

}  // namespace keymap
