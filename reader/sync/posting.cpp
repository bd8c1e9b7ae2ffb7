/*
 * Sends the Outbox in two passes over the same enumeration: SendOutbox counts the items to size
 * the progress range, then PostAll starts again and posts those whose signature matches the
 * transport. The store's error text carries the outcome between the two: PostAll returns nothing
 * and sets the text on a failure, and SendOutbox turns an empty text into true.
 */
#include "reader/sync/posting.h"

#include <sched.h>

#include "platform/codepage.h"
#include "reader/transport/transport_library.h"
#include "shared/progress/progress.h"

namespace synchronization {

SelectedTransport SelectedFrom(const transport::TransportEntry& entry, std::string folder) {
    SelectedTransport selected;
    selected.fileName = entry.fileName;
    selected.folder = std::move(folder);
    selected.signature = entry.signature;
    selected.structured = entry.structured != 0;
    return selected;
}
namespace {

// Posts every Outbox item of the selected transport; stops at the first failure.
void PostAll(outbox::OutboxStore* box, const SelectedTransport& selected,
             progress::Progress* progress, int32_t owner) {
    if (progress != nullptr) {
        progress->SetText(owner, kPostingText);
        progress->SetPosition(owner, 0);
        progress->SetIcon(owner, progress::kIconPosting);
    }
    int32_t position = 0;
    box->Begin();
    while (box->Next(outbox::kFolderOutbox)) {
        sched_yield();
        const int32_t number = box->current();
        // A copy, because item() refers to the store's own last loaded item, while the Body and
        // MarkSent calls below work on that same store.
        const outbox::OutgoingItem item = box->item();
        // An item with another signature stays in the Outbox without an error, yet still advances
        // the position: with three items, one of them foreign, the range is 0 to 3 and the
        // position ends at 3.
        if (item.signature == selected.signature) {
            transport::TransportLibrary library(
                selected.fileName, static_cast<int32_t>(item.codePage), selected.folder);
            if (!library.loaded()) {
                box->SetError(kErrorConnecting + platform::Utf8ToUtf16(library.Error()));
                return;
            }
            if (library.api().Connect(item.serverKey.c_str()) == 0) {
                box->SetError(kErrorConnecting + transport::TransportErrorText(library));
                return;
            }
            sched_yield();
            if (library.api().Select(item.groupName.c_str()) == 0) {
                box->SetError(kErrorSelectingForPost + transport::TransportErrorText(library));
                return;
            }
            const std::u16string body = box->Body(number);
            const int32_t posted = library.api().Post(
                item.from.c_str(), item.subject.c_str(), body.c_str(), item.references.c_str(),
                item.commentTo.c_str(), item.transferEncoding, item.keywords.c_str());
            // Returning before MarkSent leaves the item in the Outbox for a later run.
            if (posted == 0) {
                box->SetError(kErrorSending + transport::TransportErrorText(library));
                return;
            }
            box->MarkSent(number);  // also keeps the enumeration at this item
        }
        if (progress != nullptr) {
            progress->SetPosition(owner, ++position);
            // A stop request is noticed only between items and sets no error text, so SendOutbox
            // still answers true with items left unsent.
            if (!progress->Continues(owner))
                return;
        }
    }
}

}  // namespace

bool SendOutbox(outbox::OutboxStore* box, const SelectedTransport& transport,
                progress::Progress* progress, int32_t owner) {
    // Cleared first, since a text left by an earlier run would make this one answer false.
    box->SetError(std::u16string());
    const bool began = progress != nullptr && !progress->running();
    if (began)
        progress->Begin(owner);
    int32_t count = 0;
    box->Begin();
    while (box->Next(outbox::kFolderOutbox))
        ++count;
    if (count > 0) {
        if (progress != nullptr)
            progress->SetRange(owner, 0, count);
        PostAll(box, transport, progress, owner);
    }
    if (began)
        progress->End(owner);
    return box->error().empty();
}

}  // namespace synchronization
