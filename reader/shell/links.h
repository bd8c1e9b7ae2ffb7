// Links and files the desktop hands to the reader (its command line, or a second start): news
// links (RFC 5538: "news:", "nntp:", "snews:"), feed links ("feed:"), and feed documents or
// OPML lists saved as files; which subscribed group a link names. Nothing is fetched here: the
// file `ClassifyLinkFile` is asked about is only read, and groups are only looked at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

enum class LinkKind {
    kNone,         // not a link or file of these kinds
    kNewsGroup,    // a newsgroup, on the given server or on the user's own
    kNewsArticle,  // one article by its Message-ID ("news:<id>" or "news:id@host")
    kFeed,         // a feed to subscribe to, by its http or https address
    kOpmlFile,     // a list of feeds to import
};

struct Link {
    LinkKind kind = LinkKind::kNone;
    // kNewsGroup, kNewsArticle: the server as a server key ("host", "host:port", with ",SSL"
    // for snews), empty when the link names none (the user's own server then).
    std::u16string serverKey;
    std::u16string host;    // the server's host alone, empty when none
    std::u16string group;   // kNewsGroup: the group name
    std::string messageId;  // kNewsArticle: "<id@host>"
    std::string feedUrl;    // kFeed: an http or https address
    std::string hostPath;   // kOpmlFile, and kFeed from a file: the file
    std::u16string error;   // why a link of a known kind cannot be used (empty when it can)
};

// A link as text. A group name with wildcards, a link with user names or passwords, control
// characters, a host or group that no server would take, and any other scheme answer kNone or
// an error: nothing of such a link reaches a connection.
Link ParseLink(std::string_view text);

// A file from the command line: an OPML list (by its .opml extension, or an <opml> root), or a
// saved RSS or Atom document, which is subscribed to by the address it names for itself
// (Atom's or RSS's self link; an RSS channel's own link is a web page, not the feed). Reads at
// most the first 1 MB. kNone for anything else.
Link ClassifyLinkFile(const std::string& hostPath);

// The address a feed document names for itself (`<link rel="self" href="...">` or
// `<atom:link rel="self" ...>`), when it is an http or https address; empty otherwise.
std::string FeedSelfLink(std::string_view document);

// The subscribed news group a kNewsGroup link names: a group of the news transport of that name
// (letter case ignored), on the link's server when it names one (by host). Empty when none.
std::u16string SubscribedGroupOf(const Link& link);

// The subscribed news group that holds the article of a kNewsArticle link, and its record
// number; false when no group that can be opened now holds it.
bool FindLinkedArticle(const Link& link, std::u16string* baseName, int32_t* record);

}  // namespace shell
