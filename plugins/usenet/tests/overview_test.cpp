// Header-only fetches from the overview: the layout and line parsing (a table of the cases
// that must fall back to HEAD), and the transport against a scripted server: records from the
// overview equal those by HEAD, hostile overview lines only cost a HEAD, and a server without
// OVER is read by HEAD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "plugins/usenet/nntp_overview.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/tests/scripted_server.h"

namespace usenet {
namespace {

using testing::ScriptedServer;
using Step = ScriptedServer::Step;

constexpr char kLayout[] =
    "Subject:\nFrom:\nDate:\nMessage-ID:\nReferences:\nBytes:\nLines:\nXref:full\nTo:full\n"
    "Content-Type:full\nContent-Transfer-Encoding:full\nX-FTN-Tearline:full\n"
    "X-FTN-Origin:full\n";
constexpr char kDate[] = "Mon, 04 Jan 2027 07:10:00 +0000";

// One article as a server keeps it: its header and its overview line.
struct Article {
    int number;
    std::string subject;
    std::string from;
    std::string contentType;  // empty: none
    std::string references;

    std::string Id() const { return "<o." + std::to_string(number) + "@pelorin.test>"; }
    std::string Xref() const { return "Xref: news.test g:" + std::to_string(number); }
    std::string Header() const {
        std::string h = "From: " + from + "\r\nSubject: " + subject + "\r\nDate: " + kDate +
                        "\r\nMessage-ID: " + Id() + "\r\n";
        if (!references.empty())
            h += "References: " + references + "\r\n";
        if (!contentType.empty())
            h += "Content-Type: " + contentType + "\r\n";
        return h + Xref() + "\r\n";
    }
    std::string Overview() const {
        return std::to_string(number) + "\t" + subject + "\t" + from + "\t" + kDate + "\t" + Id() +
               "\t" + references + "\t300\t2\t" + Xref() + "\t\t" +
               (contentType.empty() ? "" : "Content-Type: " + contentType) + "\t\t\t\r\n";
    }
    std::string HeadAnswer() const {
        return "221 " + std::to_string(number) + " " + Id() + "\r\n" + Header() + ".\r\n";
    }
};

OverviewFormat Layout() {
    OverviewFormat format;
    EXPECT_TRUE(ParseOverviewFormat(kLayout, &format));
    return format;
}

TEST(OverviewTest, LayoutsThatGiveRecords) {
    const struct {
        const char* name;
        std::string layout;
        bool parsed;
        bool givesRecords;
    } cases[] = {
        {"all fields", kLayout, true, true},
        {"INN's default",
         "Subject:\nFrom:\nDate:\nMessage-ID:\nReferences:\n:bytes\n:lines\nXref:full\n", true,
         false},
        {"a field twice", std::string(kLayout) + "Subject:\n", false, false},
        {"a standard field after a full one", std::string(kLayout) + "Lines:\n", false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewFormat format;
        EXPECT_EQ(ParseOverviewFormat(c.layout, &format), c.parsed);
        EXPECT_EQ(format.givesRecords, c.givesRecords);
    }
}

TEST(OverviewTest, LinesTheOverviewVouchesFor) {
    const OverviewFormat format = Layout();
    const Article plain{7, "Hello", "A <a@pelorin.test>", "", "<p.1@x> <p.2@x>"};
    const auto line = [&plain](const std::string& replace, const std::string& with) {
        std::string text = plain.Overview();
        text.resize(text.size() - 2);  // CR LF
        const size_t at = text.find(replace);
        return at == std::string::npos ? text : text.replace(at, replace.size(), with);
    };
    const struct {
        const char* name;
        std::string line;
        bool vouched;
    } cases[] = {
        {"plain", line("", ""), true},
        {"raw 8-bit subject", line("Hello", "H\xc3\xa9llo"), false},
        {"References cut short", line("<p.2@x>", "<p.2@"), false},
        {"charset that depends on the order",
         Article{7, "Hello", "A <a@x>", "text/plain; charset=iso-8859-1", ""}.Overview(), false},
        {"one charset throughout",
         line("Hello\tA <", "=?utf-8?Q?H=C3=A9?=\t=?utf-8?Q?Zo=C3=AB?= <"), true},
        {"base64 body", line("\t\t\t\t\t", "\t\t\tContent-Transfer-Encoding: base64\t\t"), false},
        {"a field missing", line("\t300\t", "\t"), false},
        {"a field of another name", line("\t\t\t\t\t", "\tFrom: x\t\t\t\t"), false},
        {"larger than kept", line("\t300\t", "\t999999999\t"), false},
        {"control byte", line("Hello", "He\x01llo"), false},
        {"no date", line(kDate, ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewLine split;
        std::string text = c.line;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        ASSERT_TRUE(SplitOverviewLine(text, &split));
        std::string header;
        EXPECT_EQ(HeaderFromOverview(split, format, 1 << 20, &header), c.vouched) << header;
    }
    OverviewLine split;
    for (const std::string& bad :
         {std::string("x\tA"), std::string("0\tA"), std::string("4294967296\tA"), std::string(),
          "1" + std::string(70, '\t')})
        EXPECT_FALSE(SplitOverviewLine(bad, &split)) << bad;
}

// The script of a server that holds `articles` (numbers 1..n) in group "g", after the
// greeting.
std::vector<Step> GroupSteps(size_t count) {
    return {ScriptedServer::Send("200 ready\r\n"), ScriptedServer::ReadLine(),
            ScriptedServer::Send("211 " + std::to_string(count) + " 1 " + std::to_string(count) +
                                 " g\r\n")};
}

struct Got {
    int32_t number;
    std::string from, subject, reference, messageId;
    uint32_t codePage;
};

std::vector<Got> FetchAll(ScriptedServer& server, bool overview, uint64_t* fromOverview) {
    TransportOptions options;
    options.connection.readBudget = 100;
    options.pipelineWindow = 16;
    options.useOverview = overview;
    NntpTransport nntp(options);
    std::vector<Got> got;
    EXPECT_TRUE(nntp.Connect(server.Key())) << platform::Utf16ToUtf8(nntp.error());
    EXPECT_TRUE(nntp.Select(u"g"));
    nntp.Query(-1);
    while (nntp.Fetch(false))
        got.push_back({nntp.currentId(), nntp.article().from(), nntp.article().subject(),
                       nntp.article().lastReference(), nntp.messageId(),
                       nntp.article().codePage()});
    EXPECT_EQ(platform::Utf16ToUtf8(nntp.error()), "");
    *fromOverview = nntp.overviewRecords();
    return got;
}

TEST(OverviewTest, RecordsFromTheOverviewEqualThoseByHeadAndHostileLinesCostAHead) {
    const std::vector<Article> articles = {
        {1, "First", "A <a@pelorin.test>", "", ""},
        {2, "Second", "B <b@pelorin.test>", "", "<o.1@pelorin.test>"},
        {3, "Third", "C <c@pelorin.test>", "", ""},
        {4,
         "Gr\xc3\xbc\xc3\x9f"
         "e",
         "D <d@pelorin.test>", "text/plain; charset=utf-8", ""},
        {5, "=?utf-8?Q?Gr=C3=BC=C3=9Fe?=", "=?utf-8?Q?Zo=C3=AB?= <z@pelorin.test>",
         "text/plain; charset=utf-8", "<o.2@pelorin.test>"},
    };
    // By HEAD, one at a time as the window sends them.
    std::vector<Step> byHead = GroupSteps(articles.size());
    for (const Article& a : articles)
        byHead.insert(byHead.end(),
                      {ScriptedServer::ReadLine(), ScriptedServer::Send(a.HeadAnswer())});
    ScriptedServer headServer(byHead);
    uint64_t fromOverview = 0;
    const std::vector<Got> head = FetchAll(headServer, false, &fromOverview);

    // From the overview: article 3's line has too many fields, 4 holds raw 8-bit bytes, and
    // lines with bad numbers or out of the range are thrown in; the first article is read by
    // HEAD to see where the server puts Xref.
    std::string over = "224 overview\r\n";
    for (const Article& a : articles) {
        over += a.number == 3 ? "3" + std::string(70, '\t') + "\r\n" : a.Overview();
        if (a.number == 2)
            over += "x\tbad\r\n99\tout\tof\trange\r\n" + std::string(100000, 'a') + "\r\n";
    }
    over += ".\r\n";
    std::vector<Step> byOverview = GroupSteps(articles.size());
    byOverview.insert(byOverview.end(),
                      {ScriptedServer::ReadLine(),
                       ScriptedServer::Send(std::string("215 layout\r\n") + kLayout + ".\r\n"),
                       ScriptedServer::ReadLine(), ScriptedServer::Send(over),
                       ScriptedServer::ReadLine(), ScriptedServer::Send(articles[0].HeadAnswer()),
                       ScriptedServer::ReadLine(), ScriptedServer::ReadLine(),
                       ScriptedServer::Send(articles[2].HeadAnswer() + articles[3].HeadAnswer())});
    ScriptedServer overviewServer(byOverview, ScriptedServer::Capabilities::kUnknownCommand,
                                  ScriptedServer::Overview::kScripted);
    const std::vector<Got> fromOver = FetchAll(overviewServer, true, &fromOverview);
    EXPECT_EQ(fromOverview, 2u);

    ASSERT_EQ(head.size(), articles.size());
    ASSERT_EQ(fromOver.size(), head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(head[i].number, fromOver[i].number);
        EXPECT_EQ(head[i].from, fromOver[i].from);
        EXPECT_EQ(head[i].subject, fromOver[i].subject);
        EXPECT_EQ(head[i].reference, fromOver[i].reference);
        EXPECT_EQ(head[i].messageId, fromOver[i].messageId);
        EXPECT_EQ(head[i].codePage, fromOver[i].codePage);
    }
    const std::vector<std::string> sent = overviewServer.Transcript();
    const std::vector<std::string> expected = {
        "GROUP g", "LIST OVERVIEW.FMT", "OVER 1-5", "HEAD 1", "HEAD 3", "HEAD 4"};
    EXPECT_EQ(std::vector<std::string>(sent.begin(),
                                       sent.begin() + std::min(sent.size(), expected.size())),
              expected);
}

// A server that knows no LIST OVERVIEW.FMT, or no OVER, is read by HEAD, sent ahead as before.
TEST(OverviewTest, ServerWithoutOverviewIsReadByHead) {
    const std::vector<Article> articles = {{1, "One", "A <a@pelorin.test>", "", ""},
                                           {2, "Two", "A <a@pelorin.test>", "", ""}};
    const std::string layout = std::string("215 layout\r\n") + kLayout + ".\r\n";
    const struct {
        const char* name;
        std::vector<Step> overview;  // the answers before the HEADs
        std::vector<std::string> sent;
    } cases[] = {
        {"no layout",
         {ScriptedServer::ReadLine(), ScriptedServer::Send("503 overview not kept\r\n")},
         {"GROUP g", "LIST OVERVIEW.FMT", "HEAD 1", "HEAD 2"}},
        {"unknown command",
         {ScriptedServer::ReadLine(), ScriptedServer::Send("500 What?\r\n")},
         {"GROUP g", "LIST OVERVIEW.FMT", "HEAD 1", "HEAD 2"}},
        {"no OVER",
         {ScriptedServer::ReadLine(), ScriptedServer::Send(layout), ScriptedServer::ReadLine(),
          ScriptedServer::Send("500 What?\r\n")},
         {"GROUP g", "LIST OVERVIEW.FMT", "OVER 1-2", "HEAD 1", "HEAD 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script = GroupSteps(articles.size());
        script.insert(script.end(), c.overview.begin(), c.overview.end());
        script.insert(script.end(),
                      {ScriptedServer::ReadLine(), ScriptedServer::ReadLine(),
                       ScriptedServer::Send(articles[0].HeadAnswer() + articles[1].HeadAnswer())});
        ScriptedServer server(script, ScriptedServer::Capabilities::kUnknownCommand,
                              ScriptedServer::Overview::kScripted);
        uint64_t fromOverview = 0;
        const std::vector<Got> got = FetchAll(server, true, &fromOverview);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].subject, "Two");
        EXPECT_EQ(fromOverview, 0u);
        std::vector<std::string> sent = server.Transcript();
        if (!sent.empty() && sent.back() == "QUIT")
            sent.pop_back();
        EXPECT_EQ(sent, c.sent);
    }
}

}  // namespace
}  // namespace usenet
