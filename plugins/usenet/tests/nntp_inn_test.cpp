// The connection layer against a real news server: a private INN on loopback with a plain
// reader, two TLS readers (certificates from a test CA, one for another host name) and one
// that demands AUTHINFO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/connection_manager.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/group_list_cache.h"
#include "plugins/usenet/nntp_connection.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/server_key.h"
#include "plugins/usenet/tests/inn_peer.h"

namespace usenet {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::u16string Wide(const std::string& text) {
    return platform::Utf8ToUtf16(text);
}
std::string Narrow(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// INN is on loopback, which is asked for compression only when that is forced.
ConnectionOptions Compressing() {
    ConnectionOptions options;
    options.compressAlways = true;
    return options;
}

std::u16string Key(const std::string& prefix, int port, const std::string& suffix = "") {
    return Wide(prefix + ":" + std::to_string(port) + suffix);
}

class InnTest : public testing::InnPeerSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](testing::InnPeer& peer, std::string* why) {
            const std::string data = std::string(PELORIN_TESTDATA_DIR) + "/articles/";
            return peer.Post({data + "dots.txt", data + "plain.txt"}, why);
        });
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(platform::HeldNetworkCount(), 0);
    }

    static std::u16string Command(NntpConnection& nntp, const std::u16string& command) {
        std::u16string line;
        EXPECT_TRUE(nntp.SendCommand(command + u"\r\n"));
        EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        return line;
    }
};

TEST_F(InnTest, GreetingArticleAndReuseOfTheConnection) {
    NntpConnection nntp(Compressing());
    const std::u16string key = Key("127.0.0.1", peer_->plainPort);
    ASSERT_TRUE(nntp.Connect(key)) << Narrow(nntp.error());
    // A key without user sends no AUTHINFO: only the compression was asked for (forced: INN is
    // on loopback), which INN offers and grants.
    EXPECT_TRUE(nntp.compressing());
    const uint64_t negotiated = nntp.bytesSent();
    EXPECT_EQ(negotiated, std::string("CAPABILITIES\r\nCOMPRESS DEFLATE\r\n").size());
    // Connecting again with the same key writes nothing and keeps the session.
    ASSERT_TRUE(nntp.Connect(key));
    EXPECT_EQ(nntp.bytesSent(), negotiated);

    EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")),
                StartsWith("211 2 1 2 pelorin.test.data"));
    EXPECT_THAT(Narrow(Command(nntp, u"ARTICLE <dots.1@pelorin.test>")), StartsWith("220 "));
    ASSERT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
    const std::string& block = nntp.dataBlock();
    EXPECT_THAT(block, HasSubstr("Subject: Lines that begin with dots\n"));
    const std::string body = block.substr(block.find("\n\n") + 2);
    EXPECT_EQ(body,
              "The next lines begin with dots; the server doubles them on the wire.\n"
              ".\n..\n.leading\n\n"
              "A line with only a dot came before; the article goes on.\nLast line.\n");
    // In step after the block; a missing article is an answer line, not a block.
    EXPECT_THAT(Narrow(Command(nntp, u"STAT <missing@pelorin.test>")), StartsWith("430"));
    EXPECT_THAT(Narrow(Command(nntp, u"HEAD 2")), StartsWith("221 2 <plain.1@pelorin.test>"));
    ASSERT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
    EXPECT_THAT(nntp.dataBlock(), HasSubstr("Subject: A plain article\n"));
    EXPECT_EQ(nntp.dataBlock().find("Short body."), std::string::npos);
    nntp.Close();
    EXPECT_FALSE(nntp.connected());
}

TEST_F(InnTest, EmptyLineBetweenCommandsGetsNoAnswer) {
    // INN ignores an empty line, so a client that sent one after a block would gain nothing;
    // a server that answered it would put that answer in front of the next one.
    NntpConnection nntp;
    ASSERT_TRUE(nntp.Connect(Key("127.0.0.1", peer_->plainPort)));
    ASSERT_TRUE(nntp.SendBytes("\r\nDATE\r\n"));
    std::u16string line;
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    EXPECT_THAT(Narrow(line), StartsWith("111 "));
}

TEST_F(InnTest, Authinfo) {
    platform::testing::TempDevice device;
    const std::string prefix = peer_->user + ":";
    const std::string host = "@127.0.0.1";
    {
        NntpConnection nntp(Compressing());
        ASSERT_TRUE(nntp.Connect(Key(prefix + peer_->password + host, peer_->authPort)))
            << Narrow(nntp.error());
        EXPECT_TRUE(nntp.compressing());  // asked for after AUTHINFO
        EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("211 "));
    }
    {
        // The same with the password stored protected.
        std::u16string stored;
        std::string why;
        ASSERT_TRUE(
            ProtectServerKey(Key(prefix + peer_->password + host, peer_->authPort), &stored, &why));
        NntpConnection nntp;
        ASSERT_TRUE(nntp.Connect(stored)) << Narrow(nntp.error());
        EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("211 "));
        // Another group's key of the same server, protected anew: the login is kept.
        std::u16string another;
        ASSERT_TRUE(ProtectServerKey(Key(prefix + peer_->password + host, peer_->authPort),
                                     &another, &why));
        ASSERT_NE(another, stored);
        const uint64_t sent = nntp.bytesSent();
        ASSERT_TRUE(nntp.Connect(another));
        EXPECT_EQ(nntp.bytesSent(), sent);
    }
    {
        NntpConnection nntp;
        EXPECT_FALSE(nntp.Connect(Key(prefix + "wrong-password" + host, peer_->authPort)));
        EXPECT_THAT(Narrow(nntp.error()), StartsWith("481 "));
        EXPECT_THAT(Narrow(nntp.error()), ::testing::Not(HasSubstr("wrong-password")));
        EXPECT_FALSE(nntp.connected());
    }
    {
        // Without user the greeting is all there is (a server on loopback is not asked for
        // its capabilities either); the server then wants authentication.
        NntpConnection nntp;
        ASSERT_TRUE(nntp.Connect(Key("127.0.0.1", peer_->authPort)));
        EXPECT_EQ(nntp.bytesSent(), 0u);
        EXPECT_FALSE(nntp.compressing());
        EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("480 "));
    }
}

