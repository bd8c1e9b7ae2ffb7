#include "tools/commands/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/codepage.h"
#include "platform/device.h"
#include "reader/sync/outbox_format.h"
#include "shared/groupdb/format.h"
#include "shared/settings/database_folder.h"
#include "shared/store/blob_file.h"
#include "shared/store/byte_coding.h"
#include "shared/store/format.h"
#include "shared/store/key_index.h"

namespace companion {
namespace {

namespace rf = store::record_format;
namespace xf = store::index_format;
namespace bf = store::blob_format;
namespace hf = groupdb::header_format;
namespace af = groupdb::record_format;
namespace of = outbox::item_format;

// Problems reported per kind before the rest are only counted.
constexpr int kShownPerKind = 8;

// Collects problems, keeping the report short when one fault repeats thousands of times.
class Report {
  public:
    void Add(const std::string& kind, const std::string& text) {
        if (++counts_[kind] <= kShownPerKind)
            problems_.push_back(text);
    }
    Problems Take() {
        for (const auto& [kind, count] : counts_) {
            if (count > kShownPerKind) {
                problems_.push_back(kind + ": " + std::to_string(count - kShownPerKind) +
                                    " more of the same");
            }
        }
        return std::move(problems_);
    }

  private:
    Problems problems_;
    std::map<std::string, int> counts_;
};

// A whole file in memory; false when it cannot be read.
bool ReadWhole(const std::string& path, std::string* data) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data->clear();
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        data->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const uint8_t* Bytes(const std::string& data) {
    return reinterpret_cast<const uint8_t*>(data.data());
}

bool FullMark(const std::string& data) {
    return data.size() >= store::kMarkLength + 1 &&
           std::memcmp(data.data(), store::kMark, store::kMarkLength + 1) == 0;
}

// A NUL-terminated 8-bit field must hold its NUL inside its width.
bool Terminated8(const uint8_t* field, size_t width) {
    return std::memchr(field, 0, width) != nullptr;
}

// A UTF-16 field must hold a NUL character inside its width.
bool Terminated16(const uint8_t* field, size_t width) {
    for (size_t i = 0; i + 1 < width; i += 2) {
        if (field[i] == 0 && field[i + 1] == 0)
            return true;
    }
    return false;
}

// ---- Record file -------------------------------------------------------------------------

struct RecordView {
    bool ok = false;
    int32_t count = 0;
    int32_t size = 0;
    int32_t perBlock = 0;
    const std::string* data = nullptr;

