#include "shared/groupdb/records.h"

#include <algorithm>
#include <cstring>

#include "shared/groupdb/format.h"
#include "shared/message/mime_article.h"
#include "shared/store/byte_coding.h"

namespace groupdb {
namespace {

using store::LoadI16;
using store::LoadI32;
using store::LoadU16;
using store::LoadU32;
using store::StoreI16;
using store::StoreI32;
using store::StoreU16;
using store::StoreU32;

// Stops at the first NUL or at the end of the field, so a field filled to its last character still
// reads back; an odd last byte is ignored.
std::u16string LoadWide(const uint8_t* p, size_t size) {
    std::u16string out;
    for (size_t i = 0; i + 2 <= size; i += 2) {
        const char16_t c = LoadU16(p + i);
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out;
}

// Clears the whole field first, so a shorter text leaves nothing of a longer one behind. One unit
// is kept for the NUL: a 64-byte field takes 31 UTF-16 units and the rest is cut without notice.
// The size must be at least 2, or the subtraction wraps.
void StoreWide(uint8_t* p, size_t size, std::u16string_view text) {
    std::memset(p, 0, size);
    const size_t chars = std::min(text.size(), size / 2 - 1);
    for (size_t i = 0; i < chars; ++i) {
        if (text[i] == 0)
            break;
        StoreU16(p + 2 * i, text[i]);
    }
}

std::string LoadNarrow(const uint8_t* p, size_t size) {
    // The search is bounded by the field, which may hold no NUL at all; then the whole width is
    // the text.
    const void* nul = std::memchr(p, 0, size);
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), length);
}

// The cut counts bytes, not characters: an 80-byte field keeps 79 and its last byte stays zero.
// The padding matters for fields used as index keys, where leftover bytes would make equal
// identifiers differ.
void StoreNarrow(uint8_t* p, size_t size, std::string_view text) {
    std::memset(p, 0, size);
    size_t length = std::min(text.size(), size - 1);
    // Text after an embedded NUL is dropped, since LoadNarrow would not see it but a comparison of
    // the raw bytes would.
    const size_t nul = text.substr(0, length).find('\0');
    if (nul != std::string_view::npos)
        length = nul;
    std::memcpy(p, text.data(), length);
}

}  // namespace

// ---- GroupHeader --------------------------------------------------------------------------

namespace hf = header_format;

void GroupHeader::Clear() {
    std::memset(bytes_, 0, sizeof bytes_);
}

std::u16string GroupHeader::serverKey() const {
    return LoadWide(bytes_ + hf::kServerKeyOffset, hf::kServerKeySize);
}
void GroupHeader::SetServerKey(std::u16string_view text) {
    StoreWide(bytes_ + hf::kServerKeyOffset, hf::kServerKeySize, text);
}
std::u16string GroupHeader::keywords() const {
    return LoadWide(bytes_ + hf::kKeywordsOffset, hf::kKeywordsSize);
}
void GroupHeader::SetKeywords(std::u16string_view text) {
    StoreWide(bytes_ + hf::kKeywordsOffset, hf::kKeywordsSize, text);
}
std::u16string GroupHeader::groupName() const {
    return LoadWide(bytes_ + hf::kGroupNameOffset, hf::kGroupNameSize);
}
void GroupHeader::SetGroupName(std::u16string_view text) {
    StoreWide(bytes_ + hf::kGroupNameOffset, hf::kGroupNameSize, text);
}

int32_t GroupHeader::cachedTotal() const {
    return LoadI32(bytes_ + hf::kCachedTotalOffset);
}
int32_t GroupHeader::cachedUnread() const {
    return LoadI32(bytes_ + hf::kCachedUnreadOffset);
}
int32_t GroupHeader::cachedLocked() const {
    return LoadI32(bytes_ + hf::kCachedLockedOffset);
}
// The 64-bit value lies as two 32-bit halves, low half first: 0x0000000100000002 is stored as 2,
// then 1. SetCacheStamp splits it the same way.
uint64_t GroupHeader::cacheStamp() const {
    return static_cast<uint64_t>(LoadU32(bytes_ + hf::kCacheStampOffset)) |
           (static_cast<uint64_t>(LoadU32(bytes_ + hf::kCacheStampOffset + 4)) << 32);
}
void GroupHeader::SetCachedCounts(int32_t total, int32_t unread, int32_t locked) {
    StoreI32(bytes_ + hf::kCachedTotalOffset, total);
    StoreI32(bytes_ + hf::kCachedUnreadOffset, unread);
    StoreI32(bytes_ + hf::kCachedLockedOffset, locked);
}
void GroupHeader::SetCacheStamp(uint64_t fileTime) {
    StoreU32(bytes_ + hf::kCacheStampOffset, static_cast<uint32_t>(fileTime));
    StoreU32(bytes_ + hf::kCacheStampOffset + 4, static_cast<uint32_t>(fileTime >> 32));
}

