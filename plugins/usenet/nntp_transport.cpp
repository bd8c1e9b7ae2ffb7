#include "plugins/usenet/nntp_transport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/codepage.h"
#include "plugins/usenet/server_key.h"
#include "shared/message/address_parser.h"
#include "shared/message/codepages.h"
#include "shared/message/dates.h"
#include "shared/settings/settings_store.h"

namespace usenet {
namespace {

constexpr int kRetryPauseMs = 10;

// Nonzero: header-only fetches ask HEAD for every article, never the overview.
constexpr settings::IntSetting kNntpNoOverview{u"NntpNoOverview", 0};

// Widens byte by byte, so it suits plain ASCII such as the digits it is given here.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// CommandFor(true, 42) gives "ARTICLE 42" and CommandFor(false, 42) gives "HEAD 42", each with its
// closing CR LF.
std::u16string CommandFor(bool article, int64_t number) {
    return (article ? u"ARTICLE " : u"HEAD ") + Ascii(std::to_string(number)) + u"\r\n";
}

void PauseBeforeRetry() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
}

}  // namespace

TransportOptions ReadTransportOptions(int32_t codePage) {
    settings::SettingsStore store;
    TransportOptions options;
    options.connection.readBudget = store.Read(settings::kNntpReadTimeout);
    if (options.connection.readBudget <= 0)
        options.connection.readBudget = settings::kNntpReadTimeout.zeroReadsAs;
    options.connection.answerDeadlineSeconds = store.Read(settings::kArticleDeadlineSeconds);
    options.connection.connectToWorkFirst = store.Read(settings::kConnectToWorkFirst) != 0;
    int32_t cp = codePage != 0 ? codePage : store.Read(settings::kDefaultEncoding);
    if (cp <= 0)
        cp = static_cast<int32_t>(message::kBuiltInCodePage);
    options.connection.codePage = static_cast<uint32_t>(cp);
    options.fetchLimit = store.Read(settings::kArticlesCountLimit);
    if (options.fetchLimit <= 0)
        options.fetchLimit = kDefaultFetchLimit;
    options.version = store.Read(settings::kCurrentVersion);
    options.flowed = store.Read(settings::kSendFlowed) != 0;
    if (options.version.empty())
        options.version = settings::kVersionText;
    options.articleMaxBytes = static_cast<uint32_t>(store.Read(settings::kArticleMaxBytes));
    options.connection.compress = store.Read(settings::kNntpNoCompression) == 0;
    options.connection.compressOverTls = store.Read(settings::kNntpCompressOverTls) != 0;
    options.useOverview = store.Read(kNntpNoOverview) == 0;
    options.connection.compressAlways = store.Read(settings::kNntpAlwaysCompress) != 0;
    options.learnGroupStates = std::getenv("PELORIN_NNTP_GROUP_BY_GROUP") == nullptr;
    return options;
}

NntpTransport::NntpTransport(const TransportOptions& options)
    : options_(options), connection_(options.connection) {}

NntpTransport::~NntpTransport() {
    connection_.Close();
}

bool NntpTransport::Broken() {
    broken_ = true;
    pipeline_.clear();
    overviewInFlight_.clear();
    return false;
}

bool NntpTransport::OutOfStep(const std::u16string& line) {
    // Every answer still due may be shifted as well, and whatever follows this one (an article
    // of another number, a body without its header) must not be stored as the one asked for.
    // Nothing more is read on this connection.
    notFound_ = false;
    // The text must be non-empty: Fetch takes a failure without a text for a missing header and
    // would go on to the next number.
    error_ = kErrorOutOfOrder + line;
    Broken();
    connection_.Close();
    return false;
}

bool NntpTransport::Ready() {
    return connection_.loggedIn() && !broken_;
}

bool NntpTransport::Connect(std::u16string_view serverKey) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    group_ = GroupReply();
    groupName_.clear();
    groupPending_ = false;
    planned_ = false;
    // A session left out of step (or with answers still due) is not handed over as it is.
    if (broken_ || !DrainPipeline())
        connection_.Close();
    ForgetOverview();
    broken_ = false;
    listing_ = false;
    reopen_ = false;
    serverKey_.assign(serverKey);
    const bool ok = connection_.Connect(serverKey);
    error_ = connection_.error();
    return ok;
}