    const uint8_t* Record(int32_t n) const {
        const int64_t block = n / perBlock;
        const int64_t at =
            rf::kFirstBlockOffset +
            block *
                (static_cast<int64_t>(store::kWordSize) + static_cast<int64_t>(perBlock) * size) +
            static_cast<int64_t>(store::kWordSize) + static_cast<int64_t>(n % perBlock) * size;
        return Bytes(*data) + at;
    }
};

RecordView CheckRecordFile(const std::string& name, const std::string& data, int32_t recordSize,
                           Report* report) {
    RecordView view;
    const std::string kind = name + " structure";
    if (data.size() < rf::kHeaderSize) {
        report->Add(kind, name + ": shorter than a record file header (" +
                              std::to_string(data.size()) + " bytes)");
        return view;
    }
    if (!FullMark(data))
        report->Add(kind, name + ": the file does not begin with the mark \"zaROZI v3.00\"");
    const uint8_t* b = Bytes(data);
    const int32_t count = store::LoadI32(b + rf::kRecordCountOffset);
    const int32_t blocks = store::LoadI32(b + rf::kBlockCountOffset);
    const int32_t size = store::LoadI32(b + rf::kRecordSizeOffset);
    const int32_t perBlock = store::LoadI32(b + rf::kRecordsPerBlockOffset);
    if (size != recordSize) {
        report->Add(kind, name + ": record size " + std::to_string(size) + ", expected " +
                              std::to_string(recordSize));
        return view;
    }
    if (perBlock != rf::kBlockSize / recordSize) {
        report->Add(kind, name + ": " + std::to_string(perBlock) + " records per block, expected " +
                              std::to_string(rf::kBlockSize / recordSize));
        return view;
    }
    if (count < 0 || blocks < 0 || static_cast<int64_t>(count) > int64_t{blocks} * perBlock) {
        report->Add(kind, name + ": " + std::to_string(count) + " records do not fit " +
                              std::to_string(blocks) + " blocks");
        return view;
    }
    const int64_t blockBytes = static_cast<int64_t>(store::kWordSize) + int64_t{perBlock} * size;
    const int64_t needed = rf::kFirstBlockOffset + int64_t{blocks} * blockBytes;
    if (static_cast<int64_t>(data.size()) < needed) {
        report->Add(kind, name + ": the file ends inside its blocks (" +
                              std::to_string(data.size()) + " bytes, " + std::to_string(needed) +
                              " needed)");
        return view;
    }
    bool words = true;
    for (int32_t block = 0; block < blocks; ++block) {
        const int32_t word = store::LoadI32(b + rf::kFirstBlockOffset + block * blockBytes);
        if (word != perBlock * size) {
            report->Add(kind, name + ": block " + std::to_string(block) + " has length word " +
                                  std::to_string(word) + ", expected " +
                                  std::to_string(perBlock * size));
            words = false;
        }
    }
    view.ok = words;
    view.count = count;
    view.size = size;
    view.perBlock = perBlock;
    view.data = &data;
    return view;
}

// ---- Key index ---------------------------------------------------------------------------

struct IndexEntry {
    const uint8_t* key;
    int32_t value;
};

struct IndexView {
    bool ok = false;
    std::vector<IndexEntry> entries;  // every entry, blocks in key order
};

IndexView CheckKeyIndex(const std::string& name, const std::string& data, Report* report) {
    IndexView view;
    const std::string kind = name + " structure";
    const int32_t keyLength = groupdb::kKeyLength;
    if (data.size() < xf::kHeaderSize) {
        report->Add(kind, name + ": shorter than an index header");
        return view;
    }
    if (!FullMark(data))
        report->Add(kind, name + ": the file does not begin with the mark \"zaROZI v3.00\"");
    const uint8_t* b = Bytes(data);
    const int32_t blocks = store::LoadI32(b + xf::kBlockCountOffset);
    const int32_t keyCount = store::LoadI32(b + xf::kKeyCountOffset);
    const int32_t perBlock = store::LoadI32(b + xf::kEntriesPerBlockOffset);
    const int32_t length = store::LoadI32(b + xf::kKeyLengthOffset);
    if (length != keyLength) {
        report->Add(kind, name + ": key length " + std::to_string(length) + ", expected " +
                              std::to_string(keyLength));
        return view;
    }
    const int32_t expectedPerBlock = xf::kBlockSize / (keyLength + 4);
    if (perBlock != expectedPerBlock) {
        report->Add(kind, name + ": " + std::to_string(perBlock) + " entries per block, expected " +
                              std::to_string(expectedPerBlock));
        return view;
    }
    const int64_t entrySize = xf::kEntryValueSize + keyLength;
    const int64_t blockBytes = xf::kEntryCountSize + int64_t{perBlock} * entrySize;
    if (blocks < 1 ||
        static_cast<int64_t>(data.size()) < xf::kFirstBlockOffset + int64_t{blocks} * blockBytes) {
        report->Add(kind, name + ": " + std::to_string(blocks) + " blocks do not fit the file (" +
                              std::to_string(data.size()) + " bytes)");
        return view;
    }
    struct Block {
        int32_t number;
        const uint8_t* first;
        const uint8_t* last;
        std::vector<IndexEntry> entries;
    };
    std::vector<Block> filled;
    int64_t total = 0;
    bool ok = true;
    const std::string orderKind = name + " order";
    for (int32_t block = 0; block < blocks; ++block) {
        const uint8_t* at = b + xf::kFirstBlockOffset + block * blockBytes;
        const int32_t count = store::LoadI32(at);
        if (count < 0 || count > perBlock) {
            report->Add(kind, name + ": block " + std::to_string(block) + " counts " +
                                  std::to_string(count) + " entries (at most " +
                                  std::to_string(perBlock) + ")");
            ok = false;
            continue;
        }
        total += count;
        if (count == 0)
            continue;
        Block entry{block, nullptr, nullptr, {}};
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* slot = at + xf::kEntryCountSize + i * entrySize;
            const IndexEntry e{slot + xf::kEntryValueSize, store::LoadI32(slot)};
            if (e.key[keyLength - 1] != 0) {
                report->Add(name + " keys", name + ": block " + std::to_string(block) + " entry " +
                                                std::to_string(i) + ": key without its NUL");
                ok = false;
            }
            if (!entry.entries.empty() &&
                store::CompareKeyStrings(entry.entries.back().key, e.key, keyLength) > 0) {
                report->Add(orderKind, name + ": block " + std::to_string(block) + " entry " +
                                           std::to_string(i) + " is out of order");
                ok = false;
            }
            entry.entries.push_back(e);
        }
        entry.first = entry.entries.front().key;
        entry.last = entry.entries.back().key;
        filled.push_back(std::move(entry));
    }
    if (total != keyCount) {
        report->Add(kind, name + ": the header counts " + std::to_string(keyCount) +
                              " keys, the blocks hold " + std::to_string(total));
        ok = false;
    }
    // Blocks in key order, as the index's directory orders them; their ranges must follow on.
    std::stable_sort(filled.begin(), filled.end(), [&](const Block& x, const Block& y) {
        const int first = store::CompareKeyStrings(x.first, y.first, keyLength);
        if (first != 0)
            return first < 0;
        return store::CompareKeyStrings(x.last, y.last, keyLength) < 0;
    });
    for (size_t i = 1; i < filled.size(); ++i) {
        if (store::CompareKeyStrings(filled[i - 1].last, filled[i].first, keyLength) > 0) {
            report->Add(orderKind, name + ": the keys of blocks " +
                                       std::to_string(filled[i - 1].number) + " and " +
                                       std::to_string(filled[i].number) + " overlap");
            ok = false;
        }
    }
    for (Block& block : filled)
        view.entries.insert(view.entries.end(), block.entries.begin(), block.entries.end());
    view.ok = ok;
    return view;
}

// ---- Blob file ---------------------------------------------------------------------------

class BlobView {
  public:
    bool Open(const std::string& name, const std::string& path, Report* report) {
        name_ = name;
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0) {
            report->Add(name + " structure", name + ": cannot be read");
            return false;
        }
        size_ = st.st_size;
        char mark[store::kMarkLength + 1];
        if (size_ < static_cast<int64_t>(bf::kHeaderSize) ||
            pread(fd_, mark, sizeof mark, 0) != static_cast<ssize_t>(sizeof mark) ||
            std::memcmp(mark, store::kMark, sizeof mark) != 0) {
            report->Add(name + " structure",
                        name + ": the file does not begin with the mark \"zaROZI v3.00\"");
            return false;
        }
        return true;
    }
    ~BlobView() {
        if (fd_ >= 0)
            close(fd_);
    }

