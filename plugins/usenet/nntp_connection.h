// The NNTP connection: network attachment, TCP or TLS connection to a news server, greeting,
// AUTHINFO, and the three primitives that commands are built on (send a command, read a
// response line, read a data block). Retrieval and posting build on this class.
//
//     usenet::NntpConnection nntp(options);
//     if (!nntp.Connect(u"user:$p1$...@news.example.org:563,SSL")) show(nntp.error());
//     nntp.SendCommand(u"GROUP de.test\r\n");
//     std::u16string line;
//     if (nntp.ReadLine(&line) == usenet::ReadStatus::kOk && line.rfind(u"211", 0) == 0) ...
//
// Waiting: every read waits for at most the read budget (readBudget x 10 ms) of silence, and
// one answer (a response line, a data block) must arrive whole within the answer deadline
// however steadily its bytes trickle in. No call sleeps once it has what it waits for. A
// response line longer than kMaxLineBytes fails the read.
//
// Compression (RFC 8054): after the greeting and authentication, a plain connection asks for
// the server's CAPABILITIES; when they list COMPRESS DEFLATE, it sends COMPRESS DEFLATE and,
// on "206", everything after is compressed both ways. A server that answers CAPABILITIES with
// anything but "101" (servers older than RFC 3977 answer "500") or refuses COMPRESS is used
// uncompressed, exactly as before. TLS connections are not compressed unless compressOverTls:
// compression under encryption lets an observer learn secrets from record sizes when secrets
// and text an attacker chooses share a record (CRIME). A server on this machine or on the
// local network (link_rule.h) is not asked either: there the server's deflating costs more
// than the bytes it saves, and the CAPABILITIES round trip is not spent. The setting
// "NntpNoCompression" turns it off for every server, the value "NoCompression" under the
// server's key (kServerSettingsKeyPath\host:port, host in lower case) for one;
// "NntpAlwaysCompress" and the server's "AlwaysCompress" ask local servers too (no
// compression wins over always). Data that does not inflate fails the read (readFailure()
// kErrorDamagedCompression) and the connection is not reused.
//
// A password is never written anywhere but to the server: not into error texts, not into
// logs (there are none). Not thread-safe, except Interrupt; owns its socket: not copyable.
// The destructor closes the connection (with QUIT when logged in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/connection_manager.h"

namespace usenet {

class NetStream;

// What the connection takes from the settings; the owner reads them.
struct ConnectionOptions {
    int readBudget = 300;             // NntpReadTimeout: units of 10 ms of silence; <= 0 gives 300
    bool connectToWorkFirst = false;  // ConnectToWorkFirst
    uint32_t codePage = 20866;        // commands are converted to bytes with it
    // ArticleDeadlineSeconds: the time one answer may take to arrive whole; <= 0 gives 300.
    int answerDeadlineSeconds = 300;
    // Ask for compression when the server offers it (NntpNoCompression not set), also on TLS
    // connections (NntpCompressOverTls set), and also where the server is on this machine or
    // the local network (NntpAlwaysCompress set; see link_rule.h).
    bool compress = true;
    bool compressOverTls = false;
    bool compressAlways = false;
};

// Per-server settings: a key below the settings key per server, "host:port" with the host in
// lower case (port 119 when the server key names none).
inline constexpr char16_t kServerSettingsKeyPath[] = u"Software\\Pelorin2004\\Servers";
inline constexpr char16_t kNoCompressionValue[] = u"NoCompression";
// Nonzero: header-only fetches from this server ask HEAD for every article, not its overview.
inline constexpr char16_t kNoOverviewValue[] = u"NoOverview";
inline constexpr char16_t kAlwaysCompressValue[] = u"AlwaysCompress";
std::u16string ServerSettingsKey(std::u16string_view host, int port);

// clang-format off
enum class [[nodiscard]] ReadStatus {
    // clang-format on
    kOk,        // a whole line, or a block up to its terminator
    kTimeout,   // the read budget or the answer deadline ran out: the line or block is what
                // arrived (may be empty)
    kClosed,    // the server closed the connection: what arrived before is returned
    kFailed,    // socket failure, or not connected
    kTooLarge,  // ReadDataBlock: the block passed its limit; read to its end and dropped
};

// Error text for a socket failure during the greeting or authentication.
inline constexpr char16_t kErrorConnectingToServer[] = u"Error connecting to server";
// Error text of a response line longer than NntpConnection::kMaxLineBytes.
inline constexpr char16_t kErrorOverlongLine[] = u"the server sent an overlong line";
// Read failure of compressed data that does not inflate; zlib's reason follows.
inline constexpr char16_t kErrorDamagedCompression[] = u"the server sent damaged compressed data: ";

class NntpConnection {
  public:
    static constexpr int kDefaultReadBudget = 300;
    static constexpr int kReadBudgetUnitMs = 10;
    static constexpr int kNetworkAttachTimeoutMs = 180000;
    static constexpr int kDefaultAnswerDeadlineSeconds = 300;
    // Response lines are short (512 bytes in the protocol); a longer one fails the read rather
    // than being waited for without end.
    static constexpr size_t kMaxLineBytes = 4096;
    // Bytes of a block past its limit that are read and thrown away before the block is given
    // up with its connection: more than most oversized articles, a second of a fast endless
    // stream.
    static constexpr size_t kMaxDroppedBytes = size_t{8} << 20;