bool NntpTransport::Reopen() {
    reopen_ = false;
    pipeline_.clear();
    // OVER answers that were due are asked for again on the new connection.
    overviewInFlight_.clear();
    overviewSent_ = overviewItems_.empty() ? plan_.cursor : overviewItems_.back().number;
    broken_ = false;
    listing_ = false;
    if (!connection_.Connect(serverKey_)) {
        error_ =
            connection_.error().empty() ? std::u16string(kErrorNotConnected) : connection_.error();
        return Broken();
    }
    if (groupName_.empty())
        return true;
    std::u16string line;
    GroupReply reply;
    if (!connection_.SendCommand(u"GROUP " + groupName_ + u"\r\n") ||
        connection_.ReadLine(&line) != ReadStatus::kOk) {
        error_ = kErrorSelectingGroup;
        return Broken();
    }
    if (!ParseGroupReply(line, &reply)) {
        error_ = line;
        return Broken();
    }
    return true;
}

void NntpTransport::Disconnect() {
    // Called from another thread while a call is at work (a stop request): only make the
    // blocked read or write return; that call's thread finds the connection broken.
    std::unique_lock<std::recursive_mutex> working(busy_, std::try_to_lock);
    if (!working.owns_lock()) {
        connection_.Interrupt();
        return;
    }
    pipeline_.clear();
    connection_.Close();
    ForgetOverview();
    broken_ = false;
    listing_ = false;
}

// ---- Group listing ------------------------------------------------------------------------

bool NntpTransport::QueryGroups() {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    std::u16string line;
    if (!Ready() || !DrainPipeline() || !connection_.SendCommand(u"LIST\r\n") ||
        connection_.ReadLine(&line) != ReadStatus::kOk) {
        // Without a login there is no session to spoil, so the flag is left as it was.
        if (connection_.loggedIn())
            Broken();
        error_ = kErrorQueryGroups;
        return false;
    }
    // A refusal is a complete one-line answer: the session stays in step and the server's own line
    // becomes the error text.
    if (!HasStatus(line, u"215")) {
        error_ = line;
        return false;
    }
    // From here on, unread listing lines stand between this command and the next; FetchGroups or
    // DrainPipeline has to consume them.
    listing_ = true;
    return true;
}

// Hands out one name per call. The pointer leads into listName_ and holds until the next call
// overwrites it. A null pointer means the end or a failure, and a non-empty error_ tells the two
// apart.
const char16_t* NntpTransport::FetchGroups() {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    while (listing_) {
        std::u16string line;
        if (connection_.ReadLine(&line) != ReadStatus::kOk) {
            // A listing cut short is not passed off as complete.
            listing_ = false;
            Broken();
            error_ = kErrorFetchGroups;
            return nullptr;
        }
        if (line.size() >= 2 && line[0] == u'.' && line[1] == u'.')
            line.erase(0, 1);  // the server doubled a leading dot
        listName_ = GroupNameOfListLine(line);
        if (listName_.empty()) {
            listing_ = false;
            return nullptr;
        }
        // Names that are too long are passed over and the loop reads on, so they do not end the
        // listing.
        if (listName_.size() <= kMaxGroupNameLength)
            return listName_.c_str();
    }
    return nullptr;
}

// ---- Group selection and the fetch plan ----------------------------------------------------

bool NntpTransport::Select(std::u16string_view groupName) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    group_ = GroupReply();
    groupName_.clear();
    groupPending_ = false;
    planned_ = false;
    if (!IsValidGroupName(groupName)) {
        error_ = u"Invalid group name: " + std::u16string(groupName.substr(0, 80));
        return false;
    }
    if (!Ready()) {
        error_ = kErrorNotConnected;
        return false;
    }
    std::u16string line;
    const bool learned = LearnedGroupAnswer(groupName, &line);
    if (!learned && (!DrainPipeline() ||
                     !connection_.SendCommand(u"GROUP " + std::u16string(groupName) + u"\r\n") ||
                     connection_.ReadLine(&line) != ReadStatus::kOk)) {
        Broken();
        error_ = kErrorSelectingGroup;
        return false;
    }
    GroupReply reply;
    if (!ParseGroupReply(line, &reply)) {
        error_ = line;
        return false;
    }
    // The connection stays in step: only this reply is not believed.
    const std::u16string problem = CheckGroupRange(reply);
    if (!problem.empty()) {
        error_ = kErrorInvalidGroupRange + problem + u": " + line;
        return false;
    }
    group_ = reply;
    groupName_ = reply.name.empty() ? std::u16string(groupName) : reply.name;
    groupPending_ = learned;
    return true;
}

