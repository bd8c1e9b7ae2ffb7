// The connection layer against a scripted server: greetings, AUTHINFO dialogues, silence,
// dropped connections, blocks split into many packets, and the exact lines the client sends.
#include "plugins/usenet/nntp_connection.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/connection_manager.h"
#include "platform/data_protection.h"
#include "platform/registry.h"
#include "platform/tests/temp_device.h"
#include "plugins/usenet/link_rule.h"
#include "plugins/usenet/server_key.h"
#include "plugins/usenet/tests/scripted_server.h"

namespace usenet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ScriptedServer;
using ::testing::StartsWith;
using Step = ScriptedServer::Step;

constexpr int kShortBudget = 20;  // 200 ms of silence: keeps the silent cases quick

// The budget counts steps of 10 ms without incoming data: 30 is 300 ms, 1000 is 10 s.
ConnectionOptions Options(int budget = kShortBudget) {
    ConnectionOptions options;
    options.readBudget = budget;
    return options;
}

// The scripted server is on loopback, which is not asked for compression unless forced.
ConnectionOptions Compressing(int budget = kShortBudget) {
    ConnectionOptions options = Options(budget);
    options.compressAlways = true;
    return options;
}

std::string Narrow(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// Tests create their connections as locals, so these are destroyed before TearDown runs, and a
// network attachment still held at that point was leaked by the connection code.
class NntpConnectionTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Repeated here for a test that stops at a failed assertion before it switches the network
        // back on; otherwise the tests after it would run without a network.
        platform::SimulateNoNetwork(false);
        EXPECT_EQ(platform::HeldNetworkCount(), 0) << "network attachment not released";
    }
};

// One greeting script and its outcome. The error is compared as a prefix, so an empty one accepts
// any text.
struct GreetingCase {
    const char* name;
    std::vector<Step> script;
    bool connects;
    const char* error;
};

TEST_F(NntpConnectionTest, GreetingDecidesTheConnection) {
    // A refusal or an unknown greeting is reported in the server's own words, while a greeting
    // that never completes gives the general connection error. In the last case the server pauses
    // 600 ms, three times the budget of 200 ms, so the client gives up while the connection is
    // still open.
    const GreetingCase cases[] = {
        {"posting allowed", {ScriptedServer::Send("200 news ready\r\n")}, true, ""},
        {"no posting", {ScriptedServer::Send("201 read only\r\n")}, true, ""},
        {"busy",
         {ScriptedServer::Send("400 too busy, try later\r\n")},
         false,
         "400 too busy, try later"},
        {"refused",
         {ScriptedServer::Send("502 no permission\r\n"), ScriptedServer::Close()},
         false,
         "502 no permission"},
        {"garbage", {ScriptedServer::Send("hello there\r\n")}, false, "hello there"},
        {"greeting in pieces",
         {ScriptedServer::SendInPackets("200 slow but sure\r\n", 3, 5)},
         true,
         ""},
        {"closed at once", {ScriptedServer::Close()}, false, "Error connecting to server"},
        {"closed mid-line",
         {ScriptedServer::Send("20"), ScriptedServer::Close()},
         false,
         "Error connecting to server"},
        {"silent", {ScriptedServer::Pause(600)}, false, "Error connecting to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        NntpConnection nntp(Options());
        // The key names no user, so a good greeting alone is enough for loggedIn to become true.
        EXPECT_EQ(nntp.Connect(server.Key()), c.connects);
        EXPECT_THAT(Narrow(nntp.error()), StartsWith(c.error));
        EXPECT_EQ(nntp.loggedIn(), c.connects);
        EXPECT_EQ(nntp.connected(), c.connects);
        // Closing comes before the transcript is compared, because a QUIT is sent only here.
        nntp.Close();
        // QUIT only for an accepted greeting; nothing at all after a failed one.
        if (c.connects)
            EXPECT_THAT(server.Transcript(), ElementsAre("QUIT"));
        else
            EXPECT_THAT(server.Transcript(), IsEmpty());
    }
}

// One login dialogue. An empty passAnswer differs from a null one: the client does send PASS, but
// gets no reply.
struct AuthCase {
    const char* name;
    const char* userAnswer;
    const char* passAnswer;  // nullptr: the client must not get as far as PASS
    bool connects;
    const char* error;
};

TEST_F(NntpConnectionTest, AuthinfoDialogue) {
    const AuthCase cases[] = {
        {"accepted", "381 password please\r\n", "281 welcome\r\n", true, ""},
        {"unknown user", "481 no such user\r\n", nullptr, false, "481 no such user"},
        {"wrong password", "381 password please\r\n", "481 authentication failed\r\n", false,
         "481 authentication failed"},
        // A server that repeats the password: the error keeps the status code only.
        {"password repeated", "381 password please\r\n", "481 bad password s3cr:t@x\r\n", false,
         "481"},
        {"silent after PASS", "381 password please\r\n", "", false, "Error connecting to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script grows with the case: after the answer to USER it waits for a second line only
        // if the client is expected to send PASS.
        std::vector<Step> script = {ScriptedServer::Send("200 ready\r\n"),
                                    ScriptedServer::ReadLine(), ScriptedServer::Send(c.userAnswer)};
        if (c.passAnswer != nullptr) {
            script.push_back(ScriptedServer::ReadLine());
            script.push_back(ScriptedServer::Send(c.passAnswer));
        }
        ScriptedServer server(script);
        // The user name ends at the first colon and the host starts after the last "@", so this
        // key gives the user "reader" and the password "s3cr:t@x".
        NntpConnection nntp(Options());
        // The password holds a colon and an at sign: the key splits at the last "@".
        EXPECT_EQ(nntp.Connect(server.Key(u"reader:s3cr:t@x@")), c.connects);
        EXPECT_THAT(Narrow(nntp.error()), StartsWith(c.error));
        // Holds for each case, but matters most where the server echoes the password: the text
        // after 481 must then be dropped, not copied into an error that a user may see or a log
        // may keep.
        EXPECT_THAT(Narrow(nntp.error()), Not(HasSubstr("s3cr")));
        nntp.Close();
        // An unknown user gives USER and QUIT, a wrong password USER, PASS and QUIT, and silence
        // after PASS just USER and PASS. Comparing the whole list also proves that no password was
        // sent after a 481 to USER.
        std::vector<std::string> expected = {"AUTHINFO USER reader"};
        if (c.passAnswer != nullptr)
            expected.push_back("AUTHINFO PASS s3cr:t@x");
        // QUIT follows unless the server fell silent.
        if (std::string(c.name) != "silent after PASS")
            expected.push_back("QUIT");
        EXPECT_EQ(server.Transcript(), expected);
    }
}

// The server hangs up where the answer to USER is due. Connect then reports the general connection
// error, since there is no status line to quote, and sends no QUIT on the dead connection.
TEST_F(NntpConnectionTest, ConnectionLostDuringAuthentication) {
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Close()});
    NntpConnection nntp(Options());
    EXPECT_FALSE(nntp.Connect(server.Key(u"reader:pw@")));
    EXPECT_EQ(nntp.error(), kErrorConnectingToServer);
    EXPECT_FALSE(nntp.connected());
    EXPECT_FALSE(nntp.loggedIn());
    EXPECT_THAT(server.Transcript(), ElementsAre("AUTHINFO USER reader"));
}

