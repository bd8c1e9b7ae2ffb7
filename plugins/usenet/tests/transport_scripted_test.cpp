// TransportUsenet.DLL through the reader's loader against a scripted server: what INN will not
// do (short LIST lines, garbage answers, silence, a connection cut inside an article) and the
// exact lines the client sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugins/usenet/tests/plugin_fixture.h"
#include "plugins/usenet/tests/scripted_server.h"

namespace usenet {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LoadPlugin;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using testing::Narrow;
using testing::PluginSettings;
using testing::ScriptedServer;
using ::testing::StartsWith;
using testing::Str;
using Step = ScriptedServer::Step;

::testing::Environment* const gDevice =
    ::testing::AddGlobalTestEnvironment(new testing::DeviceEnvironment);

constexpr int kShortBudget = 20;  // 200 ms of silence
const PluginSettings kQuick{0, kShortBudget, 0};
// The scripted server is on loopback, where compression is asked for only when forced.
const PluginSettings kQuickCompressing = [] {
    PluginSettings settings = kQuick;
    settings.alwaysCompress = 1;
    return settings;
}();

// In NNTP the server speaks first, so each script has to open with this line. The client waits for
// it before it sends a command.
Step Greeting() {
    return ScriptedServer::Send("200 scripted server ready\r\n");
}

// The client's next command, answered with `answer`.
std::vector<Step> Answer(const std::string& answer) {
    // One step takes a single command line and the next sends the reply, so the script stays in
    // step even when the client has sent several commands ahead: the later ones wait to be read by
    // later pairs.
    return {ScriptedServer::ReadLine(), ScriptedServer::Send(answer)};
}

// Joins the parts into one flat list of steps behind the greeting. No part has to be scripted for
// the goodbye: the transcripts expect QUIT after the last step, although no step reads it.
std::vector<Step> Script(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> script = {Greeting()};
    for (const auto& part : parts)
        script.insert(script.end(), part.begin(), part.end());
    return script;
}

// A complete answer to ARTICLE: status line, header, blank line, body and the closing dot. The
// second body line goes out as "..dotted", as NNTP requires for a line that starts with a dot, so
// the text handed to the reader has to be ".dotted". Number 0 serves for articles asked for by
// identifier.
std::string ArticleAnswer(int number, const std::string& subject) {
    return "220 " + std::to_string(number) + " <a" + std::to_string(number) +
           "@scripted> article\r\nFrom: Anna <anna@example.org>\r\nSubject: " + subject +
           "\r\nMessage-ID: <a" + std::to_string(number) + "@scripted>\r\n\r\nBody of " + subject +
           ".\r\n..dotted\r\n.\r\n";
}

// The answer to HEAD carries status 221 and goes from the last header line straight to the closing
// dot, with no blank line or body.
std::string HeadAnswer(int number, const std::string& subject) {
    return "221 " + std::to_string(number) + " <h@scripted> head\r\nSubject: " + subject +
           "\r\nMessage-ID: <h" + std::to_string(number) + "@scripted>\r\n.\r\n";
}

// Uses EXPECT because the ASSERT macros can only be used in functions that return void. A failed
// connection is therefore reported here while the test goes on. The result refers to the plugin's
// own entry points, so the plugin has to outlive it.
const transport::EntryPoints& Connected(transport::TransportLibrary& plugin,
                                        const ScriptedServer& server) {
    const auto& api = plugin.api();
    // The temporary string returned by Key lives until the end of the full expression, which is
    // long enough for Connect to read the pointer.
    EXPECT_EQ(api.Connect(server.Key().c_str()), 1) << Narrow(api.GetError());
    return api;
}

// The steady clock does not jump when the system time is set, so the time limits in the tests
// hold.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Walks through the entry points in three states: loaded but not connected, after a refused
// connection, and after Drop. In each state a call has to return its empty or failing value.
TEST(UsenetPlugin, IdentityAndCallsWithoutConnection) {
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = plugin->api();
    EXPECT_EQ(Narrow(api.GetTitle()), "NNTP");
    EXPECT_EQ(api.GetSignature(), 0);
    EXPECT_EQ(api.Structured(), 0);
    EXPECT_EQ(api.EnablePost(), 1);
    EXPECT_EQ(api.Subscribe(nullptr, nullptr), 0);
    EXPECT_EQ(api.Property(nullptr, nullptr), 0);
    EXPECT_EQ(Narrow(api.GetError()), "");
    // With no article current the number is -1, not 0. Later tests use this to check that a failed
    // fetch leaves the reader's read pointer alone.
    EXPECT_EQ(api.GetID(), -1);

    // Each call that needs a server fails with a text, never crashes.
    EXPECT_EQ(api.Select(u"pelorin.test"), 0);
    EXPECT_EQ(Narrow(api.GetError()), "Not connected to a news server");
    // QueryGroups reports a text of its own for the missing connection, while Select, LoadArticle
    // and Post share another one.
    EXPECT_EQ(api.QueryGroups(), 0);
    EXPECT_EQ(Narrow(api.GetError()), "Error query groups");
    EXPECT_EQ(api.FetchGroups(), nullptr);
    EXPECT_EQ(api.Query(0), 0);
    EXPECT_EQ(api.Fetch(1), 0);
    // Without a connection the text is empty. The "[No article found]" text is kept for a server
    // that was asked, or for an identifier that is refused while connected.
    EXPECT_EQ(Str(api.LoadArticle("<a@b>", -1, 0)), "");
    EXPECT_EQ(Narrow(api.GetError()), "Not connected to a news server");
    EXPECT_EQ(api.Post(u"a", u"b", u"c", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Narrow(api.GetError()), "Not connected to a news server");

    // A server that is not there: GetError names the refusal.
    std::u16string closedKey;
    {
        // The inner scope destroys the server before Connect is tried. The key is copied out
        // first, so it still names an address on which nothing listens any more.
        ScriptedServer gone({ScriptedServer::Close()});
        closedKey = gone.Key();
    }
    EXPECT_EQ(api.Connect(closedKey.c_str()), 0);
    EXPECT_EQ(Narrow(api.GetError()), "connection refused by " + Narrow(closedKey.c_str()));
    // The refused connection must leave no article behind: the getters return null, zero, an empty
    // string or a time whose year is 0.
    EXPECT_EQ(api.GetHtml(), nullptr);
    EXPECT_EQ(api.GetList(), 0);
    EXPECT_EQ(Str(api.GetText()), "");
    EXPECT_EQ(api.GetTime().year, 0);
    // Disconnect has to be harmless when no session was ever opened.
    api.Disconnect();

    // After Drop every entry point still answers.
    api.Drop();
    // After Drop a failed Connect leaves the error text empty. That sets this state apart from the
    // refused connection above, which named the server.
    EXPECT_EQ(api.Connect(u"127.0.0.1"), 0);
    EXPECT_EQ(Narrow(api.GetError()), "");
    EXPECT_EQ(api.GetID(), -1);
    EXPECT_EQ(Str(api.GetSubject()), "");
    // Create must also be callable after Drop. The test only asks that the call returns.
    api.Create(0);
}

// The transcript is read while the plugin is still loaded, so the QUIT has to come from the second
// Create and not from unloading the library.
TEST(UsenetPlugin, SecondCreateSaysGoodbyeToTheServer) {
    ScriptedServer server({Greeting()});
    auto plugin = LoadPlugin(0, kQuick);
    Connected(*plugin, server);
    plugin->api().Create(0);
    EXPECT_THAT(server.Transcript(), ElementsAre("QUIT"));
}

TEST(UsenetPlugin, GroupListing) {
    // At 300 characters this name is longer than a group header can hold. The normal line that
    // follows it in the listing shows that only the long one is dropped.
    const std::string longName(300, 'x');
    // The lines differ in their number of fields: four, two, one, a name that is too long, and
    // four again but separated by tabs. Four names are expected from the five lines.
    ScriptedServer server(
        Script({Answer("215 list follows\r\n"
                       "alt.one 10 1 y\r\n"
                       "short.two 5\r\n"
                       "lonely\r\n" +
                       longName +
                       " 1 1 y\r\n"
                       "after.long\t7\t1\tn\r\n"
                       ".\r\n")}));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.QueryGroups(), 1);
    std::vector<std::string> names;
    // A null pointer ends the listing. Each name is copied by Narrow before the next call.
    while (const char16_t* name = api.FetchGroups())
        names.push_back(Narrow(name));
    // Lines with fewer than four fields still name their group; a name too long for a group
    // header is skipped.
    EXPECT_THAT(names, ElementsAre("alt.one", "short.two", "lonely", "after.long"));
    // FetchGroups returns null both at the end and on a failure, so the empty error text is what
    // marks a complete listing.
    EXPECT_EQ(Narrow(api.GetError()), "");
    // The listing is over: no further read waits for the server.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api.FetchGroups(), nullptr);
    // The limit lies below the 200 ms read budget, so a call that waited for the server until the
    // budget ran out would fail here.
    EXPECT_LT(SecondsSince(start), 0.15);
    // Drop ends the session before the transcript is compared, so that its QUIT is part of it.
    api.Drop();
    EXPECT_THAT(server.Transcript(), ElementsAre("LIST", "QUIT"));
}

// Only the first of two names is fetched before Select. The plugin has to read "alt.two" and the
// closing dot before it looks for the reply to GROUP, or one of them would be taken for that
// reply.
TEST(UsenetPlugin, ListingLeftUnfinishedIsReadToItsEnd) {
    ScriptedServer server(Script({Answer("215 list\r\nalt.one 1 1 y\r\nalt.two 1 1 y\r\n.\r\n"),
                                  Answer("211 2 1 2 alt.one\r\n")}));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.QueryGroups(), 1);
    EXPECT_EQ(Narrow(api.FetchGroups()), "alt.one");
    // The rest of the listing is not taken for the answer to GROUP.
    EXPECT_EQ(api.Select(u"alt.one"), 1) << Narrow(api.GetError());
    // Select has used up the rest of the listing, so "alt.two" is gone and is not handed out late.
    EXPECT_EQ(api.FetchGroups(), nullptr);
    api.Drop();
    EXPECT_THAT(server.Transcript(), ElementsAre("LIST", "GROUP alt.one", "QUIT"));
}