    explicit NntpConnection(const ConnectionOptions& options = {});
    ~NntpConnection();
    NntpConnection(const NntpConnection&) = delete;
    NntpConnection& operator=(const NntpConnection&) = delete;

    // Connects and logs in with a server key (its password may be protected). When already
    // logged in with this key (SameServerKey: the same server and login, however protected)
    // and no read or write has failed since, succeeds at once without sending anything;
    // otherwise the old connection is closed first. A key without user
    // sends no AUTHINFO. On failure returns false with the connection closed and error() set:
    //   no network: empty;
    //   unknown host, refused or unanswered connection, certificate not accepted, failed TLS
    //       handshake: the cause, e.g. "connection refused by news.example.org:119",
    //       "certificate not trusted for host news.example.org: hostname mismatch";
    //   protected password that cannot be opened: the reason;
    //   socket failure or silence during greeting or authentication:
    //       kErrorConnectingToServer;
    //   a greeting or answer longer than kMaxLineBytes: kErrorOverlongLine;
    //   a greeting or answer not whole within the answer deadline: "no complete answer
    //       within N s";
    //   greeting other than 200/201, or AUTHINFO answers other than 381 then 281: the
    //       server's line (with the status code alone should the line repeat the password).
    bool Connect(std::u16string_view serverKey);

    // Sends QUIT when logged in (reading one answer line), closes the socket and releases
    // the network attachment. Safe to call when not connected.
    void Close();

    bool connected() const;
    bool loggedIn() const { return loggedIn_; }
    // The key of the current connection, as given to Connect.
    const std::u16string& serverKey() const { return serverKey_; }

    // The last error text; callers of the retrieval and posting commands set their own.
    const std::u16string& error() const { return error_; }
    // Why the last ReadLine or ReadDataBlock failed when it was not the socket or the read
    // budget: kErrorOverlongLine, or "no complete answer within N s". Empty otherwise.
    const std::u16string& readFailure() const { return readFailure_; }

    // From any thread, while another thread may be blocked in a read or write: shuts the
    // socket down so that the blocked call returns at once (closed). The connection is then
    // out of step; the owner's thread still closes it. Does nothing when not connected.
    void Interrupt();
    void SetError(std::u16string_view text) { error_ = std::u16string(text); }

    // Sends a command, e.g. u"GROUP de.test\r\n": converted with the code page ("?" for
    // characters it lacks). Bytes received before and not yet read are discarded first (a
    // late answer must not be taken for the answer to this command). False on socket failure.
    bool SendCommand(std::u16string_view command);

    // Sends bytes unchanged. False on socket failure.
    bool SendBytes(std::string_view bytes);

    // Reads one response line without its CR LF (every CR is dropped), converted with the
    // device's ANSI code page. On kTimeout / kClosed the line holds what arrived.
    ReadStatus ReadLine(std::u16string* line);

    // Reads the data block that follows a positive answer (220, 221, 215, ...), up to the line
    // that holds a single dot. CR bytes are dropped, so lines end in LF; a leading dot that the
    // server doubled is removed. kOk: the block is complete. kTimeout / kClosed: the block
    // holds what arrived, without terminator. The block is valid until the next
    // ReadDataBlock, TakeDataBlock, Connect or Close.
    //
    // A block that grows past `maxBytes` is not kept: the rest of it is read up to its
    // terminator and thrown away as it arrives (the connection stays in step), and the answer
    // is kTooLarge with an empty block. Memory stays within about `maxBytes`, also for a line
    // that never ends. With `maxBytes` 0 every block but an empty one is dropped. A block
    // that goes on for more than kMaxDroppedBytes past its limit is given up: the connection
    // is closed (it is no longer in step), readFailure() says why, and the answer is still
    // kTooLarge.
    ReadStatus ReadDataBlock(size_t maxBytes = SIZE_MAX);
    const std::string& dataBlock() const { return block_; }
    // Hands the block over (no copy), leaving it empty.
    std::string TakeDataBlock() { return std::move(block_); }

    // Bytes written to the server since construction (for tests: "sends nothing").
    uint64_t bytesSent() const { return bytesSent_; }
    // Bytes read from the socket on the current connection (compressed as they came), for
    // tests and benchmarks.
    uint64_t bytesReceived() const;
    // Whether the current connection is compressed.
    bool compressing() const;
    // Counts the connections opened: what was learnt about a server's session (its overview
    // layout) holds while this stays the same.
    uint64_t generation() const { return generation_; }

  private:
    int SilenceMs() const;
    int DeadlineMs() const;
    // Waits for more input, at most the read budget and no later than `deadline` (on the
    // steady clock, in ms). A deadline that ran out sets readFailure_ and answers kTimeout.
    ReadStatus FillBefore(int64_t deadline);
    bool Greet();
    bool Authenticate(const std::u16string& user, const std::u16string& password);
    // CAPABILITIES, then COMPRESS DEFLATE when listed. False only when the connection failed
    // (closed, with the error set); a server without compression is no failure.
    bool NegotiateCompression();
    bool Fail(std::u16string_view text);  // sets the error, closes, returns false

    ConnectionOptions options_;
    std::unique_ptr<NetStream> stream_;
    platform::NetworkHandle network_ = 0;
    bool loggedIn_ = false;
    bool healthy_ = false;  // no read or write has failed since the connection opened
    std::u16string serverKey_;
    std::u16string error_;
    std::u16string readFailure_;
    std::string block_;
    std::string lineBytes_;
    uint64_t bytesSent_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace usenet