TEST_F(NntpConnectionTest, SameKeyReusesTheConnectionAndNewKeyReconnects) {
    ScriptedServer first({ScriptedServer::Send("200 one\r\n")});
    ScriptedServer second({ScriptedServer::Send("200 two\r\n")});
    NntpConnection nntp(Options());
    ASSERT_TRUE(nntp.Connect(first.Key()));
    // The byte counter is the evidence for reuse: a new session or even a probe of the old one
    // would have to send something, if only the QUIT to the server before.
    const uint64_t sent = nntp.bytesSent();
    ASSERT_TRUE(nntp.Connect(first.Key()));
    EXPECT_EQ(nntp.bytesSent(), sent);
    EXPECT_EQ(platform::HeldNetworkCount(), 1);
    // Another key: the first connection says goodbye, the second one is opened.
    ASSERT_TRUE(nntp.Connect(second.Key()));
    // This QUIT was sent by the second Connect itself, as Close has not been called yet.
    EXPECT_THAT(first.Transcript(), ElementsAre("QUIT"));
    // Still one, not two: the switch released the first connection's attachment or took it over.
    EXPECT_EQ(platform::HeldNetworkCount(), 1);
    nntp.Close();
    EXPECT_THAT(second.Transcript(), ElementsAre("QUIT"));
}

