// post and outbox: writing an article into the outbox, listing the outbox store's folders.
#include <cstdio>

#include "reader/sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/records.h"
#include "shared/message/codepages.h"
#include "shared/message/line_breaks.h"
#include "shared/settings/settings_store.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

// The longest body read from standard input.
constexpr size_t kMaxBody = 16 * 1024 * 1024;
// Subject characters an outgoing item holds.
constexpr size_t kMaxSubject = outbox::item_format::kSubjectSize / 2 - 1;
// References are counted in bytes, while the subject limit halves its field size because a UTF-16
// unit takes two. Both leave the last place of the field free.
constexpr size_t kMaxReferences = outbox::item_format::kReferencesSize - 1;

struct FolderName {
    const char* name;
    int16_t folder;
};
// The order here is also the order in which RunOutbox lists the folders, and the names are the
// words ParseFolder accepts. A new folder needs an entry to be listed at all.
constexpr FolderName kFolders[] = {
    {"outbox", outbox::kFolderOutbox},
    {"sent", outbox::kFolderSentItems},
    {"drafts", outbox::kFolderDrafts},
    {"carbon", outbox::kFolderCarbonCopies},
};

// A number missing from the table gives "?" and not a null pointer, so the result can go straight
// to printf.
const char* FolderText(int16_t folder) {
    for (const FolderName& entry : kFolders) {
        if (entry.folder == folder)
            return entry.name;
    }
    return "?";
}

// Takes a folder by name or by its number in plain decimal. The comparison is exact, so "Sent" or
// "01" is refused, and on failure the caller's folder keeps its value.
bool ParseFolder(const std::string& text, int16_t* folder) {
    for (const FolderName& entry : kFolders) {
        if (text == entry.name || text == std::to_string(entry.folder)) {
            *folder = entry.folder;
            return true;
        }
    }
    if (text == "carbon-copies") {
        *folder = outbox::kFolderCarbonCopies;
        return true;
    }
    return false;
}

bool HasLineBreakOrControl(std::u16string_view text) {
    for (char16_t c : text) {
        // Tab, carriage return and line feed all lie below 0x20, so this one test keeps the
        // subject to a single line.
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// A message identifier as the References field takes it: printable ASCII without spaces.
bool IsPlainIdentifier(const std::string& text) {
    if (text.empty())
        return false;
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they meet
    // the first test, as values above 127 the second.
    for (char c : text) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// Appends to the text and checks the size after each piece, so exactly kMaxBody bytes pass and the
// text can exceed the limit by at most one buffer before this gives up.
bool ReadStandardInput(std::string* text) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text->append(buffer, n);
        if (text->size() > kMaxBody)
            return false;
    }
    return !std::ferror(stdin);
}

// Line feeds (with or without a carriage return before them) become CR LF.
std::string LocalTime(const message::DateTime& t) {
    // Every number is padded with zeros to a fixed width, as in "2024-03-05 07:08:09", so the
    // texts line up in a column and sort by time.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buffer;
}

}  // namespace

