// Helpers shared by the feed transport's tests and benchmarks.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace feed::test {

// An RSS 2.0 feed in UTF-8 with `items` items, each with title, link, pubDate, author,
// category (every other item), guid and a description of about `descriptionBytes` bytes of
// escaped HTML (or of plain words when `html` is false).
inline std::string MakeFeed(int items, size_t descriptionBytes, bool html = true) {
    std::string description;
    while (description.size() < descriptionBytes)
        description += html ? "Some &lt;b&gt;bold&lt;/b&gt; words &amp; a line.&lt;br&gt; "
                            : "Some plain words of a description. ";
    std::string feed =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
        "<title>Generated feed</title>\n<link>http://gen.example.com/</link>\n"
        "<description>Generated for tests</description>\n";
    feed.reserve(static_cast<size_t>(items) * (descriptionBytes + 400) + 200);
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        feed += "<item>\n<title>Item number " + n + "</title>\n";
        feed += "<link>http://gen.example.com/items/" + n + ".html</link>\n";
        feed += "<pubDate>Sat, 01 May 2004 " + std::to_string(10 + i % 10) + ":" +
                std::to_string(10 + i % 50) + ":00 +0000</pubDate>\n";
        feed += "<author>author" + std::to_string(i % 7) + "@gen.example.com</author>\n";
        if (i % 2 == 0)
            feed += "<category>Topic " + std::to_string(i % 5) + "</category>\n";
        feed += "<guid>http://gen.example.com/items/" + n + "</guid>\n";
        feed += "<description>" + description + "</description>\n</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

// The bytes of a file in the feed tests' testdata folder; empty when it cannot be read.
inline std::string ReadTestdata(const std::string& name) {
#ifdef FEED_TESTDATA_DIR
    std::ifstream in(std::string(FEED_TESTDATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
#else
    (void)name;
    return std::string();
#endif
}

}  // namespace feed::test