TEST_F(NntpConnectionTest, ProtectedPasswordIsSentInClear) {
    // Protecting a password needs a device key file, which this temporary device provides.
    platform::testing::TempDevice device;
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("381 more\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("281 ok\r\n")});
    std::u16string key;
    std::string why;
    ASSERT_TRUE(ProtectServerKey(server.Key(u"anna:pässword@"), &key, &why)) << why;
    // Without this check the test would also pass if the key had been left in clear, and would
    // prove nothing about unprotecting it.
    ASSERT_EQ(key.find(u"pässword"), std::u16string::npos);
    ConnectionOptions options = Options();
    // In code page 1252 "ä" is the single byte E4, where UTF-8 would send C3 A4. The transcript
    // below therefore shows both that the password was unprotected and that it was encoded with
    // this option.
    options.codePage = 1252;
    NntpConnection nntp(options);
    ASSERT_TRUE(nntp.Connect(key)) << Narrow(nntp.error());
    nntp.Close();
    EXPECT_THAT(server.Transcript(),
                ElementsAre("AUTHINFO USER anna", "AUTHINFO PASS p\xe4ssword", "QUIT"));
}

// A password that cannot be unprotected must stop Connect before it opens a socket. The server
// would greet any client, so the failure can come only from the key.
TEST_F(NntpConnectionTest, UnreadablePasswordFailsBeforeAnyConnection) {
    platform::testing::TempDevice device;
    std::u16string key;
    std::string why;
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n")});
    ASSERT_TRUE(ProtectServerKey(server.Key(u"anna:secret@"), &key, &why));
    // The order matters: the password is protected while the key file exists, and the file is
    // removed afterwards, which leaves a well-formed key that can no longer be read.
    ASSERT_EQ(std::remove(platform::DataProtectionKeyPath().c_str()), 0);
    NntpConnection nntp(Options());
    EXPECT_FALSE(nntp.Connect(key));
    EXPECT_THAT(Narrow(nntp.error()), HasSubstr("device key file is missing"));
    EXPECT_FALSE(nntp.connected());
    EXPECT_THAT(server.Transcript(), IsEmpty());
    // An empty transcript alone would also fit a client that connected and said nothing; this
    // rules out the connection itself.
    EXPECT_FALSE(server.accepted());
}

TEST_F(NntpConnectionTest, ConnectFailuresBeforeTheGreetingNameTheCause) {
    // A port nobody listens on: take one from a server that is gone again.
    std::u16string closedKey;
    {
        // The inner block destroys the server before the test connects, so its port is closed
        // again but was valid a moment ago.
        ScriptedServer gone({ScriptedServer::Close()});
        closedKey = gone.Key();
    }
    const std::string closed = Narrow(closedKey);
    // Four causes, each found at a different step: the refused connection, the name lookup (names
    // under "invalid" are reserved and never resolve), the port range, where 70000 is above 65535,
    // and the empty key. The expected text is a prefix, so system details may follow it.
    const struct {
        std::u16string key;
        std::string error;
    } cases[] = {
        {closedKey, "connection refused by " + closed},
        {u"no-such-host.invalid:119", "no-such-host.invalid not found"},
        {u"127.0.0.1:70000", "invalid port 70000"},
        {u"", "no server host name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.key));
        NntpConnection nntp(Options());
        // A leftover from an earlier failure, which Connect has to replace with the new cause.
        nntp.SetError(u"old text");
        EXPECT_FALSE(nntp.Connect(c.key));
        EXPECT_THAT(Narrow(nntp.error()), StartsWith(c.error));
        EXPECT_FALSE(nntp.connected());
        // Checked while the connection object still exists: a failed Connect gives the network
        // back itself and does not leave that to Close or the destructor.
        EXPECT_EQ(platform::HeldNetworkCount(), 0);
    }
}

// With no network Connect fails with an empty error, unlike the failures in the test before, which
// name a cause. The old text must still go, or a caller would show a reason that belongs to
// another attempt.
TEST_F(NntpConnectionTest, NoNetworkFailsBeforeAnyConnection) {
    NntpConnection nntp(Options());
    nntp.SetError(u"old text");
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n")});
    platform::SimulateNoNetwork(true);
    EXPECT_FALSE(nntp.Connect(server.Key()));
    EXPECT_EQ(nntp.error(), u"");
    EXPECT_EQ(platform::HeldNetworkCount(), 0);
    platform::SimulateNoNetwork(false);
    EXPECT_THAT(server.Transcript(), IsEmpty());
    EXPECT_FALSE(server.accepted());
}

TEST_F(NntpConnectionTest, SilentServerEndsReadsAfterTheBudget) {
    // The pause of 900 ms outlasts the two reads of 300 ms each, so both end by the client's own
    // budget and not because the server closed.
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Pause(900)});
    NntpConnection nntp(Options(30));  // 300 ms
    ASSERT_TRUE(nntp.Connect(server.Key()));
    ASSERT_TRUE(nntp.SendCommand(u"GROUP quiet.group\r\n"));
    const auto start = std::chrono::steady_clock::now();
    // Filled beforehand to show that a read that times out empties the line instead of leaving the
    // caller's old text in it.
    std::u16string line = u"x";
    EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kTimeout);
    EXPECT_EQ(line, u"");
    // A timeout does not make the next read fail at once: it waits its own full budget, so both
    // together take about 600 ms.
    EXPECT_EQ(nntp.ReadDataBlock(), ReadStatus::kTimeout);
    EXPECT_EQ(nntp.dataBlock(), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    // Two reads of one budget each; generous upper bound for a loaded machine.
    EXPECT_GE(waited, std::chrono::milliseconds(550));
    EXPECT_LT(waited, std::chrono::milliseconds(1400));
    // A session that timed out is not reused: this connects anew (and finds no greeting,
    // as the scripted server serves one connection only).
    EXPECT_FALSE(nntp.Connect(server.Key()));
    EXPECT_EQ(nntp.error(), kErrorConnectingToServer);
    nntp.Close();  // no QUIT to a server that stopped answering
    EXPECT_THAT(server.Transcript(), ElementsAre("GROUP quiet.group"));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(NntpConnectionTest, OverlongGreetingFailsAtOnce) {
    // Taken from the class, so the cases below stay at the exact edge if the limit changes.
    const size_t cap = NntpConnection::kMaxLineBytes;
    struct Case {
        const char* name;
        std::string greeting;
        bool connects;
        const char* error;
    };
    // The status code and its space take 4 bytes, so cap - 3 more make a line of cap + 1 bytes and
    // cap - 4 make one of exactly cap. The CR and LF do not count towards the limit.
    const Case cases[] = {
        // A megabyte without a line feed, and more to come: not waited for to its end.
        {"endless", "200 " + std::string(1 << 20, 'x'), false, "the server sent an overlong line"},
        {"one byte too long", "200 " + std::string(cap - 3, 'y') + "\r\n", false,
         "the server sent an overlong line"},
        {"just fits", "200 " + std::string(cap - 4, 'z') + "\r\n", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({ScriptedServer::Send(c.greeting)});
        NntpConnection nntp(Options(300));  // 3 s of silence: only the cap ends the read fast
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(nntp.Connect(server.Key()), c.connects);
        // Well below the silence budget of 3 s, so a client that kept waiting for a line feed
        // would fail here.
        EXPECT_LT(SecondsSince(start), 1.0);
        EXPECT_EQ(Narrow(nntp.error()), c.error);
        nntp.Close();
    }
}

// The limit also holds after the greeting, but here the read reports it: the status is kFailed and
// the reason is in readFailure.
TEST_F(NntpConnectionTest, OverlongStatusLineFailsTheRead) {
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("211 " + std::string(10000, '9') + "\r\n")});
    NntpConnection nntp(Options());
    ASSERT_TRUE(nntp.Connect(server.Key()));
    ASSERT_TRUE(nntp.SendCommand(u"GROUP long.group\r\n"));
    std::u16string line;
    EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kFailed);
    // The caller still gets the start of the line, cut at the limit. The rest was not consumed as
    // part of an answer, which is why the session cannot go on.
    EXPECT_EQ(line.size(), NntpConnection::kMaxLineBytes);
    EXPECT_EQ(nntp.readFailure(), kErrorOverlongLine);
    nntp.Close();  // out of step: no QUIT
    EXPECT_THAT(server.Transcript(), ElementsAre("GROUP long.group"));
}