// A listing can fail before it starts, which QueryGroups reports, or while it is being read, which
// shows only in the error text after FetchGroups returns null.
TEST(UsenetPlugin, GroupListingFailures) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        // The expected result of QueryGroups. It is 1 as soon as the server accepts LIST, so the
        // listing that is cut short later still has 1 here.
        int queried;
        std::vector<std::string> names;
        const char* error;
    };
    // A refusal passes the server's own line on as the error, while silence and a lost connection
    // give the plugin's fixed texts. In the cut listing "alt.one" arrived whole and is returned,
    // but the partial line "alt.tw" must not come out as a group name.
    const Case cases[] = {
        {"refused",
         Script({Answer("480 authentication required\r\n")}),
         0,
         {},
         "480 authentication required"},
        {"cut short",
         Script({Answer("215 list\r\nalt.one 1 1 y\r\nalt.tw"), {ScriptedServer::Close()}}),
         1,
         {"alt.one"},
         "Error fetch groups"},
        {"silent",
         Script({{ScriptedServer::ReadLine(), ScriptedServer::Pause(600)}}),
         0,
         {},
         "Error query groups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and plugin. The plugin is declared second and so is
        // destroyed first, while its server still exists.
        ScriptedServer server(c.script);
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.QueryGroups(), c.queried);
        std::vector<std::string> names;
        // The listing is read only if the query succeeded. In the other cases the error compared
        // below is the one QueryGroups left.
        if (c.queried == 1) {
            while (const char16_t* name = api.FetchGroups())
                names.push_back(Narrow(name));
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(Narrow(api.GetError()), c.error);
    }
}

