// The search index against a million articles (scripts/bench/search.sh):
//
//   search_bench [ARTICLES] [GROUPS] [RUNS]   (default 1,000,000 articles in 10 groups, 5 runs)
//
// Fills a fresh device with ARTICLES articles of realistic sizes (subjects of a few words,
// bodies of 0.5 to 3 KB drawn from a vocabulary with the skew of real text, a few hundred
// senders), then prints: the indexing rate (articles per second; medians of RUNS fresh indexes,
// with the groups built in 1, 2 and 4 threads and in as many as the index takes by itself, each
// against the same texts inserted straight into one FTS5 table in the same runs), the index's
// size against the group files, the times of a fixed set of queries (p50 and p99 over repeated
// runs), and the same queries as LIKE scans over the same texts in a plain SQLite table, as a
// reader without an index searches, with the ratios.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/groupdb/bench/bench_articles.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/records.h"
#include "shared/search/search_index.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;
constexpr int64_t kStart = 1735689600;  // 2025-01-01

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[at];
}

// Words of a made-up language with a Zipf-like frequency: a few very common, most rare.
class Vocabulary {
  public:
    explicit Vocabulary(size_t size) {
        std::mt19937 random(11);
        const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ra", "ti", "po", "de", "va",
                                   "sh", "or", "en", "il", "um", "ax", "ye", "qu", "br", "st"};
        for (size_t i = 0; i < size; ++i) {
            std::string word;
            const int parts = 1 + static_cast<int>(random() % 4);
            for (int p = 0; p < parts; ++p)
                word += syllables[random() % std::size(syllables)];
            words_.push_back(word);
        }
        double total = 0;
        for (size_t i = 0; i < size; ++i) {
            total += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(total);
        }
    }
    const std::string& Pick(std::mt19937& random) const {
        std::uniform_real_distribution<double> u(0, cumulative_.back());
        const double x = u(random);
        return words_[static_cast<size_t>(
            std::lower_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin())];
    }
    const std::string& At(size_t rank) const { return words_[rank]; }

  private:
    std::vector<std::string> words_;
    std::vector<double> cumulative_;
};

std::string Sentence(const Vocabulary& vocabulary, std::mt19937& random, size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += vocabulary.Pick(random);
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    return text;
}

int64_t FolderBytes(const std::string& folder, bool index) {
    int64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("like-peer", 0) == 0)
            continue;
        const bool isIndex = name.rfind("search-index", 0) == 0;
        if (isIndex == index && entry.is_regular_file())
            bytes += static_cast<int64_t>(entry.file_size());
    }
    return bytes;
}

struct Row {
    std::string subject, sender, body;
};

}  // namespace

