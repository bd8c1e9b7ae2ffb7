// BlockOnlineImages on arbitrary bytes. Afterwards no <img ...> tag holds an http(s) URL and
// no "background" attribute has an http(s) value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shared/message/html_text.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Expects text already lowered, as Check passes it, so a scheme in any letter case is found.
bool HasOnlineUrl(std::string_view lower) {
    return lower.find("http://") != std::string_view::npos ||
           lower.find("https://") != std::string_view::npos;
}

// `at` may equal the text's length, where compare sees an empty piece and gives false; beyond it
// compare would throw.
bool StartsOnline(std::string_view lower, size_t at) {
    return lower.compare(at, 7, "http://") == 0 || lower.compare(at, 8, "https://") == 0;
}

void Check(const std::string& html) {
    std::string lower = html;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string_view view(lower);
    for (size_t p = view.find("<img"); p != std::string_view::npos; p = view.find("<img", p + 1)) {
        // A tag without a later ">" is passed over, because BlockImageSources leaves such a tag as
        // it is.
        const size_t close = view.find('>', p);
        if (close != std::string_view::npos && HasOnlineUrl(view.substr(p, close - p))) {
            std::abort();
        }
    }
    for (size_t p = view.find("background"); p != std::string_view::npos;
         p = view.find("background", p + 1)) {
        // Steps over the 10 letters of "background"; the bounds checks below keep k at or under
        // the text's length.
        size_t k = p + 10;
        while (k < view.size() && IsBlank(view[k])) {
            ++k;
        }
        if (k < view.size() && view[k] == '=') {
            ++k;
            while (k < view.size() && IsBlank(view[k])) {
                ++k;
            }
        }
        if (k < view.size() && (view[k] == '"' || view[k] == '\'')) {
            ++k;
        }
        if (StartsOnline(view, k)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html(reinterpret_cast<const char*>(data), size);
    message::BlockOnlineImages(&html);
    // Many "<img" before one distant ">" make Check rescan the same bytes, quadratic in the size,
    // so longer inputs only run BlockOnlineImages.
    if (size <= 4096) {
        Check(html);
    }
    return 0;
}
