// The two record layouts every deliverable shares: the group header (record 0 of .eco) and the
// article record (one record of .ttl). Each is its exact bytes with typed accessors; the bytes
// are what goes to disk. Readers never go past a field: a string field without its NUL is read
// up to the field's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/groupdb/format.h"
#include "shared/message/dates.h"

namespace groupdb {

class GroupHeader {
  public:
    GroupHeader() { Clear(); }
    void Clear();

    uint8_t* bytes() { return bytes_; }
    const uint8_t* bytes() const { return bytes_; }

    // UTF-16 strings; setters cut the text to the field's width minus the NUL.
    std::u16string serverKey() const;
    void SetServerKey(std::u16string_view text);
    std::u16string keywords() const;
    void SetKeywords(std::u16string_view text);
    std::u16string groupName() const;
    void SetGroupName(std::u16string_view text);

    int32_t cachedTotal() const;
    int32_t cachedUnread() const;
    int32_t cachedLocked() const;
    uint64_t cacheStamp() const;  // FILETIME
    void SetCachedCounts(int32_t total, int32_t unread, int32_t locked);
    void SetCacheStamp(uint64_t fileTime);

    int16_t articleLimit() const;
    void SetArticleLimit(int16_t value);
    int16_t transportSignature() const;
    void SetTransportSignature(int16_t value);
    uint16_t groupFlags() const;
    void SetGroupFlags(uint16_t value);
    bool HasFlag(uint16_t flag) const { return (groupFlags() & flag) != 0; }

    uint32_t codePage() const;
    void SetCodePage(uint32_t value);
    int32_t outgoingEncoding() const;
    void SetOutgoingEncoding(int32_t value);
    int32_t keepDays() const;
    void SetKeepDays(int32_t value);
    int32_t readPointer() const;
    void SetReadPointer(int32_t value);

  private:
    uint8_t bytes_[header_format::kSize];
};

class ArticleRecord {
  public:
    ArticleRecord() { Clear(); }
    void Clear();

    uint8_t* bytes() { return bytes_; }
    const uint8_t* bytes() const { return bytes_; }

    // 8-bit fields as stored (up to the first NUL); setters keep at most width - 1 bytes and
    // NUL-pad the rest of the field.
    std::string from() const;
    void SetFrom(std::string_view text);
    std::string dateText() const;
    void SetDateText(std::string_view text);
    std::string subject() const;
    void SetSubject(std::string_view text);
    std::string parentId() const;
    void SetParentId(std::string_view text);
    std::string messageId() const;
    void SetMessageId(std::string_view text);
    // The 80-byte index keys, exactly as the fields stand.
    const uint8_t* parentKey() const { return bytes_ + record_format::kParentOffset; }
    const uint8_t* messageIdKey() const { return bytes_ + record_format::kMessageIdOffset; }

    uint32_t codePage() const;
    void SetCodePage(uint32_t value);
    uint16_t readMark() const;
    void SetReadMark(uint16_t value);
    int16_t lockedMark() const;
    void SetLockedMark(int16_t value);
    uint32_t flags() const;
    void SetFlags(uint32_t value);
    bool HasFlag(uint32_t flag) const { return (flags() & flag) != 0; }
    void SetFlag(uint32_t flag, bool on);
    int32_t sourceOffset() const;
    void SetSourceOffset(int32_t value);
    int32_t textOffset() const;
    void SetTextOffset(int32_t value);
    message::DateTime time() const;
    void SetTime(const message::DateTime& utc);

    // Marks as the article operations read them.
    bool IsRead() const { return readMark() != 0 || HasFlag(kArticleRead); }
    bool IsLocked() const { return lockedMark() != 0; }
    bool IsDeleted() const { return HasFlag(kArticleDeleted); }

    // The thread iterator's sort key: the stored UTC time as 14 digits (year clamped to 9999,
    // other fields to 99), so keys sort chronologically.
    void TimeKey(char key[kTimeKeyLength]) const;

  private:
    uint8_t bytes_[record_format::kSize];
};

// A message identifier as an 80-byte index key: at most 79 bytes, NUL-padded.
void MakeKey(std::string_view id, uint8_t key[kKeyLength]);

// Sets or clears kArticleFlowed and kArticleFlowedDelSp by the format of the text that the
// article `source` (header and body, as a transport's GetBuffer answers it; null for none)
// shows.
void SetTextFormatFlags(const char* source, ArticleRecord* record);

// The base name of a group: the name with : / \ " ' > < replaced by "_".
std::u16string BaseNameOf(std::u16string_view groupName);

}  // namespace groupdb
