#include "reader/shell/links.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/codepage.h"
#include "platform/device.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/records.h"
#include "shared/message/address_parser.h"
#include "shared/message/ascii.h"
#include "shared/transport_abi/transport_abi.h"

namespace shell {
namespace {

constexpr int kPlainPort = 119;
constexpr int kTlsPort = 563;
constexpr size_t kMaxGroupName = 255;
constexpr size_t kMaxMessageId = 250;
constexpr size_t kMaxHost = 253;
constexpr size_t kMaxUrl = 2048;
constexpr size_t kSniffBytes = 1 << 20;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           message::LowerAscii(text.substr(0, prefix.size())) == prefix;
}

std::u16string Wide(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Percent escapes decoded; false for a broken escape.
bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = message::HexValue(text[i + 1]);
        const int low = message::HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

// A group name as news servers take it: printable ASCII, no wildcard or list characters.
bool GoodGroupName(std::string_view name) {
    if (name.empty() || name.size() > kMaxGroupName || !Printable(name))
        return false;
    return name.find_first_of("*?[]!\\,:/<>@") == std::string_view::npos;
}

bool HasWildcard(std::string_view name) {
    return name.find_first_of("*?[") != std::string_view::npos;
}

bool GoodHost(std::string_view host) {
    if (host.empty() || host.size() > kMaxHost)
        return false;
    if (host.front() == '[')  // an IPv6 address
        return host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
                   return std::isxdigit(c) || c == ':' || c == '.';
               });
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_';
    });
}

bool GoodMessageId(std::string_view id) {
    return id.size() >= 5 && id.size() <= kMaxMessageId && id.front() == '<' && id.back() == '>' &&
           Printable(id) && id.find('@') != std::string_view::npos &&
           id.find_first_of("<>", 1) == id.size() - 1;
}

Link Failed(LinkKind kind, std::u16string why) {
    Link link;
    link.kind = kind;
    link.error = std::move(why);
    return link;
}

// "news:", "nntp:" and "snews:" links.
Link ParseNewsLink(std::string_view text, std::string_view scheme) {
    const bool tls = scheme == "snews";
    std::string_view rest = text.substr(scheme.size() + 1);
    Link link;
    link.kind = LinkKind::kNewsGroup;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (authority.find('@') != std::string_view::npos)
            return Failed(LinkKind::kNewsGroup,
                          u"Links that carry a user name or password are not opened.");
        std::string_view host = authority;
        int port = 0;
        const size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos &&
            authority.find(']', colon) == std::string_view::npos) {
            host = authority.substr(0, colon);
            const std::string_view digits = authority.substr(colon + 1);
            if (digits.empty() || digits.size() > 5 ||
                !std::all_of(digits.begin(), digits.end(),
                             [](unsigned char c) { return std::isdigit(c); }))
                return Failed(LinkKind::kNewsGroup, u"The link's port is not a number.");
            port = std::stoi(std::string(digits));
            if (port < 1 || port > 65535)
                return Failed(LinkKind::kNewsGroup, u"The link's port is out of range.");
        }
        if (!host.empty()) {
            if (!GoodHost(host))
                return Failed(LinkKind::kNewsGroup, u"The link's server name is not valid.");
            link.host = Wide(message::LowerAscii(host));
            if (port == 0)
                port = tls ? kTlsPort : kPlainPort;
            link.serverKey = link.host;
            if (port != kPlainPort || tls)
                link.serverKey += u":" + Wide(std::to_string(port));
            if (tls)
                link.serverKey += u",SSL";
        }
    } else if (scheme != "news") {
        return Failed(LinkKind::kNewsGroup, u"The link names no server.");
    }
    // What is left: a group (with an article number after it, for nntp:), or a Message-ID.
    std::string decoded;
    if (!Unescape(rest, &decoded))
        return Failed(LinkKind::kNewsGroup, u"The link is not well formed.");
    if (decoded.find('@') != std::string::npos) {
        std::string id = decoded.front() == '<' ? decoded : "<" + decoded + ">";
        if (!GoodMessageId(id))
            return Failed(LinkKind::kNewsArticle, u"The link's article identifier is not valid.");
        link.kind = LinkKind::kNewsArticle;
        link.messageId = std::move(id);
        return link;
    }
    if (scheme == "nntp") {
        // nntp://host/group/number: the group is opened.
        const size_t slash = decoded.find('/');
        if (slash != std::string::npos) {
            const std::string number = decoded.substr(slash + 1);
            if (!std::all_of(number.begin(), number.end(),
                             [](unsigned char c) { return std::isdigit(c); }))
                return Failed(LinkKind::kNewsGroup, u"The link is not well formed.");
            decoded.resize(slash);
        }
    }
    if (decoded.empty())
        return Failed(LinkKind::kNewsGroup, u"The link names no group.");
    if (HasWildcard(decoded))
        return Failed(LinkKind::kNewsGroup,
                      u"Links to groups by a pattern are not opened; subscribe to each group.");
    if (!GoodGroupName(decoded))
        return Failed(LinkKind::kNewsGroup, u"The link's group name is not valid.");
    link.group = Wide(decoded);
    return link;
}

