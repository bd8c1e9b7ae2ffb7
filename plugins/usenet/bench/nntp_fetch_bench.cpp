// Synchronizing one group with bodies from a news server: Query, then Fetch with every article
// getter the reader reads, until the plan is used up. Counts articles per second, and for the
// compressed and the plain connection also the bytes read from the socket.
//
// The compression costs two sides: the server deflates, the client inflates. To tell them
// apart, BM_ClientCompressionCost fetches the same articles (read once from the server) from a
// replay server on loopback that sends prepared answers, deflated beforehand, so that only
// the client's work differs between its two runs.
//
// The server comes from the environment (scripts/bench/nntp-fetch.sh sets it up):
//   NNTP_BENCH_KEY    server key, e.g. "127.0.0.1:40119"
//   NNTP_BENCH_GROUP  group to fetch from the oldest article on
//   NNTP_BENCH_COUNT  articles to fetch (the fetch limit; default 10000)
//   PELORIN_DEVICE    device root whose settings the plug-in reads
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "plugins/usenet/nntp_transport.h"
#include "reader/transport/transport_library.h"
#include "shared/settings/settings_store.h"

namespace {

struct Server {
    std::u16string key;
    std::u16string group;
    int count = 10000;
    bool ok = false;
};

const Server& BenchServer() {
    static const Server server = [] {
        Server s;
        const char* key = getenv("NNTP_BENCH_KEY");
        const char* group = getenv("NNTP_BENCH_GROUP");
        const char* count = getenv("NNTP_BENCH_COUNT");
        if (key == nullptr || group == nullptr)
            return s;
        s.key = platform::Utf8ToUtf16(key);
        s.group = platform::Utf8ToUtf16(group);
        if (count != nullptr && atoi(count) > 0)
            s.count = atoi(count);
        s.ok = true;
        return s;
    }();
    return server;
}

// What the reader reads of every whole article during a synchronization.
template <typename Api>
size_t ReadArticle(const Api& api) {
    size_t bytes = 0;
    auto add = [&bytes](const char* text) {
        if (text != nullptr)
            bytes += std::char_traits<char>::length(text);
    };
    bytes += static_cast<size_t>(api.Incomplete());
    add(api.GetFrom());
    add(api.GetSubject());
    add(api.GetReferences());
    add(api.GetMessageID());
    bytes += static_cast<size_t>(api.GetCodepage());
    benchmark::DoNotOptimize(api.GetTime());
    add(api.GetBuffer());
    add(api.GetHtml());
    bytes += static_cast<size_t>(api.GetList());
    add(api.GetText());
    return bytes;
}

// The plug-in, loaded and driven as the reader's synchronization does.
void BM_PluginFetchWholeArticles(benchmark::State& state) {
    const Server& server = BenchServer();
    if (!server.ok) {
        state.SkipWithError("NNTP_BENCH_KEY / NNTP_BENCH_GROUP not set");
        return;
    }
    {
        settings::SettingsStore store;
        store.Write(settings::kArticlesCountLimit, server.count);
    }
    transport::TransportLibrary plugin(u"TransportUsenet.DLL", 0, PELORIN_BIN_DIR);
    if (!plugin.loaded()) {
        state.SkipWithError(plugin.Error().c_str());
        return;
    }
    const transport::EntryPoints& api = plugin.api();
    int64_t articles = 0;
    for (auto _ : state) {
        if (api.Connect(server.key.c_str()) == 0 || api.Select(server.group.c_str()) == 0) {
            state.SkipWithError("Connect or Select failed");
            return;
        }
        const int32_t planned = api.Query(0);
        size_t bytes = 0;
        int fetched = 0;
        while (api.Fetch(1) != 0) {
            bytes += ReadArticle(api);
            ++fetched;
        }
        benchmark::DoNotOptimize(bytes);
        if (fetched != planned || fetched != server.count || api.GetError()[0] != 0) {
            state.SkipWithError("fetch ended early");
            return;
        }
        articles += fetched;
    }
    state.counters["articles_per_s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PluginFetchWholeArticles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The transport object with a given pipeline window (0: one request at a time).
struct TransportApi {
    usenet::NntpTransport* t;
    int32_t Incomplete() const { return t->incomplete() ? 1 : 0; }
    const char* GetFrom() const { return t->article().from().c_str(); }
    const char* GetSubject() const { return t->article().subject().c_str(); }
    const char* GetReferences() const { return t->article().lastReference().c_str(); }
    const char* GetMessageID() const { return t->article().messageId().c_str(); }
    int32_t GetCodepage() const { return static_cast<int32_t>(t->article().codePage()); }
    message::DateTime GetTime() const { return t->article().date(); }
    const char* GetBuffer() const { return t->article().source().c_str(); }
    const char* GetHtml() const { return t->article().html().c_str(); }
    int32_t GetList() const { return t->article().attachmentCount(); }
    const char* GetText() const { return t->article().text().c_str(); }
};

void BM_TransportFetchWindow(benchmark::State& state) {
    const Server& server = BenchServer();
    if (!server.ok) {
        state.SkipWithError("NNTP_BENCH_KEY / NNTP_BENCH_GROUP not set");
        return;
    }
    usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    options.fetchLimit = server.count;
    options.pipelineWindow = static_cast<int>(state.range(0));
    usenet::NntpTransport transport(options);
    const TransportApi api{&transport};
    int64_t articles = 0;
    for (auto _ : state) {
        if (!transport.Connect(server.key) || !transport.Select(server.group)) {
            state.SkipWithError("Connect or Select failed");
            return;
        }
        transport.Query(0);
        size_t bytes = 0;
        int fetched = 0;
        while (transport.Fetch(true)) {
            bytes += ReadArticle(api);
            ++fetched;
        }
        benchmark::DoNotOptimize(bytes);
        if (fetched != server.count) {
            state.SkipWithError("fetch ended early");
            return;
        }
        articles += fetched;
    }
    state.counters["articles_per_s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransportFetchWindow)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Each repetition: a new connection (compressed or not, as `compress` says the transport was
// made), every article of the group fetched and read; articles per second and bytes from the
// socket as counters.
void FetchEveryArticle(benchmark::State& state, usenet::NntpTransport* transport,
                       const std::u16string& key, const std::u16string& group, int expected,
                       bool compress) {
    const TransportApi api{transport};
    int64_t articles = 0;
    uint64_t socketBytes = 0;
    for (auto _ : state) {
        if (!transport->Connect(key) || !transport->Select(group)) {
            state.SkipWithError("Connect or Select failed");
            return;
        }
        if (transport->connection().compressing() != compress) {
            state.SkipWithError("the server did not grant compression");
            return;
        }
        transport->Query(0);
        size_t bytes = 0;
        int fetched = 0;
        while (transport->Fetch(true)) {
            bytes += ReadArticle(api);
            ++fetched;
        }
        benchmark::DoNotOptimize(bytes);
        socketBytes += transport->connection().bytesReceived();
        transport->Disconnect();
        if (fetched != expected) {
            state.SkipWithError("fetch ended early");
            return;
        }
        articles += fetched;
    }
    state.counters["articles_per_s"] =
        benchmark::Counter(static_cast<double>(articles), benchmark::Counter::kIsRate);
    state.counters["socket_bytes"] =
        benchmark::Counter(static_cast<double>(socketBytes), benchmark::Counter::kAvgIterations);
}

// The transport object over a compressed (1) and a plain (0) connection, the server offering
// COMPRESS DEFLATE: articles per second and the bytes the socket delivered for the whole group
// (greeting and answers included). A new connection per repetition.
void BM_TransportFetchCompression(benchmark::State& state) {
    const Server& server = BenchServer();
    if (!server.ok) {
        state.SkipWithError("NNTP_BENCH_KEY / NNTP_BENCH_GROUP not set");
        return;
    }
    usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    options.fetchLimit = server.count;
    options.connection.compress = state.range(0) != 0;
    usenet::NntpTransport transport(options);
    FetchEveryArticle(state, &transport, server.key, server.group, server.count,
                      options.connection.compress);
}
BENCHMARK(BM_TransportFetchCompression)
    ->ArgName("compressed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// ---- The client's own cost -------------------------------------------------------------------

// The group's articles as the server sends them (status line, dot-stuffed block, CR LF), read
// once from the benchmark server.
const std::vector<std::string>& RecordedAnswers() {
    static const std::vector<std::string> answers = [] {
        std::vector<std::string> out;
        const Server& server = BenchServer();
        if (!server.ok)
            return out;
        usenet::TransportOptions options = usenet::ReadTransportOptions(0);
        options.connection.compress = false;
        usenet::NntpConnection nntp(options.connection);
        std::u16string line;
        if (!nntp.Connect(server.key) || !nntp.SendCommand(u"GROUP " + server.group + u"\r\n") ||
            nntp.ReadLine(&line) != usenet::ReadStatus::kOk)
            return out;
        for (int n = 1; n <= server.count; ++n) {
            if (!nntp.SendCommand(u"ARTICLE " + platform::Utf8ToUtf16(std::to_string(n)) +
                                  u"\r\n") ||
                nntp.ReadLine(&line) != usenet::ReadStatus::kOk ||
                nntp.ReadDataBlock() != usenet::ReadStatus::kOk)
                return std::vector<std::string>();
            std::string answer = platform::Utf16ToUtf8(line) + "\r\n";
            const std::string& block = nntp.dataBlock();
            size_t start = 0;
            while (start < block.size()) {
                size_t end = block.find('\n', start);
                if (end == std::string::npos)
                    end = block.size();
                if (block[start] == '.')
                    answer += '.';
                answer.append(block, start, end - start);
                answer += "\r\n";
                start = end + 1;
            }
            out.push_back(answer + ".\r\n");
        }
        return out;
    }();
    return answers;
}

// Serves connections one after the other: greeting, capabilities with COMPRESS DEFLATE, and
// then for every command the next prepared answer (GROUP first, then the articles in order,
// then QUIT's). The compressed answers are one DEFLATE stream, flushed after each answer as
// a server flushes, made once beforehand: serving costs the server nothing but send().
class ReplayServer {
  public:
    explicit ReplayServer(const std::vector<std::string>& articles) {
        std::vector<std::string> answers = {"211 " + std::to_string(articles.size()) + " 1 " +
                                            std::to_string(articles.size()) + " replay\r\n"};
        answers.insert(answers.end(), articles.begin(), articles.end());
        answers.push_back("205 bye\r\n");
        plain_ = answers;
        z_stream z{};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        for (const std::string& answer : answers) {
            std::string out(deflateBound(&z, answer.size()) + 64, '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(answer.data()));
            z.avail_in = static_cast<uInt>(answer.size());
            z.next_out = reinterpret_cast<Bytef*>(&out[0]);
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_SYNC_FLUSH);
            out.resize(out.size() - z.avail_out);
            compressed_.push_back(out);
        }
        deflateEnd(&z);
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~ReplayServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        close(listen_);
    }
    std::u16string Key() const {
        return platform::Utf8ToUtf16("127.0.0.1:" + std::to_string(port_));
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Serve(fd);
                close(fd);
            }
        }
    }

    static void SendAll(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    void Serve(int fd) {
        SendAll(fd, "200 replay ready\r\n");
        z_stream in{};
        inflateInit2(&in, -MAX_WBITS);
        bool compressing = false;
        size_t next = 0;
        std::string pending;
        char buf[16384];
        char out[65536];
        for (;;) {
            size_t lf;
            while ((lf = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                if (line.rfind("CAPABILITIES", 0) == 0) {
                    SendAll(fd, "101 list\r\nVERSION 2\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n");
                } else if (line.rfind("COMPRESS DEFLATE", 0) == 0) {
                    SendAll(fd, "206 on\r\n");
                    compressing = true;
                } else {
                    if (line.rfind("QUIT", 0) == 0)
                        next = plain_.size() - 1;
                    if (next < plain_.size())
                        SendAll(fd, compressing ? compressed_[next] : plain_[next]);
                    ++next;
                    if (line.rfind("QUIT", 0) == 0) {
                        inflateEnd(&in);
                        return;
                    }
                }
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            if (!compressing) {
                pending.append(buf, static_cast<size_t>(n));
                continue;
            }
            in.next_in = reinterpret_cast<Bytef*>(buf);
            in.avail_in = static_cast<uInt>(n);
            do {
                in.next_out = reinterpret_cast<Bytef*>(out);
                in.avail_out = sizeof out;
                inflate(&in, Z_SYNC_FLUSH);
                pending.append(out, sizeof out - in.avail_out);
            } while (in.avail_out == 0);
        }
        inflateEnd(&in);
    }

    std::vector<std::string> plain_;
    std::vector<std::string> compressed_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_ClientCompressionCost(benchmark::State& state) {
    const std::vector<std::string>& articles = RecordedAnswers();
    if (articles.empty()) {
        state.SkipWithError("the articles could not be read from the server");
        return;
    }
    static ReplayServer replay(articles);
    usenet::TransportOptions options = usenet::ReadTransportOptions(0);
    options.fetchLimit = static_cast<int>(articles.size());
    options.connection.compress = state.range(0) != 0;
    usenet::NntpTransport transport(options);
    FetchEveryArticle(state, &transport, replay.Key(), u"replay", static_cast<int>(articles.size()),
                      options.connection.compress);
}
BENCHMARK(BM_ClientCompressionCost)
    ->ArgName("compressed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
