// A whole session against a server that answers with the fuzz input: the transport connects,
// lists groups, selects a group, fetches what it planned (pipelined), loads an article by id
// and posts, all reading whatever bytes come. The server closes its side after the input, so
// no read waits; nothing may crash, read out of bounds or loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/usenet/nntp_transport.h"

namespace {

// Serves one connection per input: writes the input, closes the sending side, then reads and
// drops what the client sends until it closes.
class Server {
  public:
    Server() {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(listenFd_, 4) != 0 ||
            getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            abort();
        port_ = ntohs(addr.sin_port);
        std::thread(&Server::Run, this).detach();
    }
    int port() const { return port_; }

    void SetInput(std::string input) {
        std::lock_guard<std::mutex> lock(mutex_);
        input_ = std::move(input);
    }

  private:
    void Run() {
        for (;;) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string input;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                input = input_;
            }
            size_t done = 0;
            while (done < input.size()) {
                const ssize_t n = send(fd, input.data() + done, input.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_WR);
            char buf[4096];
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
            close(fd);
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server* server = new Server;
    static const std::u16string key = [] {
        std::u16string k = u"127.0.0.1:";
        for (char c : std::to_string(server->port()))
            k.push_back(static_cast<char16_t>(c));
        return k;
    }();
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    server->SetInput(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    usenet::TransportOptions options;
    options.connection.readBudget = 1;
    options.fetchLimit = 1 + (flags >> 4);
    options.pipelineWindow = (flags & 1) ? 4 : 0;
    options.version = u"fuzz";
    usenet::NntpTransport transport(options);
    if (!transport.Connect(key))
        return 0;
    if (flags & 2) {
        if (transport.QueryGroups()) {
            for (int i = 0; i < 10000 && transport.FetchGroups() != nullptr; ++i) {
            }
        }
    }
    if (transport.Select(u"pelorin.test")) {
        transport.Query((flags & 4) ? -2 : 0);
        for (int i = 0; i < 64 && transport.Fetch((flags & 8) != 0); ++i)
            static_cast<void>(transport.article().text().size());
    }
    transport.LoadArticle("<id@fuzz>");
    usenet::PostInput post;
    post.from = u"Fuzz <fuzz@example.org>";
    post.subject = u"s";
    post.body = u"b\n.\n";
    transport.Post(post);
    return 0;
}
