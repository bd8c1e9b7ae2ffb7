// A transport plug-in for tests only (never shipped): answers the thirty entry points from a few
// built-in articles and logs every call to the file named by PELORIN_FAKE_TRANSPORT_LOG.
// LoadArticle also serves fixture articles from the folder named by
// PELORIN_FAKE_TRANSPORT_ARTICLES: one file per article, header lines ("From", "Subject",
// "Message-ID", "References", and the fake's own "X-Time: YYYY-MM-DD HH:MM:SS" (UTC),
// "X-Codepage", "X-Html", "X-Attachments"), an empty line, then the body. The whole file is the
// raw source. Connect fails for the server key "refused", Select for the group "missing".
// PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS makes each Fetch of an article take that long, like a
// server that is slow to answer; a Disconnect from another thread cuts that wait short, and the
// Fetch then fails as on a closed connection.
// Built several times with different identities (FAKE_TITLE, FAKE_SIGNATURE, ...); with
// FAKE_OMIT_PROPERTY the Property entry point is missing, which makes the library broken.
#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "shared/transport_abi/transport_abi.h"

#ifndef FAKE_TITLE
// These defaults can be overridden by the build. FAKE_LIBRARY_NAME, used in the log, has no
// default and must be defined there.
#define FAKE_TITLE u"Fake"
#endif
#ifndef FAKE_SIGNATURE
#define FAKE_SIGNATURE 7
#endif
#ifndef FAKE_STRUCTURED
// A value other than 0 also switches posting off: EnablePost then answers 0 and Post fails.
#define FAKE_STRUCTURED 0
#endif

namespace {

// The pointers refer to string literals, so the getters can hand them out for as long as the
// library stays loaded.
struct FixtureArticle {
    int32_t number;
    const char* messageId;
    const char* from;
    const char* subject;
    const char* references;
    const char* text;
    TransportDateTime date;
};

// Sorted by number, which Query relies on. The numbers 1, 2 and 4 leave a gap, so a test can tell
// the last number (4) from the count (3).
const FixtureArticle kArticles[] = {
    {1, "<a1@test>", "Ann <ann@test>", "First", "", "Body one\n", {2026, 3, 4, 5, 9, 7, 3, 0}},
    {2,
     "<a2@test>",
     "Bob <bob@test>",
     "Re: First",
     "<a1@test>",
     "Body two\n",
     {2026, 3, 4, 5, 10, 0, 0, 0}},
    {4, "<a4@test>", "Cid <cid@test>", "Other", "", "Body four\n", {2026, 3, 5, 6, 8, 0, 0, 0}},
};
constexpr int kArticleCount = sizeof kArticles / sizeof kArticles[0];

// The slow Fetch waits on this; Disconnect ends the wait.
std::mutex gWaitLock;
std::condition_variable gWaitEnded;
// Guarded by gWaitLock. It is also the condition of the wait, so a wake-up without a Disconnect
// does not end it.
bool gCut = false;

// Declared apart from the definition because GCC takes the attribute only on a declaration; with
// it the compiler checks the arguments against the format.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    const char* path = std::getenv("PELORIN_FAKE_TRANSPORT_LOG");
    if (path == nullptr)
        return;
    // Opened for appending and closed again at each call, so a test can read the log while the
    // library is loaded, and several libraries can share one file.
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    // The name in front tells apart the libraries that write to the same log.
    std::fprintf(file, "%s ", FAKE_LIBRARY_NAME);
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out.push_back(*text < 128 ? char(*text) : '?');
    return out;
}

// An article read from a fixture file.
struct LoadedArticle {
    std::string source;
    std::string from;
    std::string subject;
    std::string messageId;
    std::string references;
    std::string text;
    std::string html;
    // Separates a file without X-Html from one whose X-Html is empty; GetHtml answers null only
    // for the first.
    bool hasHtml = false;
    int32_t attachments = 0;
    // 0 means that the file names none, and GetCodepage then falls back to the value given to
    // Create.
    int32_t codePage = 0;
    TransportDateTime date{};
};