    // Empty when a whole string with `unit`-byte NUL termination lies at `offset`, else why not.
    std::string Check(int64_t offset, int unit) const {
        if (offset < bf::kFirstStringOffset || offset + int64_t{bf::kStringHeaderSize} > size_)
            return "offset " + std::to_string(offset) + " lies outside " + name_ + " (" +
                   std::to_string(size_) + " bytes)";
        uint8_t header[bf::kStringHeaderSize];
        if (pread(fd_, header, sizeof header, offset) != static_cast<ssize_t>(sizeof header))
            return "offset " + std::to_string(offset) + ": cannot be read";
        const int32_t length = store::LoadI32(header + bf::kStringLengthOffset);
        const int64_t end = offset + int64_t{bf::kStringHeaderSize} + length;
        if (length < unit || end > size_)
            return "the string at offset " + std::to_string(offset) + " (length " +
                   std::to_string(length) + ") runs outside " + name_ + " (" +
                   std::to_string(size_) + " bytes)";
        if (length % unit != 0)
            return "the string at offset " + std::to_string(offset) + " has an odd length";
        uint8_t tail[2] = {1, 1};
        if (pread(fd_, tail, static_cast<size_t>(unit), end - unit) != unit)
            return "offset " + std::to_string(offset) + ": cannot be read";
        if (tail[0] != 0 || (unit == 2 && tail[1] != 0))
            return "the text at offset " + std::to_string(offset) + " lacks its terminating NUL";
        return std::string();
    }

  private:
    std::string name_;
    int fd_ = -1;
    int64_t size_ = 0;
};

// ---- Group --------------------------------------------------------------------------------