bool NntpTransport::LearnedGroupAnswer(std::u16string_view groupName, std::u16string* line) {
    if (!options_.learnGroupStates)
        return false;
    auto known = std::find_if(servers_.begin(), servers_.end(), [this](const ServerStates& s) {
        return SameServerKey(s.serverKey, serverKey_);
    });
    // The first group of a server is asked alone: a run of one group, showing one article or
    // posting one needs no more.
    if (known == servers_.end()) {
        servers_.push_back({serverKey_, false, GroupStates()});
        return false;
    }
    if (!known->learned) {
        known->learned = true;
        const std::vector<std::u16string> names = SubscribedGroupsOf(serverKey_);
        const bool subscribed = std::find(names.begin(), names.end(), groupName) != names.end();
        if (subscribed && names.size() > 1 && Ready() && DrainPipeline() &&
            known->states.Learn(&connection_, names, codePage()) != GroupStates::Outcome::kInStep) {
            // What the step left on the wire cannot be trusted: the groups it did not learn are
            // asked one at a time on a new connection.
            connection_.Close();
            if (!connection_.Connect(serverKey_))
                error_ = connection_.error();
        }
    }
    const std::u16string* kept = known->states.Find(groupName);
    if (kept == nullptr)
        return false;
    *line = *kept;
    known->states.Forget(groupName);  // used once: the next Select of it asks the server
    return true;
}

bool NntpTransport::SelectForFetch(bool withBody) {
    groupPending_ = false;
    const FetchPlan guess = plan_;
    std::u16string line;
    if (!Ready() || !DrainPipeline() ||
        !connection_.SendCommand(u"GROUP " + groupName_ + u"\r\n")) {
        error_ = kErrorSelectingGroup;
        return Broken();
    }
    // The requests the learned answer plans go behind GROUP in the same write; should the
    // new answer plan otherwise, their answers are read and dropped.
    SendAhead(withBody ? Kind::kArticle : Kind::kHead, plan_.cursor);
    if (broken_ || connection_.ReadLine(&line) != ReadStatus::kOk) {
        error_ = kErrorSelectingGroup;
        return Broken();
    }
    GroupReply reply;
    std::u16string problem;
    if (!ParseGroupReply(line, &reply) || !(problem = CheckGroupRange(reply)).empty()) {
        error_ = problem.empty() ? line : kErrorInvalidGroupRange + problem + u": " + line;
        DrainPipeline();
        return false;
    }
    group_ = reply;
    plan_ = PlanFetch(group_, readPointer_, options_.fetchLimit);
    if (plan_.cursor != guess.cursor && !DrainPipeline()) {
        error_ = kErrorSelectingGroup;
        return false;
    }
    return true;
}

int32_t NntpTransport::Query(int32_t lastArticleNumber) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    currentId_ = -1;
    skippedLarge_ = 0;
    finished_ = false;
    readPointer_ = lastArticleNumber;
    planned_ = !groupName_.empty();
    DrainPipeline();
    ForgetOverview();
    plan_ = planned_ ? PlanFetch(group_, lastArticleNumber, options_.fetchLimit) : FetchPlan();
    return static_cast<int32_t>(plan_.count);
}