int16_t GroupHeader::articleLimit() const {
    return LoadI16(bytes_ + hf::kArticleLimitOffset);
}
void GroupHeader::SetArticleLimit(int16_t value) {
    StoreI16(bytes_ + hf::kArticleLimitOffset, value);
}
int16_t GroupHeader::transportSignature() const {
    return LoadI16(bytes_ + hf::kTransportSignatureOffset);
}
void GroupHeader::SetTransportSignature(int16_t value) {
    StoreI16(bytes_ + hf::kTransportSignatureOffset, value);
}
uint16_t GroupHeader::groupFlags() const {
    return LoadU16(bytes_ + hf::kGroupFlagsOffset);
}
void GroupHeader::SetGroupFlags(uint16_t value) {
    StoreU16(bytes_ + hf::kGroupFlagsOffset, value);
}
uint32_t GroupHeader::codePage() const {
    return LoadU32(bytes_ + hf::kCodePageOffset);
}
void GroupHeader::SetCodePage(uint32_t value) {
    StoreU32(bytes_ + hf::kCodePageOffset, value);
}
int32_t GroupHeader::outgoingEncoding() const {
    return LoadI32(bytes_ + hf::kOutgoingEncodingOffset);
}
void GroupHeader::SetOutgoingEncoding(int32_t value) {
    StoreI32(bytes_ + hf::kOutgoingEncodingOffset, value);
}
int32_t GroupHeader::keepDays() const {
    return LoadI32(bytes_ + hf::kKeepDaysOffset);
}
void GroupHeader::SetKeepDays(int32_t value) {
    StoreI32(bytes_ + hf::kKeepDaysOffset, value);
}
int32_t GroupHeader::readPointer() const {
    return LoadI32(bytes_ + hf::kReadPointerOffset);
}
void GroupHeader::SetReadPointer(int32_t value) {
    StoreI32(bytes_ + hf::kReadPointerOffset, value);
}

// ---- ArticleRecord ------------------------------------------------------------------------

namespace rf = record_format;

void ArticleRecord::Clear() {
    std::memset(bytes_, 0, sizeof bytes_);
}

std::string ArticleRecord::from() const {
    return LoadNarrow(bytes_ + rf::kFromOffset, rf::kFromSize);
}
void ArticleRecord::SetFrom(std::string_view text) {
    StoreNarrow(bytes_ + rf::kFromOffset, rf::kFromSize, text);
}
std::string ArticleRecord::dateText() const {
    return LoadNarrow(bytes_ + rf::kDateTextOffset, rf::kDateTextSize);
}
void ArticleRecord::SetDateText(std::string_view text) {
    StoreNarrow(bytes_ + rf::kDateTextOffset, rf::kDateTextSize, text);
}
std::string ArticleRecord::subject() const {
    return LoadNarrow(bytes_ + rf::kSubjectOffset, rf::kSubjectSize);
}
void ArticleRecord::SetSubject(std::string_view text) {
    StoreNarrow(bytes_ + rf::kSubjectOffset, rf::kSubjectSize, text);
}
std::string ArticleRecord::parentId() const {
    return LoadNarrow(bytes_ + rf::kParentOffset, rf::kParentSize);
}
void ArticleRecord::SetParentId(std::string_view text) {
    StoreNarrow(bytes_ + rf::kParentOffset, rf::kParentSize, text);
}
std::string ArticleRecord::messageId() const {
    return LoadNarrow(bytes_ + rf::kMessageIdOffset, rf::kMessageIdSize);
}
void ArticleRecord::SetMessageId(std::string_view text) {
    StoreNarrow(bytes_ + rf::kMessageIdOffset, rf::kMessageIdSize, text);
}

