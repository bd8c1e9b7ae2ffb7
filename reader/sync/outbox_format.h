// Byte layout of the outbox store: outbox.nt (a record file of 2124-byte outgoing items) and
// outbox.mn (a blob file of UTF-16 bodies). OUTBOX_FORMAT.md beside this header gives the table
// with a worked example. All integers are little-endian; text fields are UTF-16 with a
// terminating NUL, so a field of W bytes holds at most W/2 - 1 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace outbox {

inline constexpr char16_t kItemsFile[] = u"outbox.nt";   // RecordFile, one item per record
inline constexpr char16_t kBodiesFile[] = u"outbox.mn";  // BlobFile of bodies
inline constexpr char16_t kLegacyFile[] = u"outbox.mt";  // LegacyContainer, never created
inline constexpr char16_t kPackTempSuffix[] = u".tmp";
// Present only between the moment both pack temporaries are complete and the moment both
// have replaced the store's files: its presence commits the pack.
inline constexpr char16_t kPackJournal[] = u"outbox.journal";

constexpr int32_t kUserWord = 0;

namespace item_format {
constexpr size_t kServerKeyOffset = 0;
constexpr size_t kServerKeySize = 256;  // 127 characters
constexpr size_t kCommentToOffset = 256;
constexpr size_t kCommentToSize = 256;
constexpr size_t kGroupNameOffset = 512;
constexpr size_t kGroupNameSize = 376;
constexpr size_t kKeywordsOffset = 888;
constexpr size_t kKeywordsSize = 128;
constexpr size_t kCodePageOffset = 1016;
constexpr size_t kTransferEncodingOffset = 1020;
constexpr size_t kFromOffset = 1024;
constexpr size_t kFromSize = 320;
constexpr size_t kSubjectOffset = 1344;
constexpr size_t kSubjectSize = 512;
constexpr size_t kReferencesOffset = 1856;  // 8-bit text
constexpr size_t kReferencesSize = 240;
constexpr size_t kBodyOffsetOffset = 2096;
constexpr size_t kTimeOffset = 2100;  // SYSTEMTIME, local time
constexpr size_t kTimeSize = 16;
constexpr size_t kFolderOffset = 2116;     // int16
constexpr size_t kSignatureOffset = 2118;  // int16
constexpr size_t kFlagsOffset = 2120;
constexpr size_t kSize = 2124;
}  // namespace item_format

// Item flags.
constexpr uint32_t kFlagDeleted = 1;  // the slot is free
constexpr uint32_t kFlagRead = 2;     // a carbon copy the user has opened

// Folders.
enum Folder : int16_t {
    kFolderOutbox = 0,
    kFolderSentItems = 1,
    kFolderDrafts = 2,
    kFolderCarbonCopies = 3,
};

}  // namespace outbox