bool NntpTransport::Fetch(bool withBody) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    if (planned_ && !finished_ && groupPending_ && plan_.cursor < plan_.last &&
        !SelectForFetch(withBody)) {
        finished_ = true;
        return false;
    }
    if (!planned_ || finished_ || plan_.cursor >= plan_.last) {
        finished_ = true;
        NoteSkipped();
        return false;
    }
    if (!withBody && options_.useOverview) {
        const int fetched = FetchFromOverview();
        if (fetched >= 0) {
            finished_ = fetched == 0;
            if (finished_)
                NoteSkipped();
            return fetched == 1;
        }
        if (plan_.cursor >= plan_.last) {
            finished_ = true;
            NoteSkipped();
            return false;
        }
    }
    ++plan_.cursor;
    for (;;) {
        if (reopen_ && !Reopen()) {
            finished_ = true;
            NoteSkipped();
            return false;
        }
        const bool ok = withBody ? RequestArticle(plan_.cursor, nullptr, ArticleMaxBytes())
                                 : RequestHead(plan_.cursor);
        if (ok) {
            currentId_ = static_cast<int32_t>(plan_.cursor);
            if (tooLarge_)
                ++skippedLarge_;
            if (!withBody)
                ++headRecords_;
            return true;
        }
        // An empty error text: the server no longer has this header; go on with the next.
        if (!error_.empty() || plan_.cursor >= plan_.last) {
            finished_ = true;
            NoteSkipped();
            return false;
        }
        ++plan_.cursor;
    }
}

size_t NntpTransport::ArticleMaxBytes() const {
    return options_.articleMaxBytes != 0 ? options_.articleMaxBytes : kDefaultArticleMaxBytes;
}

// Adds to an existing error after "; " instead of replacing it, so a run that failed still shows
// its cause first.
void NntpTransport::NoteSkipped() {
    if (skippedLarge_ == 0)
        return;
    std::u16string note = Ascii(std::to_string(skippedLarge_));
    note += skippedLarge_ == 1 ? u" article larger than the limit ("
                               : u" articles larger than the limit (";
    note += Ascii(std::to_string(ArticleMaxBytes()));
    note += skippedLarge_ == 1 ? u" bytes) was skipped" : u" bytes) were skipped";
    if (!error_.empty())
        error_ += u"; ";
    error_ += note;
}

// ---- Article requests ---------------------------------------------------------------------

bool NntpTransport::DrainPipeline() {
    // The rest of a listing that was not read to its end.
    while (listing_ && !broken_) {
        std::u16string line;
        if (connection_.ReadLine(&line) != ReadStatus::kOk) {
            listing_ = false;
            return Broken();
        }
        listing_ = line != u"." && !line.empty();
    }
    listing_ = false;
    if (!DrainOverview())
        return Broken();
    while (!pipeline_.empty()) {
        pipeline_.pop_front();
        std::u16string line;
        if (connection_.ReadLine(&line) != ReadStatus::kOk)
            return Broken();
        if (!HasStatus(line, u"220") && !HasStatus(line, u"221") && !HasStatus(line, u"222"))
            continue;
        // Nothing of a dropped answer is kept.
        const ReadStatus status = connection_.ReadDataBlock(0);
        if (status == ReadStatus::kTooLarge && !connection_.connected()) {
            pipeline_.clear();  // given up with its connection: the rest is on a new one
            return Reopen();
        }
        if (status != ReadStatus::kOk && status != ReadStatus::kTooLarge)
            return Broken();
    }
    return !broken_;
}

void NntpTransport::SendAhead(Kind kind, int64_t number) {
    const size_t window = options_.pipelineWindow > 0 ? options_.pipelineWindow : 0;
    // Header-only fetches from the overview send HEAD only where it is needed.
    if (window == 0 || !planned_ || sparseHeads_ || pipeline_.size() > window / 2)
        return;
    int64_t next = (pipeline_.empty() ? number : pipeline_.back().number) + 1;
    commands_.clear();
    for (; pipeline_.size() < window && next <= plan_.last; ++next) {
        commands_ += kind == Kind::kArticle ? "ARTICLE " : "HEAD ";
        commands_ += std::to_string(next);
        commands_ += "\r\n";
        pipeline_.push_back({kind, next});
    }
    if (!commands_.empty() && !connection_.SendBytes(commands_))
        Broken();
}