// One byte every 50 ms never leaves the read budget silent; the answer deadline ends it.
TEST_F(NntpConnectionTest, TricklingAnswerEndsAtTheDeadline) {
    // These are 52 bytes, so at 50 ms each they need about 2.6 s, well past the deadline of 1 s.
    // The status line in the first case has 44 bytes and needs about 2.2 s.
    const std::string article = "Subject: slow\r\n\r\n" + std::string(30, 'b') + "\r\n.\r\n";
    struct Case {
        const char* name;
        std::vector<Step> answer;
        bool block;  // the status line comes at once, the block trickles
    };
    // The gaps of 50 ms are far shorter than the silence budget of 300 ms, so that budget never
    // runs out and only the deadline can end these reads.
    const Case cases[] = {
        {"status line",
         {ScriptedServer::SendInPackets("211 " + std::string(40, '1'), 1, 50)},
         false},
        {"article",
         {ScriptedServer::Send("220 1 <a@b>\r\n"), ScriptedServer::SendInPackets(article, 1, 50)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = {ScriptedServer::Send("200 ready\r\n"),
                                    ScriptedServer::ReadLine()};
        script.insert(script.end(), c.answer.begin(), c.answer.end());
        ScriptedServer server(script);
        ConnectionOptions options = Options(30);  // 300 ms of silence
        options.answerDeadlineSeconds = 1;
        NntpConnection nntp(options);
        ASSERT_TRUE(nntp.Connect(server.Key()));
        ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
        const auto start = std::chrono::steady_clock::now();
        std::u16string line;
        if (c.block) {
            // This line arrives in one piece and succeeds; the time is then spent in the block.
            ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
            EXPECT_EQ(nntp.ReadDataBlock(), ReadStatus::kTimeout);
            // What came in before the deadline stays available. About 20 bytes arrive in one
            // second, so the four compared here leave room for a slow machine.
            EXPECT_THAT(nntp.dataBlock(), StartsWith("Subj"));
        } else {
            EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kTimeout);
            EXPECT_THAT(Narrow(line), StartsWith("211 1"));
        }
        const double waited = SecondsSince(start);
        // The lower bound shows that the read did not give up after the 300 ms of the silence
        // budget; the upper one lies below the time the full answer would take.
        EXPECT_GE(waited, 0.9);
        EXPECT_LT(waited, 2.0);
        EXPECT_EQ(Narrow(nntp.readFailure()), "no complete answer within 1 s");
        nntp.Close();
        server.Transcript();
    }
}

TEST_F(NntpConnectionTest, InterruptEndsABlockedReadFromAnotherThread) {
    // The article has a header line but no terminator, so the block read stays blocked until
    // something ends it.
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("220 1 <a@b>\r\nSubject: stuck\r\n")});
    NntpConnection nntp(Options(1000));  // 10 s of silence
    nntp.Interrupt();                    // not connected: nothing to do
    ASSERT_TRUE(nntp.Connect(server.Key()));
    ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
    std::u16string line;
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    const auto start = std::chrono::steady_clock::now();
    // The delay gives the main thread time to enter ReadDataBlock, so that Interrupt hits a read
    // that is already waiting.
    std::thread stopper([&nntp] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        nntp.Interrupt();
    });
    // Only success is ruled out, as the test does not depend on which status an interrupted read
    // returns.
    EXPECT_NE(nntp.ReadDataBlock(), ReadStatus::kOk);
    // Taken before the join, so that it measures the read and not the end of the other thread.
    const double waited = SecondsSince(start);
    // The thread uses nntp by reference, so it must be finished before the connection is closed
    // and destroyed.
    stopper.join();
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 1.0);
    EXPECT_THAT(nntp.dataBlock(), StartsWith("Subject: stuck"));
    nntp.Close();  // the session is out of step: no QUIT
    EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE 1"));
}

std::string Lines(size_t totalBytes, char fill) {
    // Lines of 15 characters and LF, the last one cut to make the total exact.
    std::string text;
    while (text.size() < totalBytes) {
        // One byte is kept back for the LF, and the loop condition ensures that at least one is
        // left, so the subtraction cannot wrap. 256 bytes give 16 lines of 16; 65 bytes give four
        // such lines and a fifth that is just an LF.
        const size_t n = std::min<size_t>(15, totalBytes - text.size() - 1);
        text.append(n, fill);
        text.push_back('\n');
    }
    return text;
}

// Turns a block as the client should return it into the form a server sends: CR LF line ends, a
// leading dot doubled and the closing dot line. ".\nend\n" becomes "..\r\nend\r\n.\r\n", and an
// empty block just ".\r\n". A block that is not empty must end in LF, because the loop relies on
// finding one for each line.
std::string OnWire(const std::string& block) {
    std::string wire;
    size_t start = 0;
    while (start < block.size()) {
        const size_t lf = block.find('\n', start);
        std::string line = block.substr(start, lf - start);
        if (!line.empty() && line[0] == '.')
            wire += '.';
        wire += line + "\r\n";
        start = lf + 1;
    }
    return wire + ".\r\n";
}

