// The NNTP transport object behind TransportUsenet.DLL: one connection to a news server, the
// group listing, the selected group, the fetch plan and cursor, the article last fetched, and
// posting.
//
//     usenet::NntpTransport nntp(usenet::ReadTransportOptions(0));
//     if (nntp.Connect(key) && nntp.Select(u"de.test")) {
//         nntp.Query(lastRead);
//         while (nntp.Fetch(true)) { if (!nntp.incomplete()) store(nntp.article()); }
//         lastRead = nntp.currentId() != -1 ? nntp.currentId() : lastRead;
//     }
//
// Failures answer false / 0 / null and leave a text in error(); the error text is cleared at
// the start of each listing, selection, article request and post. Every returned pointer and
// reference is owned by the object: the group name until the next FetchGroups, the article
// and the loaded text until the next Fetch or LoadArticle.
//
// Whole-article fetches are pipelined: while one answer is read, the ARTICLE (or HEAD)
// commands for the next few planned numbers are already on their way, so the server never
// waits for a round trip. Answers come in order and each is handled exactly as if its command
// had been sent alone; anything that leaves the plan (an unexpected answer, another command)
// first reads the answers still due. Each answer must fit its request (FitOfArticleAnswer: the
// status code of the command, the number asked for): one that does not means the server is
// out of step, so the connection is dropped and the fetch ends with kErrorOutOfOrder after
// the articles answered in step; nothing out of step is handed out as an article.
//
// Header-only fetches first learn the server's overview layout (LIST OVERVIEW.FMT, once per
// connection) and ask for the plan in OVER ranges sent ahead; an article whose overview line
// vouches for its record (HeaderFromOverview) is made from that line, every other one is asked
// for with HEAD (nntp_overview_fetch.cpp). A server without OVER, one whose lines do not match
// the layout it announced, or one that NntpNoOverview or the server's NoOverview value names,
// is read by HEAD alone.
//
// A read that finds the server silent for the whole read budget, or the connection closed, or
// a socket failure, ends the request at once (asking again on that connection cannot help);
// the object then opens a new connection at the next Connect.
//
// Not thread-safe; calls may come from different threads one after the other. Owns its
// connection: not copyable. The destructor closes the connection (QUIT when logged in).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/usenet/article_post.h"
#include "plugins/usenet/group_states.h"
#include "plugins/usenet/nntp_connection.h"
#include "plugins/usenet/nntp_overview.h"
#include "plugins/usenet/nntp_protocol.h"
#include "shared/message/mime_article.h"

namespace usenet {

inline constexpr int kDefaultFetchLimit = 100;
// Commands sent ahead of the answer being read while fetching by number.
inline constexpr int kDefaultPipelineWindow = 16;
// Attempts for an article request that gets an unexpected answer.
inline constexpr int kArticleAttempts = 12;
// Answer lines read after the end of a posted article before giving up.
inline constexpr int kPostAnswerReads = 1001;

inline constexpr char16_t kErrorQueryGroups[] = u"Error query groups";
inline constexpr char16_t kErrorFetchGroups[] = u"Error fetch groups";
inline constexpr char16_t kErrorSelectingGroup[] = u"Error selecting group";
inline constexpr char16_t kErrorReadingArticle[] = u"Error reading article";
inline constexpr char16_t kErrorReadingHeader[] = u"Error reading article header";
inline constexpr char16_t kErrorInvalidGroupRange[] = u"The server's group range is invalid: ";
inline constexpr char16_t kErrorOutOfOrder[] = u"The server answered out of order: ";
inline constexpr char16_t kErrorNotConnected[] = u"Not connected to a news server";
inline constexpr char16_t kErrorNoGroup[] = u"No group selected";
inline constexpr char16_t kErrorArticleTooLarge[] = u"The article is larger than the limit";
inline constexpr char kNoArticleFound[] = "[No article found]";
// The largest article kept unless the settings say otherwise.
inline constexpr uint32_t kDefaultArticleMaxBytes = 64 * 1024 * 1024;

struct TransportOptions {
    ConnectionOptions connection;  // read budget, work network first, code page
    int fetchLimit = kDefaultFetchLimit;
    int pipelineWindow = kDefaultPipelineWindow;  // 0: one request at a time
    std::u16string version;                       // X-Newsreader
    // Header-only fetches read the server's overview (OVER) and ask HEAD only for the
    // articles whose records the overview cannot vouch for; off: HEAD for every article.
    bool useOverview = true;
    bool flowed = false;  // SendFlowed: articles are flowed text (the outbox wrote them so)
    // Larger articles (bytes, as kept: CRs dropped) are read past and skipped; 0 gives the
    // default.
    uint32_t articleMaxBytes = kDefaultArticleMaxBytes;
    // Learn the state of every subscribed group of a server in one step (group_states.h) once
    // a second group of it is selected. Off only in tests that compare with the walk that
    // asks one group at a time (the environment variable PELORIN_NNTP_GROUP_BY_GROUP).
    bool learnGroupStates = true;
};

// The options from the reader's settings: NntpReadTimeout, ConnectToWorkFirst,
// ArticlesCountLimit, CurrentVersion, SendFlowed, ArticleMaxBytes, NntpNoCompression,
// NntpCompressOverTls, NntpAlwaysCompress, NntpNoOverview, and the code page: `codePage` unless
// 0, else DefaultEncoding, else 20866. Stored values of 0 or below give the defaults.
TransportOptions ReadTransportOptions(int32_t codePage);

class NntpTransport {
  public:
    explicit NntpTransport(const TransportOptions& options);
    ~NntpTransport();
    NntpTransport(const NntpTransport&) = delete;
    NntpTransport& operator=(const NntpTransport&) = delete;

