/*
 * Answers HTTP requests on the loopback interface with prepared responses and runs the outside
 * programs the tests need. An acceptor thread polls the listening socket and starts one worker
 * thread per connection; the worker reads a single request head, records it, picks the response by
 * path, replies and closes. Routes and recorded requests are shared with the test's thread under
 * one mutex, while the counters and the stop flag are atomics. Shutdown depends on order: the flag
 * is set, the acceptor joined, then the workers, and last the socket and TLS context are released.
 * Certificates come from the openssl tool and the proxy from tinyproxy, both started by fork and
 * exec.
 */
#include "plugins/feed/tests/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

namespace feed::test {

namespace {

constexpr size_t kMaxRequestBytes = 64 * 1024;
// Also the longest an idle acceptor or a stalled worker sleeps before it looks at the stop flag
// again.
constexpr int kPollMs = 50;

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Changes ASCII letters only, so the result does not depend on the locale. Header names are stored
// in this form, and lookups must use lower-case names.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// One accepted connection, plain or TLS.
class Connection {
  public:
    // Takes ownership of `fd`, which the destructor closes. The five-second timeouts are set
    // before the handshake so that a silent client cannot block a worker forever there either.
    Connection(int fd, SSL_CTX* tls) : fd_(fd) {
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (tls != nullptr) {
            ssl_ = SSL_new(tls);
            SSL_set_fd(ssl_, fd_);
            // After a failed handshake `ssl_` is null, which makes the destructor skip the TLS
            // shutdown. Read and Write would then use the bare socket, so the caller must check
            // broken() first.
            if (SSL_accept(ssl_) != 1) {
                SSL_free(ssl_);
                ssl_ = nullptr;
                broken_ = true;
            }
        }
    }
    ~Connection() {
        // The TLS closing message needs the socket still open, hence this order. SSL_set_fd leaves
        // the descriptor with the caller, so SSL_free does not close it.
        if (ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool broken() const { return broken_; }

    // Returns the number of bytes read; zero or less means the peer closed, an error or a timeout,
    // which callers treat alike.
    long Read(char* buffer, size_t size) {
        if (ssl_ != nullptr)
            return SSL_read(ssl_, buffer, static_cast<int>(size));
        return recv(fd_, buffer, size, 0);
    }

    bool Write(const std::string& bytes) {
        size_t done = 0;
        // One call may accept only part of the data, so the loop continues from `done` until all
        // is handed over. False can therefore follow a partly sent reply.
        while (done < bytes.size()) {
            long n;
            if (ssl_ != nullptr)
                n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
            else
                n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Waits until the peer closes or `stopping` is set.
    void WaitForClose(const std::atomic<bool>& stopping) {
        while (!stopping.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, kPollMs) > 0) {
                char byte;
                // Peeking detects a closed socket without consuming anything, so a TLS record
                // stays whole for the Read below. That Read drains what the client sent; otherwise
                // poll would report the same bytes again at once and the loop would spin.
                if (recv(fd_, &byte, 1, MSG_PEEK) <= 0)
                    return;
                char sink[4096];
                if (Read(sink, sizeof sink) <= 0)
                    return;
            }
        }
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool broken_ = false;
};

// Splits the request line at its first two spaces: in "GET /a?b HTTP/1.1" they are at 3 and 8,
// giving method "GET" and target "/a?b". Returns false when either space is missing.
bool ParseRequest(const std::string& head, HttpRequest* request) {
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return false;
    request->method = line.substr(0, space1);
    request->target = line.substr(space1 + 1, space2 - space1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        const size_t end = head.find("\r\n", pos);
        const std::string header = head.substr(pos, end - pos);
        // The blank line ends the headers; whatever follows it in the buffer is ignored.
        if (header.empty())
            break;
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < header.size() && header[value] == ' ')
                ++value;
            // A repeated header keeps only its last value. Leading spaces are dropped from the
            // value, trailing ones are kept.
            request->headers[Lower(header.substr(0, colon))] = header.substr(value);
        }
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return true;
}

std::string PathOf(const std::string& target) {
    std::string path = target;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

}  // namespace

// Any failure returns early with `listener_` still -1, which is how ok() reports it; a TLS context
// already created is freed by the destructor.
HttpTestServer::HttpTestServer(const std::string& certificateFile, const std::string& keyFile) {
    // TLS writes to a client that went away must fail, not kill the test program.
    signal(SIGPIPE, SIG_IGN);
    if (!certificateFile.empty()) {
        tls_ = SSL_CTX_new(TLS_server_method());
        if (tls_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(tls_, certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so the kernel picks a free one, and getsockname writes the
    // choice back into `address`. Once listen succeeds, clients can connect even before the
    // acceptor thread runs.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads `listener_` and `tls_` without a lock.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    // The acceptor is joined first since it is what appends to `workers_`; afterwards the vector
    // no longer changes and can be walked. Workers use `tls_`, the mutex and the routes, so they
    // must end before anything is released. One blocked in a socket call notices the flag only
    // when that call returns or times out.
    stopping_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    if (listener_ >= 0)
        close(listener_);
    if (tls_ != nullptr)
        SSL_CTX_free(tls_);
}

// `path` is appended as it stands, so it must begin with a slash.
std::string HttpTestServer::Url(const std::string& path) const {
    return std::string(tls_ != nullptr ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces an earlier response for the same path and may be called while the server runs; requests
// looked up later see the new one. The key must carry no query, since lookups strip it.
void HttpTestServer::Serve(const std::string& path, HttpResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(response);
}

// Returns a copy taken under the lock, so the caller can inspect it while workers add more.
std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpTestServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        // A timeout and an interrupted poll both lead back to the check of the stop flag.
        if (poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Finished threads stay in the vector until the destructor joins them. No lock is needed,
        // because only this thread touches `workers_` until it has been joined.
        workers_.emplace_back([this, fd] { Handle(fd); });
    }
}

void HttpTestServer::Handle(int fd) {
    Connection connection(fd, tls_);
    if (connection.broken())
        return;
    std::string head;
    char buffer[4096];
    // The head may arrive in pieces, so the whole of it is searched after each read; this also
    // finds a blank line split between two reads.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
        const long n = connection.Read(buffer, sizeof buffer);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    HttpRequest request;
    if (!ParseRequest(head, &request))
        return;
    HttpResponse response;
    response.status = 404;
    response.contentType = "text/html";
    response.body = "<html><body><h1>Not Found</h1></body></html>\n";
    {
        // The lock covers recording and lookup only. The response is copied out, so a slow or
        // endless reply does not hold up other workers or Serve().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        const auto route = routes_.find(PathOf(request.target));
        if (route != routes_.end())
            response = route->second;
    }
    // Counted after the request was stored, so a test that sees n hits finds at least n entries in
    // requests(). Unknown paths count too; failed handshakes and unparsable requests do not.
    ++hits_;

    if (response.mode == HttpResponse::Mode::kNothing)
        return;
    if (response.mode == HttpResponse::Mode::kNormal && response.status == 200 &&
        !response.ignoreValidators) {
        const auto header = [&request](const char* name) {
            const auto it = request.headers.find(name);
            return it != request.headers.end() ? it->second : std::string();
        };
        const std::string noneMatch = header("if-none-match");
        const std::string modifiedSince = header("if-modified-since");
        // If-None-Match takes precedence, and the date is consulted only without it. The ETag is
        // searched as a substring, so "v1" in quotes matches a header listing "v0", "v1". Dates
        // are compared as exact text, not by age, and the checks for empty strings keep an absent
        // header from matching an absent validator.
        const bool unchanged =
            !noneMatch.empty()
                ? !response.etag.empty() && noneMatch.find(response.etag) != std::string::npos
                : !modifiedSince.empty() && modifiedSince == response.lastModified;
        if (unchanged) {
            ++notModified_;
            response.status = 304;
            response.body.clear();
        }
    }
    // Added before the reply is written, so the total is already up to date when the client has
    // received it. A 304 adds zero because its body was cleared above.
    bodyBytes_ += static_cast<long long>(response.body.size());
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " +
                        Reason(response.status) + "\r\nContent-Type: " + response.contentType +
                        "\r\nConnection: close\r\n";
    if (!response.location.empty())
        reply += "Location: " + response.location + "\r\n";
    if (!response.contentEncoding.empty())
        reply += "Content-Encoding: " + response.contentEncoding + "\r\n";
    if (!response.etag.empty())
        reply += "ETag: " + response.etag + "\r\n";
    if (!response.lastModified.empty())
        reply += "Last-Modified: " + response.lastModified + "\r\n";
    // Without a length the body lasts until the connection closes, which is what lets the other
    // modes keep a client waiting for more.
    if (response.mode == HttpResponse::Mode::kNormal)
        reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    reply += "\r\n";
    switch (response.mode) {
        case HttpResponse::Mode::kNormal:
            connection.Write(reply + response.body);
            break;
        case HttpResponse::Mode::kForever: {
            if (!connection.Write(reply))
                return;
            const std::string chunk(64 * 1024, 'x');
            // Ends when the client disconnects, when the server stops, or when a client that no
            // longer reads makes the send time out.
            while (!stopping_.load() && connection.Write(chunk)) {
            }
            break;
        }
        case HttpResponse::Mode::kStall:
            // Returning would close the connection and so end the body; waiting here keeps the
            // client in the middle of an unfinished document.
            if (connection.Write(reply + "<rss><channel>"))
                connection.WaitForClose(stopping_);
            break;
        case HttpResponse::Mode::kNothing:
            break;
    }
}

// Binding to port zero makes the kernel choose. Returns 0 when that fails.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

namespace {

// Starts a program with its output in `logFile`; the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile) {
    // The pointers borrow from `argv`, which must not be empty because its first element names the
    // program. The array is built before the fork, since a child of a multithreaded process should
    // not allocate memory before exec.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Appending lets several runs share one log. If the file cannot be opened, the child keeps
        // the inherited output.
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        // A tool that asks for input gets end of file instead of waiting on the terminal.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, STDIN_FILENO);
        execvp(args[0], args.data());
        // Reached only when exec failed. _exit skips the exit handlers and buffered output copied
        // from the parent. The caller still gets a valid pid; a missing program shows up as exit
        // status 127.
        _exit(127);
    }
    return pid;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    const pid_t pid = Spawn(argv, logFile);
    if (pid < 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // Death by a signal counts as failure, as does any nonzero status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestCa::TestCa(std::string folder) : folder_(std::move(folder)) {
    caFile_ = folder_ + "/ca.pem";
    caKey_ = folder_ + "/ca.key";
    const std::string config = folder_ + "/ca.cnf";
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // before openssl reads it.
    std::ofstream(config) << "[req]\ndistinguished_name = dn\nx509_extensions = v3_ca\n"
                             "prompt = no\n[dn]\nCN = Pelorin Feed Test CA\n[v3_ca]\n"
                             "basicConstraints = critical,CA:TRUE\n"
                             "keyUsage = critical,keyCertSign,cRLSign\n"
                             "subjectKeyIdentifier = hash\n";
    // -nodes leaves the key unencrypted, so no passphrase is asked for. The certificate is valid
    // for two days, so it has to be made afresh rather than kept.
    ok_ = RunProgram({"openssl", "req", "-x509", "-config", config, "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey_, "-out", caFile_,
                      "-days", "2"},
                     folder_ + "/openssl.log");
}

bool TestCa::Issue(const std::string& name, const std::string& subjectAltNames,
                   std::string* certificateFile, std::string* keyFile) {
    // The output paths are set before anything is made, so they are filled in even when the result
    // is false.
    const std::string base = folder_ + "/" + name;
    *certificateFile = base + ".pem";
    *keyFile = base + ".key";
    std::ofstream(base + ".ext") << "subjectAltName = " << subjectAltNames
                                 << "\nbasicConstraints = CA:FALSE\n"
                                    "extendedKeyUsage = serverAuth\n";
    const std::string log = folder_ + "/openssl.log";
    // Stops at the first failure: no CA, no request; no request, no signing. The first command
    // makes the key and the signing request, the second signs it with the CA key and takes the
    // alternative names from the .ext file.
    return ok_ &&
           RunProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", *keyFile, "-out",
                       base + ".csr", "-subj", "/CN=" + name},
                      log) &&
           RunProgram({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", caFile_, "-CAkey",
                       caKey_, "-CAcreateserial", "-out", *certificateFile, "-days", "2",
                       "-extfile", base + ".ext"},
                      log);
}

TinyProxy::TinyProxy(const std::string& folder) {
    port_ = FreeLoopbackPort();
    const std::string config = folder + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                          << "LogFile \"" << folder << "/tinyproxy.log\"\nLogLevel Info\n"
                          << "MaxClients 20\nAllow 127.0.0.1\n";
    // -d keeps tinyproxy in the foreground, so this pid is the proxy itself and can be signalled
    // and waited for.
    pid_ = Spawn({"tinyproxy", "-d", "-c", config}, folder + "/tinyproxy.out");
    if (pid_ <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fork says nothing about readiness, so a connection is tried about every 20 ms for up to
    // ten seconds. If time runs out the proxy keeps its pid but ok() stays false, and the
    // destructor still ends it.
    while (std::chrono::steady_clock::now() < deadline && !ready_) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        ready_ = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (!ready_) {
            int status;
            // WNOHANG returns at once while the child runs. When it has exited, this call reaps it
            // and the pid may be reused, so `pid_` is cleared to keep the destructor from
            // signalling another process.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // it exited: not installed or refused its configuration
                return;
            }
            usleep(20000);
        }
    }
}

TinyProxy::~TinyProxy() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Waiting reaps the child and ensures that it has ended before the destructor returns.
        waitpid(pid_, &status, 0);
    }
}

}  // namespace feed::test
