// articles, show and export: a group's article list, one article as the reader shows it, and the
// whole group as an mbox file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/device.h"
#include "reader/transport/transport_session_adapter.h"
#include "shared/groupdb/group_database.h"
#include "shared/message/codepages.h"
#include "shared/message/line_breaks.h"
#include "shared/settings/settings_store.h"
#include "shared/store/blob_file.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

// Width of the text when it is reformatted for showing.
constexpr int kShowWidth = 76;

// The code page the window reads the record's texts in.
uint32_t CodePageOf(const groupdb::GroupDatabase& db, const groupdb::ArticleRecord& record) {
    return db.TextCodePage(record);
}

// Four fixed columns, so that the rows line up: an unread article whose text is stored gives
// "N--T", a read and locked one without text gives "-L--".
std::string Marks(const groupdb::ArticleRecord& record) {
    std::string marks;
    marks += record.IsRead() ? '-' : 'N';
    marks += record.IsLocked() ? 'L' : '-';
    marks += record.IsDeleted() ? 'D' : '-';
    marks += record.HasFlag(groupdb::kArticleHasText) ? 'T' : '-';
    return marks;
}

// Prints the article that is current in `db`, so the caller must have selected it first. A `depth`
// of -1 stands for the flat list: no depth column and no indent.
void PrintArticle(const groupdb::GroupDatabase& db, bool tsv, int depth) {
    const groupdb::ArticleRecord& record = db.current();
    const uint32_t codePage = CodePageOf(db, record);
    const std::string author = ArticleTextToUtf8(record.from(), codePage);
    const std::string subject = ArticleTextToUtf8(record.subject(), codePage);
    if (tsv) {
        // Depth 0 still prints its column, so every row of a threaded list has the same number of
        // fields, one more than a row of the flat list.
        if (depth >= 0)
            std::printf("%d\t", depth);
        std::printf("%d\t%s\t%s\t%u\t%u\t%d\t%s\t%s\t%s\n", db.currentNumber(),
                    TsvField(record.messageId()).c_str(), TsvField(record.parentId()).c_str(),
                    record.flags(), record.readMark(), record.lockedMark(),
                    IsoUtc(record.time()).c_str(), TsvField(author).c_str(),
                    TsvField(subject).c_str());
        return;
    }
    // Two spaces a level, so depth 3 moves the subject 6 columns. The flat list's -1 must not
    // reach the cast: as a size_t it would ask for an enormous string.
    const std::string indent(static_cast<size_t>(depth > 0 ? depth * 2 : 0), ' ');
    std::printf("%6d %s %s  %-30s %s%s\n", db.currentNumber(), Marks(record).c_str(),
                ForTerminal(ArticleTextToUtf8(record.dateText(), codePage)).c_str(),
                ForTerminal(author).c_str(), indent.c_str(), ForTerminal(subject).c_str());
}

// Selects the article an argument names: a record number or a message identifier.
bool SelectArticle(groupdb::GroupDatabase* db, const std::string& which) {
    int64_t number = 0;
    // An argument that parses as a number is looked up as a record number and nothing else; when
    // there is no such record it is not tried again as a message identifier.
    if (ParseNumber(which, 0, INT32_MAX, &number))
        return db->SelectByNumber(static_cast<int32_t>(number));
    return db->SelectById(which);
}

// The author as the viewer's header shows it: the From text up to its "<", trimmed, without
// surrounding double quotes; the whole text when that leaves nothing.
std::u16string ShownAuthor(const std::u16string& from) {
    // Without a "<" find answers npos and substr takes the whole text. `"News Desk" <news@host>`
    // is cut to the quoted name and a blank; the next steps drop the blank and then the quotes.
    std::u16string name = from.substr(0, from.find(u'<'));
    const size_t first = name.find_first_not_of(u" \t");
    const size_t last = name.find_last_not_of(u" \t");
    name = first == std::u16string::npos ? std::u16string() : name.substr(first, last - first + 1);
    // Two characters at least, because a lone quote is both front and back; it stays as the name.
    // A pair of quotes with nothing between them becomes empty and falls back to `from`.
    if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"')
        name = name.substr(1, name.size() - 2);
    return name.empty() ? from : name;
}

// Ends the output with exactly one added line feed when the text lacks one, so that the shell
// prompt starts on its own line; an empty text prints nothing.
void PrintText(const std::u16string& text) {
    std::u16string shown = message::CrLfToLf(text);
    if (!shown.empty() && shown.back() != u'\n')
        shown.push_back(u'\n');
    std::fputs(ForTerminal(Utf8(shown), TextShape::kLines).c_str(), stdout);
}

