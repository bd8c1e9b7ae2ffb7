// Helpers shared by the feed transport's tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "plugins/feed/feed_articles.h"
#include "shared/message/dates.h"

namespace feed::test {

// Everything the transport answers from a document, as one text: the channels, the count and
// every article with every field (a time that is the walk's own, of an undated item, as
// "now"), and LoadArticle of the first and the last message-id. Two readings of one document
// that give the same text store the same records.
inline std::string WalkTranscript(FeedArticles* articles) {
    auto key = [](const message::DateTime& d) {
        return ((((int64_t{d.year} * 13 + d.month) * 32 + d.day) * 24 + d.hour) * 60 + d.minute) *
                   60 +
               d.second;
    };
    auto field = [](const char* text) {
        return text == nullptr ? std::string("(null)") : "[" + std::string(text) + "]";
    };
    const int64_t before = key(message::NowUtc());
    std::string out = "charset " + articles->charset() + "\n";
    if (articles->QueryGroups()) {
        while (const char16_t* name = articles->FetchGroups()) {
            out += "channel";
            for (const char16_t* c = name; *c != 0; ++c)
                out += " " + std::to_string(static_cast<unsigned>(*c));
            out += "\n";
        }
    }
    if (!articles->Select())
        return out + "no channel\n";
    out += "count " + std::to_string(articles->Query()) + "\n";
    std::string firstId, lastId;
    while (articles->Fetch()) {
        out += "from " + field(articles->GetFrom()) + "\nsubject " + field(articles->GetSubject());
        out += "\ntext " + field(articles->GetText()) + "\nhtml " + field(articles->GetHtml());
        out += "\npage " + field(articles->GetBuffer());
        lastId = articles->GetMessageID();
        if (firstId.empty())
            firstId = lastId;
        out += "\nid " + field(lastId.c_str()) + "\nrefs " + field(articles->GetReferences());
        out += "\ncode page " + std::to_string(articles->codePage());
        const message::DateTime t = articles->GetTime();
        char time[64];
        std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d dow %d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second, t.dayOfWeek);
        const int64_t at = key(t);
        out += "\ntime " +
               (at >= before && at <= key(message::NowUtc()) ? std::string("now") : time) + "\n";
    }
    for (const std::string& id : {firstId, lastId})
        out += "load " + field(articles->LoadArticle(id.c_str())) + "\n";
    return out;
}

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