bool NntpTransport::StatusFor(Kind kind, int64_t number, bool sendAhead, std::u16string* line) {
    if (!Ready())
        return false;
    // The request may already be on the wire, and then its answer is the next to arrive. A
    // different number or kind at the front, as when the caller switches from headers to articles,
    // means the queued answers are useless and get drained.
    if (!pipeline_.empty() && pipeline_.front().kind == kind &&
        pipeline_.front().number == number) {
        pipeline_.pop_front();
    } else {
        if (!DrainPipeline())
            return false;
        if (!connection_.SendCommand(CommandFor(kind == Kind::kArticle, number)))
            return Broken();
    }
    // Sent before the answer is read, so that the following requests travel while this one is
    // being served.
    if (sendAhead && number <= plan_.last)
        SendAhead(kind, number);
    if (broken_ || connection_.ReadLine(line) != ReadStatus::kOk)
        return Broken();
    return true;
}

// Requests by message-id are not queued, so everything due is read off first; otherwise the answer
// to a numbered request would be taken for this one.
bool NntpTransport::StatusForMessageId(const std::string& messageId, std::u16string* line) {
    if (!Ready() || !DrainPipeline())
        return false;
    const std::u16string id = message::ToWide(messageId, 0);
    if (!connection_.SendCommand(u"ARTICLE " + id + u"\r\n") ||
        connection_.ReadLine(line) != ReadStatus::kOk)
        return Broken();
    return true;
}

bool NntpTransport::ReadArticleBlock(int64_t number, const std::string* requestedId,
                                     size_t maxBytes) {
    // The previous article is let go before the next arrives: only one is held at a time.
    article_.Reset();
    messageId_.clear();
    const ReadStatus status = connection_.ReadDataBlock(maxBytes);
    if (status == ReadStatus::kTooLarge) {
        tooLarge_ = true;
        notFound_ = true;
        // An article without end was given up with its connection: the next one is asked for
        // on a new connection.
        if (!connection_.connected()) {
            pipeline_.clear();
            reopen_ = true;
        }
        return true;
    }
    // An article cut short is not passed off as whole: it would be stored for good.
    if (status != ReadStatus::kOk)
        return Broken();
    {
        // The block is parsed where it lies and freed right after.
        const std::string block = connection_.TakeDataBlock();
        article_.SetFallbackCodePage(codePage());
        article_.ProcessArticle(block, true);
    }
    if (!article_.messageId().empty())
        messageId_ = article_.messageId();
    else if (requestedId != nullptr)
        messageId_ = *requestedId;
    else
        messageId_ = DerivedMessageId(
            platform::Utf16ToUtf8(message::AddressParser::HostOf(connection_.serverKey())),
            platform::Utf16ToUtf8(groupName_), number);
    return true;
}

// True means the server gave a definite answer, which includes "missing" and "too large"; callers
// must look at the flags. False comes with a non-empty error_.
bool NntpTransport::RequestArticle(int64_t number, const std::string* messageId, size_t maxBytes) {
    notFound_ = false;
    tooLarge_ = false;
    for (int attempt = 1; attempt <= kArticleAttempts; ++attempt) {
        error_.clear();
        std::u16string line;
        // Sending ahead is limited to the first attempt. If 5 fails for the moment while 6 to 15
        // are queued, the retry finds 6 at the front, drains the queue and sends 5 again by
        // itself.
        const bool answered = messageId != nullptr
                                  ? StatusForMessageId(*messageId, &line)
                                  : StatusFor(Kind::kArticle, number, attempt == 1, &line);
        if (!answered)
            break;  // silent, closed or failed: asking again on this connection cannot help
        const AnswerFit fit =
            FitOfArticleAnswer(line, u"220", messageId != nullptr ? kAnyArticleNumber : number);
        if (fit == AnswerFit::kExpected) {
            if (!ReadArticleBlock(number, messageId, maxBytes))
                break;
            return true;
        }
        if (fit == AnswerFit::kMissing) {
            notFound_ = true;
            article_.Reset();
            messageId_.clear();
            return true;
        }
        if (fit == AnswerFit::kOutOfStep)
            return OutOfStep(line);
        // Kept as the error text if this was the last attempt; a further attempt clears it first.
        error_ = line;
        if (attempt < kArticleAttempts)
            PauseBeforeRetry();
    }
    if (error_.empty())
        error_ = connection_.readFailure().empty()
                     ? std::u16string(kErrorReadingArticle)
                     : kErrorReadingArticle + (u": " + connection_.readFailure());
    return false;
}

