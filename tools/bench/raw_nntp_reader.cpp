// The reference reader of the synchronization benchmark: fetches every article of a group from
// a news server on loopback with ARTICLE (or HEAD) commands sent ahead in a window, reads each
// answer whole and throws it away. It stores, parses and converts nothing, so its rate is what
// the server and the connection give; the companion's rate is measured against it. With OVER
// it asks for the group's overview in ranges of 1000 articles, WINDOW ranges under way, and
// reads the lines (an article per line).
//
//   raw_nntp_reader PORT GROUP WINDOW [ARTICLE|HEAD|OVER]
//
// Prints "ARTICLES SECONDS BYTES" (articles answered, wall seconds from GROUP's answer to the
// last article, bytes read) on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Connection {
  public:
    explicit Connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("raw_nntp_reader: connect");
            std::exit(1);
        }
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() { close(fd_); }

    void Send(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = write(fd_, text.data() + sent, text.size() - sent);
            if (n <= 0) {
                std::perror("raw_nntp_reader: write");
                std::exit(1);
            }
            sent += static_cast<size_t>(n);
        }
    }

    // The next line without its CR LF.
    std::string Line() {
        for (;;) {
            const size_t end = buffer_.find("\r\n", start_);
            if (end != std::string::npos) {
                std::string line = buffer_.substr(start_, end - start_);
                start_ = end + 2;
                return line;
            }
            Fill();
        }
    }

    // Skips a multi-line answer up to and including its "." line.
    void SkipBlock() {
        for (;;) {
            // The terminator is "\r\n.\r\n", or "." at the very start of the block.
            if (buffer_.compare(start_, 3, ".\r\n") == 0) {
                start_ += 3;
                return;
            }
            const size_t end = buffer_.find("\r\n.\r\n", start_);
            if (end != std::string::npos) {
                start_ = end + 5;
                return;
            }
            // Keep the last four bytes: the terminator may be split over two reads.
            if (buffer_.size() - start_ > 4)
                start_ = buffer_.size() - 4;
            Fill();
        }
    }

    uint64_t bytes() const { return bytes_; }

  private:
    void Fill() {
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        char chunk[1 << 16];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            std::fprintf(stderr, "raw_nntp_reader: the server closed the connection\n");
            std::exit(1);
        }
        bytes_ += static_cast<uint64_t>(n);
        // Acknowledge at once: a delayed acknowledgement holds back the server's next small
        // answer (the kernel clears this after a while, so it is set again after every read).
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        buffer_.append(chunk, static_cast<size_t>(n));
    }

    int fd_ = -1;
    std::string buffer_;
    size_t start_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: raw_nntp_reader PORT GROUP WINDOW [ARTICLE|HEAD|OVER]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string group = argv[2];
    const long window = std::max(1L, std::atol(argv[3]));
    const std::string verb = argc == 5 ? argv[4] : "ARTICLE";

    Connection nntp(port);
    nntp.Line();  // greeting
    nntp.Send("GROUP " + group + "\r\n");
    const std::string reply = nntp.Line();
    long count = 0, first = 0, last = 0;
    if (std::sscanf(reply.c_str(), "211 %ld %ld %ld", &count, &first, &last) != 3) {
        std::fprintf(stderr, "raw_nntp_reader: GROUP answered %s\n", reply.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long next = first;  // the next article to ask for
    long answered = 0;
    const long total = last - first + 1;
    if (verb == "OVER") {
        constexpr long kRange = 1000;
        long ranges = 0;  // under way
        while (next <= last || ranges > 0) {
            std::string commands;
            for (; next <= last && ranges < window; ++ranges, next += kRange)
                commands += "OVER " + std::to_string(next) + "-" +
                            std::to_string(std::min(next + kRange - 1, last)) + "\r\n";
            if (!commands.empty())
                nntp.Send(commands);
            const std::string status = nntp.Line();
            --ranges;
            if (status.compare(0, 3, "224") != 0)
                continue;
            for (std::string line = nntp.Line(); line != "."; line = nntp.Line())
                ++answered;
        }
    }
    while (answered < total) {
        // Keep up to `window` commands under way; top up in one write once half are answered.
        std::string commands;
        if (next - first - answered <= window / 2) {
            while (next <= last && next - first - answered < window)
                commands += verb + " " + std::to_string(next++) + "\r\n";
        }
        if (!commands.empty())
            nntp.Send(commands);
        const std::string status = nntp.Line();
        if (status.compare(0, 3, "220") == 0 || status.compare(0, 3, "221") == 0)
            nntp.SkipBlock();
        ++answered;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nntp.Send("QUIT\r\n");
    std::printf("%ld %.4f %llu\n", answered, seconds,
                static_cast<unsigned long long>(nntp.bytes()));
    return 0;
}
