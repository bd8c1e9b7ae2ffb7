#include "plugins/usenet/nntp_protocol.h"

#include <algorithm>
#include <climits>

namespace usenet {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Numbers beyond the 32-bit range read as one past it: out of range, but still told apart
// from INT32_MAX and INT32_MIN themselves.
constexpr int64_t kAboveRange = int64_t{INT32_MAX} + 1;
constexpr int64_t kBelowRange = int64_t{INT32_MIN} - 1;

std::u16string Decimal(int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Reads a signed decimal number after blanks; see kAboveRange. False when no digit follows.
bool ReadNumber(std::u16string_view text, size_t* pos, int64_t* value) {
    size_t i = *pos;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    const size_t digits = i;
    int64_t n = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        if (n <= kAboveRange)
            n = n * 10 + (text[i] - u'0');
        ++i;
    }
    if (i == digits)
        return false;
    n = negative ? -n : n;
    *value = std::clamp<int64_t>(n, kBelowRange, kAboveRange);
    *pos = i;
    return true;
}

}  // namespace

bool HasStatus(std::u16string_view line, std::u16string_view code) {
    return line.size() >= code.size() && line.substr(0, code.size()) == code;
}

std::u16string GroupNameOfListLine(std::u16string_view line) {
    size_t begin = 0;
    while (begin < line.size() && IsBlank(line[begin]))
        ++begin;
    size_t end = begin;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    const std::u16string_view name = line.substr(begin, end - begin);
    if (name == u".")
        return std::u16string();
    return std::u16string(name);
}

bool ParseGroupReply(std::u16string_view line, GroupReply* reply) {
    if (!HasStatus(line, u"211"))
        return false;
    size_t pos = 3;
    GroupReply parsed;
    if (!ReadNumber(line, &pos, &parsed.count) || !ReadNumber(line, &pos, &parsed.first) ||
        !ReadNumber(line, &pos, &parsed.last))
        return false;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    size_t end = pos;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    parsed.name = std::u16string(line.substr(pos, end - pos));
    *reply = std::move(parsed);
    return true;
}

std::u16string CheckGroupRange(const GroupReply& group) {
    if (group.count < 0 || group.first < 0 || group.last < 0)
        return u"negative number";
    if (group.count > INT32_MAX || group.first > INT32_MAX || group.last > INT32_MAX)
        return u"number beyond " + Decimal(INT32_MAX);
    // An empty group may show any first article above its last (the count then says 0).
    if (group.first > group.last + 1 && group.count != 0)
        return u"first article above the last";
    if (group.count > std::max<int64_t>(group.last - group.first + 1, 0))
        return u"count larger than the range";
    return std::u16string();
}

FetchPlan PlanFetch(const GroupReply& group, int32_t readPointer, int32_t limit) {
    FetchPlan plan;
    plan.last = group.last;
    plan.cursor = group.last;
    if (group.count <= 0)
        return plan;
    const int64_t fetchLimit = limit < 1 ? 1 : limit;
    // Article numbers start at 1: nothing below it is ever asked for.
    const int64_t beforeFirst = std::max<int64_t>(group.first - 1, 0);
    const int64_t newest = std::max<int64_t>(group.last - fetchLimit, beforeFirst);
    if (readPointer == -2)
        plan.cursor = newest;
    else if (readPointer <= 0)
        plan.cursor = beforeFirst;
    else if (readPointer > group.last)
        // The server was rebuilt and numbers its articles anew (or once told of numbers it
        // never had): asking only above the read pointer would fetch nothing ever again. Its
        // newest articles are taken as for a new subscription; those the group already holds
        // are kept out by the reader's index of seen message-ids.
        plan.cursor = newest;
    else
        // Numbers below the server's first article are gone: asking for them one by one
        // would only spend the fetch limit on misses.
        plan.cursor = std::max<int64_t>(readPointer, beforeFirst);
    plan.count = plan.last - plan.cursor;
    if (plan.count <= 0) {
        plan.count = 0;
        plan.cursor = plan.last;
        return plan;
    }
    if (plan.count > fetchLimit) {
        plan.last = plan.cursor + fetchLimit;
        plan.count = fetchLimit;
    }
    return plan;
}

AnswerFit FitOfArticleAnswer(std::u16string_view line, std::u16string_view code, int64_t number) {
    if (HasStatus(line, u"423") || HasStatus(line, u"430"))
        return AnswerFit::kMissing;
    if (HasStatus(line, code)) {
        if (number == kAnyArticleNumber)
            return AnswerFit::kExpected;
        size_t pos = code.size();
        int64_t answered = 0;
        const bool numbered = pos < line.size() && IsBlank(line[pos]) &&
                              ReadNumber(line, &pos, &answered) &&
                              (pos == line.size() || IsBlank(line[pos]));
        return numbered && answered == number ? AnswerFit::kExpected : AnswerFit::kOutOfStep;
    }
    const bool positive = line.size() >= 3 && line[0] == u'2' && line[1] >= u'0' &&
                          line[1] <= u'9' && line[2] >= u'0' && line[2] <= u'9';
    return positive ? AnswerFit::kOutOfStep : AnswerFit::kOther;
}

bool IsValidGroupName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxGroupNameLength)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c <= u' ' || c == 0x7f; });
}

bool IsValidMessageId(std::string_view messageId) {
    if (messageId.empty())
        return false;
    return std::none_of(messageId.begin(), messageId.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b <= ' ' || b == 0x7f;
    });
}

std::string DerivedMessageId(std::string_view server, std::string_view group, int64_t number) {
    static constexpr std::string_view kClose = ".pelorin-no-id>";
    std::string head = "<" + std::to_string(number) + ".";
    const size_t fixed = head.size() + 1 + kClose.size();  // with the '@'
    const size_t room =
        kMaxStoredMessageIdBytes > fixed ? kMaxStoredMessageIdBytes - fixed : size_t{0};
    const size_t groupBytes = std::min(group.size(), room);
    const size_t serverBytes = std::min(server.size(), room - groupBytes);
    head.append(group.substr(0, groupBytes)).append("@").append(server.substr(0, serverBytes));
    head.append(kClose);
    return head;
}

}  // namespace usenet
