#include "plugins/usenet/nntp_overview.h"

#include <algorithm>
#include <climits>

#include "shared/message/ascii.h"
#include "shared/message/codepages.h"
#include "shared/message/line_splitter.h"
#include "shared/message/mime_article.h"

namespace usenet {
namespace {

// The full fields a record depends on beside the standard ones: each can change the code
// page (To, X-FTN-*, Content-Type), or what the parser reads as the text of a header-only
// article (Content-Transfer-Encoding, and Xref, the header's last line on INN).
constexpr std::string_view kTo = "to";
constexpr std::string_view kContentType = "content-type";
constexpr std::string_view kTransferEncoding = "content-transfer-encoding";
constexpr std::string_view kTearline = "x-ftn-tearline";
constexpr std::string_view kOrigin = "x-ftn-origin";
constexpr std::string_view kXref = "xref";
constexpr std::string_view kNeededFull[] = {kTo,       kContentType, kTransferEncoding,
                                            kTearline, kOrigin,      kXref};

// Header names as the header lines are written, in the order the built header lists them;
// Xref comes last, as it does in the server's own header.
struct FullField {
    std::string_view lower;
    std::string_view name;
};
constexpr FullField kWritten[] = {
    {kTo, "To"},
    {kTearline, "X-FTN-Tearline"},
    {kOrigin, "X-FTN-Origin"},
    {kContentType, "Content-Type"},
    {kTransferEncoding, "Content-Transfer-Encoding"},
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b < ' ' || b == 0x7f;
    });
}

// The field at `index` of the line, or empty when the layout or the line lacks it.
std::string_view FieldAt(const OverviewLine& line, int index) {
    if (index < 0 || static_cast<size_t>(index) >= line.fields.size())
        return std::string_view();
    return line.fields[static_cast<size_t>(index)];
}

// The code page a header line leaves behind when it is the last of the lines that set one.
uint32_t CodePageLeftBy(message::MimeArticle* scratch, std::string_view line) {
    scratch->Reset();
    std::string normalized;
    message::NormalizeLineInto(line, &normalized);
    scratch->ParseHeaderLine(normalized);
    return scratch->codePage();
}

bool ReadDecimal(std::string_view text, int64_t* value) {
    if (text.empty() || text.size() > 10)
        return false;
    int64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *value = n;
    return true;
}

}  // namespace

bool ParseOverviewFormat(std::string_view block, OverviewFormat* format) {
    OverviewFormat parsed;
    int index = 0;
    std::vector<std::string> seen;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string name =
            message::LowerAscii(message::TrimSpaces(block.substr(pos, end - pos)));
        pos = end + 1;
        if (name.empty())
            continue;
        if (static_cast<size_t>(index) >= kMaxOverviewFields ||
            std::find(seen.begin(), seen.end(), name) != seen.end())
            return false;
        seen.push_back(name);
        if (name == "subject:")
            parsed.subject = index;
        else if (name == "from:")
            parsed.from = index;
        else if (name == "date:")
            parsed.date = index;
        else if (name == "message-id:")
            parsed.messageId = index;
        else if (name == "references:")
            parsed.references = index;
        else if (name == "bytes:" || name == ":bytes")
            parsed.bytes = index;
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ":full") == 0)
            parsed.full.push_back(name.substr(0, name.size() - 5));
        else if (!parsed.full.empty())
            return false;  // the full fields come last
        ++index;
    }
    if (index == 0)
        return false;
    parsed.firstFull = static_cast<size_t>(index) - parsed.full.size();
    const int standard[] = {parsed.subject,   parsed.from,       parsed.date,
                            parsed.messageId, parsed.references, parsed.bytes};
    const bool hasStandard =
        std::none_of(std::begin(standard), std::end(standard), [](int i) { return i < 0; }) &&
        static_cast<size_t>(*std::max_element(std::begin(standard), std::end(standard))) <
            parsed.firstFull;
    parsed.givesRecords =
        hasStandard && std::all_of(std::begin(kNeededFull), std::end(kNeededFull),
                                   [&parsed](std::string_view needed) {
                                       return std::find(parsed.full.begin(), parsed.full.end(),
                                                        needed) != parsed.full.end();
                                   });
    *format = std::move(parsed);
    return true;
}

