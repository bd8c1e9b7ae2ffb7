// TransportFeed.DLL driven through the reader's own loader, against web servers on loopback
// (plain and TLS with a test CA) and Debian's tinyproxy for the proxy path. Never the real
// network.
#include <gtest/gtest.h>

#include <chrono>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "plugins/feed/feed_transport.h"
#include "plugins/feed/feed_validators.h"
#include "plugins/feed/tests/feed_test_util.h"
#include "plugins/feed/tests/http_test_server.h"
#include "reader/transport/transport_library.h"
#include "shared/groupdb/maintenance.h"
#include "shared/settings/group_state.h"
#include "shared/settings/http_proxy.h"
#include "shared/settings/settings_store.h"

namespace feed {
namespace {

using test::HttpResponse;
using test::HttpTestServer;

// One device root, test CA and scratch folder for the whole program: the plug-in's own copy of
// the platform code finds the device (and its settings) through PELORIN_DEVICE.
class FeedEnvironment : public ::testing::Environment {
  public:
    // The order matters. The scratch folder comes first because the device root and the CA files
    // live in it, and the environment variables must be in place before a fixture opens the
    // settings or loads the plug-in.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-feed-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, hence the writable string;
        // the finished path is read back from it afterwards.
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/device");
        setenv("PELORIN_DEVICE", (folder + "/device").c_str(), 1);
        // A fixed zone keeps local-time conversions, and with them the time stamps in message IDs,
        // independent of the machine running the tests.
        setenv("TZ", "UTC", 1);
        tzset();
        // Values inherited from the developer's shell would change the outcome: proxy variables
        // could reroute the loopback requests, PELORIN_NO_NETWORK makes Connect fail, and
        // SSL_CERT_DIR could bring in further trusted certificates.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY", "PELORIN_NO_NETWORK", "SSL_CERT_DIR"})
            unsetenv(name);
        ca = std::make_unique<test::TestCa>(folder);
        setenv("SSL_CERT_FILE", ca->caFile().c_str(), 1);
    }
    // The CA object goes before the folder its files are in. The error_code overload keeps a
    // failed removal from throwing out of the tear-down.
    void TearDown() override {
        ca.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    std::unique_ptr<test::TestCa> ca;
};

// Registered while static objects are initialized, hence before RUN_ALL_TESTS runs. GoogleTest
// owns and deletes the object; this pointer merely gives the fixtures access to the folder and the
// CA.
FeedEnvironment* gEnvironment =
    static_cast<FeedEnvironment*>(::testing::AddGlobalTestEnvironment(new FeedEnvironment));

std::u16string Wide(const std::string& text) {
    return platform::Utf8ToUtf16(text);
}

// Makes a null answer printable and distinct from an empty one, so both can appear in expected
// strings. It also avoids building a std::string from a null pointer, which is undefined.
std::string Str(const char* text) {
    return text != nullptr ? text : "(null)";
}

// ReadTestdata gives an empty body for a fixture it cannot read, so a missing file shows up later
// as a failed Connect or a wrong article count, not here.
HttpResponse Feed(const std::string& fixture) {
    HttpResponse response;
    response.body = test::ReadTestdata(fixture);
    return response;
}

// `data` compressed as gzip, or as the zlib stream HTTP calls "deflate".
std::string Compress(const std::string& data, bool gzip) {
    // The window bits select the wrapper: 15 gives a zlib stream, and adding 16 tells zlib to
    // write a gzip header and trailer instead.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9,
                           Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound is an upper limit for the compressed size, which lets a single deflate call
    // with Z_FINISH reach the end of the stream. The surplus is cut off afterwards by total_out.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Every test starts with no proxy settings and the work network not asked for.
class FeedDownload : public ::testing::Test {
  protected:
    // The settings live in the device folder that all tests share, so a proxy written by one test
    // would otherwise still apply in the next.
    void SetUp() override {
        settings::SettingsStore store;
        store.Delete(settings::kHttpProxy.name);
        store.Delete(settings::kUseHttpProxy.name);
        store.Delete(settings::kConnectToWorkFirst.name);
    }
};

class FeedPlugin : public FeedDownload {
  protected:
    // The base set-up clears the settings before the plug-in is loaded. A fatal failure here makes
    // GoogleTest skip the test body, so the tests can use api() and server_ without checking them
    // again.
    void SetUp() override {
        FeedDownload::SetUp();
        library_ =
            std::make_unique<transport::TransportLibrary>(u"TransportFeed.DLL", 0, PELORIN_BIN_DIR);
        ASSERT_TRUE(library_->loaded()) << library_->Error();
        ASSERT_TRUE(server_.ok());
    }
    // Environment variables belong to the whole process. Restoring them here and not at the end of
    // each test also covers a test that an ASSERT left early.
    void TearDown() override {
        unsetenv("http_proxy");
        unsetenv("https_proxy");
        unsetenv("PELORIN_NO_NETWORK");
        setenv("SSL_CERT_FILE", gEnvironment->ca->caFile().c_str(), 1);
    }

    const transport::EntryPoints& api() const { return library_->api(); }
    // Answers 1 when a feed was read and 0 otherwise, as the entry point itself does.
    int32_t Connect(const std::string& url) { return api().Connect(Wide(url).c_str()); }

    // Declared before the library, so it is destroyed after it: the server is still there while
    // the plug-in is being unloaded.
    HttpTestServer server_;
    std::unique_ptr<transport::TransportLibrary> library_;
};

// ---- The plug-in as a library ---------------------------------------------------------------

TEST_F(FeedPlugin, ExportsOnlyTheThirtyEntryPoints) {
    // Asks nm for the dynamic symbols the library defines itself, leaving out those it imports.
    const std::string command =
        std::string("nm -D --defined-only ") + PELORIN_BIN_DIR + "/TransportFeed.DLL";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        // The name is the last blank-separated field of a line. Without a blank find_last_of gives
        // npos, and adding one wraps to zero, which takes the whole line.
        exported.insert(text.substr(text.find_last_of(' ') + 1));
    }
    // Checked before the comparison so that a missing nm or library is reported as such and not as
    // a list of missing exports.
    ASSERT_EQ(pclose(pipe), 0);
    // Comparing sets works in both directions: a forgotten entry point fails the test, and so does
    // an extra symbol that leaks out of the library.
    const std::set<std::string> expected(transport::kEntryPointNames,
                                         transport::kEntryPointNames + transport::kEntryPointCount);
    EXPECT_EQ(exported, expected);
}

// All of these answers are given without a Create or Connect before them, and Disconnect is called
// with no download under way.
TEST_F(FeedPlugin, IdentityAndConstantAnswers) {
    EXPECT_EQ(std::u16string(api().GetTitle()), u"RSS");
    EXPECT_EQ(api().GetSignature(), 51);
    EXPECT_EQ(api().Structured(), 1);
    EXPECT_EQ(api().EnablePost(), 0);
    EXPECT_EQ(std::u16string(api().GetError()), u"");
    EXPECT_EQ(api().Incomplete(), 0);
    EXPECT_EQ(api().GetID(), 0);
    EXPECT_EQ(api().GetList(), 0);
    EXPECT_EQ(api().Subscribe(nullptr, nullptr), 0);
    EXPECT_EQ(api().Property(nullptr, nullptr), 0);
    api().Disconnect();

    // The reader finds the transport beside itself by the name pattern.
    transport::TransportLibrary finder(u"", 0, PELORIN_BIN_DIR);
    ASSERT_TRUE(finder.FindFirst());
    bool found = false;
    // The loop ends at the first library with the feed signature, or when LoadNext has no more
    // candidates.
    while (!found && finder.LoadNext())
        found = finder.api().GetSignature() == transport::kSignatureFeed;
    EXPECT_TRUE(found);
}

TEST_F(FeedPlugin, PostSendsNothing) {
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    ASSERT_EQ(api().Select(u"Example Weblog"), 1);
    EXPECT_EQ(api().Post(u"me", u"subject", u"body", "", u"", transport::kBody8Bit, u""), 0);
    EXPECT_EQ(server_.hits(), 1);  // only the download
}

// ---- The reader's call sequences ------------------------------------------------------------

TEST_F(FeedPlugin, SynchronizationSequence) {
    // The sequence is Create, Connect, Select, Query, then Fetch until it gives 0. The getters
    // inside the loop describe the article fetched last.
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    api().Create(0);
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    // The name passed to Select need not match the channel's title for the feed to be opened.
    ASSERT_EQ(api().Select(u"ignored"), 1);
    EXPECT_EQ(api().GetCodepage(), 65001);
    // Five articles come from three items: each of the two items with a category is followed by an
    // article standing for that category.
    ASSERT_EQ(api().Query(-1), 5);
    EXPECT_EQ(api().Structured(), 1);
    std::vector<std::string> seen;
    while (api().Fetch(1)) {
        ASSERT_EQ(api().Incomplete(), 0);
        std::string line = Str(api().GetFrom()) + "|" + Str(api().GetSubject()) + "|" +
                           Str(api().GetReferences()) + "|" + Str(api().GetMessageID());
        EXPECT_NE(Str(api().GetBuffer()).find("charset=utf-8"), std::string::npos);
        EXPECT_NE(api().GetHtml(), nullptr);
        EXPECT_NE(api().GetText(), nullptr);
        seen.push_back(line);
    }
    // A category article has the category name as its message ID, and the item refers to that ID,
    // which places the item below its category. An item's own ID is its time stamp followed by its
    // link; the third item has no link, so the stamp stands alone, and without a category it
    // refers to a fixed placeholder.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "editor@example.com (Editor)|Hello & welcome|News|"
                        "20040501093000http://blog.example.com/2004/05/hello/",
                        "Category|News|(null)|News",
                        "Ben|Release notes|News|20040502160000http://blog.example.com/2004/05/"
                        "release/",
                        "Category|News|(null)|News",
                        "Example Weblog|Quiet day|_no_any_parent_item_recognized_|20040503080000",
                    }));
    EXPECT_EQ(api().GetID(), 0);
    EXPECT_EQ(std::u16string(api().GetError()), u"");

    ASSERT_EQ(server_.hits(), 1);
    // A copy that is not const, because operator[] on the headers needs one. A header that was not
    // sent then compares as an empty string and fails the check without an exception.
    test::HttpRequest request = server_.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers["user-agent"], "Zarvento");
    EXPECT_EQ(request.headers["cache-control"], "no-cache");
    EXPECT_EQ(request.headers["pragma"], "no-cache");
}