// Select succeeds only on a 211 reply with usable numbers. Each case also fixes what was sent,
// which shows whether the session was still fit for a goodbye.
TEST(UsenetPlugin, SelectGroup) {
    struct Case {
        const char* name;
        const char16_t* group;
        std::vector<Step> script;
        int selected;
        const char* error;
        // The silent case has no QUIT: after a reply that did not come the session counts as
        // broken and is closed without one. After a refusal or a garbled reply the session is kept
        // and says goodbye.
        std::vector<std::string> transcript;
    };
    // "211 lots" has the right status but no numbers, so it fails and the line itself becomes the
    // error. When no reply comes there is no line to show, and the fixed text is used.
    const Case cases[] = {
        {"selected",
         u"pelorin.test",
         Script({Answer("211 30 1 30 pelorin.test\r\n")}),
         1,
         "",
         {"GROUP pelorin.test", "QUIT"}},
        {"no such group",
         u"pelorin.none",
         Script({Answer("411 no such group\r\n")}),
         0,
         "411 no such group",
         {"GROUP pelorin.none", "QUIT"}},
        {"garbled reply",
         u"pelorin.test",
         Script({Answer("211 lots\r\n")}),
         0,
         "211 lots",
         {"GROUP pelorin.test", "QUIT"}},
        {"silent",
         u"pelorin.test",
         Script({{ScriptedServer::ReadLine(), ScriptedServer::Pause(600)}}),
         0,
         "Error selecting group",
         {"GROUP pelorin.test"}},
        // A line break in the name would end the command and start another: nothing is sent.
        {"line break in the name",
         u"alt.test\r\nPOST",
         Script({}),
         0,
         "Invalid group name: alt.test\r\nPOST",
         {"QUIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        EXPECT_EQ(api.Select(c.group), c.selected);
        // For the successful case the expected text is empty, so this also checks that Select
        // leaves no message behind.
        EXPECT_EQ(Narrow(api.GetError()), c.error);
        api.Drop();
        EXPECT_EQ(server.Transcript(), c.transcript);
    }
}

TEST(UsenetPlugin, LyingGroupRepliesAndARenumberedServer) {
    ScriptedServer server(Script({
        Answer("211 2147483647 2147483600 2147483647 pelorin.test\r\n"),
        Answer("211 5 -10 -6 pelorin.test\r\n"),
        Answer("211 3 1 3 pelorin.test\r\n"),
        Answer(ArticleAnswer(1, "one")),
        Answer(ArticleAnswer(2, "two")),
        Answer(ArticleAnswer(3, "three")),
    }));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    // A count far beyond the range, then negative numbers: refused, nothing is planned.
    for (const char* expected : {"2147483647 2147483600 2147483647", "5 -10 -6"}) {
        EXPECT_EQ(api.Select(u"pelorin.test"), 0);
        EXPECT_THAT(
            Narrow(api.GetError()),
            AllOf(StartsWith("The server's group range is invalid: "), HasSubstr(expected)));
        // With no group selected nothing is planned, so neither Query nor Fetch sends a command.
        // The transcript at the end shows three GROUP lines and no article request between them.
        EXPECT_EQ(api.Query(0), 0);
        EXPECT_EQ(api.Fetch(1), 0);
    }
    // The read pointer a lying server once left behind lies above the rebuilt server's last
    // article: its articles are fetched again rather than never.
    ASSERT_EQ(api.Select(u"pelorin.test"), 1) << Narrow(api.GetError());
    // Query takes the number of the last article read and plans those above it. INT32_MAX lies
    // above the group's last article, 3, so the pointer cannot belong to this numbering and the
    // whole range is planned: 3 articles.
    ASSERT_EQ(api.Query(INT32_MAX), 3);
    std::vector<int> ids;
    while (api.Fetch(1) == 1)
        ids.push_back(api.GetID());
    // Fetch also returns 0 when it fails, so the empty text confirms that the plan simply ran out.
    EXPECT_EQ(Narrow(api.GetError()), "");
    EXPECT_THAT(ids, ElementsAre(1, 2, 3));
    api.Drop();
    EXPECT_THAT(server.Transcript(),
                ElementsAre("GROUP pelorin.test", "GROUP pelorin.test", "GROUP pelorin.test",
                            "ARTICLE 1", "ARTICLE 2", "ARTICLE 3", "QUIT"));
}

// A single planned article, so that every command of the transcript is an attempt for it.
struct FetchCase {
    const char* name;
    // With 1 the client sends ARTICLE, with 0 it sends HEAD. The two treat a missing article
    // differently.
    int withBody;
    // The steps that follow the reply to GROUP, covering each attempt the case expects.
    std::vector<Step> answers;
    int fetched;
    // Compared only when the fetch succeeds, as are the subject and the number. In the failing
    // cases the value here has no effect.
    int incomplete;
    const char* subject;
    const char* error;
    // The article requests alone: the test strips GROUP and QUIT before it compares.
    std::vector<std::string> transcript;
};

// The cast avoids a sign conversion, since the vector's constructor takes an unsigned count. The
// callers pass small positive numbers.
std::vector<std::string> Repeated(const std::string& line, int times) {
    return std::vector<std::string>(static_cast<size_t>(times), line);
}

// Reads a command before each reply, so a client that stops asking after fewer attempts leaves the
// remaining steps unused and the transcript shorter than expected.
std::vector<Step> RepeatedAnswer(const std::string& answer, int times) {
    std::vector<Step> steps;
    for (int i = 0; i < times; ++i) {
        steps.push_back(ScriptedServer::ReadLine());
        steps.push_back(ScriptedServer::Send(answer));
    }
    return steps;
}

// The first list is taken by value, so it can be extended and returned without changing the
// caller's copy.
std::vector<Step> Concat(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UsenetPlugin, FetchAnswersAndFailures) {
    // A missing article counts as fetched but incomplete with ARTICLE, and as the end without an
    // error with HEAD. An unusable reply is asked for again, up to twelve attempts in all: three
    // bad replies and a good one make four HEAD lines. Silence or a closed connection is not
    // retried, so those cases show a single request.
    const FetchCase cases[] = {
        {"whole article", 1, Answer(ArticleAnswer(5, "five")), 1, 0, "five", "", {"ARTICLE 5"}},
        {"header", 0, Answer(HeadAnswer(5, "five")), 1, 0, "five", "", {"HEAD 5"}},
        {"whole article gone", 1, Answer("423 no such article\r\n"), 1, 1, "", "", {"ARTICLE 5"}},
        {"header gone", 0, Answer("430 no such article\r\n"), 0, 0, "", "", {"HEAD 5"}},
        {"garbage three times, then the header", 0,
         Concat(RepeatedAnswer("999 what?\r\n", 3), Answer(HeadAnswer(5, "late"))), 1, 0, "late",
         "", Repeated("HEAD 5", 4)},
        {"garbage twelve times (header)", 0, RepeatedAnswer("999 what?\r\n", 12), 0, 0, "",
         "999 what?", Repeated("HEAD 5", 12)},
        {"garbage twelve times (article)", 1, RepeatedAnswer("503 hiccup\r\n", 12), 0, 0, "",
         "503 hiccup", Repeated("ARTICLE 5", 12)},
        {"silent (header)",
         0,
         {ScriptedServer::ReadLine(), ScriptedServer::Pause(600)},
         0,
         0,
         "",
         "Error reading article header",
         {"HEAD 5"}},
        {"silent (article)",
         1,
         {ScriptedServer::ReadLine(), ScriptedServer::Pause(600)},
         0,
         0,
         "",
         "Error reading article",
         {"ARTICLE 5"}},
        {"closed inside the article",
         1,
         {ScriptedServer::ReadLine(),
          ScriptedServer::Send("220 5 <a5@scripted>\r\nSubject: cut\r\n\r\nhalf a bo"),
          ScriptedServer::Close()},
         0,
         0,
         "",
         "Error reading article",
         {"ARTICLE 5"}},
        {"closed before answering",
         1,
         {ScriptedServer::ReadLine(), ScriptedServer::Close()},
         0,
         0,
         "",
         "Error reading article",
         {"ARTICLE 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The group holds the single number 5, so Query(0) plans exactly one article and each
        // request in the transcript belongs to it.
        ScriptedServer server(Script({Answer("211 1 5 5 pelorin.test\r\n"), c.answers}));
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        ASSERT_EQ(api.Query(0), 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api.Fetch(c.withBody), c.fetched);
        // Never a wait past one read budget (200 ms here) plus the retry pauses; twelve
        // budgets would be 2.4 s.
        EXPECT_LT(SecondsSince(start), 1.2);
        EXPECT_EQ(Narrow(api.GetError()), c.error);
        if (c.fetched == 1) {
            // Incomplete is what separates an article that is gone from one that arrived whole,
            // since Fetch returns 1 for both.
            EXPECT_EQ(api.Incomplete(), c.incomplete);
            EXPECT_EQ(api.GetID(), 5);
            EXPECT_EQ(Str(api.GetSubject()), c.subject);
        } else {
            EXPECT_EQ(api.GetID(), -1);  // the reader keeps its read pointer
        }
        // The plan is used up, or the fetch ended: no further traffic.
        EXPECT_EQ(api.Fetch(c.withBody), 0);
        api.Drop();
        std::vector<std::string> transcript = server.Transcript();
        // QUIT is removed only if it is there, because a session broken by silence or a closed
        // connection ends without it. The cases can then leave it out.
        if (!transcript.empty() && transcript.back() == "QUIT")
            transcript.pop_back();
        // Select has succeeded by now, so the transcript holds at least the GROUP line and there
        // is an element to erase.
        transcript.erase(transcript.begin());  // GROUP
        EXPECT_EQ(transcript, c.transcript);
    }
}

// An article that trickles in never leaves the read budget silent: the ArticleDeadlineSeconds
// setting ends it.
TEST(UsenetPlugin, ArticleTricklingPastTheDeadlineFails) {
    // The text is 71 bytes long. Sent one byte at a time with 50 ms between, it needs about 3.5 s,
    // well past the deadline of 1 s, while no gap comes near the 200 ms read budget.
    const std::string article =
        "Subject: slow\r\nMessage-ID: <slow@scripted>\r\n\r\n" + std::string(20, 'b') + "\r\n.\r\n";
    ScriptedServer server(
        Script({Answer("211 1 5 5 pelorin.test\r\n"),
                {ScriptedServer::ReadLine(), ScriptedServer::Send("220 5 <slow@scripted>\r\n"),
                 ScriptedServer::SendInPackets(article, 1, 50)}}));
    // Only the deadline differs from the shared settings. The short read budget stays, so the
    // error text below shows which of the two limits ended the fetch.
    PluginSettings settings = kQuick;
    settings.articleDeadlineSeconds = 1;
    auto plugin = LoadPlugin(0, settings);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api.Fetch(1), 0);
    // The limit lies between the 1 s deadline and the 3.5 s the whole answer would take, so a
    // fetch that waited for the end would fail here.
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_EQ(Narrow(api.GetError()), "Error reading article: no complete answer within 1 s");
    // The part that did arrive must not become the current article.
    EXPECT_EQ(api.GetID(), -1);
    api.Drop();
    server.Transcript();
}

// A stop request: the reader calls Disconnect on its own thread while the fetch waits on a
// server that stopped answering halfway through an article.
TEST(UsenetPlugin, DisconnectFromAnotherThreadEndsABlockedFetch) {
    ScriptedServer server(Script({Answer("211 1 5 5 pelorin.test\r\n"),
                                  {ScriptedServer::ReadLine(),
                                   ScriptedServer::Send("220 5 <a5@scripted>\r\nSubject: st")}}));
    // The budget is far longer than the time allowed below, so a fetch that returns early can only
    // have been ended by Disconnect.
    auto plugin = LoadPlugin(0, {0, 1000, 0});  // 10 s of silence
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 1);
    const auto start = std::chrono::steady_clock::now();
    // The half second gives the fetch time to send its request and block on the unfinished answer.
    // The lambda holds a reference to the entry points, which stay valid because the thread is
    // joined inside the test.
    std::thread stopper([&api] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        api.Disconnect();
    });
    // This has to be an EXPECT: an ASSERT would leave the function before the join, and destroying
    // a thread that can still be joined ends the program.
    EXPECT_EQ(api.Fetch(1), 0);
    // Taken before the join, so that only the fetch is timed and not the rest of the other thread.
    const double waited = SecondsSince(start);
    stopper.join();
    // The lower limit shows that the fetch was really blocked when Disconnect came. It is set a
    // little under the 500 ms sleep to leave some slack.
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 1.5);
    EXPECT_EQ(Narrow(api.GetError()), "Error reading article");
    // On the fetching thread Disconnect closes as before; the broken session says no QUIT.
    api.Disconnect();
    // The session is gone, so Select fails without sending anything: the transcript ends with the
    // article request.
    EXPECT_EQ(api.Select(u"pelorin.test"), 0);
    api.Drop();
    EXPECT_THAT(server.Transcript(), ElementsAre("GROUP pelorin.test", "ARTICLE 5"));
}