    uint32_t codePage() const { return options_.connection.codePage; }
    const std::u16string& error() const { return error_; }

    // Opens (or keeps, for the same key) the connection; see NntpConnection::Connect. Forgets
    // the selected group.
    bool Connect(std::u16string_view serverKey);
    // Closes the connection. From another thread while a call is at work on this object, it
    // only interrupts that call's read or write (see NntpConnection::Interrupt), which then
    // fails at once; every other use is on one thread.
    void Disconnect();

    // LIST: true for "215"; then FetchGroups gives the names one by one (nullptr at the end,
    // or with error() set when the connection fails). Names longer than kMaxGroupNameLength
    // are skipped. The name is valid until the next call.
    bool QueryGroups();
    const char16_t* FetchGroups();

    // GROUP name: true for "211", keeping count, first, last and the name the server gave.
    // A "211" whose numbers fail CheckGroupRange is refused (kErrorInvalidGroupRange, why, and
    // the server's line), so that nothing is planned from it.
    //
    // From the second group of a server on, the answer comes from the state of every group of
    // that server subscribed in the database folder, asked for in one step (group_states.h);
    // each learned answer is used once and answers exactly as the server's own would. Such a
    // group is not the server's current group yet: the first Fetch sends GROUP again, with
    // the first requests of the plan behind it, and plans again from that answer, so that
    // what is fetched is what asking one group at a time would fetch. A group without news
    // therefore costs no round trip.
    bool Select(std::u16string_view groupName);
    const GroupReply& group() const { return group_; }
    const std::u16string& groupName() const { return groupName_; }

    // Plans the fetch after the stored read pointer (see PlanFetch); the number of articles
    // planned. Resets currentId() to -1.
    int32_t Query(int32_t lastArticleNumber);
    // The next article of the plan, whole or header only. True when one is current (a whole
    // article the server no longer has, and one larger than articleMaxBytes, is current with
    // incomplete() set); false at the end of the plan or on failure (error() set), and from
    // then on until the next Query. When articles were skipped for their size, the false at
    // the end leaves a note in error(): "N articles larger than the limit (X bytes) were
    // skipped" (after the failure's own text, if any), so that the run reports it.
    bool Fetch(bool withBody);
    bool incomplete() const { return notFound_; }
    int32_t currentId() const { return currentId_; }

    // ARTICLE <id>: the article becomes current; returns its plain text, kNoArticleFound when
    // the server does not have it (incomplete() set), or "" on failure. The reader asks for
    // one article because the user wants to read it, so the size limit it passes is not used;
    // only an article larger than articleMaxBytes (the memory bound) is refused: "" with
    // kErrorArticleTooLarge and the limit in error(). Leaves the fetch cursor and currentId()
    // alone.
    const char* LoadArticle(const char* messageId);

    // The article last fetched or loaded (empty after a miss).
    const message::MimeArticle& article() const { return article_; }
    // Its identifier: the Message-ID it carries; for one that carries none, the id it was
    // loaded by, or DerivedMessageId of the server, group and number it was fetched as.
    // Empty after a miss.
    const std::string& messageId() const { return messageId_; }

    // POST to the selected group; true when the server answers "240".
    bool Post(const PostInput& input);

    // For tests and benchmarks.
    NntpConnection& connection() { return connection_; }
    // Articles of header-only fetches since construction whose records came from the
    // overview, and those asked for with HEAD.
    uint64_t overviewRecords() const { return overviewRecords_; }
    uint64_t headRecords() const { return headRecords_; }

  private:
    enum class Kind { kArticle, kHead };
    struct Pending {
        Kind kind;
        int64_t number;
    };

