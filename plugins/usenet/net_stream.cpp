#include "plugins/usenet/net_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "plugins/usenet/link_rule.h"

namespace usenet {

// Both directions of a compressed stream, and the compressed bytes read but not yet inflated.
//
// On a plain socket the reading and inflating run ahead on a thread of their own (the
// inflater), beside the caller that parses what was handed out: inflating costs about as much
// as everything else the caller does with the bytes. It keeps at most kChunksAhead inflated
// chunks waiting. A TLS session is not shared between threads, so under TLS the caller
// inflates as it reads.
struct Compression {
    static constexpr size_t kChunksAhead = 8;
    static constexpr size_t kChunkBytes = 65536;
    // How long the inflater waits for the socket before it looks whether it should stop.
    static constexpr int kInflaterWaitMs = 200;

    z_stream inflater{};
    z_stream deflater{};
    bool inflaterReady = false;
    bool deflaterReady = false;
    bool ended = false;  // the server ended its compressed stream
    char raw[NetStream::kBufferSize];
    size_t rawBegin = 0;
    size_t rawEnd = 0;
    std::string out;  // deflated bytes of one write

    std::thread thread;  // the inflater; not joinable when the caller inflates
    std::atomic<bool> stop{false};
    std::mutex lock;                  // guards what follows
    std::condition_variable filled;   // a chunk is waiting, or the inflater ended
    std::condition_variable drained;  // a chunk was taken, or stop
    std::deque<std::vector<char>> ready;
    size_t readyTaken = 0;                 // bytes of the first ready chunk already handed out
    std::vector<std::vector<char>> spare;  // taken chunks, for reuse
    StreamStatus end = StreamStatus::kOk;  // why the inflater ended; kOk while it runs
    std::string damage;                    // with end kCorrupt: why

    ~Compression() {
        if (inflaterReady)
            inflateEnd(&inflater);
        if (deflaterReady)
            deflateEnd(&deflater);
    }
};

namespace {

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone.
// Block it for the calling thread while TLS writes, and swallow one that this write caused.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (!pendingBefore_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                sigtimedwait(&pipe_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_ = false;
};

bool IsIpAddress(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// "news.example.org:119", "[::1]:119".
std::string HostPort(const std::string& host, uint16_t port) {
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

// "30 s", "0.3 s".
std::string Seconds(int ms) {
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
    if (ms % 100 != 0)
        text += std::to_string(ms % 100 / 10);
    if (ms % 10 != 0)
        text += std::to_string(ms % 10);
    return text + " s";
}

// The first error OpenSSL queued, as its reason text; empty when there is none.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return std::string();
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr)
        return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

NetStream::NetStream() = default;

NetStream::~NetStream() {
    Close();
}

bool NetStream::Wait(short events, int timeoutMs) {
    return WaitFor(fd_, events, timeoutMs);
}

bool NetStream::WaitFor(int fd, short events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (r > 0)
            return true;  // ready, or an error/hang-up that the next call reports
        if (r == 0 || errno != EINTR)
            return false;
    }
}

void NetStream::ArmQuickAck() {
    // Linux turns quick acknowledgement off again by itself, so it is set before each read.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
}

bool NetStream::ConnectTcp(const std::string& host, uint16_t port) {
    if (host.empty()) {
        error_ = "no server host name";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int found = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (found != 0) {
        error_ = host + " not found";
        // A name the resolver does not know is the usual case; anything else (no resolver,
        // a system failure) is worth naming.
        if (found != EAI_NONAME && found != EAI_NODATA && found != EAI_FAIL)
            error_ += std::string(" (") + gai_strerror(found) + ")";
        return false;
    }
    // Of several addresses that all fail, the last one's failure is reported.
    int failure = 0;
    for (addrinfo* a = list; a != nullptr && fd_ < 0; a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        int soError = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            soError = errno;
            if (soError == EINPROGRESS) {
                socklen_t len = sizeof(soError);
                if (!WaitFor(fd, POLLOUT, kConnectTimeoutMs))
                    soError = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                    soError = errno;
            }
        }
        if (soError != 0) {
            failure = soError;
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::lock_guard<std::mutex> hold(fdLock_);
        fd_ = fd;
    }
    freeaddrinfo(list);
    if (fd_ >= 0)
        return true;
    const std::string where = HostPort(host, port);
    if (failure == ECONNREFUSED)
        error_ = "connection refused by " + where;
    else if (failure == ETIMEDOUT)
        error_ = "no answer from " + where + " within " + Seconds(kConnectTimeoutMs);
    else
        error_ = "cannot connect to " + where + ": " + std::strerror(failure);
    return false;
}

bool NetStream::HandshakeFailed(const std::string& host, const std::string& why) {
    // A certificate that does not verify ends the handshake with a generic OpenSSL error;
    // the verification result says what was wrong with it.
    const long verified = ssl_ != nullptr ? SSL_get_verify_result(ssl_) : X509_V_OK;
    if (verified != X509_V_OK)
        error_ = "certificate not trusted for host " + host + ": " +
                 X509_verify_cert_error_string(verified);
    else
        error_ = "TLS handshake failed: " + why;
    return false;
}

bool NetStream::Handshake(const std::string& host, int silenceMs) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr)
        return HandshakeFailed(host, OpenSslReason());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // The system trust store, or the files SSL_CERT_FILE / SSL_CERT_DIR name.
    if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
        return HandshakeFailed(host, "no trusted certificates: " + OpenSslReason());
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1)
        return HandshakeFailed(host, OpenSslReason());
    SSL_set_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (IsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1)
            return HandshakeFailed(host, OpenSslReason());
    } else {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl_, host.c_str()) != 1 ||
            SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)
            return HandshakeFailed(host, "host name not usable: " + OpenSslReason());
    }
    const std::string silence = "no answer within " + Seconds(silenceMs);
    for (;;) {
        ERR_clear_error();
        SigpipeBlock noSigpipe;
        errno = 0;
        const int r = SSL_connect(ssl_);
        if (r == 1)
            break;
        const int err = SSL_get_error(ssl_, r);
        const int sysError = errno;
        if (err == SSL_ERROR_WANT_READ) {
            if (!Wait(POLLIN, silenceMs))
                return HandshakeFailed(host, silence);
        } else if (err == SSL_ERROR_WANT_WRITE) {
            if (!Wait(POLLOUT, silenceMs))
                return HandshakeFailed(host, silence);
        } else {
            std::string why = OpenSslReason();
            if (why.empty())
                why = (err == SSL_ERROR_SYSCALL && sysError != 0)
                          ? std::strerror(sysError)
                          : "connection closed by the server";
            return HandshakeFailed(host, why);
        }
    }
    if (SSL_get0_peer_certificate(ssl_) == nullptr) {
        error_ = "certificate not trusted for host " + host + ": the server sent none";
        return false;
    }
    if (SSL_get_verify_result(ssl_) != X509_V_OK)
        return HandshakeFailed(host, std::string());
    return true;
}

