// OPML lists on arbitrary bytes: reading never crashes or loops, every feed has a URL, and what
// WriteOpml makes of the feeds read is read back to the same number of feeds with the same URLs
// (characters XML cannot hold at all aside).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/feed/opml.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool HoldsOnlyXmlCharacters(const std::string& text) {
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return text.find("\xEF\xBF\xBE") == std::string::npos &&
           text.find("\xEF\xBF\xBF") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    feed::OpmlDocument document;
    std::string error;
    if (!feed::ReadOpml(bytes, &document, &error)) {
        Check(!error.empty());
        return 0;
    }
    for (const feed::OpmlFeed& feed : document.feeds)
        Check(!feed.url.empty());

    const std::string written = feed::WriteOpml(document.feeds, document.title, "");
    feed::OpmlDocument again;
    Check(feed::ReadOpml(written, &again, &error));
    bool clean = true;
    for (const feed::OpmlFeed& feed : document.feeds)
        clean = clean && HoldsOnlyXmlCharacters(feed.url);
    if (!clean)
        return 0;  // a URL of nothing but such characters is written empty
    Check(again.problems.empty());
    Check(again.feeds.size() == document.feeds.size());
    for (size_t i = 0; i < again.feeds.size(); ++i)
        Check(again.feeds[i].url == document.feeds[i].url);
    return 0;
}
