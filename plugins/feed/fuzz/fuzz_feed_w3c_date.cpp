// The "dc:date" reader on arbitrary text: never reads out of bounds, and a date it moves by a
// zone stays a calendar date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/feed/feed_articles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const message::DateTime t = feed::ParseW3cDate(text);
    if (t.dayOfWeek > 6)
        std::abort();
    return 0;
}