bool SplitOverviewLine(std::string_view line, OverviewLine* out) {
    out->fields.clear();
    size_t tab = line.find('\t');
    if (!ReadDecimal(line.substr(0, tab), &out->number) || out->number < 1 ||
        out->number > INT32_MAX)
        return false;
    while (tab != std::string_view::npos) {
        if (out->fields.size() == kMaxOverviewFields)
            return false;
        const size_t start = tab + 1;
        tab = line.find('\t', start);
        out->fields.push_back(line.substr(
            start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    }
    return true;
}

bool HeaderFromOverview(const OverviewLine& line, const OverviewFormat& format, size_t maxBytes,
                        std::string* header) {
    header->clear();
    if (!format.givesRecords)
        return false;
    // Raw 8-bit text needs the article's charset; control bytes are no header text.
    for (const std::string_view field : line.fields) {
        if (message::HasEightBit(field) || HasControl(field))
            return false;
    }
    int64_t bytes = 0;
    if (!ReadDecimal(FieldAt(line, format.bytes), &bytes) ||
        static_cast<uint64_t>(bytes) > maxBytes)
        return false;
    // A References field cut short would give a wrong parent. An empty Date or Message-ID
    // may stand for a missing header or an empty one, which the parser need not read alike.
    const std::string_view references = message::TrimSpaces(FieldAt(line, format.references));
    if (message::TrimSpaces(FieldAt(line, format.date)).empty() ||
        message::TrimSpaces(FieldAt(line, format.messageId)).empty())
        return false;
    if (!references.empty() && references.back() != '>')
        return false;

    // The full fields stand in their places: empty for a header the article lacks, else
    // "Name: value" with the name the layout gives that place. A line that holds fewer or
    // more fields than the layout, or another name, does not show what the layout says.
    if (line.fields.size() != format.firstFull + format.full.size())
        return false;
    std::string_view full[std::size(kWritten) + 1];  // kWritten, then Xref
    for (size_t i = 0; i < format.full.size(); ++i) {
        const std::string_view field = line.fields[format.firstFull + i];
        if (field.empty())
            continue;
        const std::string& name = format.full[i];
        if (field.size() <= name.size() || field[name.size()] != ':' ||
            message::LowerAscii(field.substr(0, name.size())) != name)
            return false;
        size_t slot = std::size(kWritten);
        if (name != kXref) {
            slot = 0;
            while (slot < std::size(kWritten) && kWritten[slot].lower != name)
                ++slot;
            if (slot == std::size(kWritten))
                continue;  // a field the record does not depend on
        }
        full[slot] = field;
    }
    // The parser reads the header's last line, Xref, as the text of a header-only article:
    // it must stay plain ASCII under the article's transfer encoding.
    const std::string_view xref = full[std::size(kWritten)];
    const std::string_view encoding = full[std::size(kWritten) - 1];
    if (xref.empty() || xref.find('=') != std::string_view::npos ||
        message::LowerAscii(encoding).find("base64") != std::string::npos)
        return false;

    std::vector<std::string> lines;
    lines.push_back("From: " + std::string(FieldAt(line, format.from)));
    lines.push_back("Subject: " + std::string(FieldAt(line, format.subject)));
    lines.push_back("Date: " + std::string(FieldAt(line, format.date)));
    lines.push_back("Message-ID: " + std::string(FieldAt(line, format.messageId)));
    if (!references.empty())
        lines.push_back("References: " + std::string(references));
    for (size_t slot = 0; slot < std::size(kWritten); ++slot) {
        if (!full[slot].empty())
            lines.emplace_back(full[slot]);
    }

    // The code page is the one the last of From, Subject, To, the FTN lines and a Content-Type
    // with a charset leaves: only when all of them leave the same one does the order of the
    // article's header lines not matter.
    message::MimeArticle scratch;
    bool first = true;
    uint32_t codePage = 0;
    for (const std::string& text : lines) {
        const std::string lower = message::LowerAscii(text);
        const bool setsCodePage =
            StartsWith(lower, "from:") || StartsWith(lower, "subject:") ||
            StartsWith(lower, "to:") || StartsWith(lower, "x-ftn-") ||
            (StartsWith(lower, "content-type:") && lower.find("charset=") != std::string::npos);
        if (!setsCodePage)
            continue;
        const uint32_t left = CodePageLeftBy(&scratch, text);
        if (!first && left != codePage)
            return false;
        codePage = left;
        first = false;
    }
    for (const std::string& text : lines)
        header->append(text).push_back('\n');
    header->append(xref);
    return true;
}

bool EndsWithXref(std::string_view header) {
    header = message::TrimSpaces(header);
    // The last logical line: a folded one starts after the last break not followed by a blank.
    size_t start = header.size();
    while (start > 0) {
        const size_t lf = header.find_last_of("\r\n", start - 1);
        if (lf == std::string_view::npos) {
            start = 0;
            break;
        }
        start = lf + 1;
        if (start < header.size() && header[start] != ' ' && header[start] != '\t')
            break;
        start = lf;
    }
    return message::LowerAscii(header.substr(start, 5)) == "xref:";
}

}  // namespace usenet
