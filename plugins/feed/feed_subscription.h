// Subscribing to feeds: the one way a feed group is created, whoever asks (the companion's
// "subscribe rss" and "import --opml", the feed subscription wizard), and the feed groups of
// the database folder as an OPML list. A group is created as the wizard creates it: transport
// signature 51, the channel name as group name, the feed URL as server key, keep days 14, read
// pointer "newest only" (or "from the oldest"), article limit 300, show HTML, keep raw sources
// and reformat on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/feed/opml.h"
#include "shared/groupdb/subscription.h"

namespace feed {

inline constexpr int32_t kFeedKeepDays = groupdb::kSubscribedKeepDays;
inline constexpr int16_t kFeedArticleLimit = groupdb::kSubscribedArticleLimit;

struct FeedSubscription {
    std::u16string url;                        // http:// or https://
    std::u16string channel;                    // the group name; empty: the URL's host
    int16_t articleLimit = kFeedArticleLimit;  // 0: no limit
    bool fromStart = false;                    // read pointer "from the oldest"
    bool headersOnly = false;
    bool overwrite = false;  // replace a group of that name and its articles
    // The database object the group is created through (the reader hands its own to the
    // wizard); null: one of its own.
    groupdb::GroupDatabase* database = nullptr;
};

// clang-format off
enum class [[nodiscard]] SubscribeStatus {
    // clang-format on
    kOk,
    kBadUrl,   // not http or https, no host, control characters, too long for the header
    kBadName,  // empty, control characters, too long for the header
    kExists,   // a group of that name exists and overwrite was not asked for
    kInUse,    // the group to replace is open in another program
    kFailed,   // the files could not be made ("Unable to create Channel database.")
};

struct [[nodiscard]] SubscribeResult {
    SubscribeStatus status = SubscribeStatus::kFailed;
    std::string error;         // what went wrong, in words; empty for kOk
    std::u16string groupName;  // the channel name used
    std::u16string baseName;   // its files' base name
};

inline constexpr char kUnableToCreateChannel[] = "Unable to create Channel database.";

// Creates the group for a feed in the database folder (creating the folder when missing).
SubscribeResult SubscribeFeed(const FeedSubscription& subscription);

// Why SubscribeFeed would refuse `url` (kBadUrl), in words; empty when it would take it.
std::string CheckFeedUrl(std::u16string_view url);

// The host of an http or https URL (without user and port), as the channel page proposes;
// empty when the URL has none.
std::u16string HostOfUrl(std::u16string_view url);

// A channel name that no group has yet, for a name the user did not choose (a feed's title, a
// URL's host): `title` cut to what the header holds, or with " (2)", " (3)", ... when a group
// of that name exists.
std::u16string FreeChannelName(std::u16string title);

// The feed groups (signature 51) of the database folder, in the folder's order.
struct FeedGroup {
    std::u16string baseName;
    std::u16string groupName;
    std::u16string url;
};
std::vector<FeedGroup> ListFeedGroups();

// Whether two feed URLs name the same feed: equal once scheme and host are compared without
// regard to letter case (and blanks around them are dropped).
bool SameFeedUrl(std::u16string_view a, std::u16string_view b);

// The outcome of importing one feed of an OPML list.
struct ImportedFeed {
    enum class Outcome { kSubscribed, kAlreadySubscribed, kFailed } outcome;
    OpmlFeed feed;
    std::u16string groupName;  // kSubscribed: the group it became
    std::string reason;        // kAlreadySubscribed: which group has it; kFailed: why
};

// Subscribes every feed of an OPML document with `defaults` (its url and channel are the
// feed's): feeds whose URL a feed group has already (or an earlier outline of the list) are
// skipped; a feed takes its title as channel name (else the URL's host), made unique by
// FreeChannelName. The document's problems are not repeated here. At most `maxNewFeeds` groups
// are made by one import: a list of thousands of feeds (hostile or by mistake) would otherwise
// fill the device with groups; the feeds past the bound are not taken, with kImportBoundReason.
inline constexpr size_t kMaxImportedFeeds = 1000;
inline constexpr char kImportBoundReason[] = "an import subscribes at most 1000 new feeds";
std::vector<ImportedFeed> ImportFeeds(const OpmlDocument& document,
                                      const FeedSubscription& defaults,
                                      size_t maxNewFeeds = kMaxImportedFeeds);

// The feed groups as an OPML 2.0 document.
std::string ExportFeeds(std::string_view dateCreated);

}  // namespace feed