TEST_F(FeedPlugin, ElementsOfOtherVocabulariesInEntriesAreSkipped) {
    // As feeds relayed by feed services come: feedburner:origLink, media:thumbnail, thr:total,
    // gd:image, dc:creator and itunes:duration inside the entries. The feed's closing tag
    // "</feed" must not be taken from "</feedburner:origLink>".
    server_.Serve("/relayed", Feed("atom10_foreign_elements.xml"));
    api().Create(0);
    ASSERT_EQ(Connect(server_.Url("/relayed")), 1);
    ASSERT_EQ(api().Select(u""), 1);
    ASSERT_EQ(api().Query(-1), 3);
    std::vector<std::string> seen;
    while (api().Fetch(1))
        seen.push_back(Str(api().GetFrom()) + "|" + Str(api().GetSubject()));
    EXPECT_EQ(seen, (std::vector<std::string>{"Ann <ann@example.org>|First post", "Bob|Second post",
                                              "Relayed blog|Third post"}));
    ASSERT_NE(api().LoadArticle("tag:blog.example.org,2020:post-3", 256000, 0), nullptr);
    EXPECT_NE(Str(api().GetText()).find("Body three"), std::string::npos);
}

TEST_F(FeedPlugin, ShowingOneArticleAndChannelListing) {
    server_.Serve("/club", Feed("rss092_koi8r.xml"));
    // The code page given to Create holds until the channel has been read; after the listing
    // GetCodepage answers 20866, the one of the document.
    api().Create(1251);
    ASSERT_EQ(Connect(server_.Url("/club")), 1);
    EXPECT_EQ(api().GetCodepage(), 1251);  // the Create code page until a channel is read
    ASSERT_EQ(api().QueryGroups(), 1);
    // FetchGroups hands out one channel name per call and null after the last, in step with the
    // count from QueryGroups.
    const char16_t* channel = api().FetchGroups();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(platform::Utf16ToUtf8(channel), "Клуб любителей");
    EXPECT_EQ(api().FetchGroups(), nullptr);
    EXPECT_EQ(api().GetCodepage(), 20866);

    ASSERT_EQ(api().Select(u""), 1);
    std::string category;  // "Встречи" in KOI8-R
    // Message IDs are bytes in the feed's own code page, so the Unicode category name has to be
    // converted to KOI8-R before it can serve as a key.
    platform::WideToMultiByte(20866, u"Встречи", &category);
    EXPECT_EQ(Str(api().LoadArticle(category.c_str(), 256000, 0)), "\n\n\n" + category + "\n");
    EXPECT_EQ(Str(api().GetFrom()), "Category");
    EXPECT_EQ(api().LoadArticle("no such article", transport::kNoSizeLimit, 0), nullptr);
    EXPECT_EQ(api().LoadArticle(nullptr, 0, 0), nullptr);
    // Listing, selecting and loading all worked from the document that Connect had fetched; none
    // of them went back to the server.
    EXPECT_EQ(server_.hits(), 1);
}

