// yEnc, the encoding of binary files in Usenet articles: blocks from "=ybegin" (and "=ypart"
// for one part of a file posted in several articles) to "=yend", with CRC32 checks of each part
// and of the whole file. Pure functions over bytes; nothing here trusts a size the header
// claims: buffers are only ever as large as the data actually decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace message {

// What became of a block or a file.
enum class YencStatus {
    kOk,
    kBadCrc,     // decoded, but the CRC32 of the part or of the file does not match
    kBadSize,    // decoded, but the data is not as long as the header says
    kNoEnd,      // no "=yend" line: left in the text, not decoded
    kBadHeader,  // a "=ybegin" or "=ypart" line without the values it needs
    kMissing,    // parts of a multipart file are not there
    kBadParts,   // parts that do not fit together (overlapping, out of range, sizes)
};

// One decoded block, as found in one article.
struct YencBlock {
    std::string name;       // file name as the header gives it (not a path to trust)
    int part = 0;           // 0 for a single-part file
    int total = 0;          // parts of the file (0: not given)
    uint64_t fileSize = 0;  // size= of "=ybegin": the whole file's size
    uint64_t begin = 0;     // "=ypart" range, 1-based and inclusive; 0 for a single part
    uint64_t end = 0;
    std::string data;  // decoded bytes
    YencStatus status = YencStatus::kOk;
    bool hasFileCrc = false;  // crc32= of "=yend" (the whole file's for a part)
    uint32_t fileCrc = 0;
    bool multipart() const { return part > 0; }
};

// Where a block lies in a text: the "=ybegin" line starts at `begin`, its data lines run from
// `dataStart` to `dataEnd` (the start of the "=yend" line), and the block ends at `end` (after
// the "=yend" line and its line break). `dataStart` and `dataEnd` are `end` for a block
// without "=yend".
struct YencSpan {
    size_t begin = 0;
    size_t dataStart = 0;
    size_t dataEnd = 0;
    size_t end = 0;
};

// Every block in `text` (an article body, or a whole article: header lines never start with
// "=ybegin"), in text order; `spans` (may be null) gets where each lies.
std::vector<YencBlock> FindYencBlocks(std::string_view text, std::vector<YencSpan>* spans);

// One file made of the multipart blocks given (those of one name; others are ignored): when
// every part from 1 to the total is there and their ranges cover the file exactly, `data` is
// the file and the status kOk (or kBadCrc when a part's or the file's CRC32 fails); otherwise
// `missing` lists the part numbers that are not there (kMissing), or the status says why the
// parts do not fit (kBadParts). A part that comes twice counts once (a good copy first).
struct YencFile {
    std::string name;
    int total = 0;
    std::vector<int> missing;
    std::string data;
    uint64_t size = 0;  // of the file made (data may have been handed on)
    YencStatus status = YencStatus::kOk;
};
YencFile JoinYencParts(const std::vector<YencBlock>& parts);

// A text for the user about a problem ("" for kOk), e.g. "parts 2, 4 of 5 missing".
std::string YencProblemText(YencStatus status, const std::vector<int>& missing, int total);

// CRC32 as yEnc (and zlib) computes it.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

}  // namespace message