TEST(UsenetPlugin, PipelinedFetchKeepsOrderAndResults) {
    // The commands for 2 to 4 go out before the answer to 1 is read. The answer to 3 is
    // garbage: the answer to 4 that is already on its way is read and dropped, 3 is asked
    // again on its own, and 4 follows.
    ScriptedServer server(Script({
        Answer("211 4 1 4 pelorin.test\r\n"),
        Answer(ArticleAnswer(1, "one")),
        Answer("423 no such article\r\n"),
        Answer("503 hiccup\r\n"),
        Answer(ArticleAnswer(4, "four (dropped)")),
        Answer(ArticleAnswer(3, "three")),
        Answer(ArticleAnswer(4, "four")),
    }));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 4);
    // The getters describe only the current article, so the values are copied here before the next
    // Fetch replaces them.
    struct Result {
        int id;
        int incomplete;
        std::string subject;
        std::string text;
    };
    std::vector<Result> results;
    // The server reads six requests: 1, 2, 3 and 4, then 3 and 4 again. The reader sees only four
    // results in number order and nothing of the repetition.
    while (api.Fetch(1) == 1)
        results.push_back(
            {api.GetID(), api.Incomplete(), Str(api.GetSubject()), Str(api.GetText())});
    EXPECT_EQ(Narrow(api.GetError()), "");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].subject, "one");
    // Shows both conversions of the body: the doubled dot is reduced to one and each CRLF becomes
    // a single line feed.
    EXPECT_EQ(results[0].text, "Body of one.\n.dotted\n");
    EXPECT_EQ(results[1].id, 2);
    // Article 2 was answered with 423. It keeps its place in the order as an incomplete article,
    // so the reader can move past it.
    EXPECT_EQ(results[1].incomplete, 1);
    EXPECT_EQ(results[2].subject, "three");
    // The first answer to 4 had the subject "four (dropped)", so this subject shows that the
    // second answer was used.
    EXPECT_EQ(results[3].subject, "four");
    EXPECT_EQ(results[3].id, 4);
    // The Fetch that returned 0 leaves the number on the last article handed out, which the reader
    // can store as its read pointer.
    EXPECT_EQ(api.GetID(), 4);
    api.Drop();
    EXPECT_THAT(server.Transcript(),
                ElementsAre("GROUP pelorin.test", "ARTICLE 1", "ARTICLE 2", "ARTICLE 3",
                            "ARTICLE 4", "ARTICLE 3", "ARTICLE 4", "QUIT"));
}

