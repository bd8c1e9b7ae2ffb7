#include "plugins/feed/feed_transport.h"

#include <cstdlib>
#include <utility>

#include "platform/codepage.h"
#include "platform/connection_manager.h"
#include "plugins/feed/atom_feed.h"
#include "shared/groupdb/records.h"
#include "shared/settings/http_proxy.h"
#include "shared/settings/settings_store.h"

namespace feed {

namespace {

// How long one network attachment request may take.
constexpr int kAttachTimeoutMs = 180000;

// Holds a network attachment for the length of one download.
class NetworkAttachment {
  public:
    explicit NetworkAttachment(bool workFirst)
        : handle_(platform::AttachNetwork(workFirst, kAttachTimeoutMs)) {}
    ~NetworkAttachment() { platform::ReleaseNetwork(handle_); }
    NetworkAttachment(const NetworkAttachment&) = delete;
    NetworkAttachment& operator=(const NetworkAttachment&) = delete;

    bool attached() const { return handle_ != 0; }

  private:
    platform::NetworkHandle handle_;
};

}  // namespace

ProxyRoute ChooseRoute(bool useHttpProxy, std::u16string_view httpProxy, bool workNetwork) {
    if (useHttpProxy && !httpProxy.empty())
        return ProxyRoute::kProxy;
    return workNetwork ? ProxyRoute::kEnvironment : ProxyRoute::kDirect;
}

DownloadResult DownloadWithSettings(DownloadRequest request) {
    std::u16string httpProxy;
    std::string proxyError;
    bool useHttpProxy = false;
    bool workFirst = false;
    bool proxyReadable = true;
    {
        const settings::SettingsStore store;
        proxyReadable = settings::ReadHttpProxy(store, &httpProxy, &proxyError);
        useHttpProxy = store.Read(settings::kUseHttpProxy) != 0;
        workFirst = store.Read(settings::kConnectToWorkFirst) != 0;
    }
    DownloadResult failed;
    if (useHttpProxy && !proxyReadable) {
        failed.error = "the password of the HTTP proxy cannot be read: " + proxyError;
        return failed;
    }
    const NetworkAttachment network(workFirst);
    if (!network.attached()) {
        failed.error = "no network";
        return failed;
    }
    request.route = ChooseRoute(useHttpProxy, httpProxy, workFirst);
    request.proxy = request.route == ProxyRoute::kProxy ? platform::Utf16ToUtf8(httpProxy) : "";
    return Download(request);
}

FeedTransport::FeedTransport(int32_t codePage) : articles_(static_cast<uint32_t>(codePage)) {
    // Tests of whole programs lower the cap here, so that a body just over it need not be
    // hundreds of megabytes; it is never raised.
    if (const char* cap = std::getenv(kTestMaxFeedBytesVariable); cap != nullptr) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(cap, &end, 10);
        if (end != cap && *end == '\0' && bytes < limits_.maxBytes)
            limits_.maxBytes = static_cast<size_t>(bytes);
    }
}

void FeedTransport::SetDownloadLimits(size_t maxBytes, long connectSeconds, long stallSeconds,
                                      long totalSeconds) {
    limits_.maxBytes = maxBytes;
    limits_.connectTimeoutSeconds = connectSeconds;
    limits_.stallTimeoutSeconds = stallSeconds;
    limits_.totalTimeoutSeconds = totalSeconds;
}

bool FeedTransport::Connect(const char16_t* url) {
    Fail(std::string());
    stop_ = false;
    fetched_ = Fetched::kNothing;
    group_.clear();
    unchanged_ = wholeWalk_ = false;
    if (url == nullptr) {
        Fail("no URL");
        return false;
    }
    url_ = url;
    return Download(url_, ValidatorsForUrl(url_));
}

