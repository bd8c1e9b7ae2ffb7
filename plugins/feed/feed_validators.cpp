/*
 * Keeps feed validators in each group's settings state. StoredValidators accepts them only when
 * the stored URL and database folder both match the present ones, and StoreValidators writes in an
 * order that leaves a half-finished record unmatched. ValidatorsForUrl reads through
 * StoredValidators, so the same checks decide what a download sends.
 */
#include "plugins/feed/feed_validators.h"

#include "plugins/feed/feed_download.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/group_state.h"

namespace feed {

namespace {

constexpr char16_t kUrlValue[] = u"FeedUrl";
constexpr char16_t kDatabaseValue[] = u"FeedDatabase";
constexpr char16_t kETagValue[] = u"FeedETag";
constexpr char16_t kLastModifiedValue[] = u"FeedLastModified";

}  // namespace

Validators StoredValidators(std::u16string_view baseName, std::u16string_view url) {
    const settings::GroupState state(baseName);
    std::u16string storedUrl;
    std::u16string database;
    if (!state.ReadText(kUrlValue, &storedUrl) || storedUrl != url ||
        !state.ReadText(kDatabaseValue, &database) || database != settings::DatabaseFolder())
        return Validators();
    Validators validators;
    // Each value is dropped on its own: a missing or unusable ETag still leaves Last-Modified to
    // be sent, and the other way round.
    if (!state.ReadBytes(kETagValue, &validators.etag) || !IsHeaderValue(validators.etag))
        validators.etag.clear();
    if (!state.ReadBytes(kLastModifiedValue, &validators.lastModified) ||
        !IsHeaderValue(validators.lastModified))
        validators.lastModified.clear();
    return validators;
}

void StoreValidators(std::u16string_view baseName, std::u16string_view url,
                     const Validators& validators) {
    settings::GroupState state(baseName);
    if (validators.empty()) {
        for (const char16_t* name : {kETagValue, kLastModifiedValue, kUrlValue, kDatabaseValue})
            state.Delete(name);
        return;
    }
    // The URL and folder last: until they are written, the new values are not believed.
    state.Delete(kUrlValue);
    bool ok = true;
    // A value missing from the new answer is deleted, or the old one would stay paired with the
    // new one.
    if (validators.etag.empty())
        state.Delete(kETagValue);
    else
        ok = state.WriteBytes(kETagValue, validators.etag);
    if (validators.lastModified.empty())
        state.Delete(kLastModifiedValue);
    else
        ok = ok && state.WriteBytes(kLastModifiedValue, validators.lastModified);
    ok = ok && state.WriteText(kDatabaseValue, settings::DatabaseFolder());
    if (ok)
        state.WriteText(kUrlValue, url);
}

Validators ValidatorsForUrl(std::u16string_view url) {
    Validators agreed;
    bool any = false;
    // Groups with nothing stored for `url` are passed over: "a", none and "a" give "a", while "a"
    // and "b" give empty validators.
    for (const std::u16string& group : settings::GroupsWithState()) {
        const Validators stored = StoredValidators(group, url);
        if (stored.empty())
            continue;
        if (any && stored != agreed)
            return Validators();
        agreed = stored;
        any = true;
    }
    return agreed;
}

}  // namespace feed
