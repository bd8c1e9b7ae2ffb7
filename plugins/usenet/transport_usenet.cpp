// TransportUsenet.DLL: the thirty entry points of the transport contract for news servers.
// The library holds at most one NntpTransport; Create replaces it (closing the old one's
// connection first) and Drop destroys it. Entry points called without a transport object
// answer as for a failed call: 0, null or an empty text.
#include <memory>
#include <string>

#include "platform/hires.h"
#include "plugins/dialogs/dialog_module.h"
#include "plugins/usenet/article_post.h"
#include "plugins/usenet/nntp_transport.h"
#include "shared/message/codepages.h"
#include "shared/transport_abi/transport_abi.h"
#include "shared/transport_abi/transport_plugin.h"

// The screen variant, written by the post-setup chooser into the installed file.
PELORIN_HI_RES_AWARE(0);

namespace {

// Static storage keeps this text and kEmpty valid after the call returns, so a caller may hold the
// pointer and has nothing to free.
constexpr char16_t kNoError[] = u"";
constexpr char kDialogModule[] = "UsenetDialogs.so";
constexpr char kEmpty[] = "";

// The one piece of state behind all the entry points. It tests false while empty, so each function
// checks it before reaching through it.
transport::PluginSlot<usenet::NntpTransport> gTransport;

// Handed to the Create macro below as its factory. The options are read anew for each object, with
// the code page the caller asked for.
std::unique_ptr<usenet::NntpTransport> NewTransport(int32_t codePage) {
    return std::make_unique<usenet::NntpTransport>(usenet::ReadTransportOptions(codePage));
}

// The pointer leads into the transport itself, so it must not be kept across a Create or Drop.
const message::MimeArticle* Article() {
    return gTransport ? &gTransport->article() : nullptr;
}

// The getter type demands a reference to a stored string. A getter returning by value would leave
// c_str() pointing into a temporary that is gone before the caller reads it.
const char* Field(const std::string& (message::MimeArticle::*getter)() const) {
    const message::MimeArticle* article = Article();
    return article != nullptr ? (article->*getter)().c_str() : kEmpty;
}

// Building a u16string from a null pointer is undefined, so null from the caller becomes an empty
// string here and the transport never sees the difference.
std::u16string WideArgument(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

// Create closes the old object's connection before the new object exists.
PELORIN_TRANSPORT_CREATE_DROP(gTransport, NewTransport)
PELORIN_TRANSPORT_IDENTITY(u"NNTP", transport::kSignatureNntp, 0, 1)

PELORIN_TRANSPORT_EXPORT int32_t Connect(const char16_t* serverKey) {
    // The && binds tighter than the ?:, so 1 needs both a transport and a successful call; with an
    // empty slot the right side is not evaluated.
    return gTransport && gTransport->Connect(WideArgument(serverKey)) ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t Select(const char16_t* groupName) {
    return gTransport && gTransport->Select(WideArgument(groupName)) ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT void Disconnect() {
    if (gTransport)
        gTransport->Disconnect();
}

PELORIN_TRANSPORT_EXPORT const char16_t* GetError() {
    // An empty text is also the answer when no transport exists, so it does not by itself prove
    // that the last call succeeded.
    return gTransport ? gTransport->error().c_str() : kNoError;
}

PELORIN_TRANSPORT_EXPORT int32_t QueryGroups() {
    return gTransport && gTransport->QueryGroups() ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT const char16_t* FetchGroups() {
    // Null, not an empty text, stands for the missing transport here.
    return gTransport ? gTransport->FetchGroups() : nullptr;
}

PELORIN_TRANSPORT_EXPORT int32_t Query(int32_t lastArticleNumber) {
    // The transport's number is passed through unchanged, unlike the calls that reduce a bool to 1
    // or 0.
    return gTransport ? gTransport->Query(lastArticleNumber) : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t Fetch(int32_t withBody) {
    // Any nonzero flag asks for the body: 2 or -1 counts the same as 1.
    return gTransport && gTransport->Fetch(withBody != 0) ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t Incomplete() {
    return gTransport && gTransport->incomplete() ? 1 : 0;
}

PELORIN_TRANSPORT_EXPORT int32_t GetID() {
    // A missing transport gives -1 here, not the 0 used by the other integer calls.
    return gTransport ? gTransport->currentId() : -1;
}

PELORIN_TRANSPORT_EXPORT const char* GetBuffer() {
    return Field(&message::MimeArticle::source);
}

PELORIN_TRANSPORT_EXPORT const char* GetFrom() {
    return Field(&message::MimeArticle::from);
}

PELORIN_TRANSPORT_EXPORT const char* GetSubject() {
    return Field(&message::MimeArticle::subject);
}

PELORIN_TRANSPORT_EXPORT const char* GetText() {
    return Field(&message::MimeArticle::text);
}

PELORIN_TRANSPORT_EXPORT const char* GetHtml() {
    const message::MimeArticle* article = Article();
    // An empty HTML part is reported as null, so callers test the pointer; GetText returns an
    // empty string in the same case.
    return article != nullptr && !article->html().empty() ? article->html().c_str() : nullptr;
}

PELORIN_TRANSPORT_EXPORT int32_t GetList() {
    return Article() != nullptr ? Article()->attachmentCount() : 0;
}

PELORIN_TRANSPORT_EXPORT const char* GetMessageID() {
    // The ID is taken from the transport and not from the article, which is why this does not go
    // through Field.
    return gTransport ? gTransport->messageId().c_str() : kEmpty;
}

PELORIN_TRANSPORT_EXPORT const char* GetReferences() {
    return Field(&message::MimeArticle::lastReference);
}

PELORIN_TRANSPORT_EXPORT int32_t GetCodepage() {
    // 0 means that there is no transport to ask.
    return Article() != nullptr ? static_cast<int32_t>(Article()->codePage()) : 0;
}

PELORIN_TRANSPORT_EXPORT TransportDateTime GetTime() {
    // Without a transport a default-constructed date is converted, so the caller still receives a
    // filled structure by value.
    return transport::ToTransportDateTime(Article() != nullptr ? Article()->date()
                                                               : message::DateTime());
}

// An article larger than the size limit (-1: none) is refused, not cut.
PELORIN_TRANSPORT_EXPORT const char* LoadArticle(const char* messageId, int32_t /*sizeLimit*/,
                                                 int32_t /*reserved*/) {
    return gTransport ? gTransport->LoadArticle(messageId) : kEmpty;
}

PELORIN_TRANSPORT_EXPORT int32_t Post(const char16_t* from, const char16_t* subject,
                                      const char16_t* body, const char* references,
                                      const char16_t* commentTo, int32_t bodyEncoding,
                                      const char16_t* keywords) {
    // Checked first so that no argument is copied when nothing can be posted.
    if (!gTransport)
        return 0;
    // The input holds its own copies of the texts, with each null pointer turned into an empty
    // string.
    usenet::PostInput input;
    input.from = WideArgument(from);
    input.subject = WideArgument(subject);
    input.body = WideArgument(body);
    // This is a narrow string, so WideArgument does not fit, but null needs the same guard:
    // std::string cannot be assigned from a null pointer.
    input.references = references != nullptr ? references : "";
    input.commentTo = WideArgument(commentTo);
    // A value that matches neither named constant is not an error; the article goes out as 8-bit.
    switch (bodyEncoding) {
        case transport::kBodyBase64:
            input.encoding = usenet::PostEncoding::kBase64;
            break;
        case transport::kBodyQuotedPrintable:
            input.encoding = usenet::PostEncoding::kQuotedPrintable;
            break;
        default:
            input.encoding = usenet::PostEncoding::k8Bit;
            break;
    }
    input.keywords = WideArgument(keywords);
    return gTransport->Post(input) ? 1 : 0;
}

// The dialogs live in UsenetDialogs.so, loaded only where widgets can be shown; the companion
// loads the library headless and gets 0.
PELORIN_TRANSPORT_EXPORT int32_t Subscribe(void* parentWindow, void* groupDatabase) {
    // The dialog can run before Create: the code page is then passed as 0.
    return plugin_ui::RunDialog(kDialogModule, plugin_ui::kSubscribeEntry, parentWindow,
                                groupDatabase,
                                gTransport ? static_cast<int32_t>(gTransport->codePage()) : 0);
}

PELORIN_TRANSPORT_EXPORT int32_t Property(void* parentWindow, void* groupDatabase) {
    // Refused before the dialog module is involved. Subscribe has no such check and hands a null
    // database on.
    if (groupDatabase == nullptr)
        return 0;
    return plugin_ui::RunDialog(kDialogModule, plugin_ui::kPropertyEntry, parentWindow,
                                groupDatabase, 0);
}