bool FeedTransport::Download(const std::u16string& url, const Validators& send) {
    std::u16string httpProxy;
    bool useHttpProxy = false;
    bool workFirst = false;
    std::string proxyError;
    bool proxyReadable = true;
    {
        const settings::SettingsStore store;
        proxyReadable = settings::ReadHttpProxy(store, &httpProxy, &proxyError);
        useHttpProxy = store.Read(settings::kUseHttpProxy) != 0;
        workFirst = store.Read(settings::kConnectToWorkFirst) != 0;
    }
    // A proxy whose password cannot be opened is never bypassed by going directly.
    if (useHttpProxy && !proxyReadable) {
        Fail("the password of the HTTP proxy cannot be read: " + proxyError);
        return false;
    }

    DownloadResult download;
    {
        const NetworkAttachment network(workFirst);
        if (!network.attached()) {
            Fail("no network");
            return false;
        }
        // Work network and Internet are one host network: the first one asked for is the one
        // obtained.
        DownloadRequest request = limits_;
        request.url = platform::Utf16ToUtf8(url);
        request.route = ChooseRoute(useHttpProxy, httpProxy, workFirst);
        if (request.route == ProxyRoute::kProxy)
            request.proxy = platform::Utf16ToUtf8(httpProxy);
        request.stop = &stop_;
        request.toFile = true;  // a large feed is never held in memory whole while it arrives
        request.ifNoneMatch = send.etag;
        request.ifModifiedSince = send.lastModified;
        download = feed::Download(request);
    }
    if (download.status != DownloadStatus::kOk) {
        Fail(std::string(DownloadStatusText(download.status)) + ": " + download.error);
        return false;
    }
    // The document has not changed since the validators were given out: nothing to read.
    // A 304 to a request without validators is no answer at all.
    if (download.httpStatus == 304 && !send.empty()) {
        fetched_ = Fetched::kNotModified;
        sent_ = send;
        return true;
    }
    // Only a success is a feed: an error page (which may well look like one) is not read.
    // Redirects were followed, so this is the final answer.
    if (download.httpStatus < 200 || download.httpStatus > 299) {
        Fail("HTTP status " + std::to_string(download.httpStatus));
        return false;
    }

    DocumentBytes bytes;
    std::string error;
    if (!BodyBytes(&download, &bytes, &error)) {
        Fail(error);
        return false;
    }
    // Read as a stream: the items are read one by one as the walk reaches them, so memory
    // holds the current item and not the whole tree.
    ParseStatus status = ParseStatus::kOk;
    std::unique_ptr<FeedDocument> document =
        ParseFeedStreaming(std::move(bytes), articles_.codePage(), &status);
    if (status != ParseStatus::kOk) {
        Fail(ParseStatusText(status));
        return false;
    }
    articles_.SetDocument(std::move(document), std::move(download.effectiveUrl));
    fetched_ = Fetched::kWhole;
    received_ = Validators{std::move(download.etag), std::move(download.lastModified)};
    return true;
}

bool FeedTransport::EnsureWhole() {
    if (fetched_ != Fetched::kNotModified)
        return true;
    unchanged_ = false;
    // The validators were someone else's, or the caller needs the document itself.
    fetched_ = Fetched::kNothing;
    return Download(url_, Validators());
}

bool FeedTransport::Select(const char16_t* groupName) {
    group_ = groupName != nullptr ? groupdb::BaseNameOf(groupName) : std::u16string();
    unchanged_ = false;
    wholeWalk_ = false;
    if (fetched_ == Fetched::kNotModified && !group_.empty() &&
        StoredValidators(group_, url_) == sent_) {
        // The group stored every article of this very document: none is new.
        unchanged_ = true;
        Fail(std::string());
        return true;
    }
    if (!EnsureWhole())
        return false;
    if (articles_.Select()) {
        Fail(std::string());
        wholeWalk_ = true;
        return true;
    }
    Fail("the document has no channel");
    return false;
}

bool FeedTransport::QueryGroups() {
    if (!EnsureWhole())
        return false;
    return articles_.QueryGroups();
}

int32_t FeedTransport::Query() {
    if (unchanged_)
        return 0;
    const int32_t count = articles_.Query();
    wholeWalk_ = true;
    if (count == 0)
        StoreGroupValidators();  // nothing to store: the group has all of it
    return count;
}

bool FeedTransport::Fetch() {
    if (unchanged_)
        return false;
    if (articles_.Fetch())
        return true;
    StoreGroupValidators();
    wholeWalk_ = false;
    return false;
}

const char* FeedTransport::LoadArticle(const char* messageId) {
    wholeWalk_ = false;  // the walk goes on from the article found, not from the start
    if (fetched_ == Fetched::kNotModified) {
        if (!EnsureWhole() || !articles_.Select())
            return nullptr;
    }
    return articles_.LoadArticle(messageId);
}

void FeedTransport::StoreGroupValidators() {
    if (!wholeWalk_ || fetched_ != Fetched::kWhole || group_.empty())
        return;
    StoreValidators(group_, url_, received_);
}

void FeedTransport::Fail(std::string text) {
    lastFailure_ = std::move(text);
    lastFailureText_ = platform::Utf8ToUtf16(lastFailure_);
}

}  // namespace feed
