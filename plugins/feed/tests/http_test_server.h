// A small web server on 127.0.0.1 for the feed tests: serves canned responses by path, counts
// hits and the body bytes it sent, records every request, answers conditional requests with
// "304 Not Modified" when the validators match, and can misbehave on purpose (send forever,
// stall, redirect, close early, ignore validators). Optionally speaks TLS with a given
// certificate. Test code only.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace feed::test {

struct HttpResponse {
    enum class Mode {
        kNormal,   // status, headers and body, then close
        kForever,  // status and headers, then body bytes until the client goes away
        kStall,    // status, headers and the first bytes of the body, then silence
        kNothing,  // accept and close without a byte
    };
    Mode mode = Mode::kNormal;
    int status = 200;
    std::string contentType = "text/xml";
    std::string body;
    std::string location;  // sent as "Location" when not empty (redirects)
    // Sent as "Content-Encoding" when not empty; the body is then already encoded so.
    std::string contentEncoding;
    // Validators sent as "ETag" and "Last-Modified" when not empty. A 200 response answers a
    // request whose If-None-Match names this ETag, or (without If-None-Match) whose
    // If-Modified-Since is this very date, with 304 and no body, unless ignoreValidators.
    std::string etag;
    std::string lastModified;
    bool ignoreValidators = false;
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: a path, or an absolute URL through a proxy
    std::map<std::string, std::string> headers;  // names lower-cased
};

class HttpTestServer {
  public:
    // Listens on a free port of 127.0.0.1; with `certificateFile` and `keyFile` it speaks TLS.
    HttpTestServer(const std::string& certificateFile = std::string(),
                   const std::string& keyFile = std::string());
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT/path" (https for a TLS server).
    std::string Url(const std::string& path) const;

    // The response for a path (the request target without query, or the path of an absolute
    // target); unknown paths get 404.
    void Serve(const std::string& path, HttpResponse response);

    int hits() const { return hits_.load(); }
    // Answers "304 Not Modified" given, and bytes of response bodies sent.
    int notModified() const { return notModified_.load(); }
    long long bodyBytes() const { return bodyBytes_.load(); }
    std::vector<HttpRequest> requests() const;

  private:
    void AcceptLoop();
    void Handle(int fd);

    int listener_ = -1;
    int port_ = 0;
    SSL_CTX* tls_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<int> hits_{0};
    std::atomic<int> notModified_{0};
    std::atomic<long long> bodyBytes_{0};
    mutable std::mutex mutex_;
    std::map<std::string, HttpResponse> routes_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// A free TCP port on 127.0.0.1 (bound and released at once).
int FreeLoopbackPort();

// Runs a program with arguments (no shell) and waits; true when it exits with status 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string& logFile = "/dev/null");

// A test certificate authority made with the openssl tool in `folder`, and server
// certificates signed by it.
class TestCa {
  public:
    explicit TestCa(std::string folder);
    bool ok() const { return ok_; }
    const std::string& caFile() const { return caFile_; }
    // Makes "<name>.pem" and "<name>.key" for the subject alternative names (e.g.
    // "IP:127.0.0.1"); false on failure.
    bool Issue(const std::string& name, const std::string& subjectAltNames,
               std::string* certificateFile, std::string* keyFile);

  private:
    std::string folder_;
    std::string caFile_;
    std::string caKey_;
    bool ok_ = false;
};

// Debian's tinyproxy on a free loopback port with its own configuration, for the proxy path.
class TinyProxy {
  public:
    explicit TinyProxy(const std::string& folder);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool ok() const { return pid_ > 0 && ready_; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace feed::test