    // `maxBytes`: a larger answer is dropped and the article is current with incomplete() set
    // and tooLarge_.
    bool RequestArticle(int64_t number, const std::string* messageId, size_t maxBytes);
    bool RequestHead(int64_t number);
    // Sends the request for `number` (unless it is already due in the pipeline), with
    // `sendAhead` the next planned ones too (not while an answer is being asked for again),
    // and reads the status line. False when the connection failed.
    bool StatusFor(Kind kind, int64_t number, bool sendAhead, std::u16string* line);
    bool StatusForMessageId(const std::string& messageId, std::u16string* line);
    void SendAhead(Kind kind, int64_t number);
    // Reads and drops every answer still due: the rest of a listing, the answers to the
    // commands sent ahead. False when the connection failed.
    bool DrainPipeline();
    // Reads the article of `number` (or of `requestedId`, when not null) that is due.
    bool ReadArticleBlock(int64_t number, const std::string* requestedId, size_t maxBytes);
    size_t ArticleMaxBytes() const;
    // Adds the note about articles skipped for their size to the error text.
    void NoteSkipped();
    bool Broken();  // the connection is out of step: forget the pipeline, answer false
    // An answer that belongs to another request: sets the error, drops the connection.
    bool OutOfStep(const std::u16string& line);
    bool Ready();  // logged in and in step
    // The learned answer to GROUP for the group (see Select), learning the states of the
    // server's groups first when this is the second group selected of it. False when none is
    // known: the server is asked.
    bool LearnedGroupAnswer(std::u16string_view groupName, std::u16string* line);
    // For a group selected from a learned answer: GROUP with the first requests of the plan
    // behind it, and the plan made again from the answer. False with the error set when the
    // group cannot be selected now.
    bool SelectForFetch(bool withBody);
    // After an article given up with its connection: a new connection with the same server
    // key, in the same group. False with the error set when it cannot be had.
    bool Reopen();

    // ---- Header-only fetches from the overview (nntp_overview_fetch.cpp) ----
    // The next article of the plan from the overview: 1 when one is current, 0 at the end of
    // the plan or on failure (error() set), -1 when this connection's overview cannot be
    // used (the cursor is where it was: go on with HEAD).
    int FetchFromOverview();
    // Whether this connection's overview can give records (LIST OVERVIEW.FMT, once per
    // connection). False only when the connection failed.
    bool LearnOverviewFormat(bool* usable);
    void SendOverviewRanges();
    // Reads the answer to the oldest OVER in flight into overviewItems_.
    bool ReadOverviewRange();
    // Reads every OVER answer in flight into overviewItems_. False when the connection failed.
    bool DrainOverview();
    // Sends HEAD for `current` unless it is on its way, and ahead for the next articles that
    // need one.
    void SendHeadsAhead(int64_t current);
    void ForgetOverview();
    // Makes the record of `number` from the header text built from its overview line.
    void TakeOverviewHeader(int64_t number, const std::string& header);

    TransportOptions options_;
    NntpConnection connection_;
    std::recursive_mutex busy_;  // held by every call that talks to the server
    std::u16string error_;
    bool broken_ = false;

    bool listing_ = false;
    std::u16string listName_;

    GroupReply group_;
    std::u16string groupName_;
    // What each server told about its groups; a server is asked once. Its key as first met
    // (SameServerKey tells the keys of one server apart from others).
    struct ServerStates {
        std::u16string serverKey;
        bool learned = false;  // the step was made (or found not worth making)
        GroupStates states;
    };
    std::vector<ServerStates> servers_;
    bool groupPending_ = false;  // group_ is a learned answer: GROUP is still to be sent
    int32_t readPointer_ = 0;    // of the last Query

    bool planned_ = false;
    bool finished_ = false;
    FetchPlan plan_;
    int32_t currentId_ = -1;
    bool notFound_ = false;
    bool tooLarge_ = false;      // the current article was dropped for its size
    bool reopen_ = false;        // the connection was given up with an endless article
    std::u16string serverKey_;   // of the last Connect, for Reopen
    uint32_t skippedLarge_ = 0;  // articles of this plan dropped for their size
    message::MimeArticle article_;
    std::string messageId_;
    std::deque<Pending> pipeline_;
    std::string commands_;  // scratch for the commands sent ahead

    // One planned article, as its overview line left it.
    struct OverviewItem {
        int64_t number;
        std::string header;  // empty: ask HEAD
    };
    struct OverviewRange {
        int64_t first;
        int64_t last;
    };
    uint64_t overviewGeneration_ = 0;  // connection generation the format was learnt on
    bool overviewKnown_ = false;
    bool overviewUsable_ = false;
    bool xrefChecked_ = false;  // a HEAD of this connection showed where Xref is
    bool xrefLast_ = false;     // ... as the header's last line
    OverviewFormat overviewFormat_;
    std::deque<OverviewItem> overviewItems_;
    std::deque<OverviewRange> overviewInFlight_;
    int64_t overviewSent_ = 0;  // the last number asked for with OVER
    bool sparseHeads_ = false;  // HEADs go only to the articles the overview left out
    uint64_t overviewRecords_ = 0;
    uint64_t headRecords_ = 0;
};

}  // namespace usenet