int main(int argc, char** argv) {
    const int articles = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 10;
    const int indexRuns = argc > 3 ? std::atoi(argv[3]) : 5;
    if (articles < 1 || groups < 1 || indexRuns < 1) {
        std::fprintf(stderr, "usage: search_bench [ARTICLES] [GROUPS] [RUNS]\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "pelorin-search-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
        return 1;
    const std::string root = pattern;
    platform::SetDeviceRoot(root);
    {
        settings::SettingsStore store;
        store.WriteString(settings::kDatabasePath.name, u"\\My Documents\\NewsGroups");
    }
    const std::string folder = platform::HostPath(settings::DatabaseFolder());

    // The groups; the same texts go into the LIKE peer's table.
    std::printf("filling %d groups with %d articles ...\n", groups, articles);
    std::fflush(stdout);
    const Vocabulary vocabulary(20000);
    std::mt19937 random(5);
    std::vector<std::string> senders;
    for (int i = 0; i < 400; ++i)
        senders.push_back(vocabulary.At(100 + static_cast<size_t>(i) * 3) + " " +
                          vocabulary.At(2000 + static_cast<size_t>(i)) + " <u" + std::to_string(i) +
                          "@example.org>");
    sqlite3* peer = nullptr;
    sqlite3_open((root + "/like-peer.db").c_str(), &peer);
    sqlite3_exec(peer,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE a(subject TEXT, sender TEXT, body TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(peer, "INSERT INTO a VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
    const int perGroup = (articles + groups - 1) / groups;
    int made = 0;
    for (int g = 0; g < groups && made < articles; ++g) {
        groupdb::GroupDatabase db;
        const std::u16string name = u"bench.search." + platform::Utf8ToUtf16(std::to_string(g));
        if (!db.Create(0, name, u"news.example.org", groupdb::kKeepForever, -2))
            return 1;
        for (int i = 0; i < perGroup && made < articles; ++i, ++made) {
            groupdb::ArticleRecord record;
            record.SetMessageId("<" + std::to_string(made) + "@bench.example>");
            const std::string subject = (random() % 3 == 0 ? "Re: " : "") +
                                        Sentence(vocabulary, random, 20 + random() % 40);
            const std::string& sender = senders[random() % senders.size()];
            record.SetSubject(subject.substr(0, 200));
            record.SetFrom(sender);
            const message::DateTime t = bench::DateTimeOf(kStart + made * 30);
            record.SetTime(t);
            std::string body = Sentence(vocabulary, random, 500 + random() % 2500);
            // A word only a few articles hold, as a name or a part number is.
            if (made % 100000 == 7)
                body += " zqxrarity\n";
            int32_t n = 0;
            db.AddArticle(&record, &body, nullptr, true, &n);
            sqlite3_bind_text(insert, 1, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, sender.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, body.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        db.CommitAll();
    }
    sqlite3_finalize(insert);
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);

    // The library's own rate: the same texts straight into one FTS5 table of the same kind.
    const auto rawRate = [&] {
        sqlite3* raw = nullptr;
        sqlite3_open((root + "/raw-fts.db").c_str(), &raw);
        sqlite3_exec(raw,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE VIRTUAL TABLE f USING fts5(subject, sender, body, content='',"
                     " columnsize=0, tokenize='unicode61 remove_diacritics 2');"
                     "BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(peer, "SELECT rowid, subject, sender, body FROM a", -1, &read, nullptr);
        sqlite3_prepare_v2(raw, "INSERT INTO f(rowid, subject, sender, body) VALUES(?,?,?,?)", -1,
                           &write, nullptr);
        const Clock::time_point t = Clock::now();
        int64_t rows = 0;
        while (sqlite3_step(read) == SQLITE_ROW) {
            sqlite3_bind_int64(write, 1, sqlite3_column_int64(read, 0));
            for (int c = 1; c <= 3; ++c)
                sqlite3_bind_text(write, c + 1,
                                  reinterpret_cast<const char*>(sqlite3_column_text(read, c)), -1,
                                  SQLITE_TRANSIENT);
            sqlite3_step(write);
            sqlite3_reset(write);
            ++rows;
        }
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        const double rate = static_cast<double>(rows) / Seconds(t);
        sqlite3_finalize(read);
        sqlite3_finalize(write);
        sqlite3_close(raw);
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(root + "/raw-fts.db" + suffix);
        return rate;
    };

    // Indexing: a fresh index each run, the runs of each kind interleaved on the noisy machine.
    // Threads 0: as many as the index takes by itself (the programs' setting).
    const int threadCounts[] = {1, 2, 4, 0};
    std::vector<double> rawRates;
    std::vector<std::vector<double>> rates(std::size(threadCounts));
    search::SearchIndex index;
    std::u16string error;
    int64_t indexed = 0;
    for (int run = 0; run < indexRuns; ++run) {
        rawRates.push_back(rawRate());
        for (size_t k = 0; k < std::size(threadCounts); ++k) {
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(search::SearchIndex::FilePath() + suffix);
            index.SetBuildThreads(threadCounts[k]);
            if (!index.Open(&error))
                return 1;
            const Clock::time_point started = Clock::now();
            const search::RefreshReport report = index.Refresh();
            rates[k].push_back(static_cast<double>(report.articlesAdded) / Seconds(started));
            indexed = report.articlesAdded;
        }
        std::printf(
            "  run %d: raw FTS5 %.0f/s, threads 1: %.0f/s, 2: %.0f/s, 4: %.0f/s, own: %.0f/s\n",
            run + 1, rawRates.back(), rates[0].back(), rates[1].back(), rates[2].back(),
            rates[3].back());
        std::fflush(stdout);
    }
    const double raw = Percentile(rawRates, 0.5);
    std::printf(
        "indexing %lld articles, medians of %d runs; the same texts straight into one FTS5 "
        "table: %.0f/s\n",
        static_cast<long long>(indexed), indexRuns, raw);
    for (size_t k = 0; k < std::size(threadCounts); ++k) {
        const double rate = Percentile(rates[k], 0.5);
        if (threadCounts[k] == 0)
            std::printf(
                "  built in the index's own threads (%u processors): %.0f articles/s, "
                "ratio to raw FTS5 %.2f (goal >= 50000/s)\n",
                std::thread::hardware_concurrency(), rate, rate / std::max(raw, 1.0));
        else
            std::printf("  built in %d thread(s): %.0f articles/s, ratio to raw FTS5 %.2f\n",
                        threadCounts[k], rate, rate / std::max(raw, 1.0));
    }
    const int64_t groupBytes = FolderBytes(folder, false);
    const int64_t indexBytes = FolderBytes(folder, true);
    std::printf("size: index %.1f MB, group files %.1f MB, ratio %.2f (goal <= 0.50)\n",
                indexBytes / 1e6, groupBytes / 1e6,
                static_cast<double>(indexBytes) / static_cast<double>(groupBytes));

    // Queries: a common word, rarer ones, a prefix, a phrase, a sender, combinations.
    struct Query {
        std::string text;
        std::vector<std::string> like;  // the words the LIKE peer looks for (all must match)
    };
    const std::string common = vocabulary.At(0), middle = vocabulary.At(300),
                      rare = vocabulary.At(15000), mid2 = vocabulary.At(1200);
    const std::string sender = vocabulary.At(100 + 3 * 7);
    const std::vector<Query> queries = {
        {common, {common}},
        {middle, {middle}},
        {rare, {rare}},
        {middle + " " + mid2, {middle, mid2}},
        {mid2.substr(0, 4) + "*", {mid2.substr(0, 4)}},
        {"\"" + common + " " + vocabulary.At(1) + "\"", {common + " " + vocabulary.At(1)}},
        {"from:" + sender, {sender}},
        {"subject:" + middle, {middle}},
        {rare + " group:bench.search.3", {rare}},
        {middle + " after:2025-06-01", {middle}},
        {"unread " + rare, {rare}},
        {"zqxrarity", {"zqxrarity"}},
        {"nosuchwordanywhere", {"nosuchwordanywhere"}},
    };
    std::vector<double> times, likeTimes;
    std::vector<search::SearchHit> hits;
    search::SearchOptions options;
    options.limit = 50;
    std::vector<double> perQuery;
    for (const Query& q : queries) {
        std::vector<double> mine;
        for (int run = 0; run < kRuns; ++run) {
            const Clock::time_point t = Clock::now();
            if (!index.Search(q.text, options, &hits, &error)) {
                std::fprintf(stderr, "%s: %s\n", q.text.c_str(),
                             platform::Utf16ToUtf8(error).c_str());
                return 1;
            }
            mine.push_back(Seconds(t) * 1000);
        }
        times.insert(times.end(), mine.begin(), mine.end());
        perQuery.push_back(Percentile(mine, 0.5));
        std::printf("  %-40s %3zu hits, p50 %7.2f ms, max %7.2f ms\n", q.text.c_str(), hits.size(),
                    Percentile(mine, 0.5), Percentile(mine, 1.0));
    }
    std::printf("queries: %zu queries x %d runs, p50 %.2f ms, p99 %.2f ms (goal p99 <= 50)\n",
                queries.size(), kRuns, Percentile(times, 0.5), Percentile(times, 0.99));
    for (const Query& q : queries) {
        std::string sql = "SELECT rowid FROM a WHERE ";
        for (size_t w = 0; w < q.like.size(); ++w)
            sql += std::string(w ? " AND " : "") + "(subject LIKE ?" + std::to_string(w + 1) +
                   " OR sender LIKE ?" + std::to_string(w + 1) + " OR body LIKE ?" +
                   std::to_string(w + 1) + ")";
        sql += " ORDER BY rowid DESC LIMIT 50";
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(peer, sql.c_str(), -1, &stmt, nullptr);
        for (int run = 0; run < 3; ++run) {
            for (size_t w = 0; w < q.like.size(); ++w) {
                const std::string like = "%" + q.like[w] + "%";
                sqlite3_bind_text(stmt, static_cast<int>(w + 1), like.c_str(), -1,
                                  SQLITE_TRANSIENT);
            }
            const Clock::time_point t = Clock::now();
            while (sqlite3_step(stmt) == SQLITE_ROW) {
            }
            likeTimes.push_back(Seconds(t) * 1000);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        std::printf("  LIKE %-35s p50 %8.1f ms\n", q.text.c_str(),
                    Percentile(std::vector<double>(likeTimes.end() - 3, likeTimes.end()), 0.5));
    }
    const double p50 = Percentile(times, 0.5), likeP50 = Percentile(likeTimes, 0.5);
    const double p99 = Percentile(times, 0.99), likeP99 = Percentile(likeTimes, 0.99);
    std::printf(
        "LIKE scans over the same texts: p50 %.2f ms, p99 %.1f ms; the index answers "
        "%.1fx as fast at p99 (%.1fx at p50, where LIKE meets a common word at once)\n",
        likeP50, likeP99, likeP99 / std::max(p99, 1e-6), likeP50 / std::max(p50, 1e-6));
    sqlite3_close(peer);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
