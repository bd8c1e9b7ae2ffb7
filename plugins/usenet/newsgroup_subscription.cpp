/*
 * Turns a subscription request into a new NNTP group record: the server key is checked and its
 * password protected first, and group creation is called only once the key fits.
 */
#include "plugins/usenet/newsgroup_subscription.h"

#include "plugins/usenet/server_key.h"
#include "shared/transport_abi/transport_abi.h"

namespace usenet {

groupdb::NewGroupResult SubscribeNewsgroup(const NewsgroupSubscription& subscription) {
    // Carries kBadServerKey from the start, so each early return below adds just its own text.
    groupdb::NewGroupResult refused;
    refused.status = groupdb::NewGroupStatus::kBadServerKey;
    if (subscription.serverKey.empty()) {
        refused.error = "the server is empty";
        return refused;
    }
    std::u16string sealed;
    std::string why;
    if (!ProtectServerKey(subscription.serverKey, &sealed, &why)) {
        refused.error = "cannot protect the password of the server key: " + why;
        return refused;
    }
    // Measured on the protected form, because that is what gets stored: 127 characters pass, 128
    // are refused, however short the typed key was.
    if (sealed.size() > kMaxStoredServerKey) {
        refused.error = "the server key is too long (" + std::to_string(sealed.size()) +
                        " characters with its password protected; at most " +
                        std::to_string(kMaxStoredServerKey) + " fit)";
        return refused;
    }
    groupdb::NewGroup group;
    group.transportSignature = transport::kSignatureNntp;
    group.name = subscription.group;
    group.serverKey = sealed;
    group.readPointer =
        subscription.fromStart ? groupdb::kReadFromOldest : groupdb::kReadNewestOnly;
    group.articleLimit = subscription.articleLimit;
    group.showHtml = false;
    group.keepSources = subscription.keepSources;
    group.reformat = true;
    group.headersOnly = subscription.headersOnly;
    // The result goes back unchanged, so failures from here on carry the status set by the
    // creation call.
    return groupdb::CreateSubscribedGroup(subscription.database, group, subscription.overwrite);
}

}  // namespace usenet