// A server out of step with the pipelined requests: an answer that is not the one due for the
// request is never handed out as an article. The fetch ends with an error after the articles
// that were answered in step, so the reader's read pointer stays on the last of those.
TEST(UsenetPlugin, PipelinedAnswersOutOfStep) {
    struct Case {
        const char* name;
        int withBody;
        std::vector<std::vector<Step>> answers;  // to the requests for 1 to 4, sent together
        const char* answerInError;
    };
    // An answer has to match its request in both status and number. 220 5 and 220 3 arrive where
    // number 2 is due, 222 is the status for a body alone, and 220 answers a HEAD that calls for
    // 221. Each case goes wrong at the second request, so article 1 is good throughout.
    const Case cases[] = {
        {"an unsolicited answer between two",
         1,
         {Answer(ArticleAnswer(1, "one")),
          {ScriptedServer::Send("220 5 <x@y> article\r\nSubject: ghost\r\n\r\nboo\r\n.\r\n")},
          Answer(ArticleAnswer(2, "two")),
          Answer(ArticleAnswer(3, "three")),
          Answer(ArticleAnswer(4, "four"))},
         "220 5 <x@y> article"},
        {"a body answering an article request",
         1,
         {Answer(ArticleAnswer(1, "one")),
          Answer("222 2 <a2@scripted> body\r\nSubject: in the body\r\n.\r\n"),
          Answer(ArticleAnswer(3, "three")), Answer(ArticleAnswer(4, "four"))},
         "222 2 <a2@scripted> body"},
        {"the wrong article number",
         1,
         {Answer(ArticleAnswer(1, "one")), Answer(ArticleAnswer(3, "three")),
          Answer(ArticleAnswer(3, "three")), Answer(ArticleAnswer(4, "four"))},
         "220 3 <a3@scripted> article"},
        {"a whole article answering a header request",
         0,
         {Answer(HeadAnswer(1, "one")), Answer(ArticleAnswer(2, "two")),
          Answer(HeadAnswer(3, "three")), Answer(HeadAnswer(4, "four"))},
         "220 2 <a2@scripted> article"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = Script({Answer("211 4 1 4 pelorin.test\r\n")});
        // The number of answer groups is known only at run time, so they are joined one by one. In
        // the first case one group sends without reading a command, which is what puts the server
        // out of step.
        for (const auto& answer : c.answers)
            script = Concat(script, answer);
        ScriptedServer server(script);
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        ASSERT_EQ(api.Query(0), 4);
        std::vector<std::pair<int, std::string>> fetched;
        const auto start = std::chrono::steady_clock::now();
        // A wrongly accepted answer would show up here as a second pair, for instance with the
        // subject "ghost".
        while (api.Fetch(c.withBody) == 1)
            fetched.emplace_back(api.GetID(), Str(api.GetSubject()));
        // At once: an answer out of step is not asked for again.
        EXPECT_LT(SecondsSince(start), 1.0);
        EXPECT_THAT(fetched, ElementsAre(std::make_pair(1, std::string("one"))));
        EXPECT_THAT(Narrow(api.GetError()), AllOf(StartsWith("The server answered out of order: "),
                                                  HasSubstr(c.answerInError)));
        // The number stays on 1, so the next synchronization starts again at 2 and the articles
        // after the mismatch are not lost.
        EXPECT_EQ(api.GetID(), 1);
        // Once out of step the rest of the plan is given up. The two later answers are well
        // formed, but they must not be handed out.
        EXPECT_EQ(api.Fetch(c.withBody), 0);
        api.Drop();
        const char* command = c.withBody != 0 ? "ARTICLE " : "HEAD ";
        // All four requests are expected although the fetch failed at the second answer: they had
        // gone out before that answer was read.
        std::vector<std::string> transcript = server.Transcript();
        if (!transcript.empty() && transcript.back() == "QUIT")
            transcript.pop_back();
        EXPECT_THAT(transcript, ElementsAre("GROUP pelorin.test", std::string(command) + "1",
                                            std::string(command) + "2", std::string(command) + "3",
                                            std::string(command) + "4"));
    }
}

TEST(UsenetPlugin, LoadArticleSendsOnlyWellFormedIds) {
    // The identifier has 111 characters. Its first 80 are the opening bracket and 79 letters, so
    // the closing bracket is not among what is sent.
    const std::string longId = "<" + std::string(100, 'l') + "@scripted>";
    // Three answers serve five calls. The identifier with a line break and the null pointer are
    // refused before anything is sent, so they need none.
    ScriptedServer server(
        Script({Answer(ArticleAnswer(0, "loaded")), Answer("430 no such article\r\n"),
                Answer("430 no such article\r\n")}));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    // The function returns the text of the body. The header is reached through the getters, as
    // with a fetched article.
    EXPECT_EQ(Str(api.LoadArticle("<a0@scripted>", 256000, 0)), "Body of loaded.\n.dotted\n");
    EXPECT_EQ(api.Incomplete(), 0);
    EXPECT_EQ(Str(api.GetMessageID()), "<a0@scripted>");
    // A missing article is reported through its text and the incomplete mark, not through the
    // error text, which is still empty at the end of the test.
    EXPECT_EQ(Str(api.LoadArticle("<gone@scripted>", -1, 0)), "[No article found]");
    EXPECT_EQ(api.Incomplete(), 1);
    // The identifier of the article loaded before must not remain after a failed load.
    EXPECT_EQ(Str(api.GetMessageID()), "");
    // Only the first 80 bytes of an id are sent.
    EXPECT_EQ(Str(api.LoadArticle(longId.c_str(), -1, 0)), "[No article found]");
    // A line break would end the command early and start another one: never sent.
    EXPECT_EQ(Str(api.LoadArticle("<x@y>\r\nPOST", -1, 0)), "[No article found]");
    EXPECT_EQ(api.Incomplete(), 1);
    EXPECT_EQ(Str(api.LoadArticle(nullptr, -1, 0)), "[No article found]");
    // An article loaded by identifier has no place in the numbering of a group, so the number
    // stays -1 even though one load succeeded.
    EXPECT_EQ(api.GetID(), -1);
    EXPECT_EQ(Narrow(api.GetError()), "");
    api.Drop();
    EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE <a0@scripted>", "ARTICLE <gone@scripted>",
                                                 "ARTICLE " + longId.substr(0, 80), "QUIT"));
}

// An article past ArticleMaxBytes is read past, not kept: it is current as incomplete (the
// reader skips it), the articles around it arrive as usual, and the end of the fetch names
// how many were skipped.
TEST(UsenetPlugin, ArticlesOverTheSizeLimitAreSkipped) {
    // This is 65536 bytes, the figure quoted in the error text below. Both texts have to change
    // together.
    constexpr int kLimit = 64 * 1024;
    // The subject is well within the limit and does arrive, yet the expected result for this
    // article has an empty subject: nothing of a skipped article is kept.
    const std::string head = "220 2 <big@scripted> article\r\nSubject: big\r\n\r\n";
    std::string lines;  // 200 KiB in lines of 64 bytes
    // Each pass adds 62 letters and a line break, 64 bytes in all. 200 * 1024 / 64 gives 3200
    // lines, or 204800 bytes, about three times the limit.
    for (int i = 0; i < 200 * 1024 / 64; ++i)
        lines += std::string(62, 'l') + "\r\n";
    struct Case {
        const char* name;
        std::string big;
    };
    // The limit has to hold however the data is divided: in the first case it is passed after many
    // short lines, in the second within a single line that has not ended yet.
    const Case cases[] = {
        {"200 KiB of lines", head + lines + ".\r\n"},
        {"1 MiB without a line break", head + std::string(1 << 20, 'x') + "\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(Script({
            Answer("211 3 1 3 pelorin.test\r\n"),
            Answer(ArticleAnswer(1, "one")),
            Answer(c.big),
            Answer(ArticleAnswer(3, "three")),
        }));
        // Starts from the default settings and sets only the two values the test depends on.
        PluginSettings values;
        values.readBudget = kShortBudget;
        values.articleMaxBytes = kLimit;
        auto plugin = LoadPlugin(0, values);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        ASSERT_EQ(api.Query(0), 3);
        std::vector<std::string> seen;
        // Number, incomplete mark, subject and text are joined into one string. The skipped
        // article therefore reads "2:1::", with nothing in its last two places.
        while (api.Fetch(1) == 1)
            seen.push_back(std::to_string(api.GetID()) + ":" + std::to_string(api.Incomplete()) +
                           ":" + Str(api.GetSubject()) + ":" + Str(api.GetText()));
        EXPECT_THAT(seen, ElementsAre("1:0:one:Body of one.\n.dotted\n",
                                      "2:1::", "3:0:three:Body of three.\n.dotted\n"));
        EXPECT_EQ(Narrow(api.GetError()),
                  "1 article larger than the limit (65536 bytes) was skipped");
        // A new plan starts without the note.
        api.Query(3);
        EXPECT_EQ(api.Fetch(1), 0);
        EXPECT_EQ(Narrow(api.GetError()), "");
        api.Drop();
        EXPECT_THAT(server.Transcript(), ElementsAre("GROUP pelorin.test", "ARTICLE 1", "ARTICLE 2",
                                                     "ARTICLE 3", "QUIT"));
    }
}