bool WebAddress(std::string_view url) {
    if (!(StartsWith(url, "http://") || StartsWith(url, "https://")) || url.size() > kMaxUrl)
        return false;
    const size_t start = url.find("//") + 2;
    const size_t end = url.find_first_of("/?#", start);
    const std::string_view authority = url.substr(start, end - start);
    return !authority.empty() && Printable(url);
}

}  // namespace

Link ParseLink(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    if (text.size() > kMaxUrl || !Printable(text))
        return Link();
    for (std::string_view scheme : {"news", "nntp", "snews"}) {
        if (StartsWith(text, std::string(scheme) + ":"))
            return ParseNewsLink(text, scheme);
    }
    if (StartsWith(text, "feed:")) {
        std::string_view rest = text.substr(5);
        std::string url;
        if (rest.substr(0, 2) == "//")
            url = "http:" + std::string(rest);  // feed://host/path
        else
            url = std::string(rest);  // feed:http://host/path
        if (!WebAddress(url))
            return Failed(LinkKind::kFeed, u"The feed link names no web address.");
        Link link;
        link.kind = LinkKind::kFeed;
        link.feedUrl = url;
        return link;
    }
    return Link();
}

std::string FeedSelfLink(std::string_view document) {
    // Every <link ...> or <atom:link ...> element with rel="self": its href.
    size_t at = 0;
    while ((at = document.find("link", at)) != std::string_view::npos) {
        const size_t open = document.rfind('<', at);
        at += 4;
        if (open == std::string_view::npos)
            continue;
        const std::string_view name = document.substr(open + 1, at - open - 1);
        if (name != "link" && name != "atom:link")
            continue;
        const size_t close = document.find('>', at);
        if (close == std::string_view::npos)
            break;
        const std::string tag(document.substr(at, close - at));
        const auto attribute = [&tag](const std::string& key) {
            for (const char quote : {'"', '\''}) {
                const std::string marker = key + "=" + quote;
                const size_t p = tag.find(marker);
                if (p != std::string::npos &&
                    (p == 0 || std::isspace(static_cast<unsigned char>(tag[p - 1])))) {
                    const size_t begin = p + marker.size();
                    const size_t end = tag.find(quote, begin);
                    if (end != std::string::npos)
                        return tag.substr(begin, end - begin);
                }
            }
            return std::string();
        };
        if (attribute("rel") != "self")
            continue;
        std::string href = attribute("href");
        // The few entities an address may carry.
        for (size_t amp; (amp = href.find("&amp;")) != std::string::npos;)
            href.replace(amp, 5, "&");
        if (WebAddress(href))
            return href;
    }
    return std::string();
}

Link ClassifyLinkFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return Link();
    std::string head(kSniffBytes, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    const std::string lowered = message::LowerAscii(head.substr(0, 4096));
    const bool opmlName =
        hostPath.size() > 5 &&
        message::LowerAscii(std::string_view(hostPath).substr(hostPath.size() - 5)) == ".opml";
    if (opmlName || lowered.find("<opml") != std::string::npos) {
        Link link;
        link.kind = LinkKind::kOpmlFile;
        link.hostPath = hostPath;
        return link;
    }
    if (lowered.find("<rss") == std::string::npos && lowered.find("<feed") == std::string::npos &&
        lowered.find("<rdf:rdf") == std::string::npos)
        return Link();
    const std::string self = FeedSelfLink(head);
    if (self.empty())
        return Failed(LinkKind::kFeed,
                      u"The feed file does not name its own address: subscribe to the feed by "
                      u"its address.");
    Link link;
    link.kind = LinkKind::kFeed;
    link.feedUrl = self;
    link.hostPath = hostPath;
    return link;
}

namespace {

// The subscribed news groups, by base name, with their headers.
template <typename Visit>
void ForEachNewsGroup(Visit visit) {
    for (const std::u16string& base : groupdb::ListGroups()) {
        groupdb::GroupHeader header;
        if (groupdb::ReadGroupHeader(base, &header) &&
            header.transportSignature() == transport::kSignatureNntp && !visit(base, header))
            return;
    }
}

bool OnLinkServer(const Link& link, const groupdb::GroupHeader& header) {
    return link.host.empty() ||
           platform::FoldCase(message::AddressParser::HostOf(header.serverKey())) ==
               platform::FoldCase(link.host);
}

}  // namespace

std::u16string SubscribedGroupOf(const Link& link) {
    std::u16string found;
    if (link.kind != LinkKind::kNewsGroup || !link.error.empty())
        return found;
    const std::u16string wanted = platform::FoldCase(link.group);
    ForEachNewsGroup([&](const std::u16string& base, const groupdb::GroupHeader& header) {
        if (platform::FoldCase(header.groupName()) == wanted && OnLinkServer(link, header))
            found = base;
        return found.empty();
    });
    return found;
}

bool FindLinkedArticle(const Link& link, std::u16string* baseName, int32_t* record) {
    if (link.kind != LinkKind::kNewsArticle || !link.error.empty())
        return false;
    bool found = false;
    ForEachNewsGroup([&](const std::u16string& base, const groupdb::GroupHeader& header) {
        if (!OnLinkServer(link, header) || groupdb::GroupDatabase::IsBusy(base))
            return true;
        groupdb::GroupDatabase db;
        if (db.Open(base) && db.SelectById(link.messageId) && !db.IsDeleted()) {
            *baseName = base;
            *record = db.currentNumber();
            found = true;
        }
        return !found;
    });
    return found;
}

}  // namespace shell
