#include "plugins/feed/feed_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace feed {

namespace {

// Applied to the first URL and to redirect targets alike. libcurl answers another scheme with
// CURLE_UNSUPPORTED_PROTOCOL, which Download reports as kBadUrl.
constexpr char kAllowedProtocols[] = "http,https";
constexpr char kAcceptedEncodings[] = "gzip, deflate";

// libcurl's global set-up has to come before the first easy handle. With call_once, threads that
// make their first call at the same time wait until one of them has finished it.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string* body;
    BodyFile* file;  // instead of body, when set
    size_t maxBytes;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeError = 0;  // errno of the failed write
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    const size_t held = sink->file != nullptr ? sink->file->size() : sink->body->size();
    if (bytes > sink->maxBytes - held) {
        sink->tooLarge = true;
        return 0;  // any short count makes the transfer fail
    }
    if (sink->file != nullptr) {
        if (!sink->file->Append(data, bytes)) {
            sink->writeFailed = true;
            sink->writeError = errno;
            return 0;
        }
        return bytes;
    }
    sink->body->append(data, bytes);
    return bytes;
}

// The validators of the response being received. Each response of a redirect chain starts a
// new header block with its status line; only the last one's count.
struct Headers {
    std::string etag;
    std::string lastModified;
};

// Only text is folded, so prefix must be given in lower case: "ETag: x" matches "etag:", but a
// prefix "ETag:" would match nothing.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// CR and LF are cut at the end only, because libcurl hands over a header line with its line end.
// Left in place, they would make IsHeaderValue refuse the value.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// libcurl calls this once per complete header line. The data is not null-terminated, hence the
// view with an explicit length. Returning anything but the full count would abort the transfer, so
// lines of no interest are acknowledged too.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    Headers* headers = static_cast<Headers*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (StartsWithIgnoringCase(line, "http/")) {
        *headers = Headers();  // a new response
    } else if (StartsWithIgnoringCase(line, "etag:")) {
        // 5 is the length of "etag:", as 14 below is that of "last-modified:". If a header is
        // repeated within one response, the last one wins, even when it is refused and leaves the
        // field empty.
        const std::string_view value = TrimBlanks(line.substr(5));
        headers->etag = IsHeaderValue(value) ? std::string(value) : std::string();
    } else if (StartsWithIgnoringCase(line, "last-modified:")) {
        const std::string_view value = TrimBlanks(line.substr(14));
        headers->lastModified = IsHeaderValue(value) ? std::string(value) : std::string();
    }
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

BodyFile BodyFile::Create() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    BodyFile file;
    file.fd_ = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd_ < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = std::string(dir) + "/pelorin-feed-XXXXXX";
        file.fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (file.fd_ >= 0)
            unlink(name.c_str());
    }
    return file;
}

BodyFile::BodyFile(BodyFile&& other) noexcept {
    *this = std::move(other);
}

BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

BodyFile::~BodyFile() {
    if (fd_ >= 0)
        close(fd_);
}

bool BodyFile::Append(const char* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t written = write(fd_, data, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        bytes -= static_cast<size_t>(written);
        size_ += static_cast<size_t>(written);
    }
    return true;
}

int BodyFile::Release() {
    const int fd = fd_;
    fd_ = -1;
    size_ = 0;
    return fd;
}