// LoadArticle reads an article of any size the reader asks for: the size limit it passes is
// not used. Only ArticleMaxBytes, the memory bound, refuses one, and the connection stays
// usable.
TEST(UsenetPlugin, LoadArticleIgnoresTheSizeLimitButNotTheMemoryBound) {
    const std::string answer = ArticleAnswer(0, "loaded");
    std::string big = "220 0 <big@scripted> article\r\nSubject: big\r\n\r\n";
    for (int i = 0; i < 100 * 1024 / 64; ++i)
        big += std::string(62, 'l') + "\r\n";
    big += ".\r\n";
    ScriptedServer server(Script({Answer(answer), Answer(big), Answer(answer)}));
    PluginSettings values = kQuick;
    values.articleMaxBytes = 64 * 1024;
    auto plugin = LoadPlugin(0, values);
    const auto& api = Connected(*plugin, server);
    EXPECT_EQ(Str(api.LoadArticle("<a0@scripted>", 40, 0)), "Body of loaded.\n.dotted\n");
    EXPECT_EQ(Narrow(api.GetError()), "");
    EXPECT_EQ(Str(api.LoadArticle("<big@scripted>", -1, 0)), "");
    EXPECT_EQ(api.Incomplete(), 0);
    EXPECT_EQ(Narrow(api.GetError()), "The article is larger than the limit (65536 bytes)");
    EXPECT_EQ(Str(api.GetSubject()), "");
    EXPECT_EQ(Str(api.LoadArticle("<a0@scripted>", 40, 0)), "Body of loaded.\n.dotted\n");
    api.Drop();
    EXPECT_THAT(server.Transcript(), ElementsAre("ARTICLE <a0@scripted>", "ARTICLE <big@scripted>",
                                                 "ARTICLE <a0@scripted>", "QUIT"));
}

// A server streaming one endless line: memory stays near the default limit, not the stream.
TEST(UsenetPlugin, EndlessLineKeepsMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the figure";
#endif
    constexpr size_t kPiece = 64 * 1024;
    // 200 MiB in pieces of 64 KiB makes 3200 pieces. The same piece is sent again and again, so
    // the test need not hold the whole stream itself.
    constexpr size_t kPieces = 200 * 1024 * 1024 / kPiece;
    ScriptedServer server({Greeting(), ScriptedServer::ReadLine(),
                           ScriptedServer::Send("211 1 1 1 pelorin.test\r\n"),
                           ScriptedServer::ReadLine(),
                           ScriptedServer::Send("220 1 <e@scripted> article\r\nSubject: e\r\n\r\n"),
                           ScriptedServer::SendRepeated(std::string(kPiece, 'e'), kPieces),
                           ScriptedServer::Send("\r\n.\r\n")});
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 1);
    // The oversized article still counts as fetched, but incomplete. The call returns only after
    // the stream has been read through to the closing dot.
    ASSERT_EQ(api.Fetch(1), 1);
    EXPECT_EQ(api.Incomplete(), 1);
    EXPECT_EQ(api.Fetch(1), 0);
    EXPECT_THAT(Narrow(api.GetError()), HasSubstr("1 article larger than the limit"));
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // The figure is the peak of the whole process so far, including tests run earlier in it. Linux
    // counts it in kilobytes of 1024 bytes, so 300 million bytes become a limit of 292968.
    EXPECT_LT(usage.ru_maxrss, 300L * 1000 * 1000 / 1024);  // kilobytes
    api.Drop();
}

// An article that never ends (a body streaming without end) once held the run until the answer
// deadline, and the group's run ended there. Past its limit it is given up with its connection;
// the next articles come on a new connection in the same group, at once.
TEST(UsenetPlugin, EndlessArticleIsGivenUpAndTheNextComeOnANewConnection) {
    constexpr size_t kPiece = 64 * 1024;
    constexpr size_t kPieces = (size_t{16} << 30) / kPiece;  // far more than is ever read
    ScriptedServer server(
        {Greeting(), ScriptedServer::ReadLine(), ScriptedServer::Send("211 3 1 3 pelorin.test\r\n"),
         ScriptedServer::ReadLine(),
         ScriptedServer::Send("220 1 <e@scripted> article\r\nSubject: e\r\n\r\n"),
         ScriptedServer::SendRepeated(std::string(kPiece, 'e') + "\r\n", kPieces),
         ScriptedServer::AcceptNext(), Greeting(), ScriptedServer::ReadLine(),
         ScriptedServer::Send("211 3 1 3 pelorin.test\r\n"), ScriptedServer::ReadLine(),
         ScriptedServer::Send(ArticleAnswer(2, "two")), ScriptedServer::ReadLine(),
         ScriptedServer::Send(ArticleAnswer(3, "three"))});
    PluginSettings settings = kQuick;
    settings.articleMaxBytes = 1 << 20;
    settings.articleDeadlineSeconds = 600;
    auto plugin = LoadPlugin(0, settings);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 3);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> seen;
    while (api.Fetch(1) == 1)
        seen.push_back(std::to_string(api.GetID()) + ":" + std::to_string(api.Incomplete()) + ":" +
                       Str(api.GetSubject()));
    EXPECT_LT(SecondsSince(start), 60.0);
    EXPECT_THAT(seen, ElementsAre("1:1:", "2:0:two", "3:0:three"));
    EXPECT_EQ(Narrow(api.GetError()),
              "1 article larger than the limit (1048576 bytes) was skipped");
    api.Drop();
    const std::vector<std::string> transcript = server.Transcript();
    ASSERT_GE(transcript.size(), 5u);
    EXPECT_EQ(transcript.front(), "GROUP pelorin.test");
    EXPECT_THAT(std::vector<std::string>(transcript.end() - 4, transcript.end()),
                ElementsAre("GROUP pelorin.test", "ARTICLE 2", "ARTICLE 3", "QUIT"));
}

// Articles without a Message-ID must not share one identifier (the reader keeps one article
// per identifier): each is known by server, group and number, the same on every fetch.
TEST(UsenetPlugin, ArticlesWithoutMessageIdGetStableIdsOfTheirOwn) {
    // The status line carries the placeholder <0> and the header has no Message-ID line, so
    // neither gives an identifier that could be used.
    const auto anonymous = [](int number) {
        return "220 " + std::to_string(number) +
               " <0> article\r\nFrom: Anna <anna@example.org>\r\n" + "Subject: no id " +
               std::to_string(number) + "\r\n\r\nBody.\r\n.\r\n";
    };
    // Runs a complete fetch against a new server and returns the identifiers in order. It uses
    // EXPECT inside because a lambda that returns a value cannot use ASSERT. The sizes are checked
    // by the caller.
    const auto fetchAll = [&](bool withIdToo) {
        std::vector<std::vector<Step>> parts = {Answer("211 4 1 4 pelorin.test\r\n")};
        for (int number = 1; number <= 3; ++number)
            parts.push_back(Answer(anonymous(number)));
        // Article 4 has an identifier of its own in the first run only. It shows that a real
        // identifier is left as it is.
        parts.push_back(Answer(withIdToo ? ArticleAnswer(4, "with id") : anonymous(4)));
        // The steps are joined by hand because Script takes a braced list and these parts are
        // gathered in a vector.
        std::vector<Step> script = {Greeting()};
        for (const auto& part : parts)
            script.insert(script.end(), part.begin(), part.end());
        ScriptedServer server(script);
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        EXPECT_EQ(api.Select(u"pelorin.test"), 1);
        EXPECT_EQ(api.Query(0), 4);
        std::vector<std::string> ids;
        while (api.Fetch(1) == 1)
            ids.push_back(Str(api.GetMessageID()));
        EXPECT_EQ(Narrow(api.GetError()), "");
        api.Drop();
        return ids;
    };
    const std::vector<std::string> first = fetchAll(true);
    ASSERT_EQ(first.size(), 4u);
    const std::string host = ".pelorin.test@127.0.0.1.pelorin-no-id>";
    EXPECT_THAT(first, ElementsAre("<1" + host, "<2" + host, "<3" + host, "<a4@scripted>"));
    // Fetched again (another run, another port): the same identifiers.
    const std::vector<std::string> again = fetchAll(false);
    // Guards the ranges below, which reach three elements past the beginning.
    ASSERT_EQ(again.size(), 4u);
    // Only the first three are compared: the fourth article was sent with an identifier in one run
    // and without in the other.
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + 3),
              std::vector<std::string>(first.begin(), first.begin() + 3));

    // One loaded by its id is known by that id, whatever its header says.
    ScriptedServer server(Script({Answer(anonymous(0))}));
    auto plugin = LoadPlugin(0, kQuick);
    const auto& api = Connected(*plugin, server);
    EXPECT_EQ(Str(api.LoadArticle("<asked@scripted>", -1, 0)), "Body.\n");
    EXPECT_EQ(Str(api.GetMessageID()), "<asked@scripted>");
    api.Drop();
}