void CheckHeader(const std::string& name, const uint8_t* h, Report* report) {
    const std::string kind = name + " header";
    const auto add = [&](const std::string& text) {
        report->Add(kind, name + ": header: " + text);
    };
    if (!Terminated16(h + hf::kServerKeyOffset, hf::kServerKeySize))
        add("the server key lacks its NUL");
    if (!Terminated16(h + hf::kKeywordsOffset, hf::kKeywordsSize))
        add("the keywords lack their NUL");
    if (!Terminated16(h + hf::kGroupNameOffset, hf::kGroupNameSize))
        add("the group name lacks its NUL");
    else if (store::LoadU16(h + hf::kGroupNameOffset) == 0)
        add("the group name is empty");
    const uint16_t flags = store::LoadU16(h + hf::kGroupFlagsOffset);
    if ((flags & ~0x7Fu) != 0)
        add("unknown group flags " + std::to_string(flags));
    if (store::LoadU16(h + hf::kReservedOffset) != 0)
        add("the reserved word is not 0");
    if (store::LoadI16(h + hf::kArticleLimitOffset) < 0)
        add("negative article limit");
    const int32_t encoding = store::LoadI32(h + hf::kOutgoingEncodingOffset);
    if (encoding < 0 || encoding > 2)
        add("outgoing encoding " + std::to_string(encoding) + " is not 0, 1 or 2");
    const int32_t keepDays = store::LoadI32(h + hf::kKeepDaysOffset);
    if (keepDays < groupdb::kKeepForever)
        add("keep days " + std::to_string(keepDays));
    const int32_t pointer = store::LoadI32(h + hf::kReadPointerOffset);
    if (pointer < groupdb::kReadNewestOnly)
        add("read pointer " + std::to_string(pointer));
}

void CheckArticle(const std::string& name, int32_t n, const uint8_t* r, const BlobView* blobs,
                  Report* report) {
    const std::string where = name + ": record " + std::to_string(n) + ": ";
    const uint32_t flags = store::LoadU32(r + af::kFlagsOffset);
    if ((flags & ~0x3Fu) != 0)
        report->Add(name + " marks", where + "unknown article flags " + std::to_string(flags));
    const uint16_t readMark = store::LoadU16(r + af::kReadMarkOffset);
    if (readMark > 1)
        report->Add(name + " marks", where + "read mark " + std::to_string(readMark));
    else if ((readMark != 0) != ((flags & groupdb::kArticleRead) != 0))
        report->Add(name + " marks", where + "the read mark and the read flag disagree");
    const struct {
        size_t offset;
        size_t width;
        const char* what;
    } fields[] = {{af::kFromOffset, af::kFromSize, "from"},
                  {af::kDateTextOffset, af::kDateTextSize, "date text"},
                  {af::kSubjectOffset, af::kSubjectSize, "subject"},
                  {af::kParentOffset, af::kParentSize, "parent reference"},
                  {af::kMessageIdOffset, af::kMessageIdSize, "message identifier"}};
    for (const auto& field : fields) {
        if (!Terminated8(r + field.offset, field.width))
            report->Add(name + " fields", where + "the " + field.what + " lacks its NUL");
    }
    if (blobs == nullptr)
        return;
    if ((flags & groupdb::kArticleHasText) != 0) {
        const std::string why = blobs->Check(store::LoadI32(r + af::kTextOffsetOffset), 1);
        if (!why.empty())
            report->Add(name + " texts", where + "text: " + why);
    }
    if ((flags & groupdb::kArticleHasSource) != 0) {
        const std::string why = blobs->Check(store::LoadI32(r + af::kSourceOffsetOffset), 1);
        if (!why.empty())
            report->Add(name + " texts", where + "source: " + why);
    }
}

using KeyOf = const uint8_t* (*)(const uint8_t* record);
const uint8_t* IdKey(const uint8_t* r) {
    return r + af::kMessageIdOffset;
}
const uint8_t* ParentKey(const uint8_t* r) {
    return r + af::kParentOffset;
}

