// What an article page may hold before it reaches the HTML view. Pages come from the network;
// the view's layout time grows with the nesting of the markup (doubling per level of tables),
// so a small page of deep nesting would freeze the window. The nesting is bounded here: tags
// that open deeper than the bounds are dropped with their closing tags, their text is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Tables within tables: deeper tables lose their table, section, row and cell tags.
inline constexpr size_t kMaxTableNesting = 8;
// Other elements that nest (div, blockquote, lists, font and phrase elements, headings, ...),
// counted together.
inline constexpr size_t kMaxElementNesting = 64;

// The page with its nesting bounded; a page within the bounds comes back unchanged. Tags are
// recognised with their attributes (quoted values may hold ">"); comments are copied as they
// are. A closing tag closes the innermost open element of its name and those opened after it,
// as browsers do; a closing tag of nothing open is copied.
std::u16string BoundPageNesting(std::u16string_view page);

}  // namespace shell
