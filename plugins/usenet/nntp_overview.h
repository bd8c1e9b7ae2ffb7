// Header-only records from a server's overview (LIST OVERVIEW.FMT, OVER): the field layout the
// server announces, one overview line split into its fields, and the header text that parses
// to exactly the record a HEAD of the same article gives. Pure functions over bytes.
//
// An overview line is the article number and the fields in the announced order, separated by
// tabs; the server has unfolded each header and turned its tabs, CRs and LFs into spaces,
// which the header parser's own line normalisation does too. What the overview cannot show is
// answered by HEAD: raw 8-bit bytes (their charset needs the header), a References field cut
// short, and every article whose code page would depend on the order of its header lines
// (the parser keeps the charset met last, so "Subject: plain" after "Content-Type: ...;
// charset=x" gives 0, before it gives x).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace usenet {

// Articles asked for by one OVER command.
inline constexpr int64_t kOverviewRange = 1000;
// A field list longer than this, or an overview line with more fields, is not believed.
// (The layout is RFC 3977's: the seven standard fields, then "Name:full" fields, each in its
// place, empty where the article lacks the header.)
inline constexpr size_t kMaxOverviewFields = 64;

// The layout of the server's overview lines (LIST OVERVIEW.FMT).
struct OverviewFormat {
    // Index of each standard field among the fields after the number; -1 when not listed.
    int subject = -1;
    int from = -1;
    int date = -1;
    int messageId = -1;
    int references = -1;
    int bytes = -1;
    // Names of the "Name:full" fields, lower case, in their order, and where they start: the
    // server leaves out those an article lacks, so they are found by their names.
    std::vector<std::string> full;
    size_t firstFull = 0;
    // Whether lines in this layout can give records: every header the record depends on is
    // in it (the five standard ones, and To, Content-Type, Content-Transfer-Encoding,
    // X-FTN-Tearline, X-FTN-Origin and Xref as full fields).
    bool givesRecords = false;
};

// Reads the lines of a LIST OVERVIEW.FMT answer (without the status line; "Subject:",
// "Bytes:" or ":bytes", "Xref:full", ...). False for a list that is empty, too long, or names
// a field twice.
bool ParseOverviewFormat(std::string_view block, OverviewFormat* format);

// One overview line split into fields (views into the line).
struct OverviewLine {
    int64_t number = 0;
    std::vector<std::string_view> fields;  // after the number
};
// False for a line whose first field is not an article number in 1..INT32_MAX or that has
// more than kMaxOverviewFields fields.
bool SplitOverviewLine(std::string_view line, OverviewLine* out);

// The header text whose parse gives the record a HEAD of this article gives, or false when
// the overview cannot vouch for that (HEAD it instead): raw 8-bit or control bytes, a
// References field that does not end in ">", no Bytes field or one above `maxBytes`, a line
// whose fields do not match the layout, a base64 body, or lines that would leave different
// code pages depending on their order. `maxBytes`: the largest header kept
// (an article the overview says is larger is left to HEAD, which drops it).
bool HeaderFromOverview(const OverviewLine& line, const OverviewFormat& format, size_t maxBytes,
                        std::string* header);

// Whether the last line of a HEAD answer is an Xref line: the overview's Xref field then
// stands for the line that the header parser reads as the body of a header-only article.
bool EndsWithXref(std::string_view header);

}  // namespace usenet