// ---- Posting ------------------------------------------------------------------------------

struct PostCase {
    const char* name;
    // Given to LoadPlugin and decides the charset of the post. For 437 no charset name is known,
    // so the post has no Content-Type line and the subject is sent as it stands.
    int32_t codePage;
    // Also supplies the domain of the Message-ID. An address in angle brackets is used with its @
    // turned into a dot, giving anna.example.org, while a bare address leads to the server's
    // address, 127.0.0.1.
    const char16_t* from;
    // Encoded as the body is: with Base64 the six Cyrillic letters become the KOI8-R bytes F0 D2
    // C9 D7 C5 D4 and then 8NLJ18XU, and with quoted-printable the space in "Hi there" becomes
    // =20.
    const char16_t* subject;
    // A line that starts with a dot must not end the post early. In 8-bit text the dot is doubled,
    // so "." goes out as "..", and in quoted-printable it becomes =2E. Base64 has no dots, and
    // "abc" with its line feed becomes YWJjCg==.
    const char16_t* body;
    // Null and an empty string both leave the References line out. The same holds for the
    // X-Comment-To and Keywords values.
    const char* references;
    const char16_t* commentTo;
    // In these cases 0 gives 8bit, 1 Base64 and 2 Quoted-Printable.
    int32_t encoding;
    const char16_t* keywords;
    std::vector<Matcher<std::string>> lines;  // from MIME-Version to the terminating dot
};

// The time changes with each run, so only the shape is checked. The expression has to match the
// whole line.
Matcher<std::string> Date() {
    return MatchesRegex(
        "Date: [A-Z][a-z][a-z], [0-9][0-9] [A-Z][a-z][a-z] [0-9]{4} "
        "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [-+][0-9]{4}");
}

// The identifier is the article's digest: the same article sent again keeps it.
Matcher<std::string> MessageId(const std::string& domain) {
    return MatchesRegex("Message-ID: <[0-9a-f]{24}@" + domain + ">");
}