bool NetStream::PeerIsLocal() const {
    if (fd_ < 0)
        return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    return IsLocalAddress(reinterpret_cast<const sockaddr*>(&peer));
}

bool NetStream::Open(const std::string& host, uint16_t port, bool tls, int silenceMs) {
    Close();
    error_.clear();
    bytesReceived_ = 0;
    bytesWritten_ = 0;
    if (!ConnectTcp(host, port))
        return false;
    if (tls && !Handshake(host, silenceMs)) {
        ERR_clear_error();
        Close();
        return false;
    }
    return true;
}

void NetStream::Close() {
    StopInflater();
    if (ssl_ != nullptr) {
        if (fd_ >= 0 && SSL_is_init_finished(ssl_)) {
            SigpipeBlock noSigpipe;
            SSL_shutdown(ssl_);  // one close notification, no waiting for the answer
        }
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_ != nullptr) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    ERR_clear_error();
    if (fd_ >= 0) {
        std::lock_guard<std::mutex> hold(fdLock_);
        close(fd_);
        fd_ = -1;
    }
    begin_ = end_ = 0;
    compression_.reset();
    corruption_.clear();
}

void NetStream::Interrupt() {
    std::lock_guard<std::mutex> hold(fdLock_);
    if (fd_ >= 0)
        shutdown(fd_, SHUT_RDWR);
}

StreamStatus NetStream::Fill(int silenceMs) {
    if (size() > 0)
        return StreamStatus::kOk;
    if (fd_ < 0)
        return StreamStatus::kFailed;
    begin_ = end_ = 0;
    if (compression_ != nullptr)
        return FillInflated(silenceMs);
    size_t got = 0;
    const StreamStatus status = ReadSocket(buffer_, kBufferSize, &got, silenceMs);
    if (status == StreamStatus::kOk)
        end_ = got;
    return status;
}

