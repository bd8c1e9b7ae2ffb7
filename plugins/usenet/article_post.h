// The article that Post sends: header lines in their fixed order and the body in one of three
// encodings, as bytes ready for the wire (lines end in CR LF, lines of the body that begin
// with "." carry one more in front). Pure: the caller supplies the time-dependent values.
//
// Header values come from the user and from stored articles. A CR or LF inside From, Subject,
// References, Keywords, the comment-to name or the group name would end the header line early
// and let the rest pass as a header line of its own (or end the header): every run of CR and
// LF characters in them is replaced by one space, the way an unfolded header reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace usenet {

enum class PostEncoding : int32_t { k8Bit = 0, kBase64 = 1, kQuotedPrintable = 2 };

// What the user wrote (Post's arguments). Empty strings stand for missing ones.
struct PostInput {
    std::u16string from;
    std::u16string subject;
    std::u16string body;
    std::string references;  // 8-bit in the device's ANSI code page
    std::u16string commentTo;
    PostEncoding encoding = PostEncoding::k8Bit;
    std::u16string keywords;
};

// Values that the transport supplies.
struct PostContext {
    uint32_t codePage = 20866;  // the text is sent in it
    std::u16string groupName;   // Newsgroups, as the GROUP reply named the group
    std::u16string serverHost;  // Message-ID domain when From has no address in brackets
    std::u16string version;     // the reader's version text, for X-Newsreader
    int64_t idNumber = 0;       // Message-ID number (see MessageIdNumberNow)
    std::string idUnique;       // a few random hex digits that keep two ids of one second apart
    // When not empty, the Message-ID is "<idDigest@domain>" instead of the number and the
    // random digits: see ArticleDigest.
    std::string idDigest;
    std::u16string dateText;  // Date value (message::FormatNowRfc822)
    bool flowed = false;      // the body is flowed text: Content-Type says "format=flowed"
};

// Whether a body the outbox holds can go out as flowed text. The outbox writes flowed bodies
// while SendFlowed is on; one it wrote before (every line ending in a space, as reformatted
// fixed text does) would run together in a flowed reader, and is sent as fixed text.
bool WrittenAsFlowed(std::u16string_view body);

// The current UTC time read as local time, in seconds since 1970: the number part of the
// Message-ID.
int64_t MessageIdNumberNow();

// Eight random hexadecimal digits for PostContext::idUnique.
std::string RandomIdSuffix();

// 24 hexadecimal digits that the article's content decides (group, server, sender, subject,
// body, references, comment-to, keywords, encoding, code page): an outgoing item keeps one
// Message-ID however often it is sent, so a server that took it once refuses it as a
// duplicate instead of holding it twice (after a posting run was killed between the server's
// answer and the item's move to Sent Items). An article written again the same, word for word,
// is the same article.
std::string ArticleDigest(const PostInput& input, const PostContext& context);

// The header, from "MIME-Version: 1.0" to the empty line that ends it, as bytes.
std::string BuildPostHeader(const PostInput& input, const PostContext& context);

// The body as sent before the terminating "\r\n.\r\n": in the code page, encoded, with CR LF
// line ends and leading dots doubled.
std::string BuildPostBody(const PostInput& input, uint32_t codePage);

// The Message-ID domain: the address between "<" and ">" of From with every "@" made ".",
// else the server's host name, else this machine's. Only letters, digits, "-", "_" and dots
// between them are kept, so that the Message-ID is always well formed (an empty or odd
// address, "<>", never makes one that servers refuse).
std::u16string MessageIdDomain(std::u16string_view from, std::u16string_view serverHost);

// Header text as it goes on the wire: ASCII as it is; other text as RFC 2047 encoded words
// (base64, at most 75 characters each, folded onto lines of their own) in the code page when
// it holds the text, else in UTF-8. Never raw 8-bit bytes, which servers refuse.
std::string EncodedHeaderText(std::u16string_view text, uint32_t codePage);

// An address header (From, Reply-To): a display name outside ASCII as encoded words, the
// address in angle brackets as it is.
std::string EncodedAddress(std::u16string_view text, uint32_t codePage);

// Whether a refusal of POST says the server has the article already ("441 435 Duplicate",
// "441 Duplicate Message-ID"): 441, 435 or 437 with the word "duplicate".
bool IsDuplicateAnswer(std::u16string_view answer);

// `text` with every run of CR and LF characters replaced by one space.
std::u16string OneHeaderLine(std::u16string_view text);
std::string OneHeaderLine(std::string_view text);

}  // namespace usenet