TEST_F(FeedPlugin, AnswersOtherThanSuccessFailTheConnect) {
    // An error page is never read as a feed, even one that looks like a feed.
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    HttpResponse notFound = Feed("error404.html");
    notFound.status = 404;
    notFound.contentType = "text/html";
    server_.Serve("/gone.xml", notFound);
    // The body is a readable feed on purpose, here and for the 403 answer: if the status were
    // overlooked, the Connect would succeed and the test would notice.
    HttpResponse failing = Feed("rss10_dc.rdf");
    failing.status = 500;
    server_.Serve("/failing.xml", failing);
    HttpResponse forbidden = Feed("rss10_dc.rdf");
    forbidden.status = 403;
    server_.Serve("/forbidden.xml", forbidden);
    HttpResponse moved;
    moved.status = 301;
    moved.location = "/nowhere.xml";  // the server has no such path
    server_.Serve("/moved.xml", moved);

    // The redirect row reports 404 and not 301, since the status that counts is the one at the end
    // of the chain.
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"/gone.xml", "HTTP status 404"},
        {"/failing.xml", "HTTP status 500"},
        {"/forbidden.xml", "HTTP status 403"},
        {"/moved.xml", "HTTP status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each round starts from a new object and a good download. The article count at the end of
        // the round therefore shows that this round's failure left the feed alone.
        api().Create(0);
        ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
        EXPECT_EQ(Connect(server_.Url(c.path)), 0);
        EXPECT_EQ(platform::Utf16ToUtf8(api().GetError()), c.error);
        // The feed read before is still the one there.
        ASSERT_EQ(api().Select(u""), 1);
        // Five articles can come only from rss20_utf8.xml here; the bodies of the failing answers
        // have other contents.
        EXPECT_EQ(api().Query(0), 5);
    }
}

TEST_F(FeedPlugin, FailedDownloadKeepsThePreviousFeed) {
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    // Nothing listens on the free port, so this is a refused connection, a failure without any
    // HTTP answer.
    EXPECT_EQ(Connect("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/"), 0);
    ASSERT_EQ(api().Select(u""), 1);
    EXPECT_EQ(api().Query(0), 5);

    // A new Create replaces the object and its feed.
    api().Create(0);
    // Select has nothing to open, because the feed belonged to the object that Create replaced.
    EXPECT_EQ(api().Select(u""), 0);
    api().Drop();
    EXPECT_EQ(Connect(server_.Url("/feed.xml")), 0);  // no object: nothing happens
    // The Connect after Drop did not reach the server, and the refused connection went to another
    // port, so the first download is the only hit.
    EXPECT_EQ(server_.hits(), 1);
}

TEST_F(FeedPlugin, RedirectsAreFollowedOnlyToWebUrls) {
    server_.Serve("/feed.xml", Feed("rss10_dc.rdf"));
    HttpResponse moved;
    moved.status = 301;
    moved.location = "/feed.xml";
    server_.Serve("/old", moved);
    HttpResponse toFile;
    toFile.status = 302;
    // The file exists on an ordinary Linux host, so following the redirect would find something to
    // read. The failure has to come from refusing the scheme.
    toFile.location = "file:///etc/passwd";
    server_.Serve("/to-file", toFile);
    HttpResponse toFtp;
    toFtp.status = 302;
    toFtp.location = "ftp://127.0.0.1/feed.xml";
    server_.Serve("/to-ftp", toFtp);

    ASSERT_EQ(Connect(server_.Url("/old")), 1);
    // Two hits are the redirect answer and the feed it points to.
    EXPECT_EQ(server_.hits(), 2);
    EXPECT_EQ(api().Select(u""), 1);
    EXPECT_EQ(api().Query(0), 2);

    // Drops the feed that arrived through "/old". Otherwise Select at the end would succeed on it
    // and say nothing about the two refused redirects.
    api().Create(0);
    EXPECT_EQ(Connect(server_.Url("/to-file")), 0);
    EXPECT_EQ(Connect(server_.Url("/to-ftp")), 0);
    EXPECT_EQ(api().Select(u""), 0);
}

TEST_F(FeedPlugin, OnlyHttpAndHttpsUrlsAreFetched) {
    // The file is real and holds a valid feed, so the file URL cannot fail merely for want of
    // something to read.
    std::ofstream(gEnvironment->folder + "/local.xml") << test::ReadTestdata("rss20_utf8.xml");
    for (const std::string& url :
         {"file://" + gEnvironment->folder + "/local.xml", std::string("ftp://127.0.0.1/"),
          std::string("gopher://127.0.0.1/"), std::string("dict://127.0.0.1/"),
          std::string("ldap://127.0.0.1/"), std::string(""), std::string("http://")}) {
        EXPECT_EQ(Connect(url), 0) << url;
    }
    EXPECT_EQ(api().Connect(nullptr), 0);
    EXPECT_EQ(api().Select(u""), 0);
}

