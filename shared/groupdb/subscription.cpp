/*
 * Makes the database of a newly subscribed group. The request is checked in full before anything
 * on disk is touched, so a bad one costs an existing group nothing. Then a group already under the
 * same base name is kept or removed, the new files are created and the settings applied; if a
 * setting fails, the new group is unsubscribed again.
 */
#include "shared/groupdb/subscription.h"

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/records.h"
#include "shared/settings/database_folder.h"

namespace groupdb {

namespace {

std::string Utf8(std::u16string_view text) {
    return platform::Utf16ToUtf8(text);
}

NewGroupResult Refused(NewGroupStatus status, std::string error) {
    NewGroupResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

}  // namespace

// Empty text gives false, so callers test for that separately.
bool HasControlCharacters(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Goes by the header file of the base name, so a different name with the same base counts as
// taken: a:b is taken if a/b exists.
bool GroupNameTaken(std::u16string_view name) {
    return platform::FileExists(settings::DatabaseFolder() + u"\\" + BaseNameOf(name) + kHeaderExt);
}

NewGroupResult CreateSubscribedGroup(GroupDatabase* db, const NewGroup& group, bool replace) {
    if (group.name.empty() || HasControlCharacters(group.name))
        return Refused(NewGroupStatus::kBadName,
                       "the group name is empty or holds control characters");
    // The record setters would cut a long name silently; here it is refused instead.
    if (group.name.size() > kMaxGroupNameChars) {
        return Refused(NewGroupStatus::kBadName, "the group name is too long (at most " +
                                                     std::to_string(kMaxGroupNameChars) +
                                                     " characters)");
    }
    if (group.serverKey.empty() || HasControlCharacters(group.serverKey)) {
        return Refused(NewGroupStatus::kBadServerKey,
                       "the server is empty or holds control characters");
    }
    if (group.serverKey.size() > kMaxServerKeyChars) {
        return Refused(NewGroupStatus::kBadServerKey, "the server is too long (at most " +
                                                          std::to_string(kMaxServerKeyChars) +
                                                          " characters fit)");
    }
    if (group.articleLimit < 0)
        return Refused(NewGroupStatus::kFailed, "the article limit must be 0 to 32767");

    const std::u16string base = BaseNameOf(group.name);
    if (GroupNameTaken(group.name)) {
        if (!replace) {
            NewGroupResult result =
                Refused(NewGroupStatus::kExists, "group '" + Utf8(group.name) +
                                                     "' already exists in subscription (files '" +
                                                     Utf8(base) + ".*')");
            result.baseName = base;
            return result;
        }
        // Unsubscribe takes the group exclusively: a holder anywhere, this process included,
        // keeps it.
        if (!Unsubscribe(nullptr, base)) {
            NewGroupResult result =
                Refused(NewGroupStatus::kInUse, "group '" + Utf8(group.name) + "' is in use");
            result.baseName = base;
            return result;
        }
        // Old backups must go too, or Autorestore would offer them and put the former group back
        // over the new one. This comes after Unsubscribe, so a group in use keeps its backups.
        DeleteBackups(base);
    }
    platform::CreateFolder(settings::DatabaseFolder());

    GroupDatabase own;
    GroupDatabase* target = db != nullptr ? db : &own;
    // The caller's database is closed only now, so the refusals above leave it as it was.
    target->Close();
    NewGroupResult result;
    result.baseName = base;
    result.status = NewGroupStatus::kFailed;
    result.error = "the group's files could not be made";
    if (!target->Create(group.transportSignature, group.name, group.serverKey, kSubscribedKeepDays,
                        group.readPointer)) {
        return result;
    }
    bool ok = target->SetArticleLimit(group.articleLimit);
    // The call stands before the && so that each setting is tried even after one has failed.
    ok = target->SetGroupFlag(kGroupShowHtml, group.showHtml) && ok;
    ok = target->SetGroupFlag(kGroupKeepSources, group.keepSources) && ok;
    ok = target->SetGroupFlag(kGroupReformat, group.reformat) && ok;
    if (group.headersOnly)
        ok = target->SetGroupFlag(kGroupHeadersOnly, true) && ok;
    // Has to come before the cleanup, as Unsubscribe refuses a group that is still open; on
    // success the caller gets its database back closed.
    target->Close();
    if (!ok) {
        Unsubscribe(nullptr, base);
        return result;
    }
    result.status = NewGroupStatus::kOk;
    result.error.clear();
    return result;
}

}  // namespace groupdb
