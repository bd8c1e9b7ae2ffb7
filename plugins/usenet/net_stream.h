// A TCP stream to one server, optionally secured with TLS, with a 16 KB input buffer.
// Internal to the NNTP connection.
//
// The socket is non-blocking; every wait is a poll with a time-out, so no call blocks longer
// than the time-out it is given (name resolution excepted). TCP_NODELAY is set, and
// TCP_QUICKACK is armed again before every read: one request at a time would otherwise wait
// for delayed acknowledgements on every answer.
//
// TLS verifies the certificate chain against the system trust store (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured, so tests can name a test CA) and the host name or IP address;
// the host name is sent with SNI. There is no way to switch verification off.
//
// Compression (RFC 8054, "COMPRESS DEFLATE"): once StartCompression is called, every byte
// written is deflated (raw DEFLATE, no zlib header, flushed at the end of every WriteAll so
// that each command leaves at once) and every byte read is inflated; the input buffer then
// holds inflated bytes. Data that does not inflate ends the stream with kCorrupt. On a plain
// socket the reading and inflating then run ahead on a thread the stream owns (Close stops it).
//
// Not thread-safe, except Interrupt. Owns its socket: not copyable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace usenet {

// clang-format off
enum class [[nodiscard]] StreamStatus {
    // clang-format on
    kOk,
    kTimeout,  // nothing arrived (or could be sent) for the whole time-out
    kClosed,   // the server closed the connection
    kFailed,   // a socket or TLS failure
    kCorrupt,  // compressed data that does not inflate
};

struct Compression;

class NetStream {
  public:
    static constexpr size_t kBufferSize = 16384;
    // Time allowed for the TCP connection to be accepted.
    static constexpr int kConnectTimeoutMs = 30000;

    NetStream();
    ~NetStream();
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    // Resolves `host` (IPv4 and IPv6), connects to the first address that accepts and, with
    // `tls`, completes a verified TLS handshake, each wait bounded by `silenceMs` (the TCP
    // connect by kConnectTimeoutMs). False when no address accepts, the host is unknown or the
    // certificate is not accepted; the stream is then closed and error() says why.
    bool Open(const std::string& host, uint16_t port, bool tls, int silenceMs);

    // Why the last Open failed, e.g. "connection refused by news.example.org:119" or
    // "certificate not trusted for host news.example.org: hostname mismatch"; empty after a
    // successful Open.
    const std::string& error() const { return error_; }

    // Closes the socket (with a TLS close notification when secured). Safe to call twice.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    // Whether the server's address is on this machine or the local network (IsLocalAddress in
    // link_rule.h); false when not open.
    bool PeerIsLocal() const;

    // From any thread: shuts the socket down both ways, so that a wait or read blocked on
    // another thread returns at once (the stream then reports the connection closed or
    // failed). The socket stays allocated until Close. Does nothing when not open.
    void Interrupt();

    // Received bytes not yet consumed; valid until the next Fill, Consume or Close.
    const char* data() const { return buffer_ + begin_; }
    size_t size() const { return end_ - begin_; }
    void Consume(size_t n) { begin_ += n; }
    void DiscardBuffered() { begin_ = end_ = 0; }

    // When the buffer is empty, waits up to `silenceMs` for bytes and reads what has arrived
    // (at most kBufferSize). kOk means size() > 0.
    StreamStatus Fill(int silenceMs);

    // Writes all bytes; each wait for room is bounded by `silenceMs`.
    StreamStatus WriteAll(std::string_view bytes, int silenceMs);

    // From now on, deflate what is written and inflate what is read. Bytes already received
    // and not consumed are taken as the start of the compressed input. False when zlib cannot
    // be set up (the stream is unchanged then).
    bool StartCompression();
    bool compressing() const { return compression_ != nullptr; }
    // Why the last read answered kCorrupt ("invalid stored block lengths"); empty otherwise.
    const std::string& corruption() const { return corruption_; }

    // Bytes read from the socket since Open (for TLS the decrypted ones; compressed as they
    // came when compressing), and bytes handed to it to write.
    uint64_t bytesReceived() const { return bytesReceived_; }
    uint64_t bytesWritten() const { return bytesWritten_; }

  private:
    bool ConnectTcp(const std::string& host, uint16_t port);
    bool Handshake(const std::string& host, int silenceMs);
    bool HandshakeFailed(const std::string& host, const std::string& why);
    // Waits until the socket is readable (or writable); false on time-out or poll failure.
    bool Wait(short events, int timeoutMs);
    static bool WaitFor(int fd, short events, int timeoutMs);
    void ArmQuickAck();
    // Reads what has arrived from the socket (at most `capacity` bytes), waiting up to
    // `silenceMs` when nothing has. kOk means *got > 0.
    StreamStatus ReadSocket(char* into, size_t capacity, size_t* got, int silenceMs);
    StreamStatus WriteSocket(std::string_view bytes, int silenceMs);
    StreamStatus FillInflated(int silenceMs);
    // Inflates at most `capacity` bytes into `out`, reading compressed input as needed (each
    // wait bounded by `silenceMs`). kOk means *produced > 0; damaged input sets `*damage` and
    // answers kCorrupt from then on (once what inflated before it was handed out).
    StreamStatus InflateInto(char* out, size_t capacity, size_t* produced, std::string* damage,
                             int silenceMs);
    void RunInflater();   // the inflater thread's loop
    void StopInflater();  // stops and joins the inflater thread, if there is one

    int fd_ = -1;
    std::mutex fdLock_;  // held by Interrupt and while Close releases fd_
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    char buffer_[kBufferSize];
    size_t begin_ = 0;
    size_t end_ = 0;
    std::string error_;
    std::unique_ptr<Compression> compression_;
    std::string corruption_;
    std::atomic<uint64_t> bytesReceived_{0};  // also counted by the inflater thread
    uint64_t bytesWritten_ = 0;
};

}  // namespace usenet
