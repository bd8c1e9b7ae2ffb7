// Where a finished composition goes: a group article into the outbox store (a new item, or the
// item being edited saved back), into its Outbox or Drafts folder. The store is opened for the
// one operation and closed again; every failure is answered with a text for the user, so the
// composer can keep the text and say why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/message/dates.h"

namespace compose {

struct GroupArticle {
    std::u16string serverKey;
    std::u16string groupName;
    std::u16string from;  // the sender line, "Name <address>"
    std::u16string subject;
    std::u16string body;  // CR LF line ends
    uint32_t codePage = 0;
    int32_t transferEncoding = 0;
    std::u16string keywords;
    std::string replyMessageId;  // the answered article's identifier; empty for a new article
    std::u16string recipient;    // the answered article's sender
    int16_t signature = 0;       // the transport that posts it
    // The item being edited (-1 for a new one) as it was when the editing began: a pack in
    // between renumbers the items, and then the text is filed as a new item instead.
    int32_t outgoingItem = -1;
    message::DateTime editedTime;
    int32_t editedBodyOffset = -1;
};

struct [[nodiscard]] FilingResult {
    bool ok = false;
    int32_t item = -1;
    std::u16string error;  // why not, when !ok
};

// The article that edits outgoing item `number`; false when the store cannot be opened or has
// no such item (`error` then says why).
bool ReadOutgoingItem(int32_t number, GroupArticle* article, std::u16string* error,
                      std::u16string_view databaseFolder = {});

// Files `article` into `folder` (outbox::kFolderOutbox or kFolderDrafts). `databaseFolder` is a
// device path; empty: the configured database folder.
FilingResult FileGroupArticle(const GroupArticle& article, int16_t folder,
                              std::u16string_view databaseFolder = {});

// The characters of `text` that the code page cannot hold (each once, in order of appearance);
// empty when all of them survive the conversion.
std::u16string LostCharacters(std::u16string_view text, uint32_t codePage);

}  // namespace compose