bool NntpTransport::RequestHead(int64_t number) {
    notFound_ = false;
    tooLarge_ = false;
    for (int attempt = 1; attempt <= kArticleAttempts; ++attempt) {
        error_.clear();
        std::u16string line;
        if (!StatusFor(Kind::kHead, number, attempt == 1, &line))
            break;
        const AnswerFit fit = FitOfArticleAnswer(line, u"221", number);
        if (fit == AnswerFit::kExpected) {
            if (!ReadArticleBlock(number, nullptr, ArticleMaxBytes()))
                break;
            return true;
        }
        if (fit == AnswerFit::kMissing)
            return false;  // with an empty error text: skipped
        if (fit == AnswerFit::kOutOfStep)
            return OutOfStep(line);
        error_ = line;
        if (attempt < kArticleAttempts)
            PauseBeforeRetry();
    }
    // A broken connection must leave a text here, or Fetch would take it for a missing header and
    // try the remaining numbers.
    if (error_.empty())
        error_ = kErrorReadingHeader;
    return false;
}

const char* NntpTransport::LoadArticle(const char* messageId) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    std::string id = messageId != nullptr ? messageId : "";
    if (id.size() > kMaxMessageIdBytes)
        id.resize(kMaxMessageIdBytes);
    if (!IsValidMessageId(id)) {
        // No server has such an id; a CR or LF in it must not reach the wire.
        notFound_ = true;
        article_.Reset();
        messageId_.clear();
        return kNoArticleFound;
    }
    if (reopen_ && !Reopen()) {
        notFound_ = false;
        return "";
    }
    if (!Ready()) {
        notFound_ = false;
        error_ = kErrorNotConnected;
        return "";
    }
    const size_t maxBytes = ArticleMaxBytes();
    if (!RequestArticle(0, &id, maxBytes))
        return "";
    if (tooLarge_) {
        notFound_ = false;
        error_ = kErrorArticleTooLarge;
        error_ += u" (" + Ascii(std::to_string(maxBytes)) + u" bytes)";
        return "";
    }
    return notFound_ ? kNoArticleFound : article_.text().c_str();
}

// ---- Posting ------------------------------------------------------------------------------

bool NntpTransport::Post(const PostInput& input) {
    std::lock_guard<std::recursive_mutex> working(busy_);
    error_.clear();
    if (!Ready() || !DrainPipeline()) {
        error_ = kErrorNotConnected;
        return false;
    }
    if (groupName_.empty()) {
        error_ = kErrorNoGroup;
        return false;
    }
    std::u16string line;
    if (!connection_.SendCommand(u"POST\r\n") || connection_.ReadLine(&line) != ReadStatus::kOk) {
        Broken();
        error_ = line;
        return false;
    }
    if (!HasStatus(line, u"340")) {
        error_ = line;
        return false;
    }

    PostContext context;
    context.codePage = codePage();
    context.groupName = groupName_;
    context.serverHost = message::AddressParser::HostOf(connection_.serverKey());
    context.version = options_.version;
    context.flowed = options_.flowed && WrittenAsFlowed(input.body);
    context.idNumber = MessageIdNumberNow();
    context.idUnique = RandomIdSuffix();
    context.idDigest = ArticleDigest(input, context);
    context.dateText = message::FormatNowRfc822();
    // A failed write shows in the answer, which then does not come.
    const bool sent = connection_.SendBytes(BuildPostHeader(input, context)) &&
                      connection_.SendBytes(BuildPostBody(input, codePage())) &&
                      connection_.SendBytes("\r\n.\r\n");
    static_cast<void>(sent);

    std::u16string answer;
    for (int read = 0; read < kPostAnswerReads && answer.empty(); ++read) {
        if (connection_.ReadLine(&answer) != ReadStatus::kOk) {
            Broken();
            answer.clear();
            break;
        }
    }
    if (HasStatus(answer, u"240"))
        return true;
    // The same Message-ID again (see ArticleDigest): the server took this very article before,
    // in a run that ended before the item was moved to Sent Items. It is posted.
    if (IsDuplicateAnswer(answer))
        return true;
    error_ = answer;
    return false;
}

}  // namespace usenet
