// Byte layouts of a group database: the file set, the group header (record 0 of .eco) and the
// article record (one record of .ttl). FORMAT.md beside this header gives the tables with a worked
// example and the maintenance files (backups, pack temporaries, the journal). Every offset and
// size the code uses is named here; all integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace groupdb {

// ---- The file set -----------------------------------------------------------------------
// Seven files share one base name in the database folder.
inline constexpr char16_t kHeaderExt[] = u".eco";       // RecordFile, one GroupHeader
inline constexpr char16_t kArticlesExt[] = u".ttl";     // RecordFile of ArticleRecords
inline constexpr char16_t kParentIndexExt[] = u".xtl";  // KeyIndex: parent reference -> n
inline constexpr char16_t kIdIndexExt[] = u".ytl";      // KeyIndex: message identifier -> n
inline constexpr char16_t kSeenIndexExt[] = u".ids";    // KeyIndex: every identifier ever stored
inline constexpr char16_t kBodiesExt[] = u".bdy";       // BlobFile: texts and raw sources
inline constexpr char16_t kLegacyExt[] = u".art";       // LegacyContainer, never created

// Suffixes of the maintenance files (appended to a file's full name).
inline constexpr char16_t kBackupSuffix[] = u".backup";    // backup copy
inline constexpr char16_t kPackTempSuffix[] = u".tmp";     // pack temporary
inline constexpr char16_t kRestoreSuffix[] = u".restore";  // restore temporary
// Appended to the base name: the journal that makes pack and restore all-or-nothing.
inline constexpr char16_t kJournalExt[] = u".journal";

// Every index of a group has 80-byte keys: a NUL-padded message identifier.
constexpr int32_t kKeyLength = 80;
constexpr int32_t kUserWord = 0;  // user word given to RecordFile::Create

// Characters of a group name that become "_" in its base name.
inline constexpr char16_t kBaseNameReplaced[] = u":/\\\"'><";

// ---- GroupHeader (1032 bytes) -----------------------------------------------------------
// Strings are UTF-16 with a terminating NUL; a field of W bytes holds W/2 - 1 characters.
namespace header_format {
constexpr size_t kServerKeyOffset = 0;
constexpr size_t kServerKeySize = 356;  // 177 characters
constexpr size_t kCachedTotalOffset = 356;
constexpr size_t kCachedUnreadOffset = 360;
constexpr size_t kCachedLockedOffset = 364;
constexpr size_t kCacheStampOffset = 368;  // FILETIME: low word, then high word
constexpr size_t kCacheStampSize = 8;
constexpr size_t kKeywordsOffset = 376;
constexpr size_t kKeywordsSize = 128;              // 63 characters
constexpr size_t kArticleLimitOffset = 504;        // int16
constexpr size_t kTransportSignatureOffset = 506;  // int16
constexpr size_t kGroupFlagsOffset = 508;          // uint16
constexpr size_t kReservedOffset = 510;            // uint16, 0
constexpr size_t kGroupNameOffset = 512;
constexpr size_t kGroupNameSize = 504;  // 251 characters
constexpr size_t kCodePageOffset = 1016;
constexpr size_t kOutgoingEncodingOffset = 1020;
constexpr size_t kKeepDaysOffset = 1024;
constexpr size_t kReadPointerOffset = 1028;
constexpr size_t kSize = 1032;
}  // namespace header_format

// Bits of the group flags word.
enum GroupFlag : uint16_t {
    kGroupPassive = 1,        // skipped when all groups are synchronized
    kGroupHeadersOnly = 2,    // synchronization does not fetch texts
    kGroupShowHtml = 4,       // show the HTML form when there is one
    kGroupNew = 8,            // the next stored article's code page becomes the group's
    kGroupKeepSources = 16,   // synchronization stores raw sources too
    kGroupReformat = 32,      // reformat texts for display
    kGroupOnlineImages = 64,  // HTML may load images from the network
};

// Outgoing content transfer encodings (header offset 1020).
enum OutgoingEncoding : int32_t { kEncoding8Bit = 0, kEncodingBase64 = 1, kEncodingQp = 2 };

// Keep days value that keeps every article; read pointer values of the header.
constexpr int32_t kKeepForever = -1;
constexpr int32_t kReadFromOldest = -1;
constexpr int32_t kReadNewestOnly = -2;

// ---- ArticleRecord (612 bytes) ----------------------------------------------------------
// Text fields are 8-bit in the article's code page, NUL-padded, at most width - 1 bytes.
namespace record_format {
constexpr size_t kFromOffset = 0;
constexpr size_t kFromSize = 80;
constexpr size_t kDateTextOffset = 80;
constexpr size_t kDateTextSize = 80;
constexpr size_t kSubjectOffset = 160;
constexpr size_t kSubjectSize = 256;
constexpr size_t kParentOffset = 416;  // key of the parent index
constexpr size_t kParentSize = 80;
constexpr size_t kMessageIdOffset = 496;  // key of the identifier index
constexpr size_t kMessageIdSize = 80;
constexpr size_t kCodePageOffset = 576;      // uint32; 0 = the group's
constexpr size_t kReadMarkOffset = 580;      // uint16
constexpr size_t kLockedMarkOffset = 582;    // int16
constexpr size_t kFlagsOffset = 584;         // uint32
constexpr size_t kSourceOffsetOffset = 588;  // int32 blob offset
constexpr size_t kTextOffsetOffset = 592;    // int32 blob offset
constexpr size_t kTimeOffset = 596;          // SYSTEMTIME, UTC: eight uint16
constexpr size_t kTimeSize = 16;
constexpr size_t kSize = 612;
}  // namespace record_format

// Bits of the article flags.
enum ArticleFlag : uint32_t {
    kArticleHasText = 1,
    kArticleHasHtml = 2,
    kArticleHasSource = 4,
    kArticleRead = 8,
    kArticleHasAttachments = 16,
    kArticleDeleted = 32,
    // The text is flowed (format=flowed), and its soft breaks' spaces are not text (delsp=yes).
    kArticleFlowed = 64,
    kArticleFlowedDelSp = 128,
};

// The sort key of the thread iterator: the article time as "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d".
constexpr int32_t kTimeKeyLength = 14;

// Deepest thread iterator level (levels 0 .. kMaxDepth - 1).
constexpr int32_t kMaxDepth = 50;

// The ArticleSizeLimit used when the setting is 0.
constexpr int32_t kDefaultArticleSizeLimit = 256000;

}  // namespace groupdb