// The index must hold exactly one entry per record: the record's field under its number.
void CompareIndex(const std::string& name, const IndexView& index, const RecordView& list,
                  KeyOf keyOf, const char* field, Report* report) {
    const std::string kind = name + " against the article list";
    std::vector<int32_t> seen(static_cast<size_t>(list.count), 0);
    for (const IndexEntry& entry : index.entries) {
        if (entry.value < 0 || entry.value >= list.count) {
            report->Add(kind, name + ": an entry names record " + std::to_string(entry.value) +
                                  ", outside the article list (" + std::to_string(list.count) +
                                  " records)");
            continue;
        }
        if (std::memcmp(keyOf(list.Record(entry.value)), entry.key, groupdb::kKeyLength) != 0) {
            report->Add(kind, name + ": the entry for record " + std::to_string(entry.value) +
                                  " does not hold the record's " + field);
            continue;
        }
        ++seen[static_cast<size_t>(entry.value)];
    }
    for (int32_t n = 0; n < list.count; ++n) {
        const int32_t times = seen[static_cast<size_t>(n)];
        if (times == 0) {
            report->Add(kind, name + ": record " + std::to_string(n) + " is missing");
        } else if (times > 1) {
            report->Add(kind, name + ": record " + std::to_string(n) + " is listed " +
                                  std::to_string(times) + " times");
        }
    }
}

}  // namespace

Problems CheckGroupFiles(std::u16string_view baseName, Structured structured) {
    Report report;
    const std::u16string stem = settings::DatabaseFolder() + u"\\" + std::u16string(baseName);
    const std::string base = platform::Utf16ToUtf8(baseName);
    const auto path = [&](const char16_t* ext) { return platform::HostPath(stem + ext); };
    const auto label = [&](const char16_t* ext) { return base + platform::Utf16ToUtf8(ext); };

    std::string eco, ttl, xtl, ytl, ids;
    const struct {
        const char16_t* ext;
        std::string* data;
    } files[] = {{groupdb::kHeaderExt, &eco},
                 {groupdb::kArticlesExt, &ttl},
                 {groupdb::kParentIndexExt, &xtl},
                 {groupdb::kIdIndexExt, &ytl},
                 {groupdb::kSeenIndexExt, &ids}};
    std::map<const std::string*, bool> present;
    for (const auto& file : files) {
        present[file.data] = ReadWhole(path(file.ext), file.data);
        if (!present[file.data])
            report.Add(label(file.ext), label(file.ext) + ": missing or unreadable");
    }
    const std::string bdyName = label(groupdb::kBodiesExt);
    BlobView blobs;
    bool blobsOk = false;
    if (Exists(path(groupdb::kBodiesExt)))
        blobsOk = blobs.Open(bdyName, path(groupdb::kBodiesExt), &report);
    else
        report.Add(bdyName, bdyName + ": missing");
    if (Exists(path(groupdb::kLegacyExt))) {
        std::unique_ptr<store::LegacyContainer> legacy;
        const store::StoreStatus status =
            store::LegacyContainer::Open(path(groupdb::kLegacyExt), &legacy);
        if (status != store::StoreStatus::kOk) {
            report.Add(label(groupdb::kLegacyExt),
                       label(groupdb::kLegacyExt) + ": " + store::StatusText(status));
        }
    }
    RecordView header;
    if (present[&eco])
        header = CheckRecordFile(label(groupdb::kHeaderExt), eco, hf::kSize, &report);
    if (header.ok) {
        if (header.count < 1)
            report.Add(label(groupdb::kHeaderExt),
                       label(groupdb::kHeaderExt) + ": no header record");
        else
            CheckHeader(label(groupdb::kHeaderExt), header.Record(0), &report);
    }
    RecordView list;
    if (present[&ttl])
        list = CheckRecordFile(label(groupdb::kArticlesExt), ttl, af::kSize, &report);
    if (list.ok) {
        for (int32_t n = 0; n < list.count; ++n)
            CheckArticle(label(groupdb::kArticlesExt), n, list.Record(n),
                         blobsOk ? &blobs : nullptr, &report);
    }
    IndexView parents;
    IndexView identifiers;
    IndexView seenIndex;
    if (present[&xtl])
        parents = CheckKeyIndex(label(groupdb::kParentIndexExt), xtl, &report);
    if (present[&ytl])
        identifiers = CheckKeyIndex(label(groupdb::kIdIndexExt), ytl, &report);
    if (present[&ids])
        seenIndex = CheckKeyIndex(label(groupdb::kSeenIndexExt), ids, &report);
    if (list.ok && parents.ok)
        CompareIndex(label(groupdb::kParentIndexExt), parents, list, ParentKey, "parent reference",
                     &report);
    if (list.ok && identifiers.ok)
        CompareIndex(label(groupdb::kIdIndexExt), identifiers, list, IdKey, "message identifier",
                     &report);
    // Every identifier stored goes into the seen index, except the thread starts of a
    // structured transport.
    if (list.ok && seenIndex.ok && structured != Structured::kUnknown) {
        std::vector<const uint8_t*> keys;
        for (const IndexEntry& entry : seenIndex.entries)
            keys.push_back(entry.key);
        const std::string name = label(groupdb::kSeenIndexExt);
        for (int32_t n = 0; n < list.count; ++n) {
            const uint8_t* r = list.Record(n);
            if (structured == Structured::kYes && ParentKey(r)[0] == 0)
                continue;
            const bool found = std::binary_search(
                keys.begin(), keys.end(), IdKey(r), [](const uint8_t* a, const uint8_t* b) {
                    return store::CompareKeyStrings(a, b, groupdb::kKeyLength) < 0;
                });
            if (!found) {
                report.Add(
                    name + " against the article list",
                    name + ": the identifier of record " + std::to_string(n) + " is missing");
            }
        }
    }
    return report.Take();
}

