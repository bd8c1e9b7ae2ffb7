/*
 * Copies wide text while converting its line ends, one direction per function.
 */
#include "shared/message/line_breaks.h"

namespace message {

std::u16string LfToCrLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 16);
    for (char16_t c : text) {
        // The unit before is not looked at, so an existing "\r\n" becomes "\r\r\n"; the input
        // should have bare LFs.
        if (c == u'\n')
            out.push_back(u'\r');
        out.push_back(c);
    }
    return out;
}

std::u16string CrLfToLf(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace message