TEST(UsenetPlugin, PostSendsTheHeaderLineByLine) {
    // The expected lines also fix the order of the header. In the last case each run of line
    // breaks in a value becomes one space, whether it is "\r\n", "\n\n" or a lone "\r", so
    // "k1\r\n\r\nk2" is sent as "k1 k2" and the text after a break stays part of the value it came
    // in.
    const PostCase cases[] = {
        {"8-bit with References, X-Comment-To and Keywords",
         20866,
         u"Anna <anna@example.org>",
         u"Hello",
         u"First line\n.\n.leading\nlast",
         "<a@b> <c@d>",
         u"\"Boris B.\" <boris@example.org>",
         0,
         u"one, two",
         {"MIME-Version: 1.0", "From: Anna <anna@example.org>", "Newsgroups: pelorin.test",
          "Subject: Hello", "Reply-to: Anna <anna@example.org>", MessageId("anna\\.example\\.org"),
          "References: <a@b> <c@d>", "X-Comment-To: Boris B.", "Keywords: one, two", Date(),
          "Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: 8bit",
          "X-Newsreader: Zarvento Pelorin 3.3.0.11", "", "First line", "..", "..leading", "last",
          "."}},
        {"Base64 with a Cyrillic subject",
         20866,
         u"anna@example.org",
         u"Привет",
         u"abc\n",
         nullptr,
         nullptr,
         1,
         nullptr,
         {"MIME-Version: 1.0", "From: anna@example.org", "Newsgroups: pelorin.test",
          "Subject: =?koi8-r?B?8NLJ18XU?=", "Reply-to: anna@example.org",
          MessageId("127\\.0\\.0\\.1"), Date(), "Content-Type: text/plain; charset=koi8-r",
          "Content-Transfer-Encoding: Base64", "X-Newsreader: Zarvento Pelorin 3.3.0.11", "",
          "YWJjCg==", "."}},
        {"quoted-printable",
         1251,
         u"anna@example.org",
         u"Hi there",
         u"a b\r\n.c",
         "",
         u"",
         2,
         u"",
         {"MIME-Version: 1.0", "From: anna@example.org", "Newsgroups: pelorin.test",
          "Subject: =?Windows-1251?Q?Hi=20there?=", "Reply-to: anna@example.org",
          MessageId("127\\.0\\.0\\.1"), Date(), "Content-Type: text/plain; charset=Windows-1251",
          "Content-Transfer-Encoding: Quoted-Printable", "X-Newsreader: Zarvento Pelorin 3.3.0.11",
          "", "a b", "=2Ec", "."}},
        {"code page without a charset name",
         437,
         u"anna@example.org",
         u"Plain",
         u".",
         nullptr,
         nullptr,
         1,
         nullptr,
         {"MIME-Version: 1.0", "From: anna@example.org", "Newsgroups: pelorin.test",
          "Subject: Plain", "Reply-to: anna@example.org", MessageId("127\\.0\\.0\\.1"), Date(),
          "Content-Transfer-Encoding: Base64", "X-Newsreader: Zarvento Pelorin 3.3.0.11", "",
          "Lg==", "."}},
        // Line breaks inside header values must not start header lines of their own, nor end
        // the header early.
        {"line breaks in header values",
         20866,
         u"Eve <eve@example.org>\r\nNewsgroups: evil.group",
         u"Subject\n\nApproved: yes",
         u"Body",
         "<a@b>\r\nControl: cancel <a@b>",
         u"Mallory\rX-Injected: 1",
         0,
         u"k1\r\n\r\nk2",
         {"MIME-Version: 1.0", "From: Eve <eve@example.org> Newsgroups: evil.group",
          "Newsgroups: pelorin.test", "Subject: Subject Approved: yes",
          "Reply-to: Eve <eve@example.org> Newsgroups: evil.group",
          MessageId("eve\\.example\\.org"), "References: <a@b> Control: cancel <a@b>",
          "X-Comment-To: Mallory X-Injected: 1", "Keywords: k1 k2", Date(),
          "Content-Type: text/plain; charset=koi8-r", "Content-Transfer-Encoding: 8bit",
          "X-Newsreader: Zarvento Pelorin 3.3.0.11", "", "Body", "."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The group is empty, with a first number above its last. Such a group must still be
        // selectable, since one can post to it. The server then takes lines up to the lone dot
        // before it replies.
        ScriptedServer server(Script({Answer("211 0 1 0 pelorin.test\r\n"),
                                      Answer("340 send article\r\n"),
                                      {ScriptedServer::ReadUntilDot()},
                                      {ScriptedServer::Send("240 article posted\r\n")}}));
        auto plugin = LoadPlugin(c.codePage, kQuick);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        EXPECT_EQ(
            api.Post(c.from, c.subject, c.body, c.references, c.commentTo, c.encoding, c.keywords),
            1)
            << Narrow(api.GetError());
        api.Drop();
        std::vector<std::string> transcript = server.Transcript();
        // Guards the fixed positions and the range below, which leave out two lines at the front
        // and one at the end.
        ASSERT_GE(transcript.size(), 3u);
        EXPECT_EQ(transcript[0], "GROUP pelorin.test");
        EXPECT_EQ(transcript[1], "POST");
        EXPECT_EQ(transcript.back(), "QUIT");
        // What remains between POST and QUIT is the article as sent, including its closing dot, so
        // a stray or missing line makes the comparison fail.
        EXPECT_THAT(std::vector<std::string>(transcript.begin() + 2, transcript.end() - 1),
                    ElementsAreArray(c.lines));
    }
}

TEST(UsenetPlugin, PostFailures) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool select;
        const char* error;
        std::vector<std::string> transcript;
    };
    const Case cases[] = {
        {"posting not allowed",
         Script({Answer("211 0 1 0 pelorin.test\r\n"), Answer("440 posting not allowed\r\n")}),
         true,
         "440 posting not allowed",
         {"GROUP pelorin.test", "POST", "QUIT"}},
        {"rejected after the article",
         Script({Answer("211 0 1 0 pelorin.test\r\n"),
                 Answer("340 go on\r\n"),
                 {ScriptedServer::ReadUntilDot(),
                  ScriptedServer::Send("\r\n441 Posting refused by policy\r\n")}}),
         true,
         "441 Posting refused by policy",
         {}},
        {"no answer after the article",
         Script({Answer("211 0 1 0 pelorin.test\r\n"),
                 Answer("340 go on\r\n"),
                 {ScriptedServer::ReadUntilDot(), ScriptedServer::Pause(600)}}),
         true,
         "",
         {}},
        {"closed after the article",
         Script({Answer("211 0 1 0 pelorin.test\r\n"),
                 Answer("340 go on\r\n"),
                 {ScriptedServer::ReadUntilDot(), ScriptedServer::Close()}}),
         true,
         "",
         {}},
        {"no group selected", Script({}), false, "No group selected", {"QUIT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        auto plugin = LoadPlugin(0, kQuick);
        const auto& api = Connected(*plugin, server);
        if (c.select) {
            ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api.Post(u"a@b", u"s", u"body", nullptr, nullptr, 0, nullptr), 0);
        // One read budget (200 ms) at most, not one per attempt.
        EXPECT_LT(SecondsSince(start), 1.0);
        EXPECT_EQ(Narrow(api.GetError()), c.error);
        api.Drop();
        const std::vector<std::string> transcript = server.Transcript();
        if (!c.transcript.empty()) {
            EXPECT_EQ(transcript, c.transcript);
        } else {
            EXPECT_THAT(transcript, ::testing::Contains("."));
        }
    }
}

// ---- Compression ------------------------------------------------------------------------------

constexpr char kOffersDeflate[] = "101 list\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n";

// The greeting, CAPABILITIES offering DEFLATE, and `compress` answered as given; then the parts.
std::vector<Step> CompressedScript(const std::string& compress,
                                   std::initializer_list<std::vector<Step>> parts) {
    // The client asks for the server's capabilities while it connects and sends COMPRESS as soon
    // as DEFLATE is offered. Both exchanges therefore come before the parts a test adds.
    std::vector<Step> script = {Greeting(), ScriptedServer::ReadLine(),
                                ScriptedServer::Send(kOffersDeflate), ScriptedServer::ReadLine(),
                                ScriptedServer::Send(compress)};
    // Tests whether the reply begins with 206, the only one after which both sides switch. The
    // switch must follow directly after that reply, which itself still goes out uncompressed.
    if (compress.rfind("206", 0) == 0)
        script.push_back(ScriptedServer::StartCompression());
    for (const auto& part : parts)
        script.insert(script.end(), part.begin(), part.end());
    return script;
}

TEST(UsenetPlugin, CompressedOrRefusedTheFetchIsTheSame) {
    for (const char* compress : {"206 Compression active\r\n", "502 Not now\r\n"}) {
        SCOPED_TRACE(compress);
        ScriptedServer server(
            CompressedScript(compress,
                             {Answer("211 3 1 3 pelorin.test\r\n"), Answer(ArticleAnswer(1, "one")),
                              Answer(ArticleAnswer(2, "two")), Answer(ArticleAnswer(3, "three"))}),
            ScriptedServer::Capabilities::kScripted);
        auto plugin = LoadPlugin(0, kQuickCompressing);
        const auto& api = Connected(*plugin, server);
        ASSERT_EQ(api.Select(u"pelorin.test"), 1);
        ASSERT_EQ(api.Query(0), 3);
        std::vector<std::string> got;
        while (api.Fetch(1) == 1)
            got.push_back(Str(api.GetSubject()) + "|" + Str(api.GetText()));
        EXPECT_EQ(Narrow(api.GetError()), "");
        EXPECT_EQ(got, (std::vector<std::string>{"one|Body of one.\n.dotted\n",
                                                 "two|Body of two.\n.dotted\n",
                                                 "three|Body of three.\n.dotted\n"}));
        EXPECT_EQ(api.GetID(), 3);
        api.Drop();
        EXPECT_THAT(server.Transcript(),
                    ElementsAre("CAPABILITIES", "COMPRESS DEFLATE", "GROUP pelorin.test",
                                "ARTICLE 1", "ARTICLE 2", "ARTICLE 3", "QUIT"));
    }
}

// Compressed data that does not inflate, after two good articles: a clear error, and the
// article number stays on the last one fetched whole, so the reader's read pointer goes no
// further and the next synchronization asks for the rest again.
TEST(UsenetPlugin, DamagedCompressedDataEndsTheFetchAfterTheGoodArticles) {
    ScriptedServer server(
        CompressedScript("206 on\r\n",
                         {Answer("211 4 1 4 pelorin.test\r\n"),
                          Answer(ArticleAnswer(1, "one")),
                          Answer(ArticleAnswer(2, "two")),
                          {ScriptedServer::ReadLine(),
                           ScriptedServer::SendUncompressed("\xff\x00 not deflate at all")}}),
        ScriptedServer::Capabilities::kScripted);
    auto plugin = LoadPlugin(0, kQuickCompressing);
    const auto& api = Connected(*plugin, server);
    ASSERT_EQ(api.Select(u"pelorin.test"), 1);
    ASSERT_EQ(api.Query(0), 4);
    int fetched = 0;
    while (api.Fetch(1) == 1)
        ++fetched;
    EXPECT_EQ(fetched, 2);
    EXPECT_EQ(api.GetID(), 2);
    EXPECT_THAT(Narrow(api.GetError()),
                StartsWith("Error reading article: the server sent damaged compressed data: "));
    api.Drop();
}

}  // namespace
}  // namespace usenet
