#include "plugins/feed/feed_subscription.h"

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/groupdb/format.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/records.h"
#include "shared/groupdb/subscription.h"
#include "shared/settings/database_folder.h"
#include "shared/transport_abi/transport_abi.h"

namespace feed {

namespace {

using groupdb::HasControlCharacters;

constexpr size_t kMaxServerKey = groupdb::kMaxServerKeyChars;
constexpr size_t kMaxGroupName = groupdb::kMaxGroupNameChars;
// Names tried for a title that a group has already: "Title (2)" up to this number.
constexpr int kMaxNameSuffix = 99;

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::FoldCase(text.substr(0, prefix.size())) == platform::FoldCase(prefix);
}

// Only spaces and tabs at the two ends go. A URL made of blanks alone becomes empty, which
// SubscribeFeed refuses.
std::u16string TrimmedUrl(std::u16string_view url) {
    while (!url.empty() && (url.front() == u' ' || url.front() == u'\t'))
        url.remove_prefix(1);
    while (!url.empty() && (url.back() == u' ' || url.back() == u'\t'))
        url.remove_suffix(1);
    return std::u16string(url);
}

// Scheme and authority folded, the rest as written.
std::u16string FeedUrlKey(std::u16string_view url) {
    std::u16string key = TrimmedUrl(url);
    const size_t scheme = key.find(u"://");
    if (scheme == std::u16string::npos)
        return key;
    size_t end = key.find_first_of(u"/?#", scheme + 3);
    // A URL without path, query or fragment is folded whole; substr(npos) below would throw.
    if (end == std::u16string::npos)
        end = key.size();
    return platform::FoldCase(std::u16string_view(key).substr(0, end)) + key.substr(end);
}

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

}  // namespace

std::u16string HostOfUrl(std::u16string_view url) {
    const size_t scheme = url.find(u"://");
    if (scheme == std::u16string_view::npos)
        return std::u16string();
    std::u16string_view rest = url.substr(scheme + 3);
    // The path has to go before "@" and ":" are looked for, because it may hold both.
    rest = rest.substr(0, rest.find_first_of(u"/?#"));
    // The last "@" counts, so a password that holds one itself is still cut off whole.
    const size_t at = rest.rfind(u'@');
    if (at != std::u16string_view::npos)
        rest = rest.substr(at + 1);
    // An IPv6 address has colons of its own, so it ends at the bracket and not at the first colon:
    // "[::1]:8080" gives "[::1]". Without a closing bracket the rest is taken as it is.
    if (!rest.empty() && rest[0] == u'[') {
        const size_t close = rest.find(u']');
        return std::u16string(
            rest.substr(0, close == std::u16string_view::npos ? rest.size() : close + 1));
    }
    return std::u16string(rest.substr(0, rest.find(u':')));
}

std::string CheckFeedUrl(std::u16string_view url) {
    if (url.empty() || HasControlCharacters(url))
        return "the URL is empty or holds control characters";
    if (!StartsWithIgnoringCase(url, u"http://") && !StartsWithIgnoringCase(url, u"https://"))
        return "the URL must start with http:// or https://";
    if (HostOfUrl(url).empty())
        return "the URL names no host";
    if (url.size() > kMaxServerKey)
        return "the URL is too long (at most " + std::to_string(kMaxServerKey) + " characters fit)";
    return std::string();
}

