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

#include <chrono>
#include <cstring>
#include <string>

namespace usenet {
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

bool NetStream::Open(const std::string& host, uint16_t port, bool tls, int silenceMs) {
    Close();
    error_.clear();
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
    ArmQuickAck();
    for (;;) {
        if (ssl_ != nullptr) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, buffer_, static_cast<int>(kBufferSize));
            if (n > 0) {
                end_ = static_cast<size_t>(n);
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
            const ssize_t n = recv(fd_, buffer_, kBufferSize, 0);
            if (n > 0) {
                end_ = static_cast<size_t>(n);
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

}  // namespace usenet