TEST_F(FeedPlugin, NoNetworkMeansNoRequest) {
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    // The variable is looked at when Connect runs and not when the library is loaded: setting and
    // clearing it takes effect on the same loaded plug-in.
    setenv("PELORIN_NO_NETWORK", "1", 1);
    EXPECT_EQ(Connect(server_.Url("/feed.xml")), 0);
    EXPECT_EQ(server_.hits(), 0);
    unsetenv("PELORIN_NO_NETWORK");
    EXPECT_EQ(Connect(server_.Url("/feed.xml")), 1);
}

TEST_F(FeedPlugin, EndlessBodyIsCutOffAtTheCap) {
    HttpResponse endless;
    endless.mode = HttpResponse::Mode::kForever;
    server_.Serve("/endless", endless);
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    // The answer has no end, so the download finishes only because the size cap stops it. What
    // arrived up to then is thrown away and not parsed as a shortened feed.
    EXPECT_EQ(Connect(server_.Url("/endless")), 0);
    EXPECT_EQ(api().Query(0), 0);  // no channel selected yet; the old feed is still there
    EXPECT_EQ(api().Select(u""), 1);
}

// A stop request (Disconnect from another thread) ends a download that waits on a silent
// server within about a second, and the next Connect works again.
TEST_F(FeedPlugin, DisconnectStopsADownloadThatWaits) {
    HttpResponse stall;
    stall.mode = HttpResponse::Mode::kStall;
    server_.Serve("/stall", stall);
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    const auto start = std::chrono::steady_clock::now();
    // Connect blocks the test's own thread, so the stop has to come from a second one. The 300 ms
    // give the download time to reach the silent server before Disconnect is called.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        api().Disconnect();
    });
    EXPECT_EQ(Connect(server_.Url("/stall")), 0);
    // Joined before anything else is asked of the plug-in, so the calls below do not overlap with
    // Disconnect, and the captured fixture outlives the thread.
    stopper.join();
    // Five seconds leaves room for a slow machine while still being far from an unbounded wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::u16string error = api().GetError();
    EXPECT_NE(error.find(u"stopped"), std::u16string::npos);
    // The stop applies to the download it interrupted; were the request still pending, this
    // Connect would fail as well.
    EXPECT_EQ(Connect(server_.Url("/feed.xml")), 1);
}

// ---- Failures with short limits (the transport object itself) ------------------------------

TEST_F(FeedDownload, StallsTimeOutAndOversizedBodiesFail) {
    HttpTestServer server;
    ASSERT_TRUE(server.ok());
    HttpResponse stall;
    stall.mode = HttpResponse::Mode::kStall;
    server.Serve("/stall", stall);
    HttpResponse nothing;
    nothing.mode = HttpResponse::Mode::kNothing;
    server.Serve("/nothing", nothing);
    HttpResponse big;
    // Just above the 4096 bytes allowed below, so a complete and well-behaved answer is also
    // refused for its size.
    big.body = std::string(5000, 'x');
    server.Serve("/big", big);
    HttpResponse endless;
    endless.mode = HttpResponse::Mode::kForever;
    server.Serve("/endless", endless);
    server.Serve("/feed.xml", Feed("rss20_utf8.xml"));

    const struct {
        const char* path;
        DownloadStatus status;
    } cases[] = {
        {"/stall", DownloadStatus::kTimedOut}, {"/nothing", DownloadStatus::kFailed},
        {"/big", DownloadStatus::kTooLarge},   {"/endless", DownloadStatus::kTooLarge},
        {"/feed.xml", DownloadStatus::kOk},
    };
    for (const auto& c : cases) {
        DownloadRequest request;
        request.url = server.Url(c.path);
        request.maxBytes = 4096;
        // One second of silence ends the stalled download well before the total limit of ten
        // seconds.
        request.stallTimeoutSeconds = 1;
        request.totalTimeoutSeconds = 10;
        const DownloadResult result = Download(request);
        EXPECT_EQ(result.status, c.status) << c.path << ": " << result.error;
        // A failed download hands over no partial body, so a caller cannot take the first part of
        // a document for the whole.
        if (result.status != DownloadStatus::kOk) {
            EXPECT_TRUE(result.body.empty());
        }
    }

    // Through the transport object: a failure keeps the feed it has.
    FeedTransport transport(0);
    // Short time limits keep the failing downloads quick; the size cap remains the normal one.
    transport.SetDownloadLimits(kMaxFeedBytes, 5, 1, 10);
    ASSERT_TRUE(transport.Connect(platform::Utf8ToUtf16(server.Url("/feed.xml")).c_str()));
    EXPECT_FALSE(transport.Connect(platform::Utf8ToUtf16(server.Url("/nothing")).c_str()));
    EXPECT_FALSE(transport.lastFailure().empty());
    EXPECT_TRUE(transport.articles().Select());

    // An error page fails the Connect, and the reason says what the server answered.
    EXPECT_FALSE(transport.Connect(platform::Utf8ToUtf16(server.Url("/gone.xml")).c_str()));
    // The local server has nothing at that path and answers 404 by itself.
    EXPECT_EQ(transport.lastFailureText(), u"HTTP status 404");
    EXPECT_TRUE(transport.articles().Select());
    ASSERT_TRUE(transport.Connect(platform::Utf8ToUtf16(server.Url("/feed.xml")).c_str()));
    EXPECT_TRUE(transport.Select());
    // A later success clears the text of the earlier failure, so the error describes the latest
    // attempt and not the history of the object.
    EXPECT_EQ(transport.lastFailureText(), u"");
}