SubscribeResult SubscribeFeed(const FeedSubscription& subscription) {
    SubscribeResult result;
    const std::u16string& key = subscription.url;
    result.error = CheckFeedUrl(key);
    if (!result.error.empty()) {
        result.status = SubscribeStatus::kBadUrl;
        return result;
    }
    const std::u16string name =
        subscription.channel.empty() ? HostOfUrl(key) : subscription.channel;
    result.groupName = name;
    if (name.empty() || HasControlCharacters(name)) {
        result.status = SubscribeStatus::kBadName;
        result.error = "the channel name is empty or holds control characters";
        return result;
    }
    if (name.size() > kMaxGroupName) {
        result.status = SubscribeStatus::kBadName;
        result.error = "the channel name is too long (at most " + std::to_string(kMaxGroupName) +
                       " characters)";
        return result;
    }

    groupdb::NewGroup group;
    group.transportSignature = transport::kSignatureFeed;
    group.name = name;
    group.serverKey = key;
    group.readPointer =
        subscription.fromStart ? groupdb::kReadFromOldest : groupdb::kReadNewestOnly;
    group.articleLimit = subscription.articleLimit;
    group.showHtml = true;
    group.keepSources = true;
    group.reformat = true;
    group.headersOnly = subscription.headersOnly;
    const groupdb::NewGroupResult made =
        groupdb::CreateSubscribedGroup(subscription.database, group, subscription.overwrite);
    result.baseName = made.baseName;
    result.error = made.error;
    switch (made.status) {
        case groupdb::NewGroupStatus::kOk:
            result.status = SubscribeStatus::kOk;
            break;
        case groupdb::NewGroupStatus::kExists:
            result.status = SubscribeStatus::kExists;
            break;
        case groupdb::NewGroupStatus::kInUse:
            result.status = SubscribeStatus::kInUse;
            break;
        case groupdb::NewGroupStatus::kBadName:
            result.status = SubscribeStatus::kBadName;
            break;
        case groupdb::NewGroupStatus::kBadServerKey:
            result.status = SubscribeStatus::kBadUrl;
            break;
        case groupdb::NewGroupStatus::kFailed:
            result.status = SubscribeStatus::kFailed;
            result.error = kUnableToCreateChannel;
            break;
    }
    return result;
}

std::vector<FeedGroup> ListFeedGroups() {
    std::vector<FeedGroup> groups;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        // A group whose header cannot be read is passed over without a report.
        if (!groupdb::ReadGroupHeader(base, &header) ||
            header.transportSignature() != transport::kSignatureFeed)
            continue;
        groups.push_back({base, header.groupName(), header.serverKey()});
    }
    return groups;
}

bool SameFeedUrl(std::u16string_view a, std::u16string_view b) {
    return FeedUrlKey(a) == FeedUrlKey(b);
}

std::u16string FreeChannelName(std::u16string title) {
    if (title.size() > kMaxGroupName)
        title.resize(kMaxGroupName);
    std::u16string name = title;
    for (int n = 2; n <= kMaxNameSuffix && !title.empty() && groupdb::GroupNameTaken(name); ++n) {
        const std::u16string suffix = platform::Utf8ToUtf16(" (" + std::to_string(n) + ")");
        name = title.substr(0, std::min(title.size(), kMaxGroupName - suffix.size())) + suffix;
    }
    return name;
}

std::vector<ImportedFeed> ImportFeeds(const OpmlDocument& document,
                                      const FeedSubscription& defaults, size_t maxNewFeeds) {
    std::vector<ImportedFeed> outcomes;
    std::vector<FeedGroup> known = ListFeedGroups();
    size_t made = 0;
    for (const OpmlFeed& feed : document.feeds) {
        ImportedFeed outcome{ImportedFeed::Outcome::kFailed, feed, std::u16string(), std::string()};
        const std::u16string url = TrimmedUrl(platform::Utf8ToUtf16(feed.url));
        const FeedGroup* same = nullptr;
        for (const FeedGroup& group : known) {
            if (SameFeedUrl(group.url, url)) {
                same = &group;
                break;
            }
        }
        if (same != nullptr) {
            outcome.outcome = ImportedFeed::Outcome::kAlreadySubscribed;
            outcome.groupName = same->groupName;
            outcome.reason = "already subscribed as '" + Utf8(same->groupName) + "'";
            outcomes.push_back(std::move(outcome));
            continue;
        }
        if (made >= maxNewFeeds) {
            outcome.reason = kImportBoundReason;
            outcomes.push_back(std::move(outcome));
            continue;
        }
        ++made;
        FeedSubscription subscription = defaults;
        subscription.url = url;
        subscription.overwrite = false;
        std::u16string title = platform::Utf8ToUtf16(feed.title);
        if (title.empty())
            title = HostOfUrl(url);
        subscription.channel = FreeChannelName(title);
        const SubscribeResult result = SubscribeFeed(subscription);
        outcome.groupName = result.groupName;
        if (result.status == SubscribeStatus::kOk) {
            outcome.outcome = ImportedFeed::Outcome::kSubscribed;
            known.push_back({result.baseName, result.groupName, url});
        } else {
            outcome.reason = result.error;
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::string ExportFeeds(std::string_view dateCreated) {
    std::vector<OpmlFeed> feeds;
    // The group name goes out as the title, including a number it got on import.
    for (const FeedGroup& group : ListFeedGroups())
        feeds.push_back({Utf8(group.url), Utf8(group.groupName), std::string()});
    return WriteOpml(feeds, "Pelorin feed subscriptions", dateCreated);
}

}  // namespace feed
