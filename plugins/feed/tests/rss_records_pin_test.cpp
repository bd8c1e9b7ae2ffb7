// Every article field that the synchronization stores from the RSS fixtures, pinned byte for
// byte against a file written by an earlier build: whatever the feed transport learns later
// (other formats, conditional downloads), stored RSS records must not change. A field differs
// -> a database that holds these items would store them again or show them differently.
//
// To write the file anew after a deliberate change: PELORIN_UPDATE_GOLDEN=1 feed_tests
// --gtest_filter='RssRecords.*'
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/tests/scoped_time_zone.h"
#include "plugins/feed/feed_articles.h"
#include "plugins/feed/tests/feed_test_util.h"

namespace feed {
namespace {

constexpr char kGoldenFile[] = "rss_records.golden";

// Bytes outside printable ASCII (and the backslash) as \xNN, so the file is plain text and a
// difference in one byte shows.
std::string Escaped(const char* text) {
    if (text == nullptr)
        return "(null)";
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c > 0x7e || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Time(const message::DateTime& t, const message::DateTime& before,
                 const message::DateTime& after) {
    // An item without a date gets the time of the walk: shown as "now", the rest exactly.
    auto key = [](const message::DateTime& d) {
        return ((((int64_t{d.year} * 13 + d.month) * 32 + d.day) * 24 + d.hour) * 60 + d.minute) *
                   60 +
               d.second;
    };
    if (key(t) >= key(before) && key(t) <= key(after))
        return "now";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d dow %d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.dayOfWeek);
    return text;
}

// The fields of every article of a document's first channel, as the driver reads them.
std::string Records(const std::string& name, const std::string& bytes) {
    std::ostringstream out;
    out << "== " << name << "\n";
    FeedArticles articles(1252);
    ParseStatus status = ParseStatus::kOk;
    articles.SetDocument(FeedDocument::Parse(bytes, 1252, &status));
    out << "parse " << ParseStatusText(status) << " charset " << articles.charset() << "\n";
    if (!articles.Select()) {
        out << "no channel\n";
        return out.str();
    }
    out << "codepage " << articles.codePage() << " count " << articles.Query() << "\n";
    int n = 0;
    while (articles.Fetch()) {
        const message::DateTime before = message::NowUtc();
        const message::DateTime time = articles.GetTime();
        const message::DateTime after = message::NowUtc();
        out << "-- " << n++ << (articles.OnCategory() ? " category" : "") << "\n";
        out << "from " << Escaped(articles.GetFrom()) << "\n";
        out << "subject " << Escaped(articles.GetSubject()) << "\n";
        out << "id " << Escaped(articles.GetMessageID()) << "\n";
        out << "references " << Escaped(articles.GetReferences()) << "\n";
        out << "time " << Time(time, before, after) << "\n";
        out << "text " << Escaped(articles.GetText()) << "\n";
        out << "html " << Escaped(articles.GetHtml()) << "\n";
        out << "page " << Escaped(articles.GetBuffer()) << "\n";
    }
    return out.str();
}

TEST(RssRecords, FixtureArticlesAreStoredAsBefore) {
    platform::testing::ScopedTimeZone zone("<+03>-3");  // message-ids hold local time
    std::string all;
    for (const char* file :
         {"rss091_cp1251.xml", "rss092_koi8r.xml", "rss10_dc.rdf", "rss20_utf8.xml",
          "rss20_nodecl_cp1251.xml", "nochannel.xml", "error404.html"}) {
        const std::string bytes = test::ReadTestdata(file);
        ASSERT_FALSE(bytes.empty()) << file;
        all += Records(file, bytes);
    }
    all += Records("generated", test::MakeFeed(12, 150));
    all += Records("generated plain", test::MakeFeed(4, 80, false));

    const std::string path = std::string(FEED_TESTDATA_DIR) + "/" + kGoldenFile;
    if (getenv("PELORIN_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << all;
        GTEST_SKIP() << "wrote " << path;
    }
    const std::string pinned = test::ReadTestdata(kGoldenFile);
    ASSERT_FALSE(pinned.empty()) << "missing " << path;
    // Line by line, so a failure names the first field that changed.
    std::istringstream now(all), then(pinned);
    std::string a, b;
    int line = 0;
    while (true) {
        const bool moreNow = static_cast<bool>(std::getline(now, a));
        const bool moreThen = static_cast<bool>(std::getline(then, b));
        ++line;
        if (!moreNow && !moreThen)
            break;
        ASSERT_EQ(moreNow, moreThen) << "line " << line << ": one side ends early";
        ASSERT_EQ(a, b) << "line " << line;
    }
}

}  // namespace
}  // namespace feed