int RunPost(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--subject", true}, {"--references", true}}, &parsed, &error))
        return UsageError("post: " + error);
    if (parsed.positional.size() != 1 || !parsed.Has("--subject"))
        return UsageError(
            "post: needs GROUP and --subject SUBJECT (the body comes from standard "
            "input)");
    std::u16string subject;
    if (!DecodeUtf8(parsed.Value("--subject"), &subject) || subject.empty() ||
        HasLineBreakOrControl(subject) || subject.size() > kMaxSubject) {
        return Fail("post: the subject must be one line of valid UTF-8, 1 to " +
                    std::to_string(kMaxSubject) + " characters");
    }
    const std::string references = parsed.Value("--references");
    if (parsed.Has("--references") &&
        (!IsPlainIdentifier(references) || references.size() > kMaxReferences)) {
        return Fail(
            "post: --references takes one message identifier (printable ASCII without "
            "spaces, such as <id@host>)");
    }
    {
        settings::SettingsStore settings;
        if (settings.Read(settings::kLastUserEmail).empty()) {
            return Fail(
                "post: no sender address: set it first, for example 'pelorinctl set "
                "LastUserEmail you@example.org' (and LastUserName)");
        }
    }

    std::u16string base;
    if (!ResolveGroup(parsed.positional[0], &base, &error))
        return Fail(error);
    groupdb::GroupHeader header;
    if (!ReadGroupHeader(base, &header))
        return Fail("group '" + Utf8(base) + "': its header cannot be read");
    const int32_t signature = header.transportSignature();
    uint32_t codePage = 0;
    {
        settings::SettingsStore settings;
        codePage = message::ResolveCodePage(
            header.codePage(),
            static_cast<uint32_t>(settings.ReadInt(settings::kDefaultEncoding.name)));
    }

    transport::TransportTable table;
    LoadTransports(&table);
    const transport::TransportEntry* entry = FindTransport(table, signature);
    if (entry == nullptr) {
        return Fail("post: the transport of group '" + Utf8(base) + "' (signature " +
                    std::to_string(signature) + ") is not loaded");
    }
    if (entry->postingEnabled == 0)
        return Fail("post: the transport of group '" + Utf8(base) + "' does not post articles");

    std::string input;
    if (!ReadStandardInput(&input))
        return Fail("post: cannot read the body from standard input (at most 16 MB)");
    std::u16string body;
    if (!DecodeUtf8(input, &body))
        return Fail("post: the body on standard input is not valid UTF-8");

    // Text the group's code page cannot hold goes out as UTF-8, whole (headers outside the
    // code page always do, as encoded words).
    if (!message::CodePageHolds(body, codePage)) {
        const char* charset = message::CharsetOfCodePage(codePage);
        std::fprintf(stderr, "post: %s cannot hold every character of the text: sent as UTF-8\n",
                     charset != nullptr ? charset : "the group's code page");
        codePage = message::kUtf8CodePage;
    }

    outbox::OutboxStore box;
    if (const store::OpenStatus opened = box.Open(); !opened)
        return Fail("cannot open the outbox: " + Utf8(opened.text));
    box.SetServerKey(header.serverKey());
    box.SetGroupName(header.groupName());
    outbox::NewItem item;
    item.signature = static_cast<int16_t>(signature);
    item.folder = outbox::kFolderOutbox;
    item.codePage = codePage;
    item.transferEncoding = groupdb::PostingTransferEncoding(header.outgoingEncoding());
    item.keywords = header.keywords();
    item.subject = subject;
    item.body = message::LfToCrLf(message::CrLfToLf(body));
    if (parsed.Has("--references"))
        item.references = &references;
    const int32_t number = box.Add(item);
    if (number < 0)
        return Fail("post: the article could not be stored in the outbox");
    std::printf("%d\n", number);
    return Finish(kExitOk);
}

int RunOutbox(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--tsv", false}}, &parsed, &error))
        return UsageError("outbox: " + error);
    if (parsed.positional.size() > 1)
        return UsageError("outbox: takes at most one folder");
    // While this is true the folder value is ignored, so its starting value does not narrow the
    // listing.
    bool all = true;
    int16_t folder = outbox::kFolderOutbox;
    if (!parsed.positional.empty()) {
        if (!ParseFolder(parsed.positional[0], &folder))
            return UsageError("outbox: the folder is outbox, sent, drafts or carbon (or 0 to 3)");
        all = false;
    }
    const bool tsv = parsed.Has("--tsv");
    outbox::OutboxStore box;
    if (const store::OpenStatus opened = box.Open(); !opened)
        return Fail("cannot open the outbox: " + Utf8(opened.text));
    for (const FolderName& entry : kFolders) {
        if (!all && entry.folder != folder)
            continue;
        // Each folder is a separate pass over the store, and Begin has to come before the first
        // Next of every pass. Asking for one folder skips the other passes.
        box.Begin();
        while (box.Next(entry.folder)) {
            const outbox::OutgoingItem& item = box.item();
            if (tsv) {
                // Eight fields, with the folder as a number and with signature, flags and sender,
                // which the listing for a person leaves out. The free texts go through TsvField so
                // that they fit the tab-separated form.
                std::printf("%d\t%d\t%d\t%u\t%s\t%s\t%s\t%s\n", box.current(), item.folder,
                            item.signature, item.flags, LocalTime(item.time).c_str(),
                            TsvField(Utf8(item.groupName)).c_str(),
                            TsvField(Utf8(item.from)).c_str(),
                            TsvField(Utf8(item.subject)).c_str());
            } else {
                std::printf("%5d %-7s %s  %-24s %s\n", box.current(), FolderText(item.folder),
                            LocalTime(item.time).c_str(), ForTerminal(Utf8(item.groupName)).c_str(),
                            ForTerminal(Utf8(item.subject)).c_str());
            }
        }
    }
    return Finish(kExitOk);
}

}  // namespace companion
