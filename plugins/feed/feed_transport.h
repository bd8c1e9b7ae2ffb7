// The feed transport object: Connect downloads the whole feed named by a URL in one request
// and parses it; everything after that (channels, items, article fields) works on the parsed
// document in memory (FeedArticles). Nothing stays open between calls.
//
// Settings read at every Connect (from the settings store): "HTTPProxy", "UseHTTPProxy" and
// "ConnectToWorkFirst". The web is reached through "HTTPProxy" when "UseHTTPProxy" is set and
// the proxy is not empty; otherwise through the host's proxy settings when the work network
// was obtained; otherwise directly.
//
// Conditional downloads: Connect sends the validators that the groups reading this URL stored
// (feed_validators.h). A "304 Not Modified" answer leaves no document: Select of a group whose
// own validators are the ones sent finds the channel unchanged (Query answers 0, no error);
// every other use that needs the document (another group's Select, QueryGroups, LoadArticle)
// downloads it whole first. A group's validators are stored when a walk of its articles from
// the start reaches the end (every article was handed over and stored or known), or when the
// channel has none; a walk that stops early (a failed store, a stop request, the article
// limit) leaves them as they were, so the next download is whole again.
//
// One object per transport library; calls never overlap (they may come from different
// threads in turn).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "plugins/feed/feed_articles.h"
#include "plugins/feed/feed_document.h"
#include "plugins/feed/feed_download.h"
#include "plugins/feed/feed_validators.h"

namespace feed {

// The route of a download: "HTTPProxy" when "UseHTTPProxy" is set and the proxy is not
// empty, else the host's proxy settings on the work network, else direct.
ProxyRoute ChooseRoute(bool useHttpProxy, std::u16string_view httpProxy, bool workNetwork);

// One download of `request.url` the way feeds are downloaded: with the network attached and
// the route and proxy of the settings (ChooseRoute), whatever `request` says of them; its
// limits, time-outs and stop flag are kept. A proxy whose password cannot be read fails the
// download (kFailed) rather than being bypassed, and so does a network that cannot be
// attached. Thread-safe.
DownloadResult DownloadWithSettings(DownloadRequest request);

// For tests of whole programs: a byte count in this environment variable lowers the cap of
// every download of a FeedTransport below kMaxFeedBytes (it never raises it).
inline constexpr char kTestMaxFeedBytesVariable[] = "PELORIN_TEST_FEED_MAX_BYTES";

class FeedTransport {
  public:
    // `codePage`: the code page of the document's root and of the articles until a channel's
    // charset replaces it.
    explicit FeedTransport(int32_t codePage);

    FeedTransport(const FeedTransport&) = delete;
    FeedTransport& operator=(const FeedTransport&) = delete;

    // Downloads and parses the feed at `url` (UTF-16). True when a document was downloaded and
    // read to the end. Any failure (no network, not an http/https URL, no response, a final
    // answer other than 2xx ("HTTP status 404"), broken or oversized transfer, time-out, a
    // document beyond the parser's limits) returns false and keeps the previous document.
    bool Connect(const char16_t* url);
    // From another thread: a download that Connect is waiting for ends within about a second
    // (Connect then fails with "stopped"). The next Connect starts afresh.
    void Stop() { stop_ = true; }

    FeedArticles& articles() { return articles_; }

    // Chooses the document's first channel for the group `groupName` (null: for no group, as
    // the wizard lists channels); false, with the reason kept, when it has none or the
    // document had to be downloaded whole and that failed.
    bool Select(const char16_t* groupName = nullptr);

    // The channel listing, the walk and LoadArticle of the transport contract (the article
    // getters are articles()'): as FeedArticles', with the document downloaded whole first
    // when the last answer was "not modified", and the group's validators stored at the end
    // of a whole walk.
    bool QueryGroups();
    int32_t Query();
    bool Fetch();
    const char* LoadArticle(const char* messageId);

    // Whether the last Connect was answered "not modified" (for tests).
    bool notModified() const { return fetched_ == Fetched::kNotModified; }

    // Description of the last Connect or Select failure (the transport's GetError): why a
    // download or a document failed, or the HTTP status of an error page. Empty after a
    // success.
    const std::string& lastFailure() const { return lastFailure_; }
    const std::u16string& lastFailureText() const { return lastFailureText_; }

    // Size cap and time-outs of the downloads (tests shorten them).
    void SetDownloadLimits(size_t maxBytes, long connectSeconds, long stallSeconds,
                           long totalSeconds);

  private:
    enum class Fetched { kNothing, kWhole, kNotModified };

    // One download of `url` with `send` as validators; the document, or the "not modified"
    // state when the server says so of validators sent.
    bool Download(const std::u16string& url, const Validators& send);
    // The document of the last Connect, downloaded whole when it was "not modified".
    bool EnsureWhole();
    void StoreGroupValidators();

    Fetched fetched_ = Fetched::kNothing;
    std::u16string url_;      // of the last Connect
    Validators sent_;         // sent with it
    Validators received_;     // of the whole document
    std::u16string group_;    // base name of the group Select chose; empty for none
    bool unchanged_ = false;  // the group has the document already: no articles
    bool wholeWalk_ = false;  // the walk started at the first article and went on

    std::atomic<bool> stop_{false};
    FeedArticles articles_;
    DownloadRequest limits_;
    void Fail(std::string text);  // records the failure text (empty: none)

    std::string lastFailure_;
    std::u16string lastFailureText_;  // the same in UTF-16, for GetError
};

}  // namespace feed
