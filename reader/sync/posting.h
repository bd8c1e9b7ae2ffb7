// The posting queue: sends every item of the Outbox folder, in record order, through a fresh
// instance of the selected transport each, and moves each posted item to Sent Items. The first
// failure stops the queue: that item and every later one stay in the Outbox.
#pragma once

#include <cstdint>
#include <string>

#include "reader/sync/outbox.h"
#include "reader/transport/transport_table.h"

namespace progress {
class Progress;
}

namespace synchronization {

// Error texts, each followed by the transport's own error text.
inline constexpr char16_t kErrorConnecting[] = u"Error connecting to network : ";
inline constexpr char16_t kErrorSelectingForPost[] = u"Error selecting group : ";
inline constexpr char16_t kErrorSending[] = u"Error sending message : ";
inline constexpr char16_t kPostingText[] = u"Posting...";

// The transport that posts: the selected entry of the transport table.
struct SelectedTransport {
    std::u16string fileName;  // library file name, found in `folder`
    std::string folder;       // host folder of the plug-ins (the program's own folder)
    int32_t signature = 0;
    bool structured = false;
};

// The transport of a table entry, loaded from `folder`.
SelectedTransport SelectedFrom(const transport::TransportEntry& entry, std::string folder);

// Posts the Outbox folder of `box` (open). Leaves the run's error text in box->error() (empty
// when all went well) and answers whether it is empty. Uses the progress display as `owner`:
// when it is already running it is kept as it is, otherwise begun and ended here.
bool SendOutbox(outbox::OutboxStore* box, const SelectedTransport& transport,
                progress::Progress* progress, int32_t owner);

}  // namespace synchronization