TEST_F(InnTest, TlsVerifiesChainAndHostName) {
    struct Case {
        const char* name;
        bool trustTestCa;
        int port;
        bool connects;
        const char* error;  // what error() starts with after a failure
    };
    const Case cases[] = {
        {"test CA, right name", true, peer_->tlsPort, true, ""},
        {"test CA, other host name", true, peer_->wrongTlsPort, false,
         "certificate not trusted for host localhost: hostname mismatch"},
        {"CA not trusted", false, peer_->tlsPort, false,
         "certificate not trusted for host localhost: self-signed certificate in certificate "
         "chain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without SSL_CERT_FILE only the system trust store counts, which lacks the test CA.
        if (c.trustTestCa)
            setenv("SSL_CERT_FILE", peer_->caFile.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        NntpConnection nntp;
        nntp.SetError(u"earlier error");
        EXPECT_EQ(nntp.Connect(Key("localhost", c.port, ",SSL")), c.connects);
        if (c.connects) {
            EXPECT_FALSE(nntp.compressing());  // not under TLS unless asked to
            EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("211 "));
            ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
            std::u16string line;
            ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
            ASSERT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
            EXPECT_THAT(nntp.dataBlock(), HasSubstr("\n.\n..\n.leading\n"));
        } else {
            EXPECT_EQ(Narrow(nntp.error()), c.error);
            EXPECT_FALSE(nntp.connected());
        }
    }
    // Compression under TLS when the setting allows it.
    setenv("SSL_CERT_FILE", peer_->caFile.c_str(), 1);
    {
        ConnectionOptions overTls = Compressing();
        overTls.compressOverTls = true;
        NntpConnection nntp(overTls);
        ASSERT_TRUE(nntp.Connect(Key("localhost", peer_->tlsPort, ",SSL"))) << Narrow(nntp.error());
        EXPECT_TRUE(nntp.compressing());
        EXPECT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("211 "));
        EXPECT_THAT(Narrow(Command(nntp, u"ARTICLE 1")), StartsWith("220 "));
        ASSERT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
        EXPECT_THAT(nntp.dataBlock(), HasSubstr("\n.\n..\n.leading\n"));
    }
    // The plain reader does not speak TLS at all: it greets in clear text.
    NntpConnection nntp(ConnectionOptions{50, false, 20866});
    EXPECT_FALSE(nntp.Connect(Key("localhost", peer_->plainPort, ",SSL")));
    EXPECT_THAT(Narrow(nntp.error()), StartsWith("TLS handshake failed: "));
}

TEST_F(InnTest, GroupListDownloadedSortedAndFiltered) {
    platform::testing::TempDevice device;
    struct Quiet : GroupListProgress {
        void SetStatus(std::u16string_view) override {}
        void SetRange(int, int) override {}
        void SetPosition(int) override {}
        bool AbortRequested() override { return false; }
    } progress;
    const std::u16string key = Key("127.0.0.1", peer_->plainPort);
    NntpTransport transport(ReadTransportOptions(0));
    ASSERT_TRUE(transport.Connect(key)) << Narrow(transport.error());
    const GroupListResult result = DownloadGroupList(transport, key, progress);
    ASSERT_TRUE(result.ok) << Narrow(result.error);
    EXPECT_TRUE(std::is_sorted(result.names.begin(), result.names.end()));
    EXPECT_THAT(result.names, ::testing::Contains(u"pelorin.test.data"));
    EXPECT_THAT(ReadGroupList(key, GroupFilter(u"PELORIN.test.*")),
                ::testing::IsSupersetOf(
                    {u"pelorin.test.plain", u"pelorin.test.data", u"pelorin.test.post"}));
    EXPECT_EQ(ReadGroupList(key, GroupFilter()), result.names);
    // The connection is in step after the listing.
    EXPECT_TRUE(transport.Select(u"pelorin.test.data")) << Narrow(transport.error());
}

// Not a benchmark: prints the round trips per second a caller can expect, for the record.
TEST_F(InnTest, RoundTripsAreNotDelayed) {
    NntpConnection nntp;
    ASSERT_TRUE(nntp.Connect(Key("127.0.0.1", peer_->plainPort)));
    ASSERT_THAT(Narrow(Command(nntp, u"GROUP pelorin.test.data")), StartsWith("211 "));
    constexpr int kRounds = 2000;
    std::u16string line;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(nntp.SendCommand(i % 2 == 0 ? u"ARTICLE 1\r\n" : u"ARTICLE 2\r\n"));
        ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        ASSERT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ARTICLE round trips against INN: %d in %.3f s, %.0f per second\n", kRounds,
                seconds, kRounds / seconds);
}

}  // namespace
}  // namespace usenet