std::string ByteCountText(size_t bytes) {
    constexpr size_t kMiB = size_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool BodyBytes(DownloadResult* result, DocumentBytes* bytes, std::string* error) {
    if (!result->bodyFile.ok()) {
        *bytes = DocumentBytes(std::move(result->body));
        return true;
    }
    const size_t size = result->bodyFile.size();
    if (size == 0) {
        result->bodyFile = BodyFile();
        *bytes = DocumentBytes(std::string());
        return true;
    }
    const int fd = result->bodyFile.Release();
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        *error = std::string("the document cannot be mapped: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    *bytes = DocumentBytes(
        static_cast<const char*>(map), size,
        [map, size, fd] {
            munmap(map, size);
            close(fd);
        },
        // Pages of a file mapping that are dropped are read from the file again when used.
        [map, size] { madvise(map, size, MADV_DONTNEED); });
    return true;
}

bool IsHeaderValue(std::string_view value) {
    if (value.empty() || value.size() > kMaxValidatorBytes)
        return false;
    for (const char c : value) {
        // The cast makes bytes from 0x80 up compare as large numbers whether or not char is
        // signed. Tab is the one control character let through; CR and LF fail, so a value stays
        // on its line.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u > 0x7e)
            return false;
    }
    return true;
}

const char* DownloadStatusText(DownloadStatus status) {
    switch (status) {
        case DownloadStatus::kOk:
            return "ok";
        case DownloadStatus::kBadUrl:
            return "not an http or https URL";
        case DownloadStatus::kFailed:
            return "download failed";
        case DownloadStatus::kTooLarge:
            return "document too large";
        case DownloadStatus::kTimedOut:
            return "timed out";
        case DownloadStatus::kStopped:
            return "stopped";
    }
    // Reached only for a value outside the enumeration, since the switch names all the
    // enumerators.
    return "unknown";
}

// libcurl asks this at least once a second while a transfer runs or waits; non-zero ends it.
static int StopRequested(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

DownloadResult Download(const DownloadRequest& request) {
    InitCurlOnce();
    DownloadResult result;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result.error = "no HTTP client";
        return result;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    if (request.toFile) {
        result.bodyFile = BodyFile::Create();
        if (!result.bodyFile.ok()) {
            result.error = std::string("no temporary file: ") + std::strerror(errno);
            return result;
        }
    }
    Sink sink{&result.body, request.toFile ? &result.bodyFile : nullptr, request.maxBytes};

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    {
        // Reload from the origin server: ask no cache on the way for a stored copy.
        curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
        if (list != nullptr) {
            headers.reset(list);
            bool added = curl_slist_append(list, "Pragma: no-cache") != nullptr;
            if (IsHeaderValue(request.ifNoneMatch)) {
                const std::string line = "If-None-Match: " + request.ifNoneMatch;
                added = added && curl_slist_append(list, line.c_str()) != nullptr;
            }
            if (IsHeaderValue(request.ifModifiedSince)) {
                const std::string line = "If-Modified-Since: " + request.ifModifiedSince;
                added = added && curl_slist_append(list, line.c_str()) != nullptr;
            }
            if (!added)
                headers.reset();
        }
    }
    Headers received;

    bool ok = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    // Compressed answers are decoded before WriteBody sees them, so the cap counts the
    // decoded bytes: a small compressed body that expands without end is cut off there.
    ok = ok && curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok &&
         curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, request.stallTimeoutSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_TIMEOUT, request.totalTimeoutSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(request.maxBytes)) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, ReadHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_HEADERDATA, &received) == CURLE_OK;
    // libcurl's built-in trust store would hide SSL_CERT_FILE / SSL_CERT_DIR: pass them on.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
        ok = ok && curl_easy_setopt(h, CURLOPT_CAINFO, file) == CURLE_OK;
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
        ok = ok && curl_easy_setopt(h, CURLOPT_CAPATH, dir) == CURLE_OK;
    switch (request.route) {
        case ProxyRoute::kDirect:
            ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
            break;
        case ProxyRoute::kProxy:
            ok = ok && curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str()) == CURLE_OK;
            ok = ok && curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
            break;
        case ProxyRoute::kEnvironment:
            break;  // libcurl reads http_proxy, https_proxy and no_proxy itself
    }
    if (!ok) {
        result.error = "HTTP client set-up failed";
        return result;
    }

    if (request.stop != nullptr) {
        ok = curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, StopRequested) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_XFERINFODATA, request.stop) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        if (!ok) {
            result.error = "HTTP client set-up failed";
            return result;
        }
    }

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    const char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr)
        result.effectiveUrl = effective;
    switch (code) {
        case CURLE_OK:
            result.status = DownloadStatus::kOk;
            result.etag = std::move(received.etag);
            result.lastModified = std::move(received.lastModified);
            return result;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            result.status = DownloadStatus::kBadUrl;
            break;
        case CURLE_FILESIZE_EXCEEDED:
            result.status = DownloadStatus::kTooLarge;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            result.status = DownloadStatus::kTimedOut;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            result.status = DownloadStatus::kStopped;
            break;
        default:
            result.status = sink.tooLarge ? DownloadStatus::kTooLarge : DownloadStatus::kFailed;
            break;
    }
    result.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    if (result.status == DownloadStatus::kTooLarge)
        result.error = "over the limit of " + ByteCountText(request.maxBytes);
    else if (sink.writeFailed)
        result.error = std::string("the temporary file cannot take the document: ") +
                       std::strerror(sink.writeError);
    result.body.clear();
    result.body.shrink_to_fit();
    result.bodyFile = BodyFile();
    return result;
}

}  // namespace feed