TEST_F(FeedDownload, CompressedAnswersAreDecodedWithinTheCap) {
    HttpTestServer server;
    ASSERT_TRUE(server.ok());
    const std::string feed = test::ReadTestdata("rss20_utf8.xml");
    // Builds the body and the Content-Encoding header from the same argument, so that the two
    // cannot disagree.
    const auto encoded = [](const std::string& body, const char* encoding) {
        HttpResponse response;
        response.body = Compress(body, std::string(encoding) == "gzip");
        response.contentEncoding = encoding;
        return response;
    };
    server.Serve("/feed.gz", encoded(feed, "gzip"));
    server.Serve("/feed.zz", encoded(feed, "deflate"));
    // Some kilobytes on the wire, 16 MiB once decoded.
    const HttpResponse bomb = encoded(std::string(size_t{16} << 20, ' '), "gzip");
    constexpr size_t kCap = 256 * 1024;
    // Guards the point of the test: the compressed answer fits within the cap, so only counting
    // decoded bytes can refuse it. Decoded it is 16 MiB, 64 times the 256 KiB allowed.
    ASSERT_LT(bomb.body.size(), kCap);
    server.Serve("/bomb.gz", bomb);

    const struct {
        const char* path;
        DownloadStatus status;
    } cases[] = {
        {"/feed.gz", DownloadStatus::kOk},
        {"/feed.zz", DownloadStatus::kOk},
        {"/bomb.gz", DownloadStatus::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DownloadRequest request;
        request.url = server.Url(c.path);
        request.maxBytes = kCap;
        const DownloadResult result = Download(request);
        EXPECT_EQ(result.status, c.status) << result.error;
        // Compared whole, not printed: a failure would dump kilobytes of compressed bytes.
        const std::string expected = c.status == DownloadStatus::kOk ? feed : "";
        // The size is compared first because it gives a readable number when the contents differ.
        EXPECT_EQ(result.body.size(), expected.size());
        EXPECT_TRUE(result.body == expected);
    }
    // Holds for the refused answer too, since the request goes out before the size of the answer
    // is known.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.count("accept-encoding"), 1u);
        EXPECT_NE(request.headers.at("accept-encoding").find("gzip"), std::string::npos);
    }

    // Through the transport object: the compressed feed is read, the bomb refused.
    FeedTransport transport(0);
    transport.SetDownloadLimits(kCap, 5, 5, 20);
    ASSERT_TRUE(transport.Connect(platform::Utf8ToUtf16(server.Url("/feed.gz")).c_str()))
        << transport.lastFailure();
    ASSERT_TRUE(transport.Select());
    EXPECT_EQ(transport.articles().Query(), 5);
    EXPECT_FALSE(transport.Connect(platform::Utf8ToUtf16(server.Url("/bomb.gz")).c_str()));
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message is left open.
    EXPECT_EQ(transport.lastFailure().rfind("document too large: ", 0), 0u)
        << transport.lastFailure();
}

TEST_F(FeedDownload, DocumentsBeyondTheParserLimitsAreRefused) {
    HttpTestServer server;
    ASSERT_TRUE(server.ok());
    std::string deep = "<rss><channel>";
    // One closing tag is enough for 5000 levels, because every "<a>" finds the same "</a>" when it
    // looks for its end. The document is only some 15 KB, so it is refused for its depth and not
    // its size.
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    deep += "</a></channel></rss>";
    HttpResponse response;
    response.body = deep;
    server.Serve("/deep", response);
    FeedTransport transport(0);
    EXPECT_FALSE(transport.Connect(platform::Utf8ToUtf16(server.Url("/deep")).c_str()));
    EXPECT_EQ(transport.lastFailure(), ParseStatusText(ParseStatus::kTooDeep));
    // Nothing was read before, and the partly built tree is not kept, so the transport is as empty
    // as at the start.
    EXPECT_FALSE(transport.articles().HasDocument());
}

// ---- TLS ------------------------------------------------------------------------------------

TEST_F(FeedPlugin, HttpsVerifiesTheCertificateChainAndHostName) {
    ASSERT_TRUE(gEnvironment->ca->ok());
    std::string goodCert, goodKey, otherCert, otherKey;
    ASSERT_TRUE(gEnvironment->ca->Issue("loopback", "IP:127.0.0.1", &goodCert, &goodKey));
    ASSERT_TRUE(
        gEnvironment->ca->Issue("elsewhere", "DNS:feeds.example.org", &otherCert, &otherKey));
    HttpTestServer good(goodCert, goodKey);
    HttpTestServer other(otherCert, otherKey);
    ASSERT_TRUE(good.ok() && other.ok());
    good.Serve("/feed.xml", Feed("rss10_dc.rdf"));
    other.Serve("/feed.xml", Feed("rss10_dc.rdf"));

    ASSERT_EQ(Connect(good.Url("/feed.xml")), 1);
    EXPECT_EQ(api().Select(u""), 1);
    EXPECT_EQ(good.hits(), 1);

    // Discards the feed read over the good connection, so that the final Select can show that
    // neither refused server supplied one.
    api().Create(0);
    EXPECT_EQ(Connect(other.Url("/feed.xml")), 0);  // certificate for another name
    // No hit means that the connection was given up during the handshake, before any request was
    // sent.
    EXPECT_EQ(other.hits(), 0);

    // A chain that the trusted certificates do not cover.
    std::filesystem::create_directories(gEnvironment->folder + "/stranger");
    // Has its own folder so that its files do not overwrite those of the CA the other tests trust.
    test::TestCa unrelated(gEnvironment->folder + "/stranger");
    ASSERT_TRUE(unrelated.ok());
    // From here the server's certificate is unchanged and valid for its address, but its issuer is
    // no longer among the trusted ones. The tear-down puts the variable back.
    setenv("SSL_CERT_FILE", unrelated.caFile().c_str(), 1);
    EXPECT_EQ(Connect(good.Url("/feed.xml")), 0);
    EXPECT_EQ(good.hits(), 1);
    EXPECT_EQ(api().Select(u""), 0);
}

// ---- Proxies --------------------------------------------------------------------------------

bool ThroughProxy(const test::HttpRequest& request) {
    // The proxy adds a Via header with its name to what it forwards, so a request seen by the web
    // server tells which way it came.
    const auto via = request.headers.find("via");
    return via != request.headers.end() && via->second.find("tinyproxy") != std::string::npos;
}

