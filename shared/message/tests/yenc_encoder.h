// A yEnc encoder of the tests' own (and of the pictures' tool), written from the format: lines
// of `lineLength` encoded characters, NUL, LF, CR and "=" escaped, and TAB or space when they
// would start or end a line, "." at the start of a line too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/message/yenc.h"

namespace message::testing {

struct YencPart {
    int part = 0;           // 0: a single-part file
    int total = 0;          // written as total= when not 0
    uint64_t begin = 1;     // first byte of the part in the file, 1-based
    uint64_t fileSize = 0;  // 0: the data's own size
    bool withFileCrc = true;
    uint32_t fileCrc = 0;  // crc32= of a part (the whole file's)
};

inline std::string EncodeYenc(std::string_view data, std::string_view name,
                              const YencPart& p = YencPart(), int lineLength = 128) {
    const uint64_t fileSize = p.fileSize != 0 ? p.fileSize : data.size();
    std::string out = "=ybegin";
    if (p.part > 0) {
        out += " part=" + std::to_string(p.part);
        if (p.total > 0)
            out += " total=" + std::to_string(p.total);
    }
    out += " line=" + std::to_string(lineLength) + " size=" + std::to_string(fileSize) +
           " name=" + std::string(name) + "\n";
    if (p.part > 0) {
        out += "=ypart begin=" + std::to_string(p.begin) +
               " end=" + std::to_string(p.begin + data.size() - 1) + "\n";
    }
    int column = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c =
            static_cast<unsigned char>((static_cast<unsigned char>(data[i]) + 42) & 0xFF);
        const bool edge = column == 0 || column + 1 >= lineLength || i + 1 == data.size();
        const bool escape = c == 0 || c == '\n' || c == '\r' || c == '=' ||
                            ((c == '\t' || c == ' ') && edge) || (c == '.' && column == 0);
        if (escape) {
            out.push_back('=');
            out.push_back(static_cast<char>((c + 64) & 0xFF));
            column += 2;
        } else {
            out.push_back(static_cast<char>(c));
            ++column;
        }
        if (column >= lineLength) {
            out.push_back('\n');
            column = 0;
        }
    }
    if (column != 0)
        out.push_back('\n');
    char crc[9];
    const auto hex = [&crc](uint32_t value) {
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 7; i >= 0; --i, value >>= 4)
            crc[i] = kDigits[value & 0xF];
        crc[8] = '\0';
        return std::string(crc);
    };
    out += "=yend size=" + std::to_string(data.size());
    if (p.part > 0) {
        out += " part=" + std::to_string(p.part) + " pcrc32=" + hex(Crc32(data));
        if (p.withFileCrc)
            out += " crc32=" + hex(p.fileCrc);
    } else {
        out += " crc32=" + hex(Crc32(data));
    }
    out += "\n";
    return out;
}

}  // namespace message::testing
