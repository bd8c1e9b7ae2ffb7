// Small pieces of markup handling for the feed formats that need more than the tolerant
// reader's element text (Atom): attribute values, XML character data with CDATA sections,
// escaping for HTML, and URL references resolved against a base (xml:base, the feed's own
// address). Pure functions over bytes; tolerant of bad markup (nothing here fails, a broken
// piece is taken as written).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace feed {

// How numeric character references ("&#8211;") become bytes: UTF-8 for a UTF-8 document,
// otherwise one byte when the number is below 256 (the reader's conversion of HTML does the
// same) and the reference kept as written when it is not.
enum class ReferenceBytes { kUtf8, kSingleByte };
ReferenceBytes ReferenceBytesFor(std::string_view charset);

// Character data of an element as XML means it: CDATA sections taken literally, the five XML
// entities and numeric references decoded (anything else that starts with "&" kept as
// written), markup outside CDATA left in place. Not trimmed.
std::string DecodeXmlText(std::string_view raw, ReferenceBytes references);

// The value of attribute `name` (ASCII letter case ignored, a prefix such as "xml:" is part of
// the name) in a start tag's attribute text ("href=\"a\" rel='b' /"), decoded like character
// data; none when the attribute is absent. Unquoted values run to the next blank.
std::optional<std::string> AttributeValue(std::string_view attributes, std::string_view name,
                                          ReferenceBytes references = ReferenceBytes::kSingleByte);

// Text made safe inside HTML, also inside a quoted attribute value: & < > " become entities.
std::string EscapeHtml(std::string_view text);

// Whether `reference` names its own scheme ("http:", "mailto:"): an absolute URL.
bool HasScheme(std::string_view reference);

// `reference` resolved against `base` as RFC 3986 section 5 says (dot segments removed). An
// absolute reference comes back as written; an empty or non-absolute base leaves the reference
// as written.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// HTML whose relative "href" and "src" attribute values are resolved against `base`; values
// that are absolute, fragments only ("#top") or empty stay as written. Unchanged when `base` is
// not absolute.
std::string AbsoluteLinks(std::string_view html, std::string_view base);

}  // namespace feed