TEST_F(FeedPlugin, ProxyFromTheSettingsAndFromTheWorkNetwork) {
    test::TinyProxy proxy(gEnvironment->folder);
    ASSERT_TRUE(proxy.ok()) << "tinyproxy did not start (scripts/debian-packages.txt)";
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    const std::string url = server_.Url("/feed.xml");

    // The rows spell out the precedence. The configured proxy is taken when it is both switched on
    // and set; failing that, the host's http_proxy counts, but only with the work network first;
    // in the remaining cases the request goes directly.
    const struct {
        const char* what;
        int useProxy;
        bool proxySet;
        int workFirst;
        bool environmentProxy;
        bool expectProxy;
    } cases[] = {
        {"UseHTTPProxy with a proxy", 1, true, 0, false, true},
        {"UseHTTPProxy with a proxy, work network too", 1, true, 1, false, true},
        {"UseHTTPProxy without a proxy goes directly", 1, false, 0, false, false},
        {"a proxy that is not used", 0, true, 0, false, false},
        {"the host's proxy on the work network", 0, false, 1, true, true},
        {"the host's proxy is ignored on the Internet network", 0, false, 0, true, false},
        {"UseHTTPProxy without a proxy on the work network", 1, false, 1, true, true},
    };
    for (const auto& c : cases) {
        settings::SettingsStore store;
        store.Write(settings::kUseHttpProxy, c.useProxy);
        // An unset proxy is written as an empty string, since the value from the previous row
        // would otherwise still be in the store.
        store.Write(settings::kHttpProxy, c.proxySet ? Wide(proxy.address()) : std::u16string());
        store.Write(settings::kConnectToWorkFirst, c.workFirst);
        if (c.environmentProxy)
            setenv("http_proxy", ("http://" + proxy.address()).c_str(), 1);
        else
            unsetenv("http_proxy");
        // The server keeps its requests across the rows, so each row counts from here and expects
        // exactly one more.
        const size_t before = server_.requests().size();
        // Both routes lead to the same server, so the download succeeds in every row and the Via
        // header is what tells them apart.
        ASSERT_EQ(Connect(url), 1) << c.what;
        const std::vector<test::HttpRequest> requests = server_.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        EXPECT_EQ(ThroughProxy(requests.back()), c.expectProxy) << c.what;
        EXPECT_EQ(api().Select(u""), 1) << c.what;
    }
}

// The proxy's user and password reach it whether the setting holds the password protected
// (as it is written now) or in clear text (older data); a password that cannot be opened fails
// the download instead of going around the proxy. A second loopback server stands in for the
// proxy, so the request line and the Proxy-Authorization header are seen as sent.
TEST_F(FeedPlugin, ProxyCredentialsProtectedOrClearReachTheProxy) {
    HttpTestServer proxy;
    ASSERT_TRUE(proxy.ok());
    proxy.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    const std::string url = server_.Url("/feed.xml");
    const std::u16string value = Wide("ann:s3cret@127.0.0.1:" + std::to_string(proxy.port()));

    settings::SettingsStore store;
    store.Write(settings::kUseHttpProxy, 1);
    std::string error;
    // Stores the address with the password in protected form; the check after it makes sure that
    // the clear text is not in the setting.
    ASSERT_TRUE(settings::WriteHttpProxy(&store, value, &error)) << error;
    const std::u16string stored = store.Read(settings::kHttpProxy);
    ASSERT_EQ(stored.find(u"s3cret"), std::u16string::npos) << platform::Utf16ToUtf8(stored);

    const struct {
        const char* what;
        std::u16string stored;
    } cases[] = {{"protected", stored}, {"clear text of older data", value}};
    for (const auto& c : cases) {
        store.Write(settings::kHttpProxy, c.stored);
        const size_t before = proxy.requests().size();
        ASSERT_EQ(Connect(url), 1) << c.what << ": " << platform::Utf16ToUtf8(api().GetError());
        const std::vector<test::HttpRequest> requests = proxy.requests();
        ASSERT_EQ(requests.size(), before + 1) << c.what;
        // A proxy is sent the full URL as the request target, where the web server itself would be
        // sent just the path.
        EXPECT_EQ(requests.back().target, url) << c.what;
        const auto credentials = requests.back().headers.find("proxy-authorization");
        ASSERT_NE(credentials, requests.back().headers.end()) << c.what;
        EXPECT_EQ(credentials->second, "Basic YW5uOnMzY3JldA==") << c.what;  // ann:s3cret
        EXPECT_EQ(api().Select(u""), 1) << c.what;
    }
    EXPECT_EQ(server_.hits(), 0);

    // Protected with a key that is not this device's.
    store.Write(settings::kHttpProxy, u"ann:$p1$" + std::u16string(40, u'A') + u"@127.0.0.1:" +
                                          Wide(std::to_string(proxy.port())));
    const size_t before = proxy.requests().size();
    EXPECT_EQ(Connect(url), 0);
    EXPECT_NE(platform::Utf16ToUtf8(api().GetError()).find("proxy"), std::string::npos)
        << platform::Utf16ToUtf8(api().GetError());
    // The download fails before any connection is made, neither to the proxy without a password
    // nor directly to the server.
    EXPECT_EQ(proxy.requests().size(), before);
    EXPECT_EQ(server_.hits(), 0);
}

TEST_F(FeedPlugin, HttpsThroughTheProxyIsStillVerified) {
    test::TinyProxy proxy(gEnvironment->folder);
    ASSERT_TRUE(proxy.ok());
    std::string cert, key, otherCert, otherKey;
    ASSERT_TRUE(gEnvironment->ca->Issue("proxied", "IP:127.0.0.1", &cert, &key));
    // Signed by the trusted CA but for another host name, so the name alone is what makes the
    // second connection fail.
    ASSERT_TRUE(gEnvironment->ca->Issue("proxied-other", "DNS:x.example", &otherCert, &otherKey));
    HttpTestServer secure(cert, key);
    HttpTestServer wrong(otherCert, otherKey);
    ASSERT_TRUE(secure.ok() && wrong.ok());
    secure.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    wrong.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    settings::SettingsStore store;
    store.Write(settings::kUseHttpProxy, 1);
    store.Write(settings::kHttpProxy, Wide(proxy.address()));

    ASSERT_EQ(Connect(secure.Url("/feed.xml")), 1);
    EXPECT_EQ(secure.hits(), 1);
    EXPECT_EQ(api().Select(u""), 1);
    EXPECT_EQ(Connect(wrong.Url("/feed.xml")), 0);
    // The connection passed through the proxy, yet the certificate was still compared with the
    // host in the URL, and the request itself was not sent.
    EXPECT_EQ(wrong.hits(), 0);
}