// Returns false only when the file cannot be opened. A file without usable headers still succeeds
// with empty fields, so the caller has to check the identifier.
bool ReadFixture(const std::string& path, LoadedArticle* article) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream whole;
    whole << in.rdbuf();
    article->source = whole.str();
    const std::string& src = article->source;
    size_t pos = 0;
    while (pos < src.size()) {
        size_t end = src.find('\n', pos);
        // A last line without a line break ends at the end of the file; pos then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = src.size();
        const std::string line = src.substr(pos, end - pos);
        pos = end + 1;
        // The empty line ends the headers, and pos already stands at the body. The files need
        // plain "\n" line ends, since a "\r" would make this line non-empty.
        if (line.empty())
            break;
        // A colon and a space are both needed; lines without them are passed over. "Subject: Re:
        // x" splits at the first pair, so the value is "Re: x".
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (name == "From") {
            article->from = value;
        } else if (name == "Subject") {
            article->subject = value;
        } else if (name == "Message-ID") {
            article->messageId = value;
        } else if (name == "References") {
            article->references = value;
        } else if (name == "X-Codepage") {
            article->codePage = std::atoi(value.c_str());
        } else if (name == "X-Html") {
            article->html = value;
            article->hasHtml = true;
        } else if (name == "X-Attachments") {
            article->attachments = std::atoi(value.c_str());
        } else if (name == "X-Time") {
            unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
            // Parts that cannot be read stay 0. "2026-03-05 10:00:00" gives y 2026, mo 3, d 5 and
            // h 10.
            std::sscanf(value.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &se);
            // The third member comes between month and day in the structure and is left at 0 here,
            // unlike in the built-in articles.
            article->date =
                TransportDateTime{uint16_t(y),  uint16_t(mo), 0, uint16_t(d), uint16_t(h),
                                  uint16_t(mi), uint16_t(se), 0};
        }
    }
    // The test also protects substr, which throws when pos lies behind the end, as it does after a
    // last header without a line break.
    article->text = pos < src.size() ? src.substr(pos) : std::string();
    return true;
}

// Finds the fixture article with that identifier.
bool FindFixture(const char* messageId, LoadedArticle* article) {
    // Reads the files one after another until an identifier fits. readdir promises no order, so
    // identifiers should be unique in the folder.
    const char* folder = std::getenv("PELORIN_FAKE_TRANSPORT_ARTICLES");
    if (folder == nullptr || messageId == nullptr)
        return false;
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        // Leaves out "." and ".." as well as hidden files.
        if (entry->d_name[0] == '.')
            continue;
        // A new object for each file, so headers of one that did not fit cannot show up in the
        // next.
        LoadedArticle candidate;
        if (ReadFixture(std::string(folder) + "/" + entry->d_name, &candidate) &&
            candidate.messageId == messageId) {
            *article = std::move(candidate);
            found = true;
            // Leaves the loop instead of returning, so that closedir still runs.
            break;
        }
    }
    closedir(dir);
    return found;
}

struct FakeTransport {
    int32_t codePage = 0;
    // Chooses where the getters look: in loaded when true, otherwise in the built-in article at
    // current.
    bool useLoaded = false;
    LoadedArticle loaded;
    bool connected = false;
    // next and current are positions in kArticles, while lastId is an article number: after the
    // third Fetch they are 3, 2 and 4.
    int next = 0;
    int current = -1;
    int32_t lastId = -1;
    bool incomplete = false;
    std::u16string error;
    int groupIndex = 0;
};

// The one instance in the library, null before Create and after Drop. The entry points that use it
// test for that and answer with a failure or an empty value.
std::unique_ptr<FakeTransport> gTransport;

const FixtureArticle* Current() {
    return gTransport && gTransport->current >= 0 ? &kArticles[gTransport->current] : nullptr;
}

// Takes a pointer to a member, so one function serves the text fields. Without a current article
// it gives "" and not null.
const char* Field(const char* FixtureArticle::*field) {
    const FixtureArticle* article = Current();
    return article != nullptr ? article->*field : "";
}

// The current article's field: from the fixture file when one was loaded.
const char* Field(const char* FixtureArticle::*field, const std::string LoadedArticle::*loaded) {
    // This pointer leads into the loaded article, so it holds only until LoadArticle finds another
    // fixture or Create or Drop replaces the state.
    if (gTransport && gTransport->useLoaded)
        return (gTransport->loaded.*loaded).c_str();
    return Field(field);
}

}  // namespace