TEST_F(NntpConnectionTest, DataBlocksArriveWholeAcrossPackets) {
    struct Case {
        const char* name;
        std::string block;
        size_t packet;
    };
    // Lines that could be mistaken for the end of the block or lose a dot: a lone dot, which
    // travels as "..", two dots, a dot before text or a space, and a dot in the middle, which is
    // not doubled.
    const std::string mixed =
        "Subject: dots\n\n.\n..\n.leading dot\nmiddle . dot\n\n. space after\nend\n";
    // The packet sizes place the cuts: "line one" has 8 characters, so a packet of 9 bytes ends
    // with the CR and the LF opens the next one. With 1 byte per packet even the terminator of the
    // empty block arrives in three pieces. A size of 0 means one packet.
    const Case cases[] = {
        {"256 bytes", Lines(256, 'a'), 7},
        {"512 bytes", Lines(512, 'b'), 5},
        {"256 bytes, one packet", Lines(256, 'c'), 0},
        {"dot-stuffed lines", mixed, 3},
        {"CR split from LF", "line one\nline two\n", 9},
        {"empty block", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            {ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
             ScriptedServer::Send("220 1 <a@b> article\r\n"),
             ScriptedServer::SendInPackets(OnWire(c.block), c.packet == 0 ? 100000 : c.packet, 2),
             ScriptedServer::ReadLine(), ScriptedServer::Send("223 next\r\n")});
        NntpConnection nntp(Options());
        ASSERT_TRUE(nntp.Connect(server.Key()));
        ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
        std::u16string line;
        ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        EXPECT_EQ(line, u"220 1 <a@b> article");
        EXPECT_EQ(nntp.ReadDataBlock(), ReadStatus::kOk);
        // The block must equal the text before OnWire changed it, so this checks line ends, dots
        // and terminator in one comparison.
        EXPECT_EQ(nntp.dataBlock(), c.block);
        // The stream stays in step: the next answer is the next command's.
        ASSERT_TRUE(nntp.SendCommand(u"NEXT\r\n"));
        EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        EXPECT_EQ(line, u"223 next");
        nntp.Close();
        EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE 1", "NEXT", "QUIT"));
    }
}

// A block past its limit is read to its terminator and dropped; one within it is kept whole.
TEST_F(NntpConnectionTest, DataBlockPastItsLimitIsDroppedAndTheStreamStaysInStep) {
    struct Case {
        const char* name;
        std::string wire;  // the block as sent, terminator included
        size_t maxBytes;
        ReadStatus status;
        std::string block;
        size_t packet;
    };
    // Four lines of 16 bytes. On the wire they take 71 bytes with the CRs and the terminator, yet
    // a limit of 64 accepts them: the limit counts the block as returned, not as received.
    const std::string exact = Lines(64, 'a');
    // A doubled dot and a line of one dot after the limit are not the end of the block.
    const std::string dots = Lines(64, 'b') + ".\n..\n.x\ntail\n";
    // With 4093 bytes per packet the limit of 4096 is crossed 3 bytes into the second packet, in
    // the middle of a line. The line ending in a dot puts ".\r\n" on the wire before the real end;
    // a dot ends the block only at the start of a line, so the reader has to track line starts
    // even while it drops data.
    const Case cases[] = {
        {"exactly at the limit", OnWire(exact), exact.size(), ReadStatus::kOk, exact, 0},
        {"one byte over", OnWire(Lines(65, 'a')), exact.size(), ReadStatus::kTooLarge, "", 0},
        {"dots after the limit, byte by byte", OnWire(dots), 32, ReadStatus::kTooLarge, "", 1},
        {"line without end", std::string(1 << 20, 'x') + "\r\n.\r\n", 4096, ReadStatus::kTooLarge,
         "", 4093},
        {"line ending in a dot", std::string(300, 'x') + ".\r\n.\r\n", 16, ReadStatus::kTooLarge,
         "", 1},
        {"empty block, no room", ".\r\n", 0, ReadStatus::kOk, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(
            {ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
             ScriptedServer::Send("220 1 <a@b> article\r\n"),
             ScriptedServer::SendInPackets(c.wire, c.packet == 0 ? c.wire.size() : c.packet, 0),
             ScriptedServer::ReadLine(), ScriptedServer::Send("223 next\r\n")});
        NntpConnection nntp(Options());
        ASSERT_TRUE(nntp.Connect(server.Key()));
        ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
        std::u16string line;
        ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        // For a block that is too large the part below the limit is dropped as well, so the block
        // is empty and a caller cannot take it for a short article.
        EXPECT_EQ(nntp.ReadDataBlock(c.maxBytes), c.status);
        EXPECT_EQ(nntp.dataBlock(), c.block);
        // Taking hands the block over and leaves the connection's own copy empty, so it has to
        // come after the check of dataBlock.
        EXPECT_EQ(nntp.TakeDataBlock(), c.block);
        EXPECT_EQ(nntp.dataBlock(), "");
        ASSERT_TRUE(nntp.SendCommand(u"NEXT\r\n"));
        EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        EXPECT_EQ(line, u"223 next");
        nntp.Close();
        EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE 1", "NEXT", "QUIT"));
    }
}

// The end of the connection is not accepted as the end of a block. The status is kClosed, and the
// caller gets what had arrived, with dots and line ends already converted and the last line
// without an LF.
TEST_F(NntpConnectionTest, BlockCutByTheServerIsReturnedWithoutTerminator) {
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("220 1 <a@b>\r\nSubject: x\r\n\r\n..dot\r\npart"),
                           ScriptedServer::Close()});
    NntpConnection nntp(Options());
    ASSERT_TRUE(nntp.Connect(server.Key()));
    ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
    std::u16string line;
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    EXPECT_EQ(nntp.ReadDataBlock(), ReadStatus::kClosed);
    EXPECT_EQ(nntp.dataBlock(), "Subject: x\n\n.dot\npart");
    // The connection is gone: later reads and writes fail at once instead of waiting.
    EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kClosed);
    nntp.Close();
    EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE 1"));
}

