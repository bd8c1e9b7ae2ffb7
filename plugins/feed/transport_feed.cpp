// TransportFeed.DLL: the thirty entry points of the transport contract for RSS feeds. The
// library holds at most one FeedTransport; Create replaces it and Drop destroys it. Entry
// points called without a transport object answer as for an empty feed.
#include <memory>

#include "platform/hires.h"
#include "plugins/dialogs/dialog_module.h"
#include "plugins/feed/feed_transport.h"
#include "shared/transport_abi/transport_abi.h"
#include "shared/transport_abi/transport_plugin.h"

// The screen variant, written by the post-setup chooser into the installed file.
PELORIN_HI_RES_AWARE(0);

namespace {

constexpr char16_t kNoError[] = u"";
constexpr char kDialogModule[] = "FeedDialogs.so";

transport::PluginSlot<feed::FeedTransport> gTransport;

std::unique_ptr<feed::FeedTransport> NewTransport(int32_t codePage) {
    return std::make_unique<feed::FeedTransport>(codePage);
}

feed::FeedArticles* Articles() {
    return gTransport ? &gTransport->articles() : nullptr;
}

}  // namespace

PELORIN_TRANSPORT_CREATE_DROP(gTransport, NewTransport)
PELORIN_TRANSPORT_IDENTITY(u"RSS", transport::kSignatureFeed, 1, 0)

PELORIN_TRANSPORT_EXPORT int32_t Connect(const char16_t* serverKey) {
    return gTransport && gTransport->Connect(serverKey) ? 1 : 0;
}

// The first channel is always the one read; the group's name says whose copy of the feed is
// compared with the server's.
PELORIN_TRANSPORT_EXPORT int32_t Select(const char16_t* groupName) {
    return gTransport && gTransport->Select(groupName) ? 1 : 0;
}

// A stop request from another thread while Connect downloads: the download ends at once.
PELORIN_TRANSPORT_EXPORT void Disconnect() {
    if (gTransport)
        gTransport->Stop();
}

PELORIN_TRANSPORT_EXPORT const char16_t* GetError() {
    return gTransport ? gTransport->lastFailureText().c_str() : kNoError;
}

PELORIN_TRANSPORT_EXPORT int32_t QueryGroups() {
    return gTransport && gTransport->QueryGroups() ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT const char16_t* FetchGroups() {
    return Articles() != nullptr ? Articles()->FetchGroups() : nullptr;
}

PELORIN_TRANSPORT_EXPORT int32_t Query(int32_t /*lastArticleNumber: all items*/) {
    return gTransport ? gTransport->Query() : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t Fetch(int32_t /*withBody: always whole*/) {
    return gTransport && gTransport->Fetch() ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t Incomplete() {
    return 0;
}

PELORIN_TRANSPORT_EXPORT int32_t GetID() {
    return 0;
}

PELORIN_TRANSPORT_EXPORT const char* GetBuffer() {
    return Articles() != nullptr ? Articles()->GetBuffer() : "";
}

PELORIN_TRANSPORT_EXPORT const char* GetFrom() {
    return Articles() != nullptr ? Articles()->GetFrom() : "";
}

PELORIN_TRANSPORT_EXPORT const char* GetSubject() {
    return Articles() != nullptr ? Articles()->GetSubject() : nullptr;
}

PELORIN_TRANSPORT_EXPORT const char* GetText() {
    return Articles() != nullptr ? Articles()->GetText() : nullptr;
}

PELORIN_TRANSPORT_EXPORT const char* GetHtml() {
    return Articles() != nullptr ? Articles()->GetHtml() : nullptr;
}

PELORIN_TRANSPORT_EXPORT int32_t GetList() {
    return 0;
}

PELORIN_TRANSPORT_EXPORT const char* GetMessageID() {
    return Articles() != nullptr ? Articles()->GetMessageID() : "";
}

PELORIN_TRANSPORT_EXPORT const char* GetReferences() {
    return Articles() != nullptr ? Articles()->GetReferences() : nullptr;
}

PELORIN_TRANSPORT_EXPORT int32_t GetCodepage() {
    return Articles() != nullptr ? static_cast<int32_t>(Articles()->codePage()) : 0;
}

PELORIN_TRANSPORT_EXPORT TransportDateTime GetTime() {
    return transport::ToTransportDateTime(Articles() != nullptr ? Articles()->GetTime()
                                                                : message::NowUtc());
}

PELORIN_TRANSPORT_EXPORT const char* LoadArticle(const char* messageId, int32_t /*sizeLimit*/,
                                                 int32_t /*reserved*/) {
    return gTransport ? gTransport->LoadArticle(messageId) : nullptr;
}

// Feeds are read-only: nothing is sent, nothing touches the network.
PELORIN_TRANSPORT_EXPORT int32_t Post(const char16_t* /*from*/, const char16_t* /*subject*/,
                                      const char16_t* /*body*/, const char* /*references*/,
                                      const char16_t* /*commentTo*/, int32_t /*bodyEncoding*/,
                                      const char16_t* /*keywords*/) {
    return 0;
}

// The dialogs live in FeedDialogs.so, loaded only where widgets can be shown; the companion loads
// the library headless and gets 0.
PELORIN_TRANSPORT_EXPORT int32_t Subscribe(void* parentWindow, void* groupDatabase) {
    const int32_t codePage =
        gTransport ? static_cast<int32_t>(gTransport->articles().codePage()) : 0;
    return plugin_ui::RunDialog(kDialogModule, plugin_ui::kSubscribeEntry, parentWindow,
                                groupDatabase, codePage);
}

PELORIN_TRANSPORT_EXPORT int32_t Property(void* parentWindow, void* groupDatabase) {
    if (groupDatabase == nullptr)
        return 0;
    return plugin_ui::RunDialog(kDialogModule, plugin_ui::kPropertyEntry, parentWindow,
                                groupDatabase, 0);
}
