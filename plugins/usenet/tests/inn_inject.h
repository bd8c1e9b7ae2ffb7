// Hands article files to a test INN's innd as a peer does (streaming feed, TAKETHIS): raw
// 8-bit headers of older software reach the spool as they are, which a reader's POST refuses.
// Test code only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/tests/temp_device.h"

namespace usenet::testing {

// The value of a header line of an article ("Message-ID" gives "<...>"); empty when absent.
inline std::string HeaderOf(const std::string& article, const std::string& name) {
    const std::string key = "\n" + name + ": ";
    const std::string head = "\n" + article.substr(0, article.find("\n\n"));
    const size_t at = head.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() - 1;
    return article.substr(start, article.find('\n', start) - start);
}

// Feeds each file (LF line ends) into `group` through innd on `port`; an article without
// Newsgroups, Message-ID or Date gets them (the id made of the file's name).
inline bool InjectArticles(int port, const std::string& group,
                           const std::vector<std::string>& files, std::string* why) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *why = "cannot connect to innd";
        if (fd >= 0)
            close(fd);
        return false;
    }
    std::string pending;
    const auto readLine = [&]() {
        char buffer[512];
        while (pending.find('\n') == std::string::npos) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return std::string();
            pending.append(buffer, static_cast<size_t>(got));
        }
        const size_t end = pending.find('\n');
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
    };
    const auto send = [&](const std::string& data) {
        return write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    };
    bool ok = readLine().rfind("200", 0) == 0 && send("MODE STREAM\r\n") &&
              readLine().rfind("203", 0) == 0;
    int number = 0;
    for (const std::string& file : files) {
        if (!ok)
            break;
        std::string article = platform::testing::ReadHostFile(file);
        std::string id = HeaderOf(article, "Message-ID");
        if (id.empty()) {
            const std::string name = file.substr(file.rfind('/') + 1);
            id = "<" + name + "." + group + "@pelorin.test>";
            article = "Message-ID: " + id + "\n" + article;
        }
        if (HeaderOf(article, "Newsgroups").empty())
            article = "Newsgroups: " + group + "\n" + article;
        if (HeaderOf(article, "Date").empty()) {
            article = "Date: Mon, 04 Jan 2027 07:" + std::to_string(10 + number % 50) +
                      ":00 +0000\n" + article;
        }
        ++number;
        std::string wire = "TAKETHIS " + id + "\r\nPath: pelorin.test!not-for-mail\r\n";
        size_t start = 0;
        while (start < article.size()) {
            size_t end = article.find('\n', start);
            if (end == std::string::npos)
                end = article.size();
            const std::string line = article.substr(start, end - start);
            wire += (line.rfind(".", 0) == 0 ? "." : "") + line + "\r\n";
            start = end + 1;
        }
        wire += ".\r\n";
        const std::string answer = send(wire) ? readLine() : std::string();
        if (answer.rfind("239", 0) != 0) {
            *why = "innd refused " + file + ": " + answer;
            ok = false;
        }
    }
    send("QUIT\r\n");
    close(fd);
    if (!ok && why->empty())
        *why = "innd did not take the feed";
    return ok;
}

}  // namespace usenet::testing
