// The engine against SQLite (inserts and lookups of 80-byte keys) and against plain reads of the
// same files (walks and sequential scans). Each pair runs in the same process; the end of the run
// prints the ratio of the medians. Files live in a fresh folder under $TMPDIR.
//
//   store_bench [--benchmark_filter=...]   (5 repetitions each, medians reported)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "shared/store/key_index.h"
#include "shared/store/record_file.h"

namespace {

// The row labels in main spell these sizes out as text (100k keys, 612-byte records), so a change
// here needs the same change there.
constexpr int kKeys = 100000;
constexpr int32_t kKeyLength = 80;
constexpr int kRecords = 100000;
constexpr int32_t kRecordSize = 612;
constexpr int kRepetitions = 5;

// Creates the folder on the first call and returns the same one afterwards. Without it no
// benchmark has a place to write, so a failure ends the program.
std::string& Folder() {
    static std::string folder = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/store_bench_XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated
        // copy of the template.
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return std::string(name.data());
    }();
    return folder;
}

std::string PathOf(const std::string& name) {
    return Folder() + "/" + name;
}

// Message-identifier-like keys: 30 to 70 random characters, NUL-padded to 80 bytes.
const std::vector<std::string>& Keys() {
    // Built once and kept until the program ends, so pointers into the keys stay valid; the SQLite
    // bindings rely on that. The fixed seed gives both engines the same keys in each run.
    static std::vector<std::string> keys = [] {
        std::mt19937_64 rng(42);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789.$-";
        std::vector<std::string> out;
        out.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            std::string k = "<";
            const int length = 30 + static_cast<int>(rng() % 40);
            for (int c = 0; c < length; ++c) {
                // The -1 leaves out the NUL that ends the literal, which would otherwise be picked
                // as a key character.
                k += alphabet[rng() % (sizeof alphabet - 1)];
            }
            k += "@news.example>";
            // Gives every key the exact stored length by padding or cutting. With 30 random
            // characters the text is 45 long and gets 35 NULs; with 69 it is 84 long and loses its
            // last 4.
            k.resize(kKeyLength, '\0');
            out.push_back(k);
        }
        return out;
    }();
    return keys;
}

// Returns each key position exactly once in random order. Both lookup benchmarks pass seed 7, so
// they search for the same keys in the same sequence.
std::vector<int> ShuffledOrder(unsigned seed) {
    std::vector<int> order(kKeys);
    for (int i = 0; i < kKeys; ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    return order;
}

// Stops at the first failure, since timings of a broken run mean nothing. The exit skips the end
// of main, so no ratio table is printed and the folder stays on disk.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "store_bench: %s failed\n", what);
        std::exit(1);
    }
}

// ---- the engine ---------------------------------------------------------------------------

void BuildIndex(const std::string& path, int32_t cacheBlocks) {
    // The insert benchmark calls this repeatedly with one path, so Create has to succeed over the
    // file of the previous round.
    Check(store::KeyIndex::Create(path, kKeyLength) == store::StoreStatus::kOk, "index create");
    std::unique_ptr<store::KeyIndex> index;
    store::KeyIndex::Options options;
    options.cacheBlocks = cacheBlocks;
    Check(store::KeyIndex::Open(path, store::CompareKeyStrings, &index, options) ==
              store::StoreStatus::kOk,
          "index open");
    const auto& keys = Keys();
    for (int i = 0; i < kKeys; ++i) {
        // The value is the key's position in Keys(). The keys are random text, so they arrive
        // unsorted and the inserts land all over the index.
        Check(index->Insert(keys[i].data(), i) == store::StoreStatus::kOk, "insert");
    }
    Check(index->Commit() == store::StoreStatus::kOk, "commit");
    Check(index->Close() == store::StoreStatus::kOk, "close");
}