PELORIN_TRANSPORT_EXPORT void Create(int32_t codePage) {
    Log("Create %d", codePage);
    // A second Create without Drop discards the earlier state, including the connection and the
    // position in the list.
    gTransport = std::make_unique<FakeTransport>();
    gTransport->codePage = codePage;
}
PELORIN_TRANSPORT_EXPORT void Drop() {
    Log("Drop");
    gTransport.reset();
}
PELORIN_TRANSPORT_EXPORT const char16_t* GetTitle() {
    Log("GetTitle");
    return FAKE_TITLE;
}
PELORIN_TRANSPORT_EXPORT int32_t GetSignature() {
    Log("GetSignature");
    return FAKE_SIGNATURE;
}
PELORIN_TRANSPORT_EXPORT int32_t Structured() {
    Log("Structured");
    return FAKE_STRUCTURED;
}
PELORIN_TRANSPORT_EXPORT int32_t EnablePost() {
    Log("EnablePost");
    // Agrees with Post, which refuses in a structured build.
    return FAKE_STRUCTURED ? 0 : 1;
}
PELORIN_TRANSPORT_EXPORT int32_t Connect(const char16_t* serverKey) {
    Log("Connect %s", Narrow(serverKey).c_str());
    if (!gTransport)
        return 0;
    gTransport->connected = Narrow(serverKey) != "refused";
    // The text stays until another failure replaces it; a later success does not clear it, so
    // GetError is meaningful right after a failure.
    if (!gTransport->connected)
        gTransport->error = u"Connection refused";
    return gTransport->connected ? 1 : 0;
}
PELORIN_TRANSPORT_EXPORT int32_t Select(const char16_t* groupName) {
    Log("Select %s", Narrow(groupName).c_str());
    // Without a connection this fails and leaves the error text as it was.
    if (!gTransport || !gTransport->connected)
        return 0;
    if (Narrow(groupName) == "missing") {
        gTransport->error = u"No such group";
        return 0;
    }
    return 1;
}
PELORIN_TRANSPORT_EXPORT void Disconnect() {
    Log("Disconnect");
    {
        std::lock_guard<std::mutex> hold(gWaitLock);
        // Set under the lock, so it cannot slip in between Fetch checking the flag and starting to
        // wait, where the wake-up would be lost.
        gCut = true;
    }
    gWaitEnded.notify_all();
    if (gTransport)
        gTransport->connected = false;
}
PELORIN_TRANSPORT_EXPORT const char16_t* GetError() {
    Log("GetError");
    return gTransport ? gTransport->error.c_str() : u"";
}
PELORIN_TRANSPORT_EXPORT int32_t QueryGroups() {
    Log("QueryGroups");
    if (!gTransport)
        return 0;
    // Starts the list again, so the groups can be asked for more than once.
    gTransport->groupIndex = 0;
    return 1;
}
PELORIN_TRANSPORT_EXPORT const char16_t* FetchGroups() {
    Log("FetchGroups");
    static const char16_t* const kGroups[] = {u"test.one", u"test.two"};
    // The limit must equal the number of entries in kGroups. The null returned here tells the
    // caller that the list is over.
    if (!gTransport || gTransport->groupIndex >= 2)
        return nullptr;
    return kGroups[gTransport->groupIndex++];
}
// Sets the position for Fetch and returns how many articles are left. Query 2 skips the numbers 1
// and 2 and returns 1; Query 4 returns 0; 0 and negative values start at the first article.
PELORIN_TRANSPORT_EXPORT int32_t Query(int32_t lastArticleNumber) {
    Log("Query %d", lastArticleNumber);
    if (!gTransport)
        return 0;
    gTransport->next = 0;
    while (gTransport->next < kArticleCount && lastArticleNumber > 0 &&
           kArticles[gTransport->next].number <= lastArticleNumber) {
        ++gTransport->next;
    }
    return kArticleCount - gTransport->next;
}
// Delivers one article per call and moves on; withBody is only logged. Before the first Query it
// starts at the first article.
PELORIN_TRANSPORT_EXPORT int32_t Fetch(int32_t withBody) {
    Log("Fetch %d", withBody);
    if (!gTransport || gTransport->next >= kArticleCount)
        return 0;
    // A slow source, for tests that need a run in progress.
    if (const char* delay = std::getenv("PELORIN_FAKE_TRANSPORT_FETCH_DELAY_MS")) {
        std::unique_lock<std::mutex> hold(gWaitLock);
        // Clears what an earlier Disconnect left, which would otherwise end this wait at once.
        gCut = false;
        // The lock is released during the wait, so Disconnect can take it. The result is true when
        // the wait was cut and false when the delay passed, after which the article is delivered
        // as usual.
        if (gWaitEnded.wait_for(hold, std::chrono::milliseconds(std::atoi(delay)),
                                [] { return gCut; })) {
            gTransport->error = u"connection closed";
            // next has not moved, so a later Fetch would deliver the same article.
            return 0;
        }
    }
    gTransport->current = gTransport->next++;
    // An article loaded earlier from a file would otherwise keep hiding this one from the getters.
    gTransport->useLoaded = false;
    gTransport->lastId = kArticles[gTransport->current].number;
    gTransport->incomplete = false;
    return 1;
}
PELORIN_TRANSPORT_EXPORT int32_t Incomplete() {
    Log("Incomplete");
    return gTransport && gTransport->incomplete ? 1 : 0;
}
// Answers the number of the last article fetched, or -1 before the first. LoadArticle does not
// change it.
PELORIN_TRANSPORT_EXPORT int32_t GetID() {
    Log("GetID");
    return gTransport ? gTransport->lastId : -1;
}
PELORIN_TRANSPORT_EXPORT const char* GetBuffer() {
    Log("GetBuffer");
    // The built-in articles have no raw source, so their body stands in; a fixture file gives its
    // whole content.
    return Field(&FixtureArticle::text, &LoadedArticle::source);
}
PELORIN_TRANSPORT_EXPORT const char* GetFrom() {
    Log("GetFrom");
    return Field(&FixtureArticle::from, &LoadedArticle::from);
}
PELORIN_TRANSPORT_EXPORT const char* GetSubject() {
    Log("GetSubject");
    return Field(&FixtureArticle::subject, &LoadedArticle::subject);
}
PELORIN_TRANSPORT_EXPORT const char* GetText() {
    Log("GetText");
    // Asked first, because current may still point to an earlier article after a LoadArticle that
    // found nothing.
    if (gTransport && gTransport->incomplete)
        return "[No article found]";
    return Field(&FixtureArticle::text, &LoadedArticle::text);
}
PELORIN_TRANSPORT_EXPORT const char* GetHtml() {
    Log("GetHtml");
    if (gTransport && gTransport->useLoaded && gTransport->loaded.hasHtml)
        return gTransport->loaded.html.c_str();
    return nullptr;
}
PELORIN_TRANSPORT_EXPORT int32_t GetList() {
    Log("GetList");
    return gTransport && gTransport->useLoaded ? gTransport->loaded.attachments : 0;
}
PELORIN_TRANSPORT_EXPORT const char* GetMessageID() {
    Log("GetMessageID");
    return Field(&FixtureArticle::messageId, &LoadedArticle::messageId);
}
PELORIN_TRANSPORT_EXPORT const char* GetReferences() {
    Log("GetReferences");
    return Field(&FixtureArticle::references, &LoadedArticle::references);
}
PELORIN_TRANSPORT_EXPORT int32_t GetCodepage() {
    Log("GetCodepage");
    // The fixture's own code page comes first, then the one given to Create, then 0 without an
    // instance.
    if (gTransport && gTransport->useLoaded && gTransport->loaded.codePage != 0)
        return gTransport->loaded.codePage;
    return gTransport ? gTransport->codePage : 0;
}
PELORIN_TRANSPORT_EXPORT TransportDateTime GetTime() {
    Log("GetTime");
    if (gTransport && gTransport->useLoaded)
        return gTransport->loaded.date;
    const FixtureArticle* article = Current();
    return article != nullptr ? article->date : TransportDateTime{};
}
// Looks through the fixture files first and then through the built-in articles, so a file can
// replace a built-in one with the same identifier. The size limit is only logged.
PELORIN_TRANSPORT_EXPORT const char* LoadArticle(const char* messageId, int32_t sizeLimit,
                                                 int32_t reserved) {
    Log("LoadArticle %s %d %d", messageId != nullptr ? messageId : "(null)", sizeLimit, reserved);
    if (!gTransport)
        return "";
    // Cleared before the search, so a miss does not leave the article loaded before in use.
    gTransport->useLoaded = false;
    if (FindFixture(messageId, &gTransport->loaded)) {
        gTransport->useLoaded = true;
        gTransport->incomplete = false;
        return gTransport->loaded.text.c_str();
    }
    for (int i = 0; i < kArticleCount; ++i) {
        if (messageId != nullptr && std::strcmp(kArticles[i].messageId, messageId) == 0) {
            // Moves current but not next, so loading an article by its identifier does not disturb
            // a sequence of Fetch calls.
            gTransport->current = i;
            gTransport->incomplete = false;
            return kArticles[i].text;
        }
    }
    // Marks the miss for Incomplete and GetText until a Fetch or a successful load clears it.
    gTransport->incomplete = true;
    return "[No article found]";
}
PELORIN_TRANSPORT_EXPORT int32_t Post(const char16_t* from, const char16_t* subject,
                                      const char16_t* body, const char* references,
                                      const char16_t* commentTo, int32_t bodyEncoding,
                                      const char16_t* keywords) {
    // The article is kept nowhere else, so tests check a post by this line. A body with line
    // breaks spreads over several lines of the log.
    Log("Post %s|%s|%s|%s|%s|%d|%s", Narrow(from).c_str(), Narrow(subject).c_str(),
        Narrow(body).c_str(), references != nullptr ? references : "", Narrow(commentTo).c_str(),
        bodyEncoding, Narrow(keywords).c_str());
    // Needs a connection but no Select before it, and never succeeds in a structured build.
    return gTransport && gTransport->connected && !FAKE_STRUCTURED ? 1 : 0;
}
PELORIN_TRANSPORT_EXPORT int32_t Subscribe(void*, void*) {
    Log("Subscribe");
    return 0;
}
#ifndef FAKE_OMIT_PROPERTY
PELORIN_TRANSPORT_EXPORT int32_t Property(void*, void*) {
    Log("Property");
    return 0;
}
#endif