TEST_F(NntpConnectionTest, CommandsUseTheCodePageAndDropStaleInput) {
    // A stray line already buffered behind the greeting must not be taken as the answer.
    ScriptedServer server({ScriptedServer::Send("200 ready\r\n111 stray line\r\n"),
                           ScriptedServer::ReadLine(), ScriptedServer::Send("211 5 1 5 grp\r\n"),
                           ScriptedServer::ReadLine(), ScriptedServer::Send("500 what\r\n")});
    ConnectionOptions options = Options();
    // In KOI8-R the four Cyrillic letters become D4 C5 D3 D4, one byte each, as the transcript
    // shows.
    options.codePage = 20866;  // KOI8-R
    NntpConnection nntp(options);
    ASSERT_TRUE(nntp.Connect(server.Key()));
    // Sending throws away what was received before, so the stray 111 line sent along with the
    // greeting is gone and the next read gets the 211.
    ASSERT_TRUE(nntp.SendCommand(u"GROUP relcom.\u0442\u0435\u0441\u0442\r\n"));
    std::u16string line;
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    EXPECT_EQ(line, u"211 5 1 5 grp");
    // A character KOI8-R lacks becomes "?".
    ASSERT_TRUE(nntp.SendCommand(u"XHDR \u20ac\u4e2d\r\n"));
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    nntp.Close();
    // Two characters without a counterpart give two question marks, so the command keeps its
    // length and goes out instead of failing.
    EXPECT_THAT(server.Transcript(),
                ElementsAre("GROUP relcom.\xd4\xc5\xd3\xd4", "XHDR ??", "QUIT"));
}

// A lone E9 byte is not valid UTF-8, so an "é" in the error shows that the line was decoded with a
// single-byte code page. No code page is set in the options here.
TEST_F(NntpConnectionTest, ResponseLinesUseTheAnsiCodePage) {
    NntpConnection nntp(Options());
    ScriptedServer refusing({ScriptedServer::Send("400 caf\xe9 closed\r\n")});
    EXPECT_FALSE(nntp.Connect(refusing.Key()));
    EXPECT_EQ(nntp.error(), u"400 caf\u00e9 closed");
}

// ---- Compression (RFC 8054) ------------------------------------------------------------------

using Capabilities = ScriptedServer::Capabilities;

Step Answer(const std::string& text) {
    return ScriptedServer::Send(text);
}

// A complete multi-line answer: the dot line ends it, and the client must read up to there before
// it sends the next command.
constexpr char kDeflateList[] =
    "101 Capability list:\r\nVERSION 2\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n";

// A group answer and one article, as the server sends them once compressed.
std::vector<Step> GroupAndArticle(const std::string& body) {
    // The body has to be in wire form already, with leading dots doubled and a CR LF at its end,
    // since only the terminator is added here.
    return {ScriptedServer::ReadLine(), Answer("211 1 1 1 comp.test\r\n"),
            ScriptedServer::ReadLine(),
            Answer("220 1 <a@b> article\r\nSubject: s\r\n\r\n" + body + ".\r\n")};
}

// Reads GROUP and ARTICLE 1 through the connection; the article's block, or "(failed)".
std::string GroupAndArticle(NntpConnection* nntp) {
    // The group answer is compared in full because, after a negotiation, it is the first line to
    // pass through the new stream; a mix-up between plain and compressed data would show here.
    std::u16string line;
    if (!nntp->SendCommand(u"GROUP comp.test\r\n") || nntp->ReadLine(&line) != ReadStatus::kOk ||
        line != u"211 1 1 1 comp.test")
        return "(failed)";
    if (!nntp->SendCommand(u"ARTICLE 1\r\n") || nntp->ReadLine(&line) != ReadStatus::kOk)
        return "(failed)";
    return nntp->ReadDataBlock() == ReadStatus::kOk ? nntp->dataBlock() : "(failed)";
}

