// Overview from a server: the input up to its first empty line is a LIST OVERVIEW.FMT answer,
// every further line an OVER line. A line the overview vouches for gives a header of plain
// ASCII whose last line is the Xref field, and it parses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/usenet/nntp_overview.h"
#include "shared/message/mime_article.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    usenet::OverviewFormat format;
    if (!usenet::ParseOverviewFormat(input.substr(0, blank), &format) || blank == std::string::npos)
        return 0;
    message::MimeArticle article;
    usenet::OverviewLine line;
    std::string header;
    size_t start = blank + 2;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string text = input.substr(start, end - start);
        start = end + 1;
        if (!usenet::SplitOverviewLine(text, &line))
            continue;
        if (line.fields.size() > usenet::kMaxOverviewFields || line.number < 1)
            abort();
        if (!usenet::HeaderFromOverview(line, format, 1 << 20, &header))
            continue;
        for (const char c : header) {
            if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
                abort();
        }
        if (!usenet::EndsWithXref(header))
            abort();
        article.ProcessArticle(header, true);
    }
    return 0;
}
