// Text algorithms the message model applies to HTML bodies: reference replacement, HTML to
// plain text, blocking online images. Pure functions over bytes; nothing here touches files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace message {

// Trims `text` of leading and trailing spaces, then replaces the first occurrence of `pattern`
// and searches again from the start of the new text, until it no longer occurs (so "&amp;amp;"
// becomes "&"). When `replacement` itself contains `pattern`, each occurrence of the trimmed
// text is replaced once, left to right. An empty pattern changes nothing but the trimming.
// Runs in time linear in the input size and the bytes the replacements insert.
//
// A replacement longer than the pattern can make the cascade go on forever ("ab" -> "bbaa" on
// "aab"); such a cascade is stopped as soon as it is shown to repeat itself endlessly (a
// cascade that ends never is), and the rest of the text is then replaced in one pass, left to
// right. A cascade that ends is followed to its end unless it would read more than
// 2 MiB + 16 * (text + replacement) bytes (the text and every inserted replacement): some that
// end grow exponentially ("aab" -> "abaa" on "aaa" and k times "b" takes about 2^(k+1)
// steps), so some limit is unavoidable; past it the rest is replaced in one pass too.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// One reference of an HTML body and the file name that stands for it.
struct ReferenceReplacement {
    std::string_view reference;
    std::string_view fileName;
};

// Most bytes the reference replacement adds to an HTML body beyond its own size: the body may
// grow to twice its size plus this much, and no further.
inline constexpr size_t kMaxReferenceGrowth = size_t{4} << 20;

// Points the references of an HTML body at their files: for each pair, in order, every
// occurrence of the reference is replaced by the file name, left to right. Only text of the
// body itself is searched, never a file name put in before, so a name that holds a reference
// (or a reference that is a single letter) cannot make the text grow again: the body grows at
// most by the names it puts in, and never by more than its own size plus kMaxReferenceGrowth
// (occurrences past that bound are left as they are). The body is trimmed of spaces when
// anything is replaced. False when nothing occurred (`html` is then unchanged).
bool ReplaceReferences(std::string* html, const std::vector<ReferenceReplacement>& pairs);

// Plain 8-bit text of an HTML body: line breaks from <br> and <p> tags, all other tags removed,
// the common named entities and numeric references ("&#65;" -> "A", one byte in the article's
// code page) resolved, runs of spaces collapsed.
std::string HtmlToText(std::string_view html);

// Makes the HTML fetch no image from the network: http and https URLs inside <img> tags become
// "#", and "background" attributes with an http or https URL are removed. Edits in place.
void BlockOnlineImages(std::string* html);

}  // namespace message