TEST_F(NntpConnectionTest, CompressionOnlyWhenTheServerOffersDeflate) {
    std::string body;
    for (int i = 0; i < 400; ++i)
        body += "Line " + std::to_string(i) + " of a long text article, the same words again.\r\n";
    body += "..dotted\r\n";
    std::string expected;
    for (int i = 0; i < 400; ++i)
        expected +=
            "Line " + std::to_string(i) + " of a long text article, the same words again.\n";
    expected = "Subject: s\n\n" + expected + ".dotted\n";

    struct Case {
        const char* name;
        std::vector<Step> negotiation;  // after the greeting
        bool compressed;
        std::vector<std::string> lines;  // what the client sent before GROUP
    };
    const Case cases[] = {
        {"offered and accepted",
         {ScriptedServer::ReadLine(), Answer(kDeflateList), ScriptedServer::ReadLine(),
          Answer("206 Compression active\r\n"), ScriptedServer::StartCompression()},
         true,
         {"CAPABILITIES", "COMPRESS DEFLATE"}},
        {"offered among others, in lower case",
         {ScriptedServer::ReadLine(),
          Answer("101 list\r\nREADER\r\ncompress shrink\tdeflate\r\n.\r\n"),
          ScriptedServer::ReadLine(), Answer("206 ok\r\n"), ScriptedServer::StartCompression()},
         true,
         {"CAPABILITIES", "COMPRESS DEFLATE"}},
        {"another algorithm only",
         {ScriptedServer::ReadLine(), Answer("101 list\r\nCOMPRESS SHRINK\r\n.\r\n")},
         false,
         {"CAPABILITIES"}},
        {"not offered",
         {ScriptedServer::ReadLine(), Answer("101 list\r\nVERSION 2\r\nREADER\r\n.\r\n")},
         false,
         {"CAPABILITIES"}},
        {"refused",
         {ScriptedServer::ReadLine(), Answer(kDeflateList), ScriptedServer::ReadLine(),
          Answer("403 Impossible to activate compression\r\n")},
         false,
         {"CAPABILITIES", "COMPRESS DEFLATE"}},
        {"no capabilities command",
         {ScriptedServer::ReadLine(), Answer("500 What?\r\n")},
         false,
         {"CAPABILITIES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = {Answer("200 ready\r\n")};
        script.insert(script.end(), c.negotiation.begin(), c.negotiation.end());
        for (const Step& step : GroupAndArticle(body))
            script.push_back(step);
        ScriptedServer server(script, Capabilities::kScripted);
        NntpConnection nntp(Compressing());
        ASSERT_TRUE(nntp.Connect(server.Key())) << Narrow(nntp.error());
        EXPECT_EQ(nntp.compressing(), c.compressed);
        EXPECT_EQ(GroupAndArticle(&nntp), expected);
        nntp.Close();
        std::vector<std::string> sent = c.lines;
        for (const char* line : {"GROUP comp.test", "ARTICLE 1", "QUIT"})
            sent.push_back(line);
        EXPECT_EQ(server.Transcript(), sent);
        // Compressed, the article came in far fewer bytes than it has.
        if (c.compressed)
            EXPECT_LT(server.bytesSent(), expected.size() / 3);
        else
            EXPECT_GT(server.bytesSent(), expected.size());
    }
}

TEST_F(NntpConnectionTest, CompressionComesAfterAuthenticationAndCanBeTurnedOff) {
    platform::testing::TempDevice device;
    // After AUTHINFO, never before: the credentials are not compressed with what follows.
    {
        ScriptedServer server(
            {Answer("200 ready\r\n"), ScriptedServer::ReadLine(), Answer("381 more\r\n"),
             ScriptedServer::ReadLine(), Answer("281 ok\r\n"), ScriptedServer::ReadLine(),
             Answer(kDeflateList), ScriptedServer::ReadLine(), Answer("206 on\r\n"),
             ScriptedServer::StartCompression()},
            Capabilities::kScripted);
        NntpConnection nntp(Compressing());
        ASSERT_TRUE(nntp.Connect(server.Key(u"reader:secret@")));
        EXPECT_TRUE(nntp.compressing());
        nntp.Close();
        EXPECT_THAT(server.Transcript(), ElementsAre("AUTHINFO USER reader", "AUTHINFO PASS secret",
                                                     "CAPABILITIES", "COMPRESS DEFLATE", "QUIT"));
    }
    // Turned off by the setting (here: the option the transport reads from it), or for one
    // server by its own key, also where compression is forced: no CAPABILITIES at all, as
    // before compression existed.
    for (const bool bySetting : {true, false}) {
        SCOPED_TRACE(bySetting ? "setting" : "server key");
        ScriptedServer server({Answer("200 ready\r\n")}, Capabilities::kScripted);
        ConnectionOptions options = Compressing();
        platform::RegistryKey key;
        ASSERT_TRUE(key.Create(platform::RegistryRoot::kCurrentUser,
                               ServerSettingsKey(u"127.0.0.1", server.port())));
        ASSERT_TRUE(key.WriteDword(kNoCompressionValue, bySetting ? 0 : 1));
        options.compress = !bySetting;
        NntpConnection nntp(options);
        ASSERT_TRUE(nntp.Connect(server.Key()));
        EXPECT_FALSE(nntp.compressing());
        nntp.Close();
        EXPECT_THAT(server.Transcript(), ElementsAre("QUIT"));
    }
    EXPECT_EQ(ServerSettingsKey(u"News.Example.ORG", 119),
              u"Software\\Pelorin2004\\Servers\\news.example.org:119");
}

TEST_F(NntpConnectionTest, DamagedCompressedDataFailsTheReadWithItsReason) {
    ScriptedServer server(
        {Answer("200 ready\r\n"), ScriptedServer::ReadLine(), Answer(kDeflateList),
         ScriptedServer::ReadLine(), Answer("206 on\r\n"), ScriptedServer::StartCompression(),
         ScriptedServer::ReadLine(), Answer("211 1 1 1 comp.test\r\n"), ScriptedServer::ReadLine(),
         ScriptedServer::SendUncompressed(std::string("\xff\xfe garbage that is no DEFLATE") +
                                          std::string(200, '\x07'))},
        Capabilities::kScripted);
    NntpConnection nntp(Compressing());
    ASSERT_TRUE(nntp.Connect(server.Key()));
    std::u16string line;
    ASSERT_TRUE(nntp.SendCommand(u"GROUP comp.test\r\n"));
    ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
    EXPECT_EQ(line, u"211 1 1 1 comp.test");
    ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
    EXPECT_EQ(nntp.ReadLine(&line), ReadStatus::kFailed);
    EXPECT_THAT(Narrow(nntp.readFailure()),
                StartsWith("the server sent damaged compressed data: "));
    EXPECT_GT(nntp.readFailure().size(), std::u16string(kErrorDamagedCompression).size());
    // Nothing more is read from it, and the next Connect opens a new connection.
    EXPECT_EQ(nntp.ReadDataBlock(), ReadStatus::kFailed);
    nntp.Close();
}

// Compressed answers are read and inflated ahead on a thread of the stream's own; the silence
// budget, Interrupt from another thread and Close still end a wait at once.
TEST_F(NntpConnectionTest, CompressedReadsKeepTheBudgetAndStopOnInterruptAndClose) {
    const std::vector<Step> start = {
        Answer("200 ready\r\n"),    ScriptedServer::ReadLine(),
        Answer(kDeflateList),       ScriptedServer::ReadLine(),
        Answer("206 on\r\n"),       ScriptedServer::StartCompression(),
        ScriptedServer::ReadLine(), Answer("220 1 <a@b>\r\nSubject: stuck\r\n")};
    enum class End { kBudget, kInterrupt, kClose };
    for (const End end : {End::kBudget, End::kInterrupt, End::kClose}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::vector<Step> script = start;
        if (end == End::kClose) {
            for (const Step& step : {ScriptedServer::ReadLine(), Answer("205 bye\r\n")})
                script.push_back(step);
        }
        script.push_back(ScriptedServer::Pause(1500));
        ScriptedServer server(script, Capabilities::kScripted);
        NntpConnection nntp(Compressing(end == End::kBudget ? 30 : 1000));  // 300 ms or 10 s
        ASSERT_TRUE(nntp.Connect(server.Key()));
        ASSERT_TRUE(nntp.compressing());
        ASSERT_TRUE(nntp.SendCommand(u"ARTICLE 1\r\n"));
        std::u16string line;
        ASSERT_EQ(nntp.ReadLine(&line), ReadStatus::kOk);
        EXPECT_EQ(line, u"220 1 <a@b>");
        const auto begun = std::chrono::steady_clock::now();
        if (end == End::kClose) {
            // The inflater waits for the socket meanwhile; closing (QUIT answered) stops it
            // without waiting for the server.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            nntp.Close();
            EXPECT_LT(SecondsSince(begun), 1.0);
            continue;
        }
        std::thread stopper;
        if (end == End::kInterrupt) {
            stopper = std::thread([&nntp] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                nntp.Interrupt();
            });
        }
        const ReadStatus status = nntp.ReadDataBlock();
        const double waited = SecondsSince(begun);
        if (stopper.joinable())
            stopper.join();
        if (end == End::kBudget)
            EXPECT_EQ(status, ReadStatus::kTimeout);
        else
            EXPECT_NE(status, ReadStatus::kOk);
        EXPECT_GE(waited, 0.25);
        EXPECT_LT(waited, 1.4);
        EXPECT_THAT(nntp.dataBlock(), StartsWith("Subject: stuck"));
        nntp.Close();
    }
}

// Servers on this machine or the local network are not asked for compression (not even for
// their CAPABILITIES) unless a setting or the server's key forces it; turning it off wins.
TEST_F(NntpConnectionTest, LocalServersAreCompressedOnlyWhenForced) {
    platform::testing::TempDevice device;
    struct Case {
        const char* name;
        bool always;            // NntpAlwaysCompress
        uint32_t serverAlways;  // the server's AlwaysCompress
        uint32_t serverNo;      // the server's NoCompression
        bool compressed;
    };
    const Case cases[] = {
        {"by default", false, 0, 0, false},
        {"forced by the setting", true, 0, 0, true},
        {"forced by the server's key", false, 1, 0, true},
        {"forced, but off for the server", true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = {Answer("200 ready\r\n")};
        if (c.compressed) {
            for (const Step& step :
                 {ScriptedServer::ReadLine(), Answer(kDeflateList), ScriptedServer::ReadLine(),
                  Answer("206 on\r\n"), ScriptedServer::StartCompression()})
                script.push_back(step);
        }
        ScriptedServer server(script, Capabilities::kScripted);
        platform::RegistryKey key;
        ASSERT_TRUE(key.Create(platform::RegistryRoot::kCurrentUser,
                               ServerSettingsKey(u"127.0.0.1", server.port())));
        ASSERT_TRUE(key.WriteDword(kAlwaysCompressValue, c.serverAlways));
        ASSERT_TRUE(key.WriteDword(kNoCompressionValue, c.serverNo));
        ConnectionOptions options = Options();
        options.compressAlways = c.always;
        NntpConnection nntp(options);
        ASSERT_TRUE(nntp.Connect(server.Key()));
        EXPECT_EQ(nntp.compressing(), c.compressed);
        nntp.Close();
        if (c.compressed)
            EXPECT_THAT(server.Transcript(),
                        ElementsAre("CAPABILITIES", "COMPRESS DEFLATE", "QUIT"));
        else
            EXPECT_THAT(server.Transcript(), ElementsAre("QUIT"));
    }
}

TEST(LinkRule, LocalAddresses) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.254", true},
        {"172.15.0.1", false},
        {"172.32.0.1", false},
        {"192.168.1.1", true},
        {"192.169.1.1", false},
        {"169.254.10.1", true},
        {"0.0.0.0", true},
        {"8.8.8.8", false},
        {"100.64.0.1", false},
        {"::1", true},
        {"::", true},
        {"::2", false},
        {"fc00::1", true},
        {"fdab:1::1", true},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"2001:db8::1", false},
        {"::ffff:127.0.0.1", true},
        {"::ffff:192.168.0.5", true},
        {"::ffff:8.8.4.4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        sockaddr_storage storage{};
        if (std::string(c.address).find(':') == std::string::npos) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, c.address, &in->sin_addr), 1);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &in6->sin6_addr), 1);
        }
        EXPECT_EQ(IsLocalAddress(reinterpret_cast<const sockaddr*>(&storage)), c.local);
    }
    EXPECT_FALSE(IsLocalAddress(nullptr));
    // The choice of the settings against the rule.
    EXPECT_FALSE(WantCompression(CompressionChoice::kAuto, true));
    EXPECT_TRUE(WantCompression(CompressionChoice::kAuto, false));
    EXPECT_TRUE(WantCompression(CompressionChoice::kAlways, true));
    EXPECT_FALSE(WantCompression(CompressionChoice::kNever, false));
}

}  // namespace
}  // namespace usenet
