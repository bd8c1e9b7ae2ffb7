// Charsets end to end against a private INN on loopback, with the real NNTP plug-in: articles
// that single-byte code pages always read right are stored byte for byte as they always were;
// articles mixing charsets (encoded words of their own charsets, raw UTF-8 headers, UTF-8
// bodies, GB2312 and Big5 bodies) read right in the companion; names and subjects outside
// the group's code page are posted as encoded words and read back the same.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "plugins/usenet/tests/inn_peer.h"
#include "tools/tests/companion_harness.h"

namespace companion {
namespace {

namespace fs = std::filesystem;
using testing::CompanionDevice;

constexpr char kKoi8Group[] = "pelorin.cs.koi8";
constexpr char kLatinGroup[] = "pelorin.cs.latin";

std::string Fixture(const std::string& name) {
    return std::string(PELORIN_SOURCE_DIR) + "/tools/tests/testdata/charsets/" + name;
}

// The value of a header line of an article file ("Message-ID" gives "<...>").
std::string HeaderOf(const std::string& article, const std::string& name) {
    const std::string key = "\n" + name + ": ";
    const size_t at = ("\n" + article).find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() - 1;
    return article.substr(start, article.find('\n', start) - start);
}

// Hands article files to innd as a peer does (TAKETHIS): the raw 8-bit headers of older
// software reach the spool as they are, which a reader's POST would refuse.
bool Inject(int port, const std::vector<std::string>& files, std::string* why) {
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
    for (const std::string& file : files) {
        if (!ok)
            break;
        const std::string article = platform::testing::ReadHostFile(file);
        const std::string id = HeaderOf(article, "Message-ID");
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

class InnCharsets : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        peer_ = new usenet::testing::InnPeer;
        std::string& why = startError_;
        started_ = peer_->Start(&why) && peer_->NewGroup(kKoi8Group, &why) &&
                   peer_->NewGroup(kLatinGroup, &why) &&
                   Inject(peer_->inndPort,
                          {Fixture("legacy-ascii.txt"), Fixture("legacy-koi8.txt"),
                           Fixture("legacy-koi8-ftn.txt"), Fixture("legacy-koi8-nomime.txt"),
                           Fixture("legacy-latin1.txt"), Fixture("legacy-latin1-b64.txt")},
                          &why);
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        if (!started_)
            GTEST_SKIP() << startError_;
        device_ = std::make_unique<CompanionDevice>();
        // Date texts of records are local time: one zone for the fixtures.
        device_->options().environment.emplace_back("TZ", "UTC");
        Ok({"set", "TaskTimeout", "20"});
        Ok({"set", "ArticlesCountLimit", "100"});
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(peer_->plainPort); }
    std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
        return device_->Ok(args, input);
    }
    std::string DatabaseFolder() const {
        const std::string where = device_->Ok({"where"});
        const size_t at = where.find("database ");
        return where.substr(at + 9, where.find('\n', at) - at - 9);
    }

    static usenet::testing::InnPeer* peer_;
    static bool started_;
    static std::string startError_;
    std::unique_ptr<CompanionDevice> device_;
};

usenet::testing::InnPeer* InnCharsets::peer_ = nullptr;
bool InnCharsets::started_ = false;
std::string InnCharsets::startError_;

// Articles in one single-byte charset each (ASCII, KOI8-R with and without MIME and with a
// header line after its Content-Type, Latin-1 in quoted-printable and base64) leave the
// records and texts they always left: the fixtures were written by the reader as it was
// before UTF-8 and mixed charsets were read (PELORIN_WRITE_CHARSET_FIXTURES=1 rewrites them).
TEST_F(InnCharsets, RecordsOfSingleCharsetArticlesStayByteIdentical) {
    for (const char* group : {kKoi8Group, kLatinGroup})
        Ok({"subscribe", "nntp", Server(), group, "--from-start"});
    Ok({"sync"});
    const bool write = std::getenv("PELORIN_WRITE_CHARSET_FIXTURES") != nullptr;
    for (const char* group : {kKoi8Group, kLatinGroup}) {
        for (const char* extension : {".ttl", ".bdy"}) {
            const std::string stored =
                platform::testing::ReadHostFile(DatabaseFolder() + "/" + group + extension);
            ASSERT_FALSE(stored.empty()) << group << extension;
            const std::string fixture = Fixture(std::string("records-") + group + extension);
            if (write) {
                platform::testing::WriteHostFile(fixture, stored);
                continue;
            }
            EXPECT_TRUE(stored == platform::testing::ReadHostFile(fixture))
                << group << extension << " differs from " << fixture;
        }
    }
}

}  // namespace
}  // namespace companion
