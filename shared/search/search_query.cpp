#include "shared/search/search_query.h"

#include <algorithm>
#include <cctype>

#include "shared/message/dates.h"

namespace search {
namespace {

constexpr size_t kMaxQueryBytes = 1000;
constexpr size_t kMaxTerms = 32;

// Decodes one UTF-8 sequence at `i` (advancing it); a broken byte reads as itself.
uint32_t NextCodePoint(std::string_view text, size_t* i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(*i);
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) {
        ++*i;
        return c;
    }
    uint32_t cp = c & (0x3F >> extra);
    size_t k = *i + 1;
    for (int n = 0; n < extra; ++n, ++k) {
        if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
            ++*i;
            return c;
        }
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    *i = k;
    return cp;
}

// Characters of scripts written without spaces between words.
bool IsCjk(uint32_t cp) {
    return (cp >= 0x3040 && cp <= 0x30FF) ||  // kana
           (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) ||  // ideographs
           (cp >= 0xAC00 && cp <= 0xD7AF) ||  // hangul
           (cp >= 0xFF66 && cp <= 0xFF9F) || (cp >= 0x20000 && cp <= 0x2FFFF);
}

bool HasCjk(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (IsCjk(NextCodePoint(text, &i)))
            return true;
    }
    return false;
}

// A string literal of FTS5: in double quotes, with quotes doubled.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// "YYYY-MM-DD" to the seconds at the start of that UTC day; false when it is no such date.
bool ParseDay(std::string_view text, int64_t* seconds) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    int values[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8};
    const size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (size_t k = 0; k < lengths[f]; ++k) {
            const char c = text[starts[f] + k];
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            values[f] = values[f] * 10 + (c - '0');
        }
    }
    if (values[0] < 1970 || values[1] < 1 || values[1] > 12 || values[2] < 1 || values[2] > 31)
        return false;
    *seconds = message::DaysFromCivil(values[0], static_cast<int>(values[1]),
                                      static_cast<int>(values[2])) *
               86400;
    return true;
}

// The query's pieces: words, "phrases" (kept with their quotes), and field:value pairs whose
// value may be a phrase.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

// One word, prefix or phrase as an FTS5 term.
bool Term(std::string value, std::string* term, std::string* shown) {
    bool prefix = false;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    } else {
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (!value.empty() && value.back() == '*') {
            prefix = true;
            value.pop_back();
        }
    }
    if (value.empty())
        return false;
    *shown = value;
    // A run of CJK characters is a phrase of single characters, as the index keeps them.
    const std::string segmented = HasCjk(value) ? SegmentForIndex(value) : value;
    *term = Quoted(segmented) + (prefix ? "*" : "");
    return true;
}

}  // namespace

std::string SegmentForIndex(std::string_view utf8) {
    // CJK characters begin with a lead byte of 0xE3 or above; text without one stays as it is.
    if (std::none_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE3; }))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 4);
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const uint32_t cp = NextCodePoint(utf8, &i);
        if (IsCjk(cp)) {
            out += ' ';
            out.append(utf8.substr(start, i - start));
            out += ' ';
        } else {
            out.append(utf8.substr(start, i - start));
        }
    }
    return out;
}

int64_t UnixSeconds(const message::DateTime& utc) {
    if (utc.year == 0 || utc.month == 0 || utc.day == 0)
        return 0;
    return message::DaysFromCivil(utc.year, utc.month, utc.day) * 86400 + utc.hour * 3600 +
           utc.minute * 60 + utc.second;
}

ParsedQuery ParseQuery(std::string_view text) {
    ParsedQuery query;
    if (text.size() > kMaxQueryBytes) {
        query.error = u"The search is too long.";
        return query;
    }
    const std::vector<std::string> pieces = Split(text);
    if (pieces.size() > kMaxTerms) {
        query.error = u"The search has too many words.";
        return query;
    }
    std::vector<std::string> terms;
    for (const std::string& piece : pieces) {
        const size_t colon = piece.find(':');
        std::string field = colon != std::string::npos && piece.front() != '"'
                                ? piece.substr(0, colon)
                                : std::string();
        for (char& c : field)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string value = colon != std::string::npos ? piece.substr(colon + 1) : "";
        std::string term, shown;
        if (piece == "unread") {
            query.unread = true;
        } else if (field == "from" || field == "subject") {
            if (!Term(value, &term, &shown)) {
                query.error = u"Say what to look for after " +
                              std::u16string(field.begin(), field.end()) + u":";
                return query;
            }
            terms.push_back((field == "from" ? "sender : " : "subject : ") + term);
            query.words.push_back(shown);
        } else if (field == "group") {
            if (value.empty()) {
                query.error = u"Say which group after group:";
                return query;
            }
            query.groups.push_back(value);
        } else if (field == "after" || field == "before") {
            int64_t seconds = 0;
            if (!ParseDay(value, &seconds)) {
                query.error = u"A date after " + std::u16string(field.begin(), field.end()) +
                              u": is written YYYY-MM-DD.";
                return query;
            }
            if (field == "after")
                query.after = seconds;
            else
                query.before = seconds;
        } else if (Term(piece, &term, &shown)) {
            terms.push_back(term);
            query.words.push_back(shown);
        }
    }
    for (const std::string& term : terms)
        query.match += (query.match.empty() ? "" : " AND ") + term;
    if (query.match.empty() && query.groups.empty() && !query.unread && query.after == 0 &&
        query.before == 0)
        query.error = u"Type what to look for.";
    return query;
}

}  // namespace search