// ---- mbox ------------------------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each three bytes into four characters of six bits: "Man" is 0x4D616E and gives "TWFu". The
// bytes go through uint8_t because a negative char would spread its sign over the higher bits and
// index outside the table.
std::string Base64(std::string_view data) {
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for data shorter
    // than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v =
            (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes are left over. The missing ones count as zero and "=" fills the group up to
    // four characters: "M" alone is 0x4D0000 and gives "TQ==", while "Ma" gives "TWE=".
    if (i < data.size()) {
        const uint32_t v =
            (uint8_t(data[i]) << 16) | (i + 1 < data.size() ? uint8_t(data[i + 1]) << 8 : 0);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A header value: as it is when plain ASCII, else one encoded word in the article's charset.
std::string HeaderValue(std::string_view text, const char* charset) {
    bool plain = true;
    for (char c : text) {
        const auto u = static_cast<uint8_t>(c);
        // Control characters count as not plain too: a CR or LF copied into the value would end
        // the header line early and turn the rest into another header or the body.
        if (u >= 0x80 || u < 0x20)
            plain = false;
    }
    if (plain)
        return std::string(text);
    // The bytes are encoded as they are stored, without conversion, so `charset` must name the
    // code page that `text` is really in.
    return std::string("=?") + charset + "?B?" + Base64(text) + "?=";
}

// The envelope sender of the From_ line: the address of the From text.
std::string EnvelopeSender(const std::string& from) {
    std::string address;
    // The ">" is searched for only after the "<", so a stray ">" earlier in the text cannot give a
    // negative length. When either is missing, the first word with an "@" is taken: "news@host
    // (Desk)" gives "news@host".
    const size_t open = from.find('<');
    const size_t close = open == std::string::npos ? std::string::npos : from.find('>', open);
    if (close != std::string::npos) {
        address = from.substr(open + 1, close - open - 1);
    } else {
        size_t start = 0;
        while (start < from.size()) {
            size_t end = from.find_first_of(" \t", start);
            if (end == std::string::npos)
                end = from.size();
            const std::string word = from.substr(start, end - start);
            if (word.find('@') != std::string::npos) {
                address = word;
                break;
            }
            // Steps over one blank. Two blanks in a row give an empty word, which has no "@" and
            // is passed over.
            start = end + 1;
        }
    }
    // The From_ line separates its fields with spaces, so an address holding a blank, a control
    // character or a byte outside ASCII would make it unreadable; the customary placeholder stands
    // in, as it does when no address was found.
    for (char c : address) {
        const auto u = static_cast<uint8_t>(c);
        if (u <= 0x20 || u >= 0x7F)
            return "MAILER-DAEMON";
    }
    return address.empty() ? "MAILER-DAEMON" : address;
}

// Sunday comes first because DayOfWeek answers 0 for it. The names are fixed English ones, as mail
// dates need, and do not follow the locale.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Answers 0 for Sunday to 6 for Saturday in the Gregorian calendar. For 4 March 2026 the sum is
// 2026 + 506 - 20 + 5 + 2 + 4 = 2523, and 2523 % 7 = 3, Wednesday.
int DayOfWeek(int year, int month, int day) {
    // The shift of each month's first day within the week. January and February count with the
    // year before, so that a leap day affects only the dates after it.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Must pass before a date is formatted: the month indexes both kMonths and the offsets of
// DayOfWeek. A second of 60 is let through as a leap second.
bool ValidDate(const message::DateTime& t) {
    return t.year >= 1970 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
           t.hour < 24 && t.minute < 60 && t.second < 61;
}

// "Wed Mar  4 09:07:03 2026" (UTC), as the From_ line carries it.
std::string EnvelopeDate(message::DateTime t) {
    // A record without a usable time gets a fixed date in 1970, since the From_ line must carry
    // some date for mbox readers to recognise it.
    if (!ValidDate(t))
        t = message::DateTime{1970, 1, 4, 1, 0, 0, 0, 0};
    char buffer[48];
    // The weekday is computed from the date, not taken from the record. The day is padded with a
    // space here, whereas HeaderDate pads it with a zero.
    std::snprintf(buffer, sizeof buffer, "%s %s %2u %02u:%02u:%02u %u",
                  kDays[DayOfWeek(t.year, t.month, t.day)], kMonths[t.month - 1], t.day, t.hour,
                  t.minute, t.second, t.year);
    return buffer;
}

// The same moment in the form of a mail Date header, "Wed, 04 Mar 2026 09:07:03 +0000"; the zone
// is constant because the time is UTC.
std::string HeaderDate(message::DateTime t) {
    if (!ValidDate(t))
        t = message::DateTime{1970, 1, 4, 1, 0, 0, 0, 0};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %u %02u:%02u:%02u +0000",
                  kDays[DayOfWeek(t.year, t.month, t.day)], t.day, kMonths[t.month - 1], t.year,
                  t.hour, t.minute, t.second);
    return buffer;
}

// Appends a message to an mbox: LF line ends, every line that begins with "From " after any
// number of ">" gets one more ">", and a blank line after it.
void AppendQuoted(std::string_view message, std::string* out) {
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = message.size();
        std::string_view line = message.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // "From " becomes ">From " and ">>From " becomes ">>>From ", so a reader can undo the
        // quoting by removing one mark. A header such as "From: x" has no space after the word and
        // stays as it is, as does a line of nothing but ">".
        const size_t marks = line.find_first_not_of('>');
        if (marks != std::string_view::npos && line.substr(marks, 5) == "From ")
            out->push_back('>');
        out->append(line.data(), line.size());
        out->push_back('\n');
        // After a last line without a line feed this goes past the end and stops the loop; a
        // message that does end in one gets no extra empty line from it.
        start = end + 1;
    }
    out->push_back('\n');
}

// Answers false when there is no file or the read fails, and leaves it to the caller whether to do
// without the text.
bool ReadBlobText(store::BlobFile* blobs, int32_t offset, std::string* text) {
    if (blobs == nullptr || blobs->Read(offset, text) != store::StoreStatus::kOk)
        return false;
    // The text ends at its first NUL; whatever the blob holds after that is cut off.
    const size_t nul = text->find('\0');
    if (nul != std::string::npos)
        text->resize(nul);
    return true;
}

}  // namespace

int RunArticles(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--threads", false}, {"--tsv", false}}, &parsed, &error))
        return UsageError("articles: " + error);
    if (parsed.positional.size() != 1)
        return UsageError("articles: needs GROUP");
    std::u16string base;
    if (!ResolveGroup(parsed.positional[0], &base, &error))
        return Fail(error);
    groupdb::GroupDatabase db;
    if (!OpenGroup(base, &db, &error))
        return Fail(error);
    const bool tsv = parsed.Has("--tsv");
    if (parsed.Has("--threads")) {
        // Every article once, depth first from the thread starts, as the thread tree shows it.
        std::vector<groupdb::GroupDatabase::ThreadEntry> walk;
        if (!db.WalkThreads(&walk))
            return Fail("the articles of group '" + Utf8(base) + "' cannot be read");
        for (const groupdb::GroupDatabase::ThreadEntry& entry : walk) {
            // PrintArticle reads the current record, so each entry of the walk is selected before
            // it is printed. A record that fails stops the command after the rows before it were
            // printed.
            if (!db.SelectByNumber(entry.number))
                return Fail("article record " + std::to_string(entry.number) + " cannot be read");
            PrintArticle(db, tsv, entry.depth);
        }
    } else {
        // Record order, with deleted articles included; their "D" mark tells them apart.
        const int32_t count = db.RecordCount();
        for (int32_t n = 0; n < count; ++n) {
            if (!db.SelectByNumber(n))
                return Fail("article record " + std::to_string(n) + " cannot be read");
            PrintArticle(db, tsv, -1);
        }
    }
    return Finish(kExitOk);
}

int RunShow(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--source", false}}, &parsed, &error))
        return UsageError("show: " + error);
    if (parsed.positional.size() != 2)
        return UsageError("show: needs GROUP and a record number or message identifier");
    std::u16string base;
    if (!ResolveGroup(parsed.positional[0], &base, &error))
        return Fail(error);
    groupdb::GroupDatabase db;
    if (!OpenGroup(base, &db, &error))
        return Fail(error);
    if (!SelectArticle(&db, parsed.positional[1]))
        return Fail("group '" + Utf8(base) + "' has no article " + parsed.positional[1]);

    // The raw source is printed alone, without the three header lines below, and is never fetched
    // when it is not stored.
    if (parsed.Has("--source")) {
        if (!db.HasSource())
            return Fail("no raw source is stored for this article");
        PrintText(db.ArticleSource());
        return Finish(kExitOk);
    }
    std::printf("From: %s\nSubj: %s\nDate: %s\n\n",
                ForTerminal(Utf8(ShownAuthor(db.Author()))).c_str(),
                ForTerminal(Utf8(db.Subject())).c_str(), ForTerminal(Utf8(db.DateText())).c_str());

    // Texts that were not downloaded are fetched through the group's transport, as the reader
    // does; the fetched text is kept, so the next show reads it from the store (the article is
    // not marked read).
    transport::TransportTable table;
    // The database gets a bare pointer to the factory, so it is declared outside the block below
    // to be still alive when ArticleText runs.
    std::unique_ptr<transport::LibraryTransportFactory> factory;
    if (!db.HasText()) {
        LoadTransports(&table);
        if (const transport::TransportEntry* entry =
                FindTransport(table, db.transportSignature())) {
            factory = std::make_unique<transport::LibraryTransportFactory>(entry->fileName,
                                                                           TransportFolder());
            db.SetTransportFactory(factory.get());
        }
    }
    settings::SettingsStore settings;
    groupdb::TextReformatterAdapter reformatter(nullptr, kShowWidth);
    // Both must agree: reformatting is not switched off for the whole reader, and this group asks
    // for it.
    if (settings.Read(settings::kReformatDisable) == 0 &&
        db.HasGroupFlag(groupdb::kGroupReformat)) {
        db.SetDisplayReformatter(&reformatter);
    }
    std::u16string text = db.ArticleText(std::string(), groupdb::ArticleTextOptions());
    // An empty text alone is no error, because a stored article can have an empty body. It is one
    // only when the article still has no text after the attempt to fetch it.
    if (text.empty() && !db.HasText()) {
        const std::u16string why = db.LastError();
        return Fail("the text of this article is not stored and could not be fetched" +
                    (why.empty() ? std::string() : ": " + Utf8(why)));
    }
    // The header printed above already ends with a blank line, so leading empty lines of the text
    // are dropped.
    while (text.size() >= 2 && text[0] == u'\r' && text[1] == u'\n')
        text.erase(0, 2);
    PrintText(text);
    return Finish(kExitOk);
}

int RunExport(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--mbox", true}, {"--opml", true}, {"--rules", true}}, &parsed,
                        &error))
        return UsageError("export: " + error);
    if (parsed.Has("--rules")) {
        if (!parsed.positional.empty() || parsed.Has("--mbox") || parsed.Has("--opml") ||
            parsed.Value("--rules").empty())
            return UsageError("export: --rules FILE writes the kill and watch rules; no GROUP");
        return RunExportRules(parsed.Value("--rules"));
    }
    if (parsed.Has("--opml")) {
        if (!parsed.positional.empty() || parsed.Has("--mbox") || parsed.Value("--opml").empty())
            return UsageError("export: --opml FILE writes every feed subscription; no GROUP");
        return RunExportOpml(parsed.Value("--opml"));
    }
    if (parsed.positional.size() != 1 || !parsed.Has("--mbox") || parsed.Value("--mbox").empty())
        return UsageError("export: needs GROUP and --mbox FILE, or --opml FILE");
    std::u16string base;
    if (!ResolveGroup(parsed.positional[0], &base, &error))
        return Fail(error);
    groupdb::GroupDatabase db;
    if (!OpenGroup(base, &db, &error))
        return Fail(error);
    std::unique_ptr<store::BlobFile> blobs;
    if (store::BlobFile::Open(platform::HostPath(db.FilePath(groupdb::kBodiesExt)), &blobs) !=
        store::StoreStatus::kOk) {
        return Fail("the texts of group '" + Utf8(base) + "' cannot be read");
    }

    std::string mbox;
    const int32_t count = db.RecordCount();
    for (int32_t n = 0; n < count; ++n) {
        if (!db.SelectByNumber(n))
            return Fail("article record " + std::to_string(n) + " cannot be read");
        const groupdb::ArticleRecord& record = db.current();
        if (record.IsDeleted())
            continue;
        std::string message;
        if (!record.HasFlag(groupdb::kArticleHasSource) ||
            !ReadBlobText(blobs.get(), record.sourceOffset(), &message)) {
            // No raw source: a header and the text, rebuilt from the record.
            const char* charset = message::CharsetOfCodePage(CodePageOf(db, record));
            std::string text;
            if (record.HasFlag(groupdb::kArticleHasText) &&
                !ReadBlobText(blobs.get(), record.textOffset(), &text)) {
                Note("article " + std::to_string(n) +
                     ": its text cannot be read; exported "
                     "without it");
            }
            message = "From: " + HeaderValue(record.from(), charset) + "\n";
            message += "Subject: " + HeaderValue(record.subject(), charset) + "\n";
            message += "Date: " + HeaderDate(record.time()) + "\n";
            message += "Message-ID: " + HeaderValue(record.messageId(), charset) + "\n";
            if (!record.parentId().empty())
                message += "References: " + HeaderValue(record.parentId(), charset) + "\n";
            message +=
                "Newsgroups: " + HeaderValue(message::FromWide(db.groupName(), 65001), "utf-8") +
                "\n";
            message += "MIME-Version: 1.0\n";
            message += std::string("Content-Type: text/plain; charset=") + charset + "\n";
            message += "Content-Transfer-Encoding: 8bit\n\n";
            message += text;
        }
        mbox += "From " + EnvelopeSender(record.from()) + " " + EnvelopeDate(record.time()) + "\n";
        AppendQuoted(message, &mbox);
    }
    if (!WriteFileWhole(parsed.Value("--mbox"), mbox, &error))
        return Fail(error);
    return Finish(kExitOk);
}

}  // namespace companion
