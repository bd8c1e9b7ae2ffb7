// Pure pieces of the NNTP dialogue: status codes, the lines of a group listing, the GROUP
// reply, the plan of which article numbers a synchronization fetches, and the checks that keep
// outside text from changing what a command does. No network, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace usenet {

// Longest group name handled: the group header stores at most this many characters.
inline constexpr size_t kMaxGroupNameLength = 251;
// Bytes of a message-id that go into "ARTICLE <id>".
inline constexpr size_t kMaxMessageIdBytes = 80;
// Bytes of a message-id the group's identifier index keeps.
inline constexpr size_t kMaxStoredMessageIdBytes = 79;

// Whether a response line begins with the three-character status `code` ("211").
bool HasStatus(std::u16string_view line, std::u16string_view code);

// The group name of one line of a LIST answer ("name last first flag", split at blanks; a
// line with fewer than four fields still names its group). Empty when the line is empty or
// is the terminating ".": the listing has ended.
std::u16string GroupNameOfListLine(std::u16string_view line);

// The reply to GROUP: "211 count first last name".
struct GroupReply {
    int64_t count = 0;
    int64_t first = 0;
    int64_t last = 0;
    std::u16string name;  // empty when the reply names none
};

// Reads a "211" line. False (and `reply` untouched) when the line is not "211" or lacks one of
// the three numbers. A number beyond the 32-bit range reads as one past that range
// (INT32_MAX + 1, INT32_MIN - 1), so that CheckGroupRange refuses it.
bool ParseGroupReply(std::u16string_view line, GroupReply* reply);

// Why a parsed GROUP reply cannot be planned from, or "" when it can: every number lies in
// 0..INT32_MAX, first <= last + 1 (first == last + 1: an empty group), and the count is no
// more than the numbers in first..last. A reply that breaks these would plan requests for
// negative numbers or move the stored read pointer to where no article will ever be.
std::u16string CheckGroupRange(const GroupReply& group);

// Which article numbers a synchronization fetches: the numbers after `cursor` up to `last`,
// `count` of them.
struct FetchPlan {
    int64_t cursor = 0;
    int64_t last = 0;
    int64_t count = 0;
};

// Plans a fetch from the group's GROUP reply and the group's stored read pointer:
//   0, -1 (or any other number below 1 but -2): from the oldest article on the server;
//   -2:      only the newest `limit` articles;
//   N:       the articles after N (never from below the server's first article);
//   N above the server's last article (the server was rebuilt and numbers its articles
//            anew): the newest `limit` articles, as for -2.
// At most `limit` articles (a limit below 1 counts as 1); the rest follow next time. Never
// plans a number below 1, whatever the reply says.
FetchPlan PlanFetch(const GroupReply& group, int32_t readPointer, int32_t limit);

// How the status line read for an ARTICLE or HEAD request stands to that request.
enum class AnswerFit {
    kExpected,   // `code` with the requested number: the article (or header) follows
    kMissing,    // 423 or 430: the server does not have it
    kOutOfStep,  // another positive answer, or the right one for another number: the answer
                 // belongs to some other request, and a data block may follow it
    kOther,      // anything else (a temporary failure, garbage): no data block follows
};
// Stands for "any number" where the request named a message-id.
inline constexpr int64_t kAnyArticleNumber = -1;
// `code` is "220" for ARTICLE, "221" for HEAD; the number must follow it as the first field
// ("220 5 <id> ...") unless `number` is kAnyArticleNumber.
AnswerFit FitOfArticleAnswer(std::u16string_view line, std::u16string_view code, int64_t number);

// Whether a group name may go into "GROUP name": 1 to kMaxGroupNameLength characters, none of
// them a blank or a control character.
bool IsValidGroupName(std::u16string_view name);

// Whether a message-id may go into "ARTICLE id": not empty, no blank or control byte (so no
// CR or LF that would end the command early and start another).
bool IsValidMessageId(std::string_view messageId);

// The identifier of an article that came without a Message-ID, from where it was found:
// "<NUMBER.GROUP@SERVER.pelorin-no-id>". The same article always gets the same identifier.
// Within kMaxStoredMessageIdBytes: a long group and server are cut (server first) so that the
// number and the closing part stay.
std::string DerivedMessageId(std::string_view server, std::string_view group, int64_t number);

}  // namespace usenet
