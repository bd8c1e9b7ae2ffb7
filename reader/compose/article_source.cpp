#include "reader/compose/article_source.h"

#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/groupdb/transport_session.h"
#include "shared/message/dates.h"
#include "shared/message/text_reformatter.h"
#include "shared/settings/settings_store.h"

namespace compose {

Templates TemplatesOf(const settings::SettingsStore& store) {
    // Read as stored: an empty template is replaced by its default when it is expanded.
    Templates templates;
    templates.newArticleHello = store.ReadString(settings::kNewArticleHello.name);
    templates.replyArticleHello = store.ReadString(settings::kReplyArticleHello.name);
    templates.articleBye = store.ReadString(settings::kArticleBye.name);
    templates.replyEmailHello = store.ReadString(settings::kReplyEmailHello.name);
    templates.emailBye = store.ReadString(settings::kEmailBye.name);
    return templates;
}

ReplyMode ReplyModeOf(const settings::SettingsStore& store, Kind kind) {
    const int32_t value = store.Read(kind == Kind::kEmailReply ? settings::kEmailReplyMode
                                                               : settings::kGroupReplyMode);
    if (value == static_cast<int32_t>(ReplyMode::kQuote))
        return ReplyMode::kQuote;
    if (value == static_cast<int32_t>(ReplyMode::kNone))
        return ReplyMode::kNone;
    if (value == static_cast<int32_t>(ReplyMode::kQuoteBelow))
        return ReplyMode::kQuoteBelow;
    return ReplyMode::kCopy;
}

// Filled in stages: each early return leaves the later fields empty, so the identity and time are
// present even without a database.
Source SourceOf(groupdb::GroupDatabase* db, Kind kind, ReplyMode mode,
                groupdb::DisplayReformatter* quoter, const settings::SettingsStore& store) {
    Source source;
    source.userName = store.Read(settings::kLastUserName);
    source.userEmail = store.Read(settings::kLastUserEmail);
    source.now = message::FormatNowRfc822();
    if (db == nullptr || !db->IsOpen())
        return source;
    source.groupName = db->groupName();
    source.serverKey = db->serverKey();
    // A negative number means no article is selected, so only the group and server are known.
    if (db->currentNumber() < 0)
        return source;
    source.from = db->Author();
    source.subject = db->Subject();
    source.dateText = db->DateText();
    if (kind == Kind::kNewArticle || mode == ReplyMode::kNone)
        return source;

    if (mode == ReplyMode::kCopy) {
        // Detaches any reformatter set earlier, so the copied text does not pass through it.
        db->SetDisplayReformatter(nullptr);
        source.text = db->ArticleText({}, groupdb::ArticleTextOptions());
        return source;
    }
    // Lives on this stack frame, so the database must let go of it before the return; the reset
    // below does that.
    groupdb::TextReformatterAdapter characters(nullptr, message::kDefaultOutWidth);
    db->SetDisplayReformatter(quoter ? quoter : &characters);
    db->SetQuoting(true);
    source.quoted = db->ArticleText({}, groupdb::ArticleTextOptions());
    db->SetQuoting(false);
    db->SetDisplayReformatter(nullptr);
    return source;
}

// On success the database stays open on the article. After a failed attempt it is closed, but if
// no group matches it is left untouched.
bool OpenOriginal(int32_t item, groupdb::GroupDatabase* db) {
    std::u16string groupName;
    std::u16string serverKey;
    std::string messageId;
    {
        // The inner scope destroys the outbox store before the group search starts.
        outbox::OutboxStore box;
        if (!box.Open() || !box.Read(item) || box.item().deleted())
            return false;
        groupName = box.item().groupName;
        serverKey = box.item().serverKey;
        messageId = box.item().references;
    }
    if (groupName.empty() || messageId.empty())
        return false;
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        // An empty server key matches any server, so same-named groups are tried in turn until one
        // holds the message.
        if (!groupdb::ReadGroupHeader(base, &header) || header.groupName() != groupName ||
            (!serverKey.empty() && header.serverKey() != serverKey))
            continue;
        if (db->Open(base) && db->SelectById(messageId))
            return true;
        db->Close();
    }
    return false;
}

Draft DraftOf(Kind kind, groupdb::GroupDatabase* db, groupdb::DisplayReformatter* quoter,
              const settings::SettingsStore& store) {
    const ReplyMode replyMode = ReplyModeOf(store, kind);
    const Source source = SourceOf(db, kind, replyMode, quoter, store);
    Draft draft;
    draft.composition = Compose(kind, replyMode, TemplatesOf(store), source);
    draft.codePage = db->headerCodePage();
    draft.transferEncoding = groupdb::PostingTransferEncoding(db->outgoingEncoding());
    draft.keywords = db->keywords();
    if (kind == Kind::kEmailReply)
        draft.recipient = draft.composition.address;
    else if (kind == Kind::kGroupReply)
        draft.recipient = source.from;
    draft.serverKey = db->serverKey();
    draft.groupName = db->groupName();
    if (kind == Kind::kGroupReply)
        draft.replyMessageId = db->MessageId();
    if (kind == Kind::kEmailReply)
        draft.answeredId = db->MessageId();
    return draft;
}

}  // namespace compose
