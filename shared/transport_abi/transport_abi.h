// The contract between the reader and its transport plug-ins: thirty plain C entry points that
// every "Transport*.DLL" exports under these exact names.
//
// Strings: wide strings are UTF-16 (char16_t), 8-bit strings are in the code page GetCodepage
// reports; both are NUL-terminated. Every pointer a transport returns is owned by the transport
// object and stays valid until the next call that refills the same value, the next Create, or
// Drop: callers copy what they keep. "bool" results are 32-bit integers, 0 for false.
// Calls on one transport object never overlap; they may come from different threads in turn.
#pragma once

#include <cstdint>

extern "C" {

// The 16-byte date-time record (UTC), returned by value.
struct TransportDateTime {
    uint16_t year;
    uint16_t month;
    uint16_t dayOfWeek;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

using TransportCreateFn = void (*)(int32_t codePage);
using TransportDropFn = void (*)();
using TransportWideFn = const char16_t* (*)();
using TransportIntFn = int32_t (*)();
using TransportConnectFn = int32_t (*)(const char16_t* serverKey);
using TransportSelectFn = int32_t (*)(const char16_t* groupName);
using TransportVoidFn = void (*)();
using TransportQueryFn = int32_t (*)(int32_t lastArticleNumber);
using TransportFetchFn = int32_t (*)(int32_t withBody);
using TransportTextFn = const char* (*)();
using TransportTimeFn = TransportDateTime (*)();
using TransportLoadArticleFn = const char* (*)(const char* messageId, int32_t sizeLimit,
                                               int32_t reserved);
using TransportPostFn = int32_t (*)(const char16_t* from, const char16_t* subject,
                                    const char16_t* body, const char* references,
                                    const char16_t* commentTo, int32_t bodyEncoding,
                                    const char16_t* keywords);
using TransportDialogFn = int32_t (*)(void* parentWindow, void* groupDatabase);
}

// Declares an entry point with the visibility that makes the plug-in export it.
#define PELORIN_TRANSPORT_EXPORT extern "C" __attribute__((visibility("default")))

namespace transport {

// Transport signatures of the delivered transports.
constexpr int32_t kSignatureNntp = 0;
constexpr int32_t kSignatureFeed = 51;

// What the reader asks a subscription wizard to start with (a link or file the desktop handed
// it): text properties of the window handed to Subscribe as its parent; absent when none.
constexpr char kSubscribeServerProperty[] = "pelorinSubscribeServer";  // a news server key
constexpr char kSubscribeGroupProperty[] = "pelorinSubscribeGroup";    // a newsgroup's name
constexpr char kSubscribeFeedProperty[] = "pelorinSubscribeFeed";      // a feed's address
constexpr char kSubscribeOpmlProperty[] = "pelorinSubscribeOpml";      // an OPML file (host path)

// Body encodings of Post.
enum BodyEncoding : int32_t { kBody8Bit = 0, kBodyBase64 = 1, kBodyQuotedPrintable = 2 };

// LoadArticle's size limit meaning "the whole article".
constexpr int32_t kNoSizeLimit = -1;

// The resolved entry points of one loaded library.
struct EntryPoints {
    TransportCreateFn Create;
    TransportDropFn Drop;
    TransportWideFn GetTitle;
    TransportIntFn GetSignature;
    TransportIntFn Structured;
    TransportIntFn EnablePost;
    TransportConnectFn Connect;
    TransportSelectFn Select;
    TransportVoidFn Disconnect;
    TransportWideFn GetError;
    TransportIntFn QueryGroups;
    TransportWideFn FetchGroups;
    TransportQueryFn Query;
    TransportFetchFn Fetch;
    TransportIntFn Incomplete;
    TransportIntFn GetID;
    TransportTextFn GetBuffer;
    TransportTextFn GetFrom;
    TransportTextFn GetSubject;
    TransportTextFn GetText;
    TransportTextFn GetHtml;
    TransportIntFn GetList;
    TransportTextFn GetMessageID;
    TransportTextFn GetReferences;
    TransportIntFn GetCodepage;
    TransportTimeFn GetTime;
    TransportLoadArticleFn LoadArticle;
    TransportPostFn Post;
    TransportDialogFn Subscribe;
    TransportDialogFn Property;
};

constexpr int kEntryPointCount = 30;
static_assert(sizeof(EntryPoints) == kEntryPointCount * sizeof(void*),
              "one pointer per entry point");

// The exported names, in the order of the fields of EntryPoints.
inline constexpr const char* kEntryPointNames[kEntryPointCount] = {
    "Create",      "Drop",    "GetTitle",    "GetSignature", "Structured",   "EnablePost",
    "Connect",     "Select",  "Disconnect",  "GetError",     "QueryGroups",  "FetchGroups",
    "Query",       "Fetch",   "Incomplete",  "GetID",        "GetBuffer",    "GetFrom",
    "GetSubject",  "GetText", "GetHtml",     "GetList",      "GetMessageID", "GetReferences",
    "GetCodepage", "GetTime", "LoadArticle", "Post",         "Subscribe",    "Property",
};

}  // namespace transport
