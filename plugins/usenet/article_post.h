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
    std::u16string dateText;    // Date value (message::FormatNowRfc822)
};

// The current UTC time read as local time, in seconds since 1970: the number part of the
// Message-ID.
int64_t MessageIdNumberNow();

// Eight random hexadecimal digits for PostContext::idUnique.
std::string RandomIdSuffix();

// The header, from "MIME-Version: 1.0" to the empty line that ends it, as bytes.
std::string BuildPostHeader(const PostInput& input, const PostContext& context);

// The body as sent before the terminating "\r\n.\r\n": in the code page, encoded, with CR LF
// line ends and leading dots doubled.
std::string BuildPostBody(const PostInput& input, uint32_t codePage);

// The Message-ID domain: the address between "<" and ">" of From with every "@" made ".",
// else the server's host name.
std::u16string MessageIdDomain(std::u16string_view from, std::u16string_view serverHost);

// `text` with every run of CR and LF characters replaced by one space.
std::u16string OneHeaderLine(std::u16string_view text);
std::string OneHeaderLine(std::string_view text);

}  // namespace usenet
