// The query language of the full-text search, turned into an FTS5 expression and filters:
//
//   words, word prefixes (sync*) and "quoted phrases", all of which must match;
//   from:WORD, subject:WORD (also with a prefix or a "phrase") in that field only;
//   group:NAME (group:comp.* for a prefix; several are alternatives);
//   after:YYYY-MM-DD and before:YYYY-MM-DD (UTC days; after: includes the day, before: not);
//   unread (only unread articles; "unread" in quotes is the word).
//
// Case and accents are folded by the index's tokenizer; Chinese, Japanese and Korean text has
// no spaces between words, so every such character is a word of its own, both when indexing
// (SegmentForIndex) and in queries, where a run of them becomes a phrase. Whatever the user
// types reaches FTS5 only inside quoted strings, never as its syntax.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/message/dates.h"

namespace search {

struct ParsedQuery {
    std::string match;                // the FTS5 expression; empty when only filters were given
    std::vector<std::string> groups;  // group names (UTF-8), a trailing '*' for a prefix
    int64_t after = 0;                // seconds since 1970 (UTC); 0: no bound
    int64_t before = 0;
    bool unread = false;
    std::vector<std::string> words;  // the words and phrases typed, for marking them in results
    std::u16string error;            // why the query cannot be run (empty when it can)
};

ParsedQuery ParseQuery(std::string_view text);

// UTF-8 text as the index keeps it: CJK characters set apart by spaces.
std::string SegmentForIndex(std::string_view utf8);

// Seconds since 1970 of a UTC date-time record (0 for a record without a date).
int64_t UnixSeconds(const message::DateTime& utc);

}  // namespace search