uint32_t ArticleRecord::codePage() const {
    return LoadU32(bytes_ + rf::kCodePageOffset);
}
void ArticleRecord::SetCodePage(uint32_t value) {
    StoreU32(bytes_ + rf::kCodePageOffset, value);
}
uint16_t ArticleRecord::readMark() const {
    return LoadU16(bytes_ + rf::kReadMarkOffset);
}
void ArticleRecord::SetReadMark(uint16_t value) {
    StoreU16(bytes_ + rf::kReadMarkOffset, value);
}
int16_t ArticleRecord::lockedMark() const {
    return LoadI16(bytes_ + rf::kLockedMarkOffset);
}
void ArticleRecord::SetLockedMark(int16_t value) {
    StoreI16(bytes_ + rf::kLockedMarkOffset, value);
}
uint32_t ArticleRecord::flags() const {
    return LoadU32(bytes_ + rf::kFlagsOffset);
}
void ArticleRecord::SetFlags(uint32_t value) {
    StoreU32(bytes_ + rf::kFlagsOffset, value);
}
// Rewrites the whole flags word with the other bits kept. A mask of several bits sets or clears
// them together, whereas HasFlag is true if any one of them is set.
void ArticleRecord::SetFlag(uint32_t flag, bool on) {
    SetFlags(on ? (flags() | flag) : (flags() & ~flag));
}
int32_t ArticleRecord::sourceOffset() const {
    return LoadI32(bytes_ + rf::kSourceOffsetOffset);
}
void ArticleRecord::SetSourceOffset(int32_t value) {
    StoreI32(bytes_ + rf::kSourceOffsetOffset, value);
}
int32_t ArticleRecord::textOffset() const {
    return LoadI32(bytes_ + rf::kTextOffsetOffset);
}
void ArticleRecord::SetTextOffset(int32_t value) {
    StoreI32(bytes_ + rf::kTextOffsetOffset, value);
}

// The eight 16-bit values follow the SYSTEMTIME order, in which the day of the week sits between
// month and day. They are copied unchecked, so a cleared record gives month 0 and day 0.
message::DateTime ArticleRecord::time() const {
    const uint8_t* p = bytes_ + rf::kTimeOffset;
    message::DateTime t;
    t.year = LoadU16(p + 0);
    t.month = LoadU16(p + 2);
    t.dayOfWeek = LoadU16(p + 4);
    t.day = LoadU16(p + 6);
    t.hour = LoadU16(p + 8);
    t.minute = LoadU16(p + 10);
    t.second = LoadU16(p + 12);
    t.millisecond = LoadU16(p + 14);
    return t;
}

void ArticleRecord::SetTime(const message::DateTime& t) {
    uint8_t* p = bytes_ + rf::kTimeOffset;
    StoreU16(p + 0, t.year);
    StoreU16(p + 2, t.month);
    StoreU16(p + 4, t.dayOfWeek);
    StoreU16(p + 6, t.day);
    StoreU16(p + 8, t.hour);
    StoreU16(p + 10, t.minute);
    StoreU16(p + 12, t.second);
    StoreU16(p + 14, t.millisecond);
}

// Writes exactly 14 digits and no NUL: 7 March 2024, 09:05:02 becomes 20240307090502. Milliseconds
// are left out, so records from the same second get equal keys.
void ArticleRecord::TimeKey(char key[kTimeKeyLength]) const {
    const uint8_t* p = bytes_ + rf::kTimeOffset;
    // Year, month, day, hour, minute, second: offsets in the SYSTEMTIME and digit counts.
    struct Field {
        size_t offset;
        int digits;
        unsigned limit;
    };
    // Offset 4, the day of the week, is skipped: between month and day it would upset the order.
    static constexpr Field kFields[] = {{0, 4, 9999}, {2, 2, 99},  {6, 2, 99},
                                        {8, 2, 99},   {10, 2, 99}, {12, 2, 99}};
    char* out = key;
    for (const Field& field : kFields) {
        // Without the clamp an out-of-range value would lose its leading digits: a month of 123
        // would come out as 23 rather than 99.
        unsigned value = std::min<unsigned>(LoadU16(p + field.offset), field.limit);
        // Filled from the right, as the remainder gives the last digit first; small values thus
        // get the leading zeros that a bytewise comparison needs.
        for (int i = field.digits - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out += field.digits;
    }
}

// Cuts and pads just as SetMessageId and SetParentId do, so a long identifier is represented by
// its first 79 bytes; two that differ only after that share a key.
void MakeKey(std::string_view id, uint8_t key[kKeyLength]) {
    StoreNarrow(key, kKeyLength, id);
}

// Replaces one for one, so the length stays the same, but different names can meet: a:b and a/b
// both give a_b.
std::u16string BaseNameOf(std::u16string_view groupName) {
    std::u16string base(groupName);
    for (char16_t& c : base) {
        if (std::u16string_view(kBaseNameReplaced).find(c) != std::u16string_view::npos)
            c = u'_';
    }
    return base;
}

void SetTextFormatFlags(const char* source, ArticleRecord* record) {
    const message::TextFormat format =
        source != nullptr ? message::TextFormatOfArticle(source) : message::TextFormat::kFixed;
    record->SetFlag(kArticleFlowed, format != message::TextFormat::kFixed);
    record->SetFlag(kArticleFlowedDelSp, format == message::TextFormat::kFlowedDelSp);
}

}  // namespace groupdb
