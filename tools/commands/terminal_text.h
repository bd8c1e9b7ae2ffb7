// Text from outside (article fields and bodies, group and channel names, server and transport
// messages) as the companion prints it for a person.
//
// Nothing of it may act on the terminal: every control character is shown as a backslash, "x"
// and two lower-case hexadecimal digits of its code, so that ESC becomes the four characters
// \x1b, BEL \x07, DEL \x7f and the C1 control U+009B (CSI) \x9b. The controls are C0
// (U+0000-U+001F), DEL (U+007F) and C1 (U+0080-U+009F). A byte that is not part of well-formed
// UTF-8 (a stray continuation byte, a truncated, overlong or surrogate sequence) is shown the
// same way with its own value, and the bytes after it are read afresh, so a broken sequence
// cannot carry a control past the check. Everything else, backslashes included, is kept as it
// is. mbox files and other output for programs are written as stored, never through this.
#pragma once

#include <string>
#include <string_view>

namespace companion {

enum class TextShape {
    kLine,   // one row of a listing or message: tab and line feed are escaped too
    kLines,  // a body or other text of several lines: tab and line feed are kept
};

std::string ForTerminal(std::string_view text, TextShape shape = TextShape::kLine);

}  // namespace companion