Problems CheckOutboxFiles() {
    Report report;
    const std::u16string folder = settings::DatabaseFolder() + u"\\";
    const std::string itemsPath = platform::HostPath(folder + outbox::kItemsFile);
    const std::string bodiesPath = platform::HostPath(folder + outbox::kBodiesFile);
    const bool hasItems = Exists(itemsPath);
    const bool hasBodies = Exists(bodiesPath);
    if (!hasItems && !hasBodies)
        return report.Take();
    const std::string itemsName = "outbox.nt";
    if (!hasItems || !hasBodies) {
        report.Add("outbox", std::string(hasItems ? "outbox.mn" : "outbox.nt") + ": missing");
        return report.Take();
    }
    std::string items;
    if (!ReadWhole(itemsPath, &items)) {
        report.Add("outbox", "outbox.nt: cannot be read");
        return report.Take();
    }
    BlobView bodies;
    const bool bodiesOk = bodies.Open("outbox.mn", bodiesPath, &report);
    const RecordView list = CheckRecordFile(itemsName, items, of::kSize, &report);
    if (!list.ok)
        return report.Take();
    for (int32_t n = 0; n < list.count; ++n) {
        const uint8_t* r = list.Record(n);
        const std::string where = "outbox.nt: item " + std::to_string(n) + ": ";
        const uint32_t flags = store::LoadU32(r + of::kFlagsOffset);
        if ((flags & ~3u) != 0)
            report.Add("outbox marks", where + "unknown item flags " + std::to_string(flags));
        if ((flags & outbox::kFlagDeleted) != 0)
            continue;  // a free slot
        const int16_t folderNumber = store::LoadI16(r + of::kFolderOffset);
        if (folderNumber < outbox::kFolderOutbox || folderNumber > outbox::kFolderCarbonCopies)
            report.Add("outbox fields", where + "folder " + std::to_string(folderNumber));
        const int32_t encoding = store::LoadI32(r + of::kTransferEncodingOffset);
        if (encoding < 0 || encoding > 2)
            report.Add("outbox fields", where + "transfer encoding " + std::to_string(encoding));
        const struct {
            size_t offset;
            size_t width;
            const char* what;
        } fields[] = {{of::kServerKeyOffset, of::kServerKeySize, "server key"},
                      {of::kCommentToOffset, of::kCommentToSize, "comment-to"},
                      {of::kGroupNameOffset, of::kGroupNameSize, "group name"},
                      {of::kKeywordsOffset, of::kKeywordsSize, "keywords"},
                      {of::kFromOffset, of::kFromSize, "from"},
                      {of::kSubjectOffset, of::kSubjectSize, "subject"}};
        for (const auto& field : fields) {
            if (!Terminated16(r + field.offset, field.width))
                report.Add("outbox fields", where + "the " + field.what + " lacks its NUL");
        }
        if (!Terminated8(r + of::kReferencesOffset, of::kReferencesSize))
            report.Add("outbox fields", where + "the references lack their NUL");
        if (bodiesOk) {
            const std::string why = bodies.Check(store::LoadI32(r + of::kBodyOffsetOffset), 2);
            if (!why.empty())
                report.Add("outbox bodies", where + "body: " + why);
        }
    }
    return report.Take();
}

}  // namespace companion