// ---- Conditional downloads -----------------------------------------------------------------

constexpr char kLastModified[] = "Sat, 01 May 2004 10:00:00 GMT";

// A fixture with both validators. The ETag is passed with its quotation marks, as they are part of
// the header value and come back unchanged in If-None-Match.
HttpResponse Versioned(const std::string& fixture, const std::string& etag) {
    HttpResponse response = Feed(fixture);
    response.etag = etag;
    response.lastModified = kLastModified;
    return response;
}

class ConditionalDownload : public FeedPlugin {
  protected:
    void SetUp() override {
        FeedPlugin::SetUp();
        // What a group remembers about its feed is kept in the shared device folder and would
        // carry over from one test to the next.
        for (const char16_t* group : {u"Cond", u"Other", u"Cut"})
            settings::ForgetGroupState(group);
    }

    // One synchronization of a group as the driver makes it: Connect, Select, Query, then
    // Fetch until the end (or `stopAfter` articles). The number of articles handed over.
    int Sync(const std::u16string& group, int stopAfter = -1) {
        // Gives -1 on failure, which no expected count equals, so the caller's own check fails as
        // well.
        if (api().Connect(Wide(server_.Url("/feed.xml")).c_str()) == 0) {
            ADD_FAILURE() << platform::Utf16ToUtf8(api().GetError());
            return -1;
        }
        if (api().Select(group.c_str()) == 0) {
            ADD_FAILURE() << platform::Utf16ToUtf8(api().GetError());
            return -1;
        }
        const int waiting = api().Query(0);
        int fetched = 0;
        // The stop count is tested before Fetch, so Sync(group, 2) leaves after two articles
        // without asking for a third. A full walk ends with the Fetch that gives 0, and that is
        // how the plug-in can tell a finished walk from an abandoned one. The default of -1 is
        // never equal to the count.
        while (waiting != 0 && fetched != stopAfter && api().Fetch(1) != 0)
            ++fetched;
        EXPECT_EQ(platform::Utf16ToUtf8(api().GetError()), "");
        return fetched;
    }

    std::string LastHeader(const char* name) const {
        const std::vector<test::HttpRequest> requests = server_.requests();
        // Two different texts keep a header that was not sent apart from a request that was not
        // made.
        if (requests.empty())
            return "(no request)";
        const auto it = requests.back().headers.find(name);
        return it != requests.back().headers.end() ? it->second : "(none)";
    }
};

TEST_F(ConditionalDownload, AnUnchangedFeedCostsOneShortAnswer) {
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"v1\""));
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    const long long firstBody = server_.bodyBytes();
    EXPECT_GT(firstBody, 0);

    // The second synchronization sends the validators back and gets no body: no articles, no
    // error.
    EXPECT_EQ(Sync(u"Cond"), 0);
    EXPECT_EQ(LastHeader("if-none-match"), "\"v1\"");
    EXPECT_EQ(LastHeader("if-modified-since"), kLastModified);
    EXPECT_EQ(server_.notModified(), 1);
    // The total of body bytes has not moved since the first download, so the second answer carried
    // headers only.
    EXPECT_EQ(server_.bodyBytes(), firstBody);
    EXPECT_EQ(api().Query(0), 0);
    EXPECT_EQ(api().Fetch(1), 0);

    // The feed changes: fetched whole, every article handed over again (the reader keeps out
    // those it has), and the new validators are the ones sent next time.
    server_.Serve("/feed.xml", Versioned("rss10_dc.rdf", "\"v2\""));
    EXPECT_EQ(Sync(u"Cond"), 2);
    EXPECT_EQ(LastHeader("if-none-match"), "\"v1\"");
    // Still one: the server saw the old ETag, found that it no longer matched and sent the whole
    // feed.
    EXPECT_EQ(server_.notModified(), 1);
    EXPECT_EQ(Sync(u"Cond"), 0);
    EXPECT_EQ(LastHeader("if-none-match"), "\"v2\"");
    EXPECT_EQ(server_.notModified(), 2);
    // Four synchronizations, four requests; no download had to be repeated.
    EXPECT_EQ(server_.hits(), 4);
}

TEST_F(ConditionalDownload, LastModifiedAloneIsSentBackToo) {
    HttpResponse response = Feed("rss20_utf8.xml");
    response.lastModified = kLastModified;
    server_.Serve("/feed.xml", response);
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(Sync(u"Cond"), 0);
    // A missing ETag is left out of the request and not sent as an empty header.
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(LastHeader("if-modified-since"), kLastModified);
    EXPECT_EQ(server_.notModified(), 1);
}

TEST_F(ConditionalDownload, ServersThatIgnoreOrLackValidatorsStillWork) {
    // Validators given out but never honoured: every download is whole, as before.
    HttpResponse ignoring = Versioned("rss20_utf8.xml", "\"same\"");
    ignoring.ignoreValidators = true;
    server_.Serve("/feed.xml", ignoring);
    EXPECT_EQ(Sync(u"Cond"), 5);
    // The validators were sent, but the server answered with the whole document, and it is read
    // like any first download.
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(LastHeader("if-none-match"), "\"same\"");
    EXPECT_EQ(server_.notModified(), 0);

    // No validators at all: nothing is sent back, and what the group had is forgotten.
    server_.Serve("/feed.xml", Feed("rss20_utf8.xml"));
    EXPECT_EQ(Sync(u"Cond"), 5);
    // The synchronization before this one still sent the old ETag. Its answer had no validators,
    // so only this second request shows that the group has forgotten them.
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(LastHeader("if-modified-since"), "(none)");

    // A 304 that nobody asked for is no feed.
    HttpResponse unasked;
    unasked.status = 304;
    server_.Serve("/feed.xml", unasked);
    // No validators are stored at this point, so the request was unconditional and there is no
    // earlier copy that a 304 could refer to.
    EXPECT_EQ(Connect(server_.Url("/feed.xml")), 0);
    EXPECT_EQ(platform::Utf16ToUtf8(api().GetError()), "HTTP status 304");
}

