// The feed transport object: Connect downloads the whole feed named by a URL in one request
// and parses it; everything after that (channels, items, article fields) works on the parsed
// document in memory (FeedArticles). Nothing stays open between calls.
//
// Settings read at every Connect (from the settings store): "HTTPProxy", "UseHTTPProxy" and
// "ConnectToWorkFirst". The web is reached through "HTTPProxy" when "UseHTTPProxy" is set and
// the proxy is not empty; otherwise through the host's proxy settings when the work network
// was obtained; otherwise directly.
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

namespace feed {

// The route of a download: "HTTPProxy" when "UseHTTPProxy" is set and the proxy is not
// empty, else the host's proxy settings on the work network, else direct.
ProxyRoute ChooseRoute(bool useHttpProxy, std::u16string_view httpProxy, bool workNetwork);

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

    // Chooses the document's first channel; false, with the reason kept, when it has none.
    bool Select();

    // Description of the last Connect or Select failure (the transport's GetError): why a
    // download or a document failed, or the HTTP status of an error page. Empty after a
    // success.
    const std::string& lastFailure() const { return lastFailure_; }
    const std::u16string& lastFailureText() const { return lastFailureText_; }

    // Size cap and time-outs of the downloads (tests shorten them).
    void SetDownloadLimits(size_t maxBytes, long connectSeconds, long stallSeconds,
                           long totalSeconds);

  private:
    std::atomic<bool> stop_{false};
    FeedArticles articles_;
    DownloadRequest limits_;
    void Fail(std::string text);  // records the failure text (empty: none)

    std::string lastFailure_;
    std::u16string lastFailureText_;  // the same in UTF-16, for GetError
};

}  // namespace feed
