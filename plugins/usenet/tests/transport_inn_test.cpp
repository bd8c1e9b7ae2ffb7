// TransportUsenet.DLL through the reader's loader against a private INN on loopback: listing,
// selection, the fetch plan for every kind of read pointer, header-only and whole fetches
// across cancelled articles, articles by message-id, posting in the three body encodings,
// TLS and AUTHINFO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/data_protection.h"
#include "plugins/usenet/tests/inn_peer.h"
#include "plugins/usenet/tests/plugin_fixture.h"
#include "shared/message/mime_article.h"
#include "shared/message/text_reformatter.h"

namespace usenet {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::LoadPlugin;
using testing::Narrow;
using ::testing::Not;
using testing::PluginSettings;
using ::testing::StartsWith;
using testing::Str;
using testing::Wide;

::testing::Environment* const gDevice =
    ::testing::AddGlobalTestEnvironment(new testing::DeviceEnvironment);

constexpr char kBig[] = "pelorin.test.big";      // 1000 articles
constexpr char kHoles[] = "pelorin.test.holes";  // 30 articles, 3, 4 and 10 cancelled
constexpr char kPost[] = "pelorin.test.post";
constexpr char kHeaders[] = "pelorin.inn.headers";  // empty, for posting
constexpr char kFlowed[] = "pelorin.test.flowed";   // empty, for flowed articles

// Decodes bytes the plug-in returned in an article's own code page, so that they can be compared
// with UTF-16 literals.
std::u16string ToWide(const char* text, uint32_t codePage) {
    std::u16string wide;
    platform::MultiByteToWide(codePage, Str(text), &wide);
    return wide;
}

// Has to match the message-ids that the peer gives to fed articles: the tests use it both to
// cancel articles and to recognize them.
std::string FeedId(int number, const std::string& group) {
    return "<feed." + std::to_string(number) + "." + group + "@pelorin.test>";
}

class UsenetInn : public testing::InnPeerSuite {
  protected:
    static void SetUpTestSuite() {
        StartInn([](testing::InnPeer& peer, std::string* why) {
            const std::string data = std::string(PELORIN_TESTDATA_DIR) + "/articles/";
            return peer.Post({data + "dots.txt", data + "plain.txt"}, why) &&
                   peer.NewGroup(kBig, why) && peer.Feed(kBig, 1000, why) &&
                   peer.NewGroup(kHeaders, why) && peer.NewGroup(kFlowed, why) &&
                   peer.NewGroup(kHoles, why) && peer.Feed(kHoles, 30, why) &&
                   peer.Cancel({FeedId(3, kHoles), FeedId(4, kHoles), FeedId(10, kHoles)}, why);
        });
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    static std::u16string PlainKey() {
        return Wide("127.0.0.1:" + std::to_string(peer_->plainPort));
    }

    // A plug-in connected to the plain reader with `group` selected.
    static std::unique_ptr<transport::TransportLibrary> Open(const std::string& group,
                                                             const PluginSettings& values = {},
                                                             int32_t codePage = 0) {
        auto plugin = LoadPlugin(codePage, values);
        const auto& api = plugin->api();
        // The function returns a value, so the fatal ASSERT macros cannot be used; a failed
        // connection is recorded and the plug-in is still returned.
        EXPECT_EQ(api.Connect(PlainKey().c_str()), 1) << Narrow(api.GetError());
        EXPECT_EQ(api.Select(Wide(group).c_str()), 1) << Narrow(api.GetError());
        return plugin;
    }
};

// One article as the getters described it right after its fetch. The subject is copied into a
// string because the getters speak of the current article, which the next Fetch replaces.
struct Fetched {
    int id;
    int incomplete;
    std::string subject;
};

std::vector<Fetched> FetchAll(const transport::EntryPoints& api, int withBody) {
    std::vector<Fetched> fetched;
    // The loop ends on any result but 1, be it the end of the plan or an error. Callers therefore
    // check GetError afterwards.
    while (api.Fetch(withBody) == 1)
        fetched.push_back({api.GetID(), api.Incomplete(), Str(api.GetSubject())});
    return fetched;
}

std::vector<int> Ids(const std::vector<Fetched>& fetched) {
    std::vector<int> ids;
    for (const Fetched& f : fetched)
        ids.push_back(f.id);
    return ids;
}

// Both ends are included: Range(1, 30, {3, 4, 10}) gives 27 numbers, the ones a header fetch of
// the group with holes returns.
std::vector<int> Range(int first, int last, std::vector<int> except = {}) {
    std::vector<int> ids;
    for (int i = first; i <= last; ++i) {
        if (std::find(except.begin(), except.end(), i) == except.end())
            ids.push_back(i);
    }
    return ids;
}

TEST_F(UsenetInn, ListAndSelect) {
    auto plugin = LoadPlugin(0, {});
    const auto& api = plugin->api();
    ASSERT_EQ(api.Connect(PlainKey().c_str()), 1) << Narrow(api.GetError());
    ASSERT_EQ(api.QueryGroups(), 1) << Narrow(api.GetError());
    std::vector<std::string> names;
    // A null name ends the list. It does not say why, so the empty error text checked below is
    // what shows that the list came to its regular end.
    while (const char16_t* name = api.FetchGroups())
        names.push_back(Narrow(name));
    EXPECT_EQ(Narrow(api.GetError()), "");
    EXPECT_THAT(names, Contains("pelorin.test.data"));
    EXPECT_THAT(names, Contains(kBig));
    EXPECT_THAT(names, Contains(kHoles));

    EXPECT_EQ(api.Select(u"pelorin.test.data"), 1);
    // An unknown group fails with the server's own answer, 411 being the NNTP code for no such
    // newsgroup.
    EXPECT_EQ(api.Select(u"pelorin.test.none"), 0);
    EXPECT_THAT(Narrow(api.GetError()), StartsWith("411 "));
}

TEST_F(UsenetInn, QueryPlansByReadPointerAndLimit) {
    // `planned` is what Query returns and `ids` what Fetch then delivers. They differ where
    // articles were cancelled, because the plan goes by article numbers.
    struct Case {
        const char* name;
        const char* group;
        int limit;
        int readPointer;
        int planned;
        std::vector<int> ids;
    };
    // A limit of 100 over 1000 articles gives 1000 - 100 + 1 = 901 as the first number for pointer
    // -2. Pointer 100 goes on with 101, and pointer 1000 leaves nothing to plan. In the group with
    // holes 30 are planned but 27 arrive.
    const Case cases[] = {
        {"-2, 1000 articles: the newest 100", kBig, 100, -2, 100, Range(901, 1000)},
        {"0, 1000 articles: the oldest 100", kBig, 100, 0, 100, Range(1, 100)},
        {"-1 like 0, limit 10", kBig, 10, -1, 10, Range(1, 10)},
        {"the next synchronization goes on", kBig, 100, 100, 100, Range(101, 200)},
        {"nothing new", kBig, 100, 1000, 0, {}},
        {"-2, 30 articles, limit 100: all", kHoles, 100, -2, 30, Range(1, 30, {3, 4, 10})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = Open(c.group, {c.limit, 0, 0});
        const auto& api = plugin->api();
        EXPECT_EQ(api.Query(c.readPointer), c.planned);
        // Query only plans; until the first Fetch there is no current article and the number is
        // -1.
        EXPECT_EQ(api.GetID(), -1);
        const std::vector<Fetched> fetched = FetchAll(api, 0);
        EXPECT_EQ(Ids(fetched), c.ids);
        EXPECT_EQ(Narrow(api.GetError()), "");
        // After the last fetch the number stays on the last article delivered, and it stays -1 if
        // there was none.
        EXPECT_EQ(api.GetID(), c.ids.empty() ? -1 : c.ids.back());
        if (!fetched.empty()) {
            EXPECT_EQ(fetched.front().subject,
                      "Generated article " + std::to_string(fetched.front().id));
        }
    }
}

TEST_F(UsenetInn, HeadersAcrossHoles) {
    auto plugin = Open(kHoles);
    const auto& api = plugin->api();
    // Thirty numbers are planned although three of the articles are gone; only fetching finds that
    // out.
    ASSERT_EQ(api.Query(0), 30);
    const std::vector<Fetched> fetched = FetchAll(api, 0);
    // The cancelled ones (423) are skipped without an error.
    EXPECT_EQ(Ids(fetched), Range(1, 30, {3, 4, 10}));
    EXPECT_EQ(Narrow(api.GetError()), "");
    for (const Fetched& f : fetched)
        EXPECT_EQ(f.incomplete, 0);
    // Header only: no body text.
    EXPECT_EQ(Str(api.GetMessageID()), FeedId(30, kHoles));
    // The buffer belongs to the last article, number 30, and must not contain the phrase its body
    // begins with.
    EXPECT_EQ(Str(api.GetBuffer()).find("Body of"), std::string::npos);
}

TEST_F(UsenetInn, WholeArticlesAndCancelledOnes) {
    auto plugin = Open(kHoles);
    const auto& api = plugin->api();
    ASSERT_EQ(api.Query(0), 30);
    int fetched = 0;
    // Unlike the header fetch above, a whole fetch also returns 1 for a cancelled article, so the
    // loop runs thirty times, not twenty-seven.
    while (api.Fetch(1) == 1) {
        ++fetched;
        const int id = api.GetID();
        SCOPED_TRACE(id);
        // Holds only because no number is skipped: the count and the article number move together
        // from 1 to 30.
        EXPECT_EQ(id, fetched);
        const bool cancelled = id == 3 || id == 4 || id == 10;
        // A cancelled article is current, marked incomplete, and its number still counts.
        EXPECT_EQ(api.Incomplete(), cancelled ? 1 : 0);
        // A cancelled article has no content to compare.
        if (cancelled)
            continue;
        EXPECT_EQ(Str(api.GetMessageID()), FeedId(id, kHoles));
        EXPECT_EQ(Str(api.GetFrom()), "Feeder <feeder@pelorin.test>");
        EXPECT_EQ(Str(api.GetText()), "Body of generated article " + std::to_string(id) +
                                          " in pelorin.test.holes.\nA second line, so that the "
                                          "article has some length to it.\n");
        // A plain text article has no HTML part, which is reported as null and not as an empty
        // text.
        EXPECT_EQ(api.GetHtml(), nullptr);
        EXPECT_EQ(api.GetList(), 0);
        EXPECT_EQ(Str(api.GetReferences()), "");
        EXPECT_EQ(api.GetCodepage(), 20127);  // us-ascii
        EXPECT_GE(api.GetTime().year, 2024);
        // The Path header is written by news servers on the way, so finding it shows that the
        // buffer holds the article source as received.
        EXPECT_THAT(Str(api.GetBuffer()), HasSubstr("Path: "));
    }
    EXPECT_EQ(fetched, 30);
    EXPECT_EQ(Narrow(api.GetError()), "");
    EXPECT_EQ(api.GetID(), 30);
}

TEST_F(UsenetInn, LoadArticleByMessageId) {
    auto plugin = Open("pelorin.test.data");
    const auto& api = plugin->api();
    // On the wire a line that begins with a dot gets one more, and a lone dot ends the article.
    // The text must have the extra dots removed and still go on after its own line with a single
    // dot.
    EXPECT_THAT(Str(api.LoadArticle("<dots.1@pelorin.test>", 256000, 0)),
                HasSubstr("on the wire.\n.\n..\n.leading\n\nA line with only a dot came before"));
    EXPECT_EQ(api.Incomplete(), 0);
    EXPECT_EQ(Str(api.GetSubject()), "Lines that begin with dots");
    EXPECT_EQ(Str(api.GetMessageID()), "<dots.1@pelorin.test>");
    EXPECT_EQ(api.GetID(), -1);  // the fetch cursor is left alone

    // An id that never existed and one that was cancelled look the same to the caller: a
    // placeholder text and the incomplete mark, but no error text.
    for (const std::string& id : {std::string("<missing@pelorin.test>"), FeedId(3, kHoles)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Str(api.LoadArticle(id.c_str(), -1, 0)), "[No article found]");
        EXPECT_EQ(api.Incomplete(), 1);
        EXPECT_EQ(Narrow(api.GetError()), "");
    }
}

TEST_F(UsenetInn, PostInEachEncodingAndReadBack) {
    // Cyrillic subject and body, so that every encoding has work to do. INN takes 8-bit header
    // bytes only as UTF-8; the encoded forms carry KOI8-R.
    const char16_t* kSubjects[] = {u"Проверка 8bit", u"Проверка base64", u"Проверка qp"};
    const uint32_t kCodePages[] = {65001, 20866, 20866};
    for (int encoding = 0; encoding < 3; ++encoding) {
        SCOPED_TRACE(encoding);
        auto plugin = Open(kPost, {}, static_cast<int32_t>(kCodePages[encoding]));
        const auto& api = plugin->api();
        EXPECT_EQ(api.Post(u"Tester <tester@pelorin.test>", kSubjects[encoding],
                           u"Строка до точки\n.\n.leading\nпосле", "<dots.1@pelorin.test>",
                           u"Fixture Poster <poster@pelorin.test>", encoding, u"pelorin, test"),
                  1)
            << Narrow(api.GetError());
    }
    // Read them back in posting order.
    auto plugin = Open(kPost, {}, 20866);
    const auto& api = plugin->api();
    ASSERT_EQ(api.Query(0), 3);  // the group was empty
    for (int encoding = 0; encoding < 3; ++encoding) {
        SCOPED_TRACE(encoding);
        ASSERT_EQ(api.Fetch(1), 1) << Narrow(api.GetError());
        EXPECT_EQ(api.Incomplete(), 0);
        const uint32_t codePage = kCodePages[encoding];
        EXPECT_EQ(api.GetCodepage(), static_cast<int32_t>(codePage));
        EXPECT_EQ(ToWide(api.GetSubject(), codePage), kSubjects[encoding]);
        // The line end before the terminating dot stays with the 8-bit and quoted texts.
        std::u16string text = ToWide(api.GetText(), codePage);
        if (!text.empty() && text.back() == u'\n')
            text.pop_back();
        EXPECT_EQ(text, u"Строка до точки\n.\n.leading\nпосле");
        EXPECT_EQ(Str(api.GetReferences()), "<dots.1@pelorin.test>");
        const std::string source = Str(api.GetBuffer());
        EXPECT_THAT(source, HasSubstr("\nX-Comment-To: Fixture Poster\n"));
        EXPECT_THAT(source, HasSubstr("\nKeywords: pelorin, test\n"));
        EXPECT_THAT(source, HasSubstr("\nMessage-ID: <"));
        EXPECT_THAT(source, HasSubstr("@tester.pelorin.test>\n"));
        EXPECT_THAT(source, HasSubstr("X-Newsreader: Zarvento Pelorin 3.3.0.11"));
    }
    EXPECT_EQ(api.Fetch(1), 0);

    // Articles the server refuses after reading them: their answer is the error text.
    EXPECT_EQ(api.Post(u"", u"", u"body", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_THAT(Narrow(api.GetError()), StartsWith("441 "));
    EXPECT_EQ(api.Post(u"a@b", u"Plain", u"body", nullptr, nullptr, 0, nullptr), 0);
    EXPECT_THAT(Narrow(api.GetError()), StartsWith("441 Address in From header field"));
}

// With SendFlowed the article says it is flowed, and its soft breaks, stuffing and quote depths
// come back from the server as they were written, in the 8-bit and the quoted-printable body.
TEST_F(UsenetInn, FlowedArticleReadsBackAsItsParagraphs) {
    const std::string written =
        "Grüße aus Köln, ein Absatz mit Кириллица und ελληνικά, lang genug für mehrere "
        "Zeilen.\n\nFrom here on, a line that must be stuffed.\n> > an old quote that is long "
        "enough to be wrapped as well\n> a newer quote\n\n--\nJürgen";
    message::ReformatOptions out;
    out.flowedOutput = true;
    const message::TextReformatter sent(nullptr, 65001, written, 30, "", out);
    std::string flowed(sent.Result());
    while (!flowed.empty() && flowed.back() == '\n')
        flowed.pop_back();
    ASSERT_THAT(flowed, HasSubstr(" \n"));  // soft breaks
    ASSERT_THAT(flowed, HasSubstr("\n From here"));
    const std::u16string body = ToWide(flowed.c_str(), 65001);
    PluginSettings flowedOn;
    flowedOn.sendFlowed = 1;
    for (const int encoding : {0, 2}) {
        auto plugin = Open(kFlowed, flowedOn, 65001);
        EXPECT_EQ(plugin->api().Post(u"Tester <tester@pelorin.test>", u"Flowed", body.c_str(),
                                     nullptr, nullptr, encoding, nullptr),
                  1)
            << Narrow(plugin->api().GetError());
    }
    {
        auto fixed = Open(kFlowed, {}, 65001);
        EXPECT_EQ(fixed->api().Post(u"Tester <tester@pelorin.test>", u"Fixed", u"a \nb", nullptr,
                                    nullptr, 0, nullptr),
                  1);
        // A body the outbox reformatted before the setting was on (every line ends in a
        // space) is not sent as flowed either: it would run together.
        auto before = Open(kFlowed, flowedOn, 65001);
        EXPECT_EQ(before->api().Post(u"Tester <tester@pelorin.test>", u"Fixed", u"- one \n- two \n",
                                     nullptr, nullptr, 0, nullptr),
                  1);
    }
    auto plugin = Open(kFlowed, {}, 65001);
    const auto& api = plugin->api();
    ASSERT_EQ(api.Query(0), 4);
    for (const int encoding : {0, 2}) {
        SCOPED_TRACE(encoding);
        ASSERT_EQ(api.Fetch(1), 1) << Narrow(api.GetError());
        const std::string source = Str(api.GetBuffer());
        EXPECT_THAT(source, HasSubstr("Content-Type: text/plain; charset=UTF-8; format=flowed\n"));
        EXPECT_EQ(message::TextFormatOfArticle(source), message::TextFormat::kFlowed);
        std::string text = Str(api.GetText());
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        EXPECT_EQ(text, flowed);
        message::ReformatOptions in;
        in.input = message::TextFormat::kFlowed;
        const message::TextReformatter shown(nullptr, 65001, text, 400, "", in);
        EXPECT_EQ(
            shown.Result(),
            "Grüße aus Köln, ein Absatz mit Кириллица und ελληνικά, lang genug für mehrere "
            "Zeilen. \n\nFrom here on, a line that must be stuffed. \n >> an old quote that is "
            "long enough to be wrapped as well \n > a newer quote \n\n-- \nJürgen \n");
    }
    // Without the setting nothing says flowed.
    for (int fixed = 0; fixed < 2; ++fixed) {
        ASSERT_EQ(api.Fetch(1), 1);
        EXPECT_THAT(Str(api.GetBuffer()), Not(HasSubstr("format=flowed")));
    }
}

// Header text outside ASCII goes out as encoded words, in the code page where it holds the
// text and in UTF-8 where not; the server takes them (raw 8-bit bytes it refused) and they
// read back the same. The same article sent again is the server's duplicate, and posted.
TEST_F(UsenetInn, NonAsciiHeadersAreEncodedWordsAndAResentArticleIsNotPostedTwice) {
    const std::u16string from = u"Jürgen Groß <jg@pelorin.test>";
    const std::u16string subject = u"Привет из Москвы";
    {
        auto plugin = Open(kHeaders, {}, 20866);
        const auto& api = plugin->api();
        for (int time = 0; time < 2; ++time) {
            EXPECT_EQ(api.Post(from.c_str(), subject.c_str(), u"Текст.", nullptr, u"Jürgen Groß", 0,
                               u"ключ"),
                      1)
                << time << ": " << Narrow(api.GetError());
        }
    }
    auto plugin = Open(kHeaders, {}, 20866);
    const auto& api = plugin->api();
    ASSERT_EQ(api.Query(-1), 1) << "posted once";
    ASSERT_EQ(api.Fetch(1), 1);
    const std::string source = Str(api.GetBuffer());
    EXPECT_THAT(source, HasSubstr("\nSubject: =?koi8-r?B?"));
    EXPECT_THAT(source, HasSubstr("\nFrom: =?UTF-8?B?"));
    EXPECT_THAT(source, HasSubstr("\nX-Comment-To: =?UTF-8?B?"));
    EXPECT_THAT(source, HasSubstr("\nKeywords: =?koi8-r?B?"));
    const uint32_t codePage = static_cast<uint32_t>(api.GetCodepage());
    EXPECT_EQ(codePage, 65001u);  // a KOI8-R subject and a UTF-8 name
    EXPECT_EQ(ToWide(api.GetSubject(), codePage), subject);
    EXPECT_EQ(ToWide(api.GetFrom(), codePage), from);
    EXPECT_EQ(ToWide(api.GetText(), codePage), u"Текст.\n");
}

TEST_F(UsenetInn, TlsAndAuthinfo) {
    // The peer's certificates come from its own CA, so OpenSSL has to be told of it before the
    // first TLS connection.
    setenv("SSL_CERT_FILE", peer_->caFile.c_str(), 1);
    auto plugin = LoadPlugin(0, {0, 50, 0});
    const auto& api = plugin->api();
    // The certificate is checked against the name in the key, which is why this key says localhost
    // where the plain ones give the loopback number.
    const std::string tls = "localhost:" + std::to_string(peer_->tlsPort) + ",SSL";
    ASSERT_EQ(api.Connect(Wide(tls).c_str()), 1) << Narrow(api.GetError());
    EXPECT_EQ(api.Select(u"pelorin.test.data"), 1);
    EXPECT_THAT(Str(api.LoadArticle("<plain.1@pelorin.test>", -1, 0)), HasSubstr("Short body."));
    // A certificate for another host name is refused, and GetError says so.
    const std::string wrong = "localhost:" + std::to_string(peer_->wrongTlsPort) + ",SSL";
    // The same name and CA but another port, whose certificate is for a different host, so the
    // name check alone decides. The earlier connection on this plug-in does not help it through.
    EXPECT_EQ(api.Connect(Wide(wrong).c_str()), 0);
    EXPECT_EQ(Narrow(api.GetError()),
              "certificate not trusted for host localhost: hostname mismatch");

    // AUTHINFO with the password stored protected; then with a wrong one.
    std::u16string sealed;
    std::string why;
    ASSERT_TRUE(platform::ProtectText(Wide(peer_->password), &sealed, &why)) << why;
    const std::u16string host = Wide("@127.0.0.1:" + std::to_string(peer_->authPort));
    const std::u16string right = Wide(peer_->user) + u":" + sealed + host;
    // Makes sure that the key really carries the protected form. The login below can then succeed
    // only if the plug-in unprotects the password before sending it.
    ASSERT_EQ(right.find(Wide(peer_->password)), std::u16string::npos);
    ASSERT_EQ(api.Connect(right.c_str()), 1) << Narrow(api.GetError());
    EXPECT_EQ(api.Select(u"pelorin.test.data"), 1) << Narrow(api.GetError());
    const std::u16string wrongPassword = Wide(peer_->user) + u":not-the-password" + host;
    // 481 is the server's own refusal, so the wrong password got as far as AUTHINFO and was not
    // turned down locally.
    EXPECT_EQ(api.Connect(wrongPassword.c_str()), 0);
    EXPECT_THAT(Narrow(api.GetError()), StartsWith("481 "));
    // The error text can end up in a message box, so it must not repeat the password.
    EXPECT_THAT(Narrow(api.GetError()), Not(HasSubstr("not-the-password")));
}

}  // namespace
}  // namespace usenet
