// Subscribing to a newsgroup: the one way a news group is created, whoever asks (the
// subscription wizard, the companion's "subscribe nntp"). The group starts as every new group
// does (shared/groupdb/subscription.h) with show HTML and keep raw sources off and reformat on;
// the server key is stored with its password protected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/groupdb/subscription.h"

namespace usenet {

// An outgoing item holds at most this much of a server key, so no longer key is stored.
inline constexpr size_t kMaxStoredServerKey = 127;

inline constexpr char kUnableToCreateGroup[] = "Unable to create Group database.";

struct NewsgroupSubscription {
    std::u16string serverKey;  // as typed: the password clear or already protected
    std::u16string group;
    int16_t articleLimit = groupdb::kSubscribedArticleLimit;
    bool fromStart = false;  // read pointer "from the oldest" instead of "newest first"
    bool headersOnly = false;
    bool keepSources = false;
    bool overwrite = false;  // replace a group of that name and its articles
    // The database object the group is created through (the reader hands its own to the
    // wizard); null: one of its own.
    groupdb::GroupDatabase* database = nullptr;
};

// kBadServerKey also when the password cannot be protected or the protected key is longer than
// kMaxStoredServerKey; the error never holds the password.
groupdb::NewGroupResult SubscribeNewsgroup(const NewsgroupSubscription& subscription);

}  // namespace usenet
