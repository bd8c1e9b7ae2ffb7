#include "plugins/usenet/tests/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <chrono>

namespace usenet::testing {
namespace {

// Bounds the wait for a client and each single wait for data; in ReadOneLine it starts anew with
// every piece received.
constexpr int kIdleLimitMs = 10000;

// Returns the bytes the socket took, which is less than n when the connection failed on the way.
// Callers add it to the byte count and don't treat a short result as an error.
size_t SendAll(int fd, const char* p, size_t n) {
    size_t done = 0;
    while (n > 0) {
        // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end
        // the whole test program.
        const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0)
            break;
        p += sent;
        n -= static_cast<size_t>(sent);
        done += static_cast<size_t>(sent);
    }
    return done;
}

}  // namespace

// Both streams live as long as the session, since later compressed data may refer back to earlier
// data.
struct ScriptedServer::Zlib {
    z_stream deflater{};
    z_stream inflater{};
    Zlib() {
        // Negative window bits select raw DEFLATE, without zlib header and checksum.
        deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY);
        inflateInit2(&inflater, -MAX_WBITS);
    }
    ~Zlib() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
    }
};

ScriptedServer::ScriptedServer(std::vector<Step> script, Capabilities capabilities,
                               Overview overview)
    : script_(std::move(script)), capabilities_(capabilities), overview_(overview) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listenFd_, 1) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread(&ScriptedServer::Run, this);
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    // Run still polls the listening socket, so the thread has to end before the socket is closed.
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        close(listenFd_);
}

std::u16string ScriptedServer::Key(const std::u16string& prefix) const {
    std::u16string key = prefix + u"127.0.0.1:";
    for (char c : std::to_string(port_))
        key.push_back(static_cast<char16_t>(c));
    return key;
}

std::vector<std::string> ScriptedServer::Transcript() {
    stop_ = true;  // a client that has not connected by now never will
    if (thread_.joinable())
        thread_.join();
    return lines_;
}

bool ScriptedServer::Send(int fd, const char* p, size_t n) {
    if (zlib_ == nullptr) {
        const size_t sent = SendAll(fd, p, n);
        bytesSent_ += sent;
        return sent == n;
    }
    z_stream& z = zlib_->deflater;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z.avail_in = static_cast<uInt>(n);
    char out[16384];
    do {
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        deflate(&z, Z_SYNC_FLUSH);
        const size_t size = sizeof out - z.avail_out;
        const size_t sent = SendAll(fd, out, size);
        bytesSent_ += sent;
        if (sent != size)
            return false;
    } while (z.avail_out == 0);
    return true;
}

int ScriptedServer::AcceptOne() {
    // Stop is looked at only after a poll, so a client already waiting is still served.
    for (int waited = 0; waited < kIdleLimitMs; waited += 50) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0)
            return accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (stop_)
            break;
    }
    return -1;
}

bool ScriptedServer::ReadOneLine(int fd, std::string* pending, std::string* line) {
    for (;;) {
        const size_t lf = pending->find('\n');
        if (lf != std::string::npos) {
            *line = pending->substr(0, lf);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            pending->erase(0, lf + 1);
            if ((capabilities_ == Capabilities::kUnknownCommand && *line == "CAPABILITIES") ||
                (overview_ == Overview::kUnknownCommand && *line == "LIST OVERVIEW.FMT")) {
                negotiation_.push_back(*line);
                static const char kUnknown[] = "500 Unknown command\r\n";
                Send(fd, kUnknown, sizeof(kUnknown) - 1);
                continue;
            }
            lines_.push_back(*line);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kIdleLimitMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        if (zlib_ == nullptr) {
            pending->append(buf, static_cast<size_t>(n));
            continue;
        }
        z_stream& z = zlib_->inflater;
        z.next_in = reinterpret_cast<Bytef*>(buf);
        z.avail_in = static_cast<uInt>(n);
        char out[16384];
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            const int r = inflate(&z, Z_SYNC_FLUSH);
            if (r != Z_OK && r != Z_BUF_ERROR)
                return false;  // the client's compressed stream is damaged
            pending->append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
}

void ScriptedServer::Run() {
    int fd = AcceptOne();
    if (fd < 0)
        return;
    accepted_ = true;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));  // pieces go out as sent

    std::string pending;
    std::string line;
    bool open = true;
    for (const Step& step : script_) {
        if (!open)
            break;
        switch (step.kind) {
            case Step::Kind::kSend:
                if (step.packet == 0) {
                    Send(fd, step.bytes.data(), step.bytes.size());
                } else {
                    for (size_t at = 0; at < step.bytes.size(); at += step.packet) {
                        const size_t n = std::min(step.packet, step.bytes.size() - at);
                        Send(fd, step.bytes.data() + at, n);
                        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                    }
                }
                break;
            case Step::Kind::kSendRepeated:
                for (size_t i = 0; i < step.packet; ++i) {
                    if (!Send(fd, step.bytes.data(), step.bytes.size()))
                        break;
                }
                break;
            case Step::Kind::kAcceptNext:
                close(fd);
                zlib_.reset();
                pending.clear();
                fd = AcceptOne();
                open = fd >= 0;
                if (open)
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                break;
            case Step::Kind::kStartCompression:
                zlib_ = std::make_unique<Zlib>();
                break;
            case Step::Kind::kSendUncompressed:
                bytesSent_ += SendAll(fd, step.bytes.data(), step.bytes.size());
                break;
            case Step::Kind::kReadLine:
                open = ReadOneLine(fd, &pending, &line);
                break;
            case Step::Kind::kReadUntilDot:
                do {
                    open = ReadOneLine(fd, &pending, &line);
                } while (open && line != ".");
                break;
            case Step::Kind::kPause:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                break;
            case Step::Kind::kClose:
                open = false;
                break;
        }
    }
    // The rest of the session: record what the client still sends; say goodbye to QUIT.
    while (open && ReadOneLine(fd, &pending, &line)) {
        if (line == "QUIT") {
            static const char kBye[] = "205 bye\r\n";
            Send(fd, kBye, sizeof(kBye) - 1);
            break;
        }
    }
    if (fd >= 0)
        close(fd);
}

}  // namespace usenet::testing
