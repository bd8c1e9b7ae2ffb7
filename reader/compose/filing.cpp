#include "reader/compose/filing.h"

#include <unordered_set>

#include "reader/sync/outbox.h"
#include "shared/message/codepages.h"

namespace compose {

namespace {

constexpr char16_t kCannotOpen[] = u"The outbox cannot be opened: ";
constexpr char16_t kCannotStore[] =
    u"The article could not be stored in the outbox (the device may be full).";

// Opens the store in `databaseFolder` (empty: the configured folder); false with the reason in
// `error` when it cannot be opened.
bool OpenBox(outbox::OutboxStore* box, std::u16string_view databaseFolder, std::u16string* error) {
    const store::OpenStatus status =
        databaseFolder.empty() ? box->Open() : box->Open(databaseFolder);
    if (!status)
        *error = kCannotOpen + status.text;
    return status.ok();
}

}  // namespace

bool ReadOutgoingItem(int32_t number, GroupArticle* article, std::u16string* error,
                      std::u16string_view databaseFolder) {
    outbox::OutboxStore box;
    if (!OpenBox(&box, databaseFolder, error))
        return false;
    // An item marked deleted counts as gone although it can still be read. Up to here `article` is
    // untouched, so a failed call leaves the caller's copy as it was.
    if (!box.Read(number) || box.item().deleted()) {
        *error = u"The item is no longer in the outbox.";
        return false;
    }
    const outbox::OutgoingItem& item = box.item();
    *article = GroupArticle();
    article->serverKey = item.serverKey;
    article->groupName = item.groupName;
    article->from = item.from;
    article->subject = item.subject;
    article->body = box.Body(number);
    article->codePage = item.codePage;
    article->transferEncoding = item.transferEncoding;
    article->keywords = item.keywords;
    article->replyMessageId = item.references;
    article->recipient = item.commentTo;
    article->signature = item.signature;
    // Number, time and body offset together identify the item when it is filed again; all three
    // must be carried along unchanged.
    article->outgoingItem = number;
    article->editedTime = item.time;
    article->editedBodyOffset = item.bodyOffset;
    return true;
}

FilingResult FileGroupArticle(const GroupArticle& article, int16_t folder,
                              std::u16string_view databaseFolder) {
    FilingResult result;
    outbox::OutboxStore box;
    if (!OpenBox(&box, databaseFolder, &result.error))
        return result;
    if (article.outgoingItem >= 0 && box.Read(article.outgoingItem) && !box.item().deleted() &&
        box.item().time == article.editedTime &&
        box.item().bodyOffset == article.editedBodyOffset) {
        const std::u16string* from = article.from.empty() ? nullptr : &article.from;
        if (!box.Save(article.outgoingItem, folder, article.subject, article.body, from,
                      article.codePage)) {
            result.error = kCannotStore;
            return result;
        }
        result.ok = true;
        result.item = article.outgoingItem;
        return result;
    }
    // A new article, or one whose item went away while it was edited: a new item.
    box.SetServerKey(article.serverKey);
    box.SetGroupName(article.groupName);
    box.SetFrom(article.from);
    outbox::NewItem item;
    item.signature = article.signature;
    item.folder = folder;
    item.codePage = article.codePage;
    item.transferEncoding = article.transferEncoding;
    item.keywords = article.keywords;
    item.subject = article.subject;
    item.body = article.body;
    if (!article.replyMessageId.empty()) {
        item.references = &article.replyMessageId;
        item.commentTo = &article.recipient;
    }
    result.item = box.Add(item);
    result.ok = result.item >= 0;
    if (!result.ok)
        result.error = kCannotStore;
    return result;
}

std::u16string LostCharacters(std::u16string_view text, uint32_t codePage) {
    std::u16string lost;
    std::unordered_set<char32_t> seen;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80)
            continue;  // every code page of the table holds ASCII
        // A surrogate pair is tested as one character, since its halves mean nothing to a code
        // page; an unpaired half is tested by itself.
        size_t length = 1;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            length = 2;
        const std::u16string_view one = text.substr(i, length);
        // A pair is packed into 32 bits, so U+1F600 gives 0xD83DDE00, which cannot equal the key
        // of a single unit (at most 0xFFFF).
        const char32_t key = length == 2 ? (char32_t(c) << 16) | text[i + 1] : c;
        i += length - 1;
        if (!seen.insert(key).second)
            continue;
        // Comparing the round trip catches a replacement by "?" as well as one by a similar
        // letter, because either comes back different from the original.
        if (message::ToWide(message::FromWide(one, codePage), codePage) != one)
            lost += one;
    }
    return lost;
}

}  // namespace compose
