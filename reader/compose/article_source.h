// What a composition takes from the settings and from the open group with its current article:
// the templates, the reply mode, the user's identity and the article's fields and text (copied
// as stored, or quoted through the composer's reformatter).
#pragma once

#include "reader/compose/composition.h"

namespace groupdb {
class DisplayReformatter;
class GroupDatabase;
}  // namespace groupdb
namespace settings {
class SettingsStore;
}

namespace compose {

Templates TemplatesOf(const settings::SettingsStore& store);
// GroupReplyMode or EmailReplyMode; a value out of range is the copy mode.
ReplyMode ReplyModeOf(const settings::SettingsStore& store, Kind kind);

// The source of a composition. `db` may be null or closed (no group): only the user and the
// moment are filled. With a current article its From, subject and date text are taken, and in
// the copy mode its text as stored; in the quote mode its text reformatted by `quoter` (the
// composer's text control; null: character width) with the author's quote mark.
Source SourceOf(groupdb::GroupDatabase* db, Kind kind, ReplyMode mode,
                groupdb::DisplayReformatter* quoter, const settings::SettingsStore& store);

// Everything a composer starts with for a composition of `kind` (not kEditOutgoing) over the
// current article of `db` (for a new article only the group is used): the composition itself,
// the group's code page, transfer encoding and keywords, and where the article goes and what
// it answers.
struct Draft {
    Composition composition;
    uint32_t codePage = 0;
    int32_t transferEncoding = 0;
    std::u16string keywords;
    // E-mail replies: the reply address; group replies: the answered article's sender.
    std::u16string recipient;
    std::u16string serverKey;
    std::u16string groupName;
    std::string replyMessageId;  // group replies: the answered article (References)
    std::string answeredId;      // e-mail replies: the answered article (In-Reply-To)
};
// The reply mode comes from `store`, and a quoted text is reformatted by `quoter` (the
// composer's text control).
Draft DraftOf(Kind kind, groupdb::GroupDatabase* db, groupdb::DisplayReformatter* quoter,
              const settings::SettingsStore& store);

// Opens, in `db`, the group that carbon copy `item` of the outbox store was filed from (found by
// its group name and server key) and selects the article it copies (its references field). False
// when the item, the group or the article is gone; `db` is then closed.
bool OpenOriginal(int32_t item, groupdb::GroupDatabase* db);

}  // namespace compose