TEST_F(ConditionalDownload, AWalkCutShortKeepsTheNextDownloadWhole) {
    // A stop request, a full disk or the article limit ends the walk early: the group does not
    // have every article, so it must not be told "not modified" next time.
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"v1\""));
    EXPECT_EQ(Sync(u"Cut", 2), 2);
    // All five articles are handed over, including the two from the shortened walk, because its
    // validators were not kept.
    EXPECT_EQ(Sync(u"Cut"), 5);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(server_.notModified(), 0);
    // The complete walk in between is what made the group eligible for a short answer.
    EXPECT_EQ(Sync(u"Cut"), 0);
    EXPECT_EQ(server_.notModified(), 1);
}

TEST_F(ConditionalDownload, AnotherGroupOfTheSameFeedGetsTheWholeDocument) {
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"v1\""));
    EXPECT_EQ(Sync(u"Cond"), 5);
    // "Other" has never read the feed: the 304 meant for "Cond" is followed by a whole
    // download, and "Other" stores every article.
    EXPECT_EQ(Sync(u"Other"), 5);
    // The three requests are the download for "Cond", the conditional one answered with 304, and
    // the unconditional repeat for "Other".
    EXPECT_EQ(server_.notModified(), 1);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(server_.hits(), 3);
    // Now both agree and both are told "not modified".
    EXPECT_EQ(Sync(u"Other"), 0);
    EXPECT_EQ(Sync(u"Cond"), 0);
    // One further request for each group, with no repeat.
    EXPECT_EQ(server_.hits(), 5);
}

TEST_F(ConditionalDownload, ListingChannelsAndLoadingAnArticleNeedTheDocument) {
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"v1\""));
    EXPECT_EQ(Sync(u"Cond"), 5);
    // The subscription wizard lists channels after a Connect that was "not modified".
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    EXPECT_EQ(server_.notModified(), 1);
    // A 304 leaves the plug-in without a document to list from, so the whole feed is fetched now.
    // That makes the third hit, after the first download and the short answer.
    ASSERT_EQ(api().QueryGroups(), 1);
    ASSERT_NE(api().FetchGroups(), nullptr);
    EXPECT_EQ(api().FetchGroups(), nullptr);  // the fixture has one channel
    EXPECT_EQ(server_.hits(), 3);

    // Showing an article of a group whose copy is current.
    ASSERT_EQ(Connect(server_.Url("/feed.xml")), 1);
    ASSERT_EQ(api().Select(u"Cond"), 1);
    EXPECT_EQ(Str(api().LoadArticle("News", 0, 0)), "\n\n\nNews\n");
    // Two more than before: another short answer to Connect, then the whole document so that the
    // article could be loaded.
    EXPECT_EQ(server_.hits(), 5);
    EXPECT_EQ(server_.notModified(), 2);
}

TEST_F(ConditionalDownload, UnsubscribingOrRestoringForgetsTheValidators) {
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"v1\""));
    EXPECT_EQ(Sync(u"Cond"), 5);
    // Shows that there was something to forget; without this the check after the unsubscription
    // could pass for the wrong reason.
    EXPECT_FALSE(ValidatorsForUrl(Wide(server_.Url("/feed.xml"))).empty());
    ASSERT_TRUE(groupdb::Unsubscribe(nullptr, u"Cond"));
    EXPECT_TRUE(ValidatorsForUrl(Wide(server_.Url("/feed.xml"))).empty());
    // A group that is subscribed again starts with no articles, so a "not modified" answer would
    // leave it empty.
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
}

TEST_F(ConditionalDownload, ValidatorsThatAreNoPlainHeaderValuesAreNeverSent) {
    // A server's ETag with a byte outside visible ASCII is not kept; its Last-Modified is.
    server_.Serve("/feed.xml", Versioned("rss20_utf8.xml", "\"caf\xC3\xA9\""));
    EXPECT_EQ(Sync(u"Cond"), 5);
    // The two validators are judged one by one: the remaining date is enough to get the short
    // answer.
    EXPECT_EQ(Sync(u"Cond"), 0);
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(LastHeader("if-modified-since"), kLastModified);

    // Values changed in the store (by anyone) cannot add a header line to a request.
    settings::GroupState state(u"Cond");
    // The value would end the header line and begin another if it were copied into a request as it
    // stands. It is written past the plug-in's own checks, so the stored value has to be examined
    // again when it is read.
    ASSERT_TRUE(state.WriteBytes(u"FeedETag", "\"v1\"\r\nX-Injected: yes"));
    ASSERT_TRUE(state.WriteBytes(u"FeedLastModified", std::string(kMaxValidatorBytes + 1, 'x')));
    // With both values rejected the request is unconditional, so the feed arrives whole.
    EXPECT_EQ(Sync(u"Cond"), 5);
    EXPECT_EQ(LastHeader("x-injected"), "(none)");
    EXPECT_EQ(LastHeader("if-none-match"), "(none)");
    EXPECT_EQ(LastHeader("if-modified-since"), "(none)");
    EXPECT_FALSE(IsHeaderValue(std::string(kMaxValidatorBytes + 1, 'x')));
    // The limit is inclusive: exactly kMaxValidatorBytes bytes pass and one more does not. The
    // lines below add that a blank inside the value is allowed, while an empty value and the
    // control byte 0x7F are not.
    EXPECT_TRUE(IsHeaderValue(std::string(kMaxValidatorBytes, 'x')));
    EXPECT_TRUE(IsHeaderValue("W/\"weak etag\""));
    EXPECT_FALSE(IsHeaderValue(""));
    EXPECT_FALSE(IsHeaderValue("a\x7f"));
}

}  // namespace
}  // namespace feed
