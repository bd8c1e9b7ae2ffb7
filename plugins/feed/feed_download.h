// Download of one feed document over HTTP or HTTPS, with libcurl.
//
// A feed URL is outside input, so the download is fenced in: only the http and https schemes
// are accepted, also for redirects (which are followed, at most kMaxRedirects); TLS peers and
// host names are always verified (SSL_CERT_FILE / SSL_CERT_DIR from the environment name the
// trusted certificates, as for the rest of the system); gzip and deflate answers are accepted
// and decoded; the body is capped at kMaxFeedBytes (counted after decoding), and a body over
// the cap fails with the cap named in the error text; connecting, stalling and the whole
// transfer have time-outs. Nothing received is ever run: the body is returned as bytes, in
// memory or, for documents that may be large (feeds), in an unlinked temporary file that the
// caller maps (BodyBytes): the bytes are never held in memory while they arrive, and a process
// that ends for any reason leaves no file behind.
//
// Conditional requests: validators of an earlier answer (its ETag and Last-Modified, as the
// server wrote them) are sent back as If-None-Match and If-Modified-Since; a server that
// finds the document unchanged answers 304 without a body. Validators come from outside (a
// server's header, a value stored since): a value that is not a plain header value
// (IsHeaderValue) is neither sent nor returned, so it can never add a header line.
//
// Each call is one complete request; nothing stays open afterwards. Thread-safe (one easy
// handle per call).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "plugins/feed/feed_document.h"

namespace feed {

// Largest feed body accepted (256 MiB). Real feeds are far smaller (the largest seen hold some
// tens of megabytes); a server that sends more (or forever) makes the download fail, and what
// the group holds stays as it was.
inline constexpr size_t kMaxFeedBytes = size_t{256} << 20;
inline constexpr long kMaxRedirects = 10;
// The agent name sent with every request.
inline constexpr char kUserAgent[] = "Zarvento";

enum class ProxyRoute {
    kDirect,       // no proxy, whatever the environment says
    kProxy,        // through DownloadRequest::proxy, with no bypass list
    kEnvironment,  // the host's proxy settings: http_proxy, https_proxy, no_proxy
};

struct DownloadRequest {
    std::string url;  // UTF-8
    ProxyRoute route = ProxyRoute::kDirect;
    std::string proxy;  // "host:port" or "http://host:port", for kProxy
    size_t maxBytes = kMaxFeedBytes;
    long connectTimeoutSeconds = 30;
    // The transfer fails when no byte arrives for this long.
    long stallTimeoutSeconds = 60;
    // The whole transfer, including a slow drip of bytes, fails after this long.
    long totalTimeoutSeconds = 600;
    // Set from another thread (a stop request): the transfer ends within about a second,
    // whatever it is waiting for. Borrowed; may be null.
    const std::atomic<bool>* stop = nullptr;
    // Validators of an earlier answer; none sent when empty.
    std::string ifNoneMatch;      // an ETag
    std::string ifModifiedSince;  // a Last-Modified date
    // The body goes to a temporary file (DownloadResult::bodyFile) rather than `body`.
    bool toFile = false;
};

// An unlinked temporary file that holds a body: it goes with its descriptor. Move-only.
class BodyFile {
  public:
    BodyFile() = default;
    // A new file in $TMPDIR (else /tmp); check ok().
    static BodyFile Create();
    BodyFile(BodyFile&& other) noexcept;
    BodyFile& operator=(BodyFile&& other) noexcept;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile();

    bool ok() const { return fd_ >= 0; }
    size_t size() const { return size_; }
    // Appends; false when the file cannot take the bytes (a full disk).
    bool Append(const char* data, size_t bytes);
    // The descriptor, handed over (the object is empty afterwards).
    int Release();

  private:
    int fd_ = -1;
    size_t size_ = 0;
};

// Longest validator taken from a server or sent back.
inline constexpr size_t kMaxValidatorBytes = 512;

// Whether `value` may stand in a header line: not empty, at most kMaxValidatorBytes, visible
// ASCII and blanks only (no control character, no byte above 126).
bool IsHeaderValue(std::string_view value);

// clang-format off
enum class [[nodiscard]] DownloadStatus {
    // clang-format on
    kOk = 0,
    kBadUrl,    // not an http or https URL (also after a redirect), or malformed
    kFailed,    // no connection, TLS refused, no response headers, broken transfer
    kTooLarge,  // the body exceeded maxBytes
    kTimedOut,  // connect, stall or total time-out
    kStopped,   // DownloadRequest::stop was set
};

const char* DownloadStatusText(DownloadStatus status);

struct [[nodiscard]] DownloadResult {
    DownloadStatus status = DownloadStatus::kFailed;
    long httpStatus = 0;       // of the last response (the transport accepts only 2xx)
    std::string body;          // the whole body when status is kOk, else empty
    BodyFile bodyFile;         // with toFile: the whole body when status is kOk, else none
    std::string effectiveUrl;  // where the final response came from (after redirects)
    // The validators of the final response (ETag, Last-Modified), as written by the server;
    // empty when it sent none or none that IsHeaderValue accepts.
    std::string etag;
    std::string lastModified;
    std::string error;  // a short description for logs and tests
};

// Fetches `request.url` (reloading from the origin: no cached copy is asked for) and returns
// the body of the final response, whatever its HTTP status: an error page is a body too, and
// the caller judges httpStatus.
DownloadResult Download(const DownloadRequest& request);

// The body of a successful download as the bytes of a document: the temporary file mapped
// (read-only; what has been read is dropped from memory now and then, see DocumentBytes), or
// the string. False, with `error` set, when the file cannot be mapped.
bool BodyBytes(DownloadResult* result, DocumentBytes* bytes, std::string* error);

// "256 MiB": a byte count as the error texts give it.
std::string ByteCountText(size_t bytes);

}  // namespace feed