// Times the whole build, from creating the file to closing it, as the SQLite counterpart does. The
// benchmark argument is the number of cache blocks.
void BM_Insert_Engine(benchmark::State& state) {
    const std::string path = PathOf("insert.xtl");
    for (auto _ : state) {
        BuildIndex(path, static_cast<int32_t>(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Find_Engine(benchmark::State& state) {
    const std::string path = PathOf("find.xtl");
    // Building happens before the timed loop, so only opening and searching are measured.
    BuildIndex(path, 1024);
    const auto order = ShuffledOrder(7);
    const auto& keys = Keys();
    for (auto _ : state) {
        // A new index object for each iteration puts the cost of opening into the time, matching
        // OpenDb in the SQLite version.
        std::unique_ptr<store::KeyIndex> index;
        Check(store::KeyIndex::Open(path, store::CompareKeyStrings, &index) ==
                  store::StoreStatus::kOk,
              "open");
        int64_t sum = 0;
        for (int i : order) {
            Check(index->Find(keys[i].data()) == store::StoreStatus::kOk, "find");
            // Find leaves the index positioned on the key, and CurrentValue reads from that
            // position, so the order of the two calls matters.
            sum += index->CurrentValue();
        }
        // Without a visible use of the sum, the compiler could drop the work that produces it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Walk_Engine(benchmark::State& state) {
    const std::string path = PathOf("walk.xtl");
    BuildIndex(path, 1024);
    for (auto _ : state) {
        std::unique_ptr<store::KeyIndex> index;
        Check(store::KeyIndex::Open(path, store::CompareKeyStrings, &index) ==
                  store::StoreStatus::kOk,
              "open");
        int64_t n = 0;
        uint64_t mix = 0;
        // The loop stops at any status other than kOk, whether that is the end of the index or an
        // error. The count check below tells a full walk from one that broke off.
        for (auto s = index->First(); s == store::StoreStatus::kOk; s = index->Next()) {
            // Uses byte 1 because byte 0 is the same < in every key.
            mix += index->CurrentKey()[1] + static_cast<uint64_t>(index->CurrentValue());
            ++n;
        }
        Check(n == kKeys, "walk count");
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BuildRecords(const std::string& path) {
    Check(store::RecordFile::Create(path, kRecordSize, 0) == store::StoreStatus::kOk, "create");
    std::unique_ptr<store::RecordFile> file;
    Check(store::RecordFile::Open(path, &file) == store::StoreStatus::kOk, "open");
    std::vector<uint8_t> record(kRecordSize);
    for (int i = 0; i < kRecords; ++i) {
        // The record number fills the first four bytes and the rest stays zero, so records differ
        // while one buffer serves all appends.
        std::memcpy(record.data(), &i, sizeof i);
        Check(file->Append(record.data()) == store::StoreStatus::kOk, "append");
    }
    Check(file->Close() == store::StoreStatus::kOk, "close");
}

// Reads the records one at a time by number into a single buffer. Opening the file is inside the
// timed loop, as it is for the plain read.
void BM_Scan_Engine(benchmark::State& state) {
    const std::string path = PathOf("scan.ttl");
    BuildRecords(path);
    std::vector<uint8_t> record(kRecordSize);
    for (auto _ : state) {
        std::unique_ptr<store::RecordFile> file;
        Check(store::RecordFile::Open(path, &file) == store::StoreStatus::kOk, "open");
        uint64_t mix = 0;
        for (int32_t n = 0; n < file->Count(); ++n) {
            Check(file->Read(n, record.data()) == store::StoreStatus::kOk, "read");
            mix += record[0];
        }
        benchmark::DoNotOptimize(mix);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- the physical limit: plain reads of the same bytes --------------------------------------

void ReadWholeFile(const std::string& path, size_t chunk) {
    std::vector<char> buffer(chunk);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0, "plain open");
    uint64_t mix = 0;
    for (;;) {
        // A read may return less than a full chunk, so only 0 is taken as the end of the file.
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        Check(n >= 0, "plain read");
        if (n == 0) {
            break;
        }
        // One byte per chunk is enough to use the result. n is above 0 here, so buffer[0] was
        // filled by this read.
        mix += static_cast<unsigned char>(buffer[0]);
    }
    ::close(fd);
    benchmark::DoNotOptimize(mix);
}

void BM_Walk_PlainRead(benchmark::State& state) {
    const std::string path = PathOf("walk.xtl");
    // BM_Walk_Engine is registered earlier and normally leaves this file behind. It is built here
    // when a filter runs this benchmark alone.
    if (!std::filesystem::exists(path)) {
        BuildIndex(path, 1024);
    }
    for (auto _ : state) {
        ReadWholeFile(path, 16384);
    }
    // Counts keys, not chunks, so the rate can be set beside that of BM_Walk_Engine.
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Scan_PlainRead(benchmark::State& state) {
    const std::string path = PathOf("scan.ttl");
    if (!std::filesystem::exists(path)) {
        BuildRecords(path);
    }
    for (auto _ : state) {
        // A 32768-byte chunk spans about 53 records of 612 bytes, so this side makes far fewer
        // calls than the record-by-record scan it is compared with.
        ReadWholeFile(path, 32768);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// ---- SQLite -------------------------------------------------------------------------------

sqlite3* OpenDb(const std::string& path) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
    // Neither side syncs to the disk: compare the work, not the device's flush time.
    Check(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK,
          "pragma");
    return db;
}

void BuildDb(const std::string& path) {
    // CREATE TABLE fails if the table already exists, so each round has to start without the old
    // file.
    std::filesystem::remove(path);
    sqlite3* db = OpenDb(path);
    // The index is separate from the table, so every insert adds both a row and an index entry.
    Check(sqlite3_exec(db,
                       "CREATE TABLE ids(key BLOB NOT NULL, value INTEGER NOT NULL);"
                       "CREATE INDEX ids_key ON ids(key);",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "create table");
    // One transaction covers all the inserts. Without it SQLite would commit after each row, while
    // the engine commits once at the end.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO ids(key, value) VALUES(?, ?)", -1, &insert,
                             nullptr) == SQLITE_OK,
          "prepare");
    const auto& keys = Keys();
    for (int i = 0; i < kKeys; ++i) {
        // SQLITE_STATIC tells SQLite not to copy the bytes, which holds because Keys() keeps them
        // alive. The explicit length includes the NUL padding.
        sqlite3_bind_blob(insert, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, i);
        Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
        // A statement that has been stepped must be reset before it can take new bindings.
        sqlite3_reset(insert);
    }
    // Finalizing comes first because sqlite3_close refuses to close a connection that still has
    // open statements.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    sqlite3_close(db);
}

void BM_Insert_Sqlite(benchmark::State& state) {
    const std::string path = PathOf("insert.db");
    for (auto _ : state) {
        BuildDb(path);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Find_Sqlite(benchmark::State& state) {
    const std::string path = PathOf("find.db");
    BuildDb(path);
    const auto order = ShuffledOrder(7);
    const auto& keys = Keys();
    for (auto _ : state) {
        sqlite3* db = OpenDb(path);
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, "SELECT value FROM ids WHERE key = ?", -1, &select, nullptr) ==
                  SQLITE_OK,
              "prepare");
        int64_t sum = 0;
        for (int i : order) {
            sqlite3_bind_blob(select, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
            Check(sqlite3_step(select) == SQLITE_ROW, "select");
            // Columns count from 0 although bound parameters count from 1. The value must be read
            // before the reset, which ends the current row.
            sum += sqlite3_column_int(select, 0);
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// ---- registration and the ratio table -------------------------------------------------------

void Register() {
    // Real time includes waiting for the disk, which CPU time would hide. It also adds a part
    // after a slash to each name, which MedianCollector relies on when it cuts the name.
    auto common = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    };
    common(benchmark::RegisterBenchmark("BM_Insert_Engine", BM_Insert_Engine)->Arg(1024));
    // The same function gets a second name because medians are stored without the argument: 1024
    // and 1 under one name would overwrite each other.
    common(benchmark::RegisterBenchmark("BM_Insert_EngineOneBlockCache", BM_Insert_Engine)->Arg(1));
    common(benchmark::RegisterBenchmark("BM_Insert_Sqlite", BM_Insert_Sqlite));
    common(benchmark::RegisterBenchmark("BM_Find_Engine", BM_Find_Engine));
    common(benchmark::RegisterBenchmark("BM_Find_Sqlite", BM_Find_Sqlite));
    common(benchmark::RegisterBenchmark("BM_Walk_Engine", BM_Walk_Engine));
    common(benchmark::RegisterBenchmark("BM_Walk_PlainRead", BM_Walk_PlainRead));
    common(benchmark::RegisterBenchmark("BM_Scan_Engine", BM_Scan_Engine));
    common(benchmark::RegisterBenchmark("BM_Scan_PlainRead", BM_Scan_PlainRead));
}

// Keeps the median real time of every benchmark for the ratio table.
class MedianCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Other aggregates, such as the mean, arrive here too and are passed over.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string name = run.benchmark_name();
                // Keeps the part before the first slash, so BM_Insert_Engine/1024 and whatever
                // follows becomes BM_Insert_Engine, the key PrintRatio looks up.
                name = name.substr(0, name.find('/'));
                // The time is in the unit set at registration, milliseconds, which is what
                // PrintRatio prints.
                medians[name] = run.GetAdjustedRealTime();
            }
        }
        // Passes everything on so that the usual console output still appears.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

void PrintRatio(const MedianCollector& c, const char* what, const char* engine, const char* other,
                const char* target) {
    auto e = c.medians.find(engine);
    auto o = c.medians.find(other);
    // A filter can leave out either side; the row is then skipped, as there is no ratio to give.
    if (e == c.medians.end() || o == c.medians.end()) {
        return;
    }
    // Below 1 the engine is the faster one: 50 ms against 40 ms prints 1.25. The target is only
    // printed, not compared.
    std::printf("%-44s %10.2f ms %10.2f ms   %6.2f   %s\n", what, e->second, o->second,
                e->second / o->second, target);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    // Initialize takes the flags it knows out of argv, so whatever remains is a mistake and ends
    // the run before a folder has been created.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmedians of %d repetitions       engine / other: %27s ratio   target\n",
                kRepetitions, "");
    PrintRatio(reporter, "insert 100k keys + commit vs SQLite", "BM_Insert_Engine",
               "BM_Insert_Sqlite", "<= 1");
    PrintRatio(reporter, "  same, one-block cache vs SQLite", "BM_Insert_EngineOneBlockCache",
               "BM_Insert_Sqlite", "(for reference)");
    PrintRatio(reporter, "100k random Find vs SQLite SELECT", "BM_Find_Engine", "BM_Find_Sqlite",
               "<= 1");
    PrintRatio(reporter, "walk 100k keys vs plain read of the file", "BM_Walk_Engine",
               "BM_Walk_PlainRead", "<= 2");
    PrintRatio(reporter, "scan 100k 612-byte records vs plain read", "BM_Scan_Engine",
               "BM_Scan_PlainRead", "<= 2");
    // The error code overload keeps a failed clean-up from throwing. If no benchmark ran, Folder()
    // creates the folder here and it is removed at once.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