StreamStatus NetStream::FillInflated(int silenceMs) {
    Compression& c = *compression_;
    if (!c.thread.joinable()) {
        size_t produced = 0;
        const StreamStatus status =
            InflateInto(buffer_, kBufferSize, &produced, &corruption_, silenceMs);
        if (status == StreamStatus::kOk)
            end_ = produced;
        return status;
    }
    std::unique_lock<std::mutex> hold(c.lock);
    const bool arrived =
        c.filled.wait_for(hold, std::chrono::milliseconds(silenceMs < 0 ? 0 : silenceMs),
                          [&c] { return !c.ready.empty() || c.end != StreamStatus::kOk; });
    if (!arrived)
        return StreamStatus::kTimeout;
    if (!c.ready.empty()) {
        std::vector<char>& chunk = c.ready.front();
        const size_t n = std::min(kBufferSize, chunk.size() - c.readyTaken);
        std::memcpy(buffer_, chunk.data() + c.readyTaken, n);
        end_ = n;
        c.readyTaken += n;
        if (c.readyTaken == chunk.size()) {
            c.spare.push_back(std::move(chunk));
            c.ready.pop_front();
            c.readyTaken = 0;
            c.drained.notify_one();
        }
        return StreamStatus::kOk;
    }
    if (c.end == StreamStatus::kCorrupt)
        corruption_ = c.damage;
    return c.end;
}

StreamStatus NetStream::InflateInto(char* out, size_t capacity, size_t* produced,
                                    std::string* damage, int silenceMs) {
    Compression& c = *compression_;
    *produced = 0;
    if (!damage->empty())
        return StreamStatus::kCorrupt;
    for (;;) {
        if (c.ended)
            return StreamStatus::kClosed;
        // Inflate what is there; zlib may also hold output back from earlier input.
        c.inflater.next_in = reinterpret_cast<Bytef*>(c.raw + c.rawBegin);
        c.inflater.avail_in = static_cast<uInt>(c.rawEnd - c.rawBegin);
        c.inflater.next_out = reinterpret_cast<Bytef*>(out);
        c.inflater.avail_out = static_cast<uInt>(capacity);
        const int result = inflate(&c.inflater, Z_SYNC_FLUSH);
        c.rawBegin = c.rawEnd - c.inflater.avail_in;
        *produced = capacity - c.inflater.avail_out;
        if (result == Z_STREAM_END) {
            c.ended = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            // What inflated before the damage is good and handed out first; the next read
            // reports the damage.
            *damage = c.inflater.msg != nullptr ? c.inflater.msg : "inflate failed";
            if (*produced == 0)
                return StreamStatus::kCorrupt;
        }
        if (*produced > 0)
            return StreamStatus::kOk;
        if (c.ended)
            return StreamStatus::kClosed;
        // Everything given was taken without a byte of output: more compressed input.
        if (c.rawBegin > 0) {
            std::memmove(c.raw, c.raw + c.rawBegin, c.rawEnd - c.rawBegin);
            c.rawEnd -= c.rawBegin;
            c.rawBegin = 0;
        }
        if (c.rawEnd == sizeof c.raw) {
            *damage = "compressed data that inflates to nothing";
            return StreamStatus::kCorrupt;
        }
        size_t got = 0;
        const StreamStatus status =
            ReadSocket(c.raw + c.rawEnd, sizeof c.raw - c.rawEnd, &got, silenceMs);
        if (status != StreamStatus::kOk)
            return status;
        c.rawEnd += got;
    }
}

void NetStream::RunInflater() {
    Compression& c = *compression_;
    std::string damage;
    StreamStatus status = StreamStatus::kOk;
    while (status == StreamStatus::kOk) {
        std::vector<char> chunk;
        {
            std::unique_lock<std::mutex> hold(c.lock);
            c.drained.wait(hold, [&c] { return c.stop || c.ready.size() < c.kChunksAhead; });
            if (c.stop)
                return;
            if (!c.spare.empty()) {
                chunk = std::move(c.spare.back());
                c.spare.pop_back();
            }
        }
        size_t produced = 0;
        try {
            chunk.resize(Compression::kChunkBytes);
            do {
                status = InflateInto(chunk.data(), chunk.size(), &produced, &damage,
                                     Compression::kInflaterWaitMs);
            } while (status == StreamStatus::kTimeout && !c.stop);
        } catch (const std::bad_alloc&) {
            status = StreamStatus::kFailed;
        }
        std::lock_guard<std::mutex> hold(c.lock);
        if (produced > 0) {
            chunk.resize(produced);
            c.ready.push_back(std::move(chunk));
        }
        if (status != StreamStatus::kOk) {
            // Stopped while waiting: whoever stopped it no longer reads.
            c.end = status == StreamStatus::kTimeout ? StreamStatus::kClosed : status;
            c.damage = damage;
        }
        c.filled.notify_one();
    }
}

