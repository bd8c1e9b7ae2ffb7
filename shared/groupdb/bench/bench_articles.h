// What the benchmarks over groups share: the articles of a synthetic group in arrival order,
// and the engine's date of a time. Header only; include it from a benchmark's source.
//
//     for (const bench::Article& a : bench::MakeArticles(50000, 30)) { ... }
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "shared/message/dates.h"

namespace bench {

struct Article {
    int64_t time;  // seconds
    std::string id;
    std::string parent;  // empty: a thread's first article
};

inline constexpr int kChainLength = 500;
inline constexpr int64_t kFirstDay = 1767225600;  // 2026-01-01
inline constexpr int64_t kSpan = 30 * 86400;      // the threads start within a month

// `count` articles: threads of 1 to `maxThread` articles, replies to random earlier members; a
// 500-deep chain per 10,000 articles; one thread in fifty a reply to an article never stored;
// all interleaved in time order. The same count gives the same articles.
inline std::vector<Article> MakeArticles(int count, int maxThread) {
    std::mt19937 random(static_cast<uint32_t>(count));
    std::vector<Article> articles;
    int thread = 0;
    auto addThread = [&](int size, bool chain) {
        const int64_t t0 = kFirstDay + static_cast<int64_t>(random() % kSpan);
        std::vector<size_t> members;
        for (int i = 0; i < size && static_cast<int>(articles.size()) < count; ++i) {
            Article a;
            a.id = "<t" + std::to_string(thread) + "." + std::to_string(i) + "@bench>";
            a.time = t0 + i * 600 + static_cast<int64_t>(random() % 600);
            if (i > 0) {
                const size_t parent = chain ? members.back() : members[random() % members.size()];
                a.parent = articles[parent].id;
            } else if (random() % 50 == 0) {
                a.parent = "<never-stored-" + std::to_string(thread) + "@bench>";
            }
            members.push_back(articles.size());
            articles.push_back(a);
        }
        ++thread;
    };
    for (int c = 0; c < std::max(1, count / 10000); ++c)
        addThread(kChainLength, true);
    while (static_cast<int>(articles.size()) < count)
        addThread(1 + static_cast<int>(random() % static_cast<uint32_t>(maxThread)), false);
    std::stable_sort(articles.begin(), articles.end(),
                     [](const Article& a, const Article& b) { return a.time < b.time; });
    return articles;
}

// The date and time (UTC) of `seconds` since 1970.
inline message::DateTime DateTimeOf(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm utc = {};
    gmtime_r(&t, &utc);
    message::DateTime d;
    d.year = static_cast<uint16_t>(utc.tm_year + 1900);
    d.month = static_cast<uint16_t>(utc.tm_mon + 1);
    d.day = static_cast<uint16_t>(utc.tm_mday);
    d.dayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    d.hour = static_cast<uint16_t>(utc.tm_hour);
    d.minute = static_cast<uint16_t>(utc.tm_min);
    d.second = static_cast<uint16_t>(utc.tm_sec);
    return d;
}

}  // namespace bench
