#include "shared/message/yenc.h"

#include <algorithm>
#include <array>
#include <optional>

namespace message {
namespace {

constexpr std::string_view kBeginLine = "=ybegin ";
constexpr std::string_view kPartLine = "=ypart ";
constexpr std::string_view kEndLine = "=yend";

// Encoded bytes are the data bytes plus this, modulo 256; an escaped one ("=" and a byte) is
// shifted by kEscapeOffset more.
constexpr unsigned kOffset = 42;
constexpr unsigned kEscapeOffset = 64;

// More parts than this make no file this reader joins (and no list of missing parts to write).
constexpr int kMaxParts = 100000;
// Part numbers named in a problem text.
constexpr size_t kMissingNamed = 12;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The value of " key=" in a header line up to the next blank; nullopt without one.
std::optional<std::string_view> Value(std::string_view line, std::string_view key) {
    const std::string needle = " " + std::string(key) + "=";
    const size_t at = line.find(needle);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = line.substr(at + needle.size());
    return value.substr(0, value.find_first_of(" \t"));
}

std::optional<uint64_t> Number(std::string_view line, std::string_view key) {
    const std::optional<std::string_view> text = Value(line, key);
    if (!text || text->empty() || text->size() > 19) {
        return std::nullopt;  // nineteen digits never overflow 64 bits
    }
    uint64_t value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::optional<uint32_t> Crc(std::string_view line, std::string_view key) {
    std::optional<std::string_view> text = Value(line, key);
    if (!text) {
        return std::nullopt;
    }
    std::string_view hex = *text;
    while (hex.size() > 8 && hex.front() == '0') {
        hex.remove_prefix(1);
    }
    if (hex.empty() || hex.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : hex) {
        const char lower = static_cast<char>(c | 0x20);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (lower >= 'a' && lower <= 'f') {
            digit = static_cast<uint32_t>(lower - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

int SmallNumber(const std::optional<uint64_t>& value) {
    return value && *value <= static_cast<uint64_t>(kMaxParts) ? static_cast<int>(*value) : -1;
}

std::string Decode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());  // never more bytes than were encoded
    for (size_t i = 0; i < encoded.size(); ++i) {
        unsigned c = static_cast<unsigned char>(encoded[i]);
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            if (i + 1 >= encoded.size() || encoded[i + 1] == '\r' || encoded[i + 1] == '\n') {
                continue;  // an escape cut off at the end of a line
            }
            c = static_cast<unsigned char>(encoded[++i]) - kEscapeOffset;
        }
        out.push_back(static_cast<char>((c - kOffset) & 0xFF));
    }
    return out;
}

// Reads the "=ybegin" line into `block`; false when it lacks a name or a size.
bool ReadBegin(std::string_view line, YencBlock* block) {
    const size_t name = line.find(" name=");
    if (name == std::string_view::npos) {
        return false;
    }
    std::string_view value = line.substr(name + 6);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    block->name.assign(value);
    const std::string_view keys = line.substr(0, name);
    const std::optional<uint64_t> size = Number(keys, "size");
    block->fileSize = size.value_or(0);
    if (Value(keys, "part")) {
        block->part = SmallNumber(Number(keys, "part"));
    }
    if (Value(keys, "total")) {
        block->total = SmallNumber(Number(keys, "total"));
    }
    return !block->name.empty() && size && block->part >= 0 && block->total >= 0 &&
           !(Value(keys, "part") && block->part == 0);
}

// Checks the decoded data against the "=ypart" range and the "=yend" line.
void Check(std::string_view endLine, bool hasRange, YencBlock* block) {
    const std::optional<uint64_t> endSize = Number(endLine, "size");
    const uint64_t size = block->data.size();
    if (block->multipart()) {
        if (!hasRange || block->begin == 0 || block->end < block->begin ||
            block->end > block->fileSize) {
            block->status = YencStatus::kBadHeader;
            return;
        }
        if (size != block->end - block->begin + 1 || (endSize && *endSize != size)) {
            block->status = YencStatus::kBadSize;
            return;
        }
        const std::optional<uint32_t> partCrc = Crc(endLine, "pcrc32");
        if (partCrc && *partCrc != Crc32(block->data)) {
            block->status = YencStatus::kBadCrc;
        }
        const std::optional<uint32_t> fileCrc = Crc(endLine, "crc32");
        block->hasFileCrc = fileCrc.has_value();
        block->fileCrc = fileCrc.value_or(0);
        return;
    }
    if (size != block->fileSize || (endSize && *endSize != size)) {
        block->status = YencStatus::kBadSize;
        return;
    }
    const std::optional<uint32_t> crc = Crc(endLine, "crc32");
    if (crc && *crc != Crc32(block->data)) {
        block->status = YencStatus::kBadCrc;
    }
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    static const std::array<uint32_t, 256> kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
        return table;
    }();
    crc = ~crc;
    for (const char b : bytes) {
        crc = kTable[(crc ^ static_cast<unsigned char>(b)) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::vector<YencBlock> FindYencBlocks(std::string_view text, std::vector<YencSpan>* spans) {
    std::vector<YencBlock> blocks;
    if (spans != nullptr) {
        spans->clear();
    }
    if (text.find(kBeginLine) == std::string_view::npos) {
        return blocks;
    }
    bool inBlock = false;
    bool expectPart = false;  // the line after "=ybegin" may be "=ypart"
    bool hasRange = false;
    YencBlock block;
    YencSpan span;
    const auto finish = [&](size_t end) {
        span.end = end;
        blocks.push_back(std::move(block));
        if (spans != nullptr) {
            spans->push_back(span);
        }
        block = YencBlock();
        inBlock = false;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lineStart = pos;
        size_t lineEnd = text.find('\n', pos);
        pos = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (StartsWith(line, kBeginLine)) {
            if (inBlock) {
                // The block before has no end: it stays in the text as it is.
                block.status = YencStatus::kNoEnd;
                block.data.clear();
                span.dataStart = span.dataEnd = lineStart;
                finish(lineStart);
            }
            inBlock = true;
            span = YencSpan{lineStart, pos, pos, pos};
            if (!ReadBegin(line, &block)) {
                block.status = YencStatus::kBadHeader;
            }
            expectPart = true;
            hasRange = false;
            continue;
        }
        if (!inBlock) {
            continue;
        }
        if (expectPart) {
            expectPart = false;
            if (StartsWith(line, kPartLine)) {
                block.begin = Number(line, "begin").value_or(0);
                block.end = Number(line, "end").value_or(0);
                hasRange = true;
                span.dataStart = pos;
                continue;
            }
        }
        if (!StartsWith(line, kEndLine)) {
            continue;
        }
        span.dataEnd = lineStart;
        if (block.status == YencStatus::kOk) {
            block.data = Decode(text.substr(span.dataStart, span.dataEnd - span.dataStart));
            Check(line, hasRange, &block);
        }
        finish(pos);
    }
    if (inBlock) {
        block.status = YencStatus::kNoEnd;
        block.data.clear();
        span.dataStart = span.dataEnd = text.size();
        finish(text.size());
    }
    return blocks;
}

YencFile JoinYencParts(const std::vector<YencBlock>& parts) {
    YencFile file;
    const YencBlock* first = nullptr;
    for (const YencBlock& part : parts) {
        if (part.multipart()) {
            first = &part;
            break;
        }
    }
    if (first == nullptr) {
        file.status = YencStatus::kMissing;
        return file;
    }
    file.name = first->name;
    file.total = first->total;
    const uint64_t fileSize = first->fileSize;
    // The part of each number to use: a good one first, else one whose data is there with a
    // bad CRC.
    std::vector<const YencBlock*> chosen;
    int highest = 0;
    bool fits = true;
    for (const YencBlock& part : parts) {
        if (!part.multipart() || part.name != file.name) {
            continue;
        }
        if (part.total != file.total || part.fileSize != fileSize) {
            fits = false;  // parts of two different files under one name
            continue;
        }
        if (part.status != YencStatus::kOk && part.status != YencStatus::kBadCrc) {
            continue;  // no usable data: the part counts as missing
        }
        highest = std::max(highest, part.part);
        auto same = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const YencBlock* b) { return b->part == part.part; });
        if (same == chosen.end()) {
            chosen.push_back(&part);
        } else if ((*same)->status != YencStatus::kOk && part.status == YencStatus::kOk) {
            *same = &part;
        }
    }
    const int total = file.total > 0 ? file.total : highest;
    if (!fits || total > kMaxParts || highest > total) {
        file.status = YencStatus::kBadParts;
        return file;
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const YencBlock* a, const YencBlock* b) { return a->part < b->part; });
    size_t next = 0;
    for (int number = 1; number <= total; ++number) {
        if (next < chosen.size() && chosen[next]->part == number) {
            ++next;
        } else {
            file.missing.push_back(number);
        }
    }
    if (!file.missing.empty()) {
        file.status = YencStatus::kMissing;
        return file;
    }
    // The ranges must follow each other without gap or overlap from byte 1 to the end; only
    // then is the file's size (the sum of the data at hand) allocated.
    uint64_t covered = 0;
    bool badCrc = false;
    for (const YencBlock* part : chosen) {
        if (part->begin != covered + 1 || part->end < part->begin ||
            part->data.size() != part->end - part->begin + 1) {
            file.status = YencStatus::kBadParts;
            return file;
        }
        covered = part->end;
        badCrc = badCrc || part->status == YencStatus::kBadCrc;
    }
    if (covered != fileSize) {
        file.status = YencStatus::kBadParts;
        return file;
    }
    file.data.reserve(static_cast<size_t>(fileSize));
    for (const YencBlock* part : chosen) {
        file.data.append(part->data);
    }
    for (const YencBlock* part : chosen) {
        if (part->hasFileCrc && part->fileCrc != Crc32(file.data)) {
            badCrc = true;
            break;
        }
    }
    file.size = file.data.size();
    file.status = badCrc ? YencStatus::kBadCrc : YencStatus::kOk;
    return file;
}

std::string YencProblemText(YencStatus status, const std::vector<int>& missing, int total) {
    switch (status) {
        case YencStatus::kOk:
            return std::string();
        case YencStatus::kBadCrc:
            return "CRC32 mismatch: the file is damaged";
        case YencStatus::kBadSize:
            return "size mismatch: the file is damaged";
        case YencStatus::kNoEnd:
            return "incomplete: no =yend line";
        case YencStatus::kBadHeader:
            return "unreadable yEnc header";
        case YencStatus::kBadParts:
            return "parts that do not fit together";
        case YencStatus::kMissing:
            break;
    }
    std::string text = missing.size() == 1 ? "part " : "parts ";
    for (size_t i = 0; i < missing.size() && i < kMissingNamed; ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(missing[i]);
    }
    if (missing.size() > kMissingNamed) {
        text += ", ...";
    }
    text += " of " + std::to_string(total) + " missing";
    return text;
}

}  // namespace message