void NetStream::StopInflater() {
    if (compression_ == nullptr || !compression_->thread.joinable())
        return;
    Compression& c = *compression_;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        c.stop = true;
    }
    c.drained.notify_all();
    Interrupt();  // a wait for the socket ends at once
    c.thread.join();
}

StreamStatus NetStream::ReadSocket(char* into, size_t capacity, size_t* got, int silenceMs) {
    *got = 0;
    ArmQuickAck();
    for (;;) {
        if (ssl_ != nullptr) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, into, static_cast<int>(capacity));
            if (n > 0) {
                *got = static_cast<size_t>(n);
                bytesReceived_ += *got;
                return StreamStatus::kOk;
            }
            const int err = SSL_get_error(ssl_, n);
            if (err == SSL_ERROR_ZERO_RETURN)
                return StreamStatus::kClosed;
            short events = 0;
            if (err == SSL_ERROR_WANT_READ)
                events = POLLIN;
            else if (err == SSL_ERROR_WANT_WRITE)
                events = POLLOUT;
            else
                return StreamStatus::kFailed;
            if (!Wait(events, silenceMs))
                return StreamStatus::kTimeout;
        } else {
            const ssize_t n = recv(fd_, into, capacity, 0);
            if (n > 0) {
                *got = static_cast<size_t>(n);
                bytesReceived_ += *got;
                return StreamStatus::kOk;
            }
            if (n == 0)
                return StreamStatus::kClosed;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return StreamStatus::kFailed;
            if (!Wait(POLLIN, silenceMs))
                return StreamStatus::kTimeout;
        }
    }
}

StreamStatus NetStream::WriteAll(std::string_view bytes, int silenceMs) {
    if (fd_ < 0)
        return StreamStatus::kFailed;
    bytesWritten_ += bytes.size();
    if (compression_ == nullptr)
        return WriteSocket(bytes, silenceMs);
    // Deflated and flushed to a byte boundary: the server can act on the command at once.
    Compression& c = *compression_;
    c.out.clear();
    c.deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    c.deflater.avail_in = static_cast<uInt>(bytes.size());
    char chunk[kBufferSize];
    do {
        c.deflater.next_out = reinterpret_cast<Bytef*>(chunk);
        c.deflater.avail_out = sizeof chunk;
        if (deflate(&c.deflater, Z_SYNC_FLUSH) == Z_STREAM_ERROR)
            return StreamStatus::kFailed;
        c.out.append(chunk, sizeof chunk - c.deflater.avail_out);
    } while (c.deflater.avail_out == 0);
    return WriteSocket(c.out, silenceMs);
}

StreamStatus NetStream::WriteSocket(std::string_view bytes, int silenceMs) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = bytes.size() - done;
        if (ssl_ != nullptr) {
            ERR_clear_error();
            SigpipeBlock noSigpipe;
            const int n = SSL_write(ssl_, bytes.data() + done,
                                    static_cast<int>(chunk > 1u << 30 ? 1u << 30 : chunk));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            const int err = SSL_get_error(ssl_, n);
            short events = 0;
            if (err == SSL_ERROR_WANT_READ)
                events = POLLIN;
            else if (err == SSL_ERROR_WANT_WRITE)
                events = POLLOUT;
            else
                return StreamStatus::kFailed;
            if (!Wait(events, silenceMs))
                return StreamStatus::kTimeout;
        } else {
            const ssize_t n = send(fd_, bytes.data() + done, chunk, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return StreamStatus::kFailed;
            if (!Wait(POLLOUT, silenceMs))
                return StreamStatus::kTimeout;
        }
    }
    return StreamStatus::kOk;
}

bool NetStream::StartCompression() {
    if (fd_ < 0 || compression_ != nullptr)
        return false;
    auto c = std::make_unique<Compression>();
    // Raw DEFLATE both ways (negative window bits: no zlib header or checksum).
    if (inflateInit2(&c->inflater, -MAX_WBITS) != Z_OK)
        return false;
    c->inflaterReady = true;
    if (deflateInit2(&c->deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    c->deflaterReady = true;
    // What the server sent after its answer is already compressed.
    const size_t pending = size();
    std::memcpy(c->raw, data(), pending);
    c->rawEnd = pending;
    begin_ = end_ = 0;
    compression_ = std::move(c);
    corruption_.clear();
    if (ssl_ == nullptr) {
        try {
            compression_->thread = std::thread(&NetStream::RunInflater, this);
        } catch (const std::system_error&) {
            // No thread to be had: the caller inflates as it reads.
        }
    }
    return true;
}

}  // namespace usenet
