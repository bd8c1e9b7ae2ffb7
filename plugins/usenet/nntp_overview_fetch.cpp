// Header-only fetches from the server's overview: the layout is learnt once per connection
// (LIST OVERVIEW.FMT), the plan is asked for in OVER ranges sent ahead, and each article whose
// record its overview line vouches for (nntp_overview.h) is made from that line; the others
// are asked for with HEAD, sent ahead too. Articles come out in number order, exactly as the
// HEAD of each would give them. OVER ranges are sent only while no HEAD answer is due, and
// HEADs only once the OVER answers before them are read, so the answers on the wire are
// always those of one kind of command.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "plugins/usenet/nntp_transport.h"
#include "plugins/usenet/server_key.h"
#include "shared/message/address_parser.h"

namespace usenet {
namespace {

// OVER commands in flight at most.
constexpr size_t kOverviewRangesAhead = 2;
// A LIST OVERVIEW.FMT answer is a few hundred bytes.
constexpr size_t kMaxFormatBytes = 64 * 1024;
// An OVER answer of kOverviewRange lines larger than this is read past; its articles are asked
// for with HEAD.
constexpr size_t kMaxOverviewBlockBytes = size_t{32} << 20;

// The server's own key says no overview.
bool ServerRefusesOverview(std::u16string_view serverKey) {
    ServerAddress address = ParseServerKey(serverKey);
    address.password.assign(address.password.size(), u'\0');
    platform::RegistryKey key;
    uint32_t value = 0;
    const int port = address.port == 0 ? kDefaultNntpPort : address.port;
    return key.Open(platform::RegistryRoot::kCurrentUser, ServerSettingsKey(address.host, port)) &&
           key.ReadDword(kNoOverviewValue, &value) && value != 0;
}

}  // namespace

void NntpTransport::ForgetOverview() {
    overviewItems_.clear();
    overviewInFlight_.clear();
    overviewSent_ = 0;
    sparseHeads_ = false;
}

bool NntpTransport::LearnOverviewFormat(bool* usable) {
    *usable = false;
    if (overviewKnown_ && overviewGeneration_ == connection_.generation()) {
        *usable = overviewUsable_;
        return true;
    }
    if (!Ready() || !DrainPipeline())
        return false;
    overviewKnown_ = true;
    overviewGeneration_ = connection_.generation();
    overviewUsable_ = false;
    xrefChecked_ = false;
    xrefLast_ = false;
    if (ServerRefusesOverview(connection_.serverKey()))
        return true;
    std::u16string line;
    if (!connection_.SendCommand(u"LIST OVERVIEW.FMT\r\n") ||
        connection_.ReadLine(&line) != ReadStatus::kOk)
        return Broken();
    if (!HasStatus(line, u"215"))
        return true;  // a server without an overview: HEAD for every article
    const ReadStatus status = connection_.ReadDataBlock(kMaxFormatBytes);
    if (status == ReadStatus::kTooLarge)
        return connection_.connected() || Broken();
    if (status != ReadStatus::kOk)
        return Broken();
    OverviewFormat format;
    if (ParseOverviewFormat(connection_.dataBlock(), &format) && format.givesRecords) {
        overviewFormat_ = std::move(format);
        overviewUsable_ = true;
    }
    *usable = overviewUsable_;
    return true;
}

void NntpTransport::SendOverviewRanges() {
    if (!pipeline_.empty() || !overviewUsable_)
        return;  // HEAD answers are due first
    commands_.clear();
    while (overviewInFlight_.size() < kOverviewRangesAhead && overviewSent_ < plan_.last) {
        const int64_t first = overviewSent_ + 1;
        const int64_t last = std::min(first + kOverviewRange - 1, plan_.last);
        commands_ += "OVER " + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
        overviewInFlight_.push_back({first, last});
        overviewSent_ = last;
    }
    if (!commands_.empty() && !connection_.SendBytes(commands_))
        Broken();
}

bool NntpTransport::ReadOverviewRange() {
    const OverviewRange range = overviewInFlight_.front();
    overviewInFlight_.pop_front();
    std::u16string line;
    if (connection_.ReadLine(&line) != ReadStatus::kOk)
        return Broken();
    std::vector<std::string> headers(static_cast<size_t>(range.last - range.first + 1));
    if (HasStatus(line, u"224")) {
        const ReadStatus status = connection_.ReadDataBlock(kMaxOverviewBlockBytes);
        if (status == ReadStatus::kTooLarge && !connection_.connected())
            return Broken();
        if (status != ReadStatus::kOk && status != ReadStatus::kTooLarge)
            return Broken();
        const std::string& block = connection_.dataBlock();
        OverviewLine parsed;
        int64_t previous = range.first - 1;
        size_t pos = 0;
        const size_t maxBytes = ArticleMaxBytes();
        while (pos < block.size()) {
            size_t end = block.find('\n', pos);
            if (end == std::string::npos)
                end = block.size();
            const std::string_view text(block.data() + pos, end - pos);
            pos = end + 1;
            // Lines out of the range or out of order are not believed: those articles are
            // asked for with HEAD.
            if (!SplitOverviewLine(text, &parsed) || parsed.number <= previous ||
                parsed.number > range.last)
                continue;
            previous = parsed.number;
            if (parsed.fields.size() != overviewFormat_.firstFull + overviewFormat_.full.size()) {
                // The lines are not in the layout the server announced: nothing of its
                // overview is believed on this connection.
                overviewUsable_ = false;
                continue;
            }
            HeaderFromOverview(parsed, overviewFormat_, maxBytes,
                               &headers[static_cast<size_t>(parsed.number - range.first)]);
        }
    } else if (line.size() >= 3 && line[0] == u'2') {
        // Another positive answer: the server is out of step with the commands.
        return OutOfStep(line);
    } else if (!HasStatus(line, u"423")) {
        // The server takes no OVER after all ("500"), or not now: HEAD from here on.
        overviewUsable_ = false;
    }
    for (int64_t number = range.first; number <= range.last; ++number)
        overviewItems_.push_back(
            {number, std::move(headers[static_cast<size_t>(number - range.first)])});
    return true;
}

bool NntpTransport::DrainOverview() {
    while (!overviewInFlight_.empty()) {
        if (!ReadOverviewRange())
            return false;
    }
    return true;
}

void NntpTransport::SendHeadsAhead(int64_t current) {
    const size_t window =
        options_.pipelineWindow > 0 ? static_cast<size_t>(options_.pipelineWindow) : 0;
    commands_.clear();
    const auto send = [this](int64_t number) {
        commands_ += "HEAD " + std::to_string(number) + "\r\n";
        pipeline_.push_back({Kind::kHead, number});
    };
    if (pipeline_.empty())
        send(current);
    // Until a HEAD showed where the server puts Xref, every article is asked for with HEAD,
    // and only one at a time.
    if (xrefChecked_ && window > 0 && pipeline_.size() <= window / 2) {
        const int64_t after = pipeline_.back().number;
        auto it = std::upper_bound(
            overviewItems_.begin(), overviewItems_.end(), after,
            [](int64_t number, const OverviewItem& item) { return number < item.number; });
        for (; it != overviewItems_.end() && pipeline_.size() < window; ++it) {
            if (it->header.empty() || !xrefLast_)
                send(it->number);
        }
    }
    if (!commands_.empty() && !connection_.SendBytes(commands_))
        Broken();
}

void NntpTransport::TakeOverviewHeader(int64_t number, const std::string& header) {
    notFound_ = false;
    tooLarge_ = false;
    article_.Reset();
    messageId_.clear();
    article_.SetFallbackCodePage(codePage());
    article_.ProcessArticle(header, true);
    if (!article_.messageId().empty())
        messageId_ = article_.messageId();
    else
        messageId_ = DerivedMessageId(
            platform::Utf16ToUtf8(message::AddressParser::HostOf(connection_.serverKey())),
            platform::Utf16ToUtf8(groupName_), number);
}

int NntpTransport::FetchFromOverview() {
    sparseHeads_ = true;
    if (overviewSent_ < plan_.cursor)
        overviewSent_ = plan_.cursor;  // the first article of this plan
    for (;;) {
        if (plan_.cursor >= plan_.last)
            return 0;
        if (reopen_ && !Reopen())
            return 0;
        bool usable = false;
        if (!LearnOverviewFormat(&usable) || !usable) {
            // A server whose overview cannot be used: HEAD from the cursor on. HEADs already
            // sent ahead stay due.
            if (broken_ || !DrainOverview())
                return 0;
            overviewItems_.clear();
            sparseHeads_ = false;
            return -1;
        }
        if (overviewItems_.size() < static_cast<size_t>(kOverviewRange))
            SendOverviewRanges();
        while (!broken_ && overviewItems_.empty()) {
            if (overviewInFlight_.empty())
                SendOverviewRanges();
            if (overviewInFlight_.empty() || !ReadOverviewRange())
                break;
        }
        if (!broken_ && !overviewUsable_) {
            // The server refused OVER, or its lines do not match its layout: HEAD from the
            // cursor on, as for a server without an overview.
            if (!DrainOverview())
                return 0;
            overviewItems_.clear();
            sparseHeads_ = false;
            return -1;
        }
        if (broken_ || overviewItems_.empty()) {
            if (error_.empty())
                error_ = connection_.readFailure().empty()
                             ? std::u16string(kErrorReadingHeader)
                             : kErrorReadingHeader + (u": " + connection_.readFailure());
            return 0;
        }
        OverviewItem item = std::move(overviewItems_.front());
        overviewItems_.pop_front();
        plan_.cursor = item.number;
        // A HEAD already on its way is taken; otherwise the overview's record when it has one.
        const bool headDue = !pipeline_.empty() && pipeline_.front().number == item.number;
        if (!headDue && !item.header.empty() && xrefChecked_ && xrefLast_) {
            TakeOverviewHeader(item.number, item.header);
            currentId_ = static_cast<int32_t>(item.number);
            ++overviewRecords_;
            return 1;
        }
        // The answers to the OVER commands sent before this HEAD come first.
        if (!DrainOverview())
            return 0;
        SendHeadsAhead(item.number);
        if (RequestHead(item.number)) {
            if (!xrefChecked_ && !tooLarge_) {
                xrefChecked_ = true;
                xrefLast_ = EndsWithXref(article_.source());
            }
            if (tooLarge_)
                ++skippedLarge_;
            currentId_ = static_cast<int32_t>(item.number);
            ++headRecords_;
            return 1;
        }
        if (!error_.empty())
            return 0;
        // The server no longer has it: the next one.
    }
}

}  // namespace usenet
