// subscribe and groups: creating groups as the subscription wizards do, and listing them.
#include <cstdio>

#include "platform/device.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "plugins/usenet/server_key.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/groupdb/subscription.h"
#include "shared/settings/database_folder.h"
#include "shared/transport_abi/transport_abi.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

using groupdb::HasControlCharacters;

// Folds just as many characters of text as prefix has. The size test comes first, so a text
// shorter than the prefix is a plain no.
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::FoldCase(text.substr(0, prefix.size())) == platform::FoldCase(prefix);
}

// The first line of standard input (without its line end), at most kMaxPasswordBytes bytes.
bool ReadPasswordLine(std::string* line) {
    // Exactly 1024 bytes pass and one more fails. The count is taken before a trailing carriage
    // return is dropped, so that byte uses up room too.
    constexpr size_t kMaxPasswordBytes = 1024;
    line->clear();
    // A last line that ends at end of input without a line feed counts as a line.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        if (line->size() == kMaxPasswordBytes)
            return false;
        line->push_back(static_cast<char>(c));
    }
    // Input piped with CR LF line ends would otherwise leave a carriage return at the end of the
    // password.
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    // fgetc returns EOF for a read error as well as for the end of input. ferror tells them apart,
    // so a line cut short by an error is not taken for a password.
    return !std::ferror(stdin);
}

// Puts the password read from standard input into a key that names the user only
// ("user@host:port,SSL"; a colon after the user is allowed).
bool AddPasswordFromInput(std::u16string* key, std::string* error) {
    // The last @ separates user from host, so a user name may itself hold one: "a@b@host:119"
    // gives user "a@b" and the rest "@host:119". The key is written in the last step alone, so
    // every failure leaves it as it was.
    const size_t at = key->rfind(u'@');
    if (StartsWithIgnoringCase(*key, u"http://") || at == std::u16string::npos) {
        *error = "with --password-stdin the server key names the user: USER@HOST";
        return false;
    }
    std::u16string user = key->substr(0, at);
    // One trailing colon is dropped before the search below, so "user:@host" counts as naming no
    // password, while "user:x@host" still holds a colon and is refused.
    if (!user.empty() && user.back() == u':')
        user.pop_back();
    if (user.find(u':') != std::u16string::npos) {
        *error = "the server key holds a password already; give it there or on standard input";
        return false;
    }
    // Reached for "@host" and for ":@host", where nothing is left in front of the @.
    if (user.empty()) {
        *error = "with --password-stdin the server key names the user: USER@HOST";
        return false;
    }
    std::string line;
    std::u16string password;
    // The order matters: decoding needs the line that was read, and the tests for empty and for
    // control characters need the decoded text. An empty first line ends here as a missing
    // password.
    if (!ReadPasswordLine(&line) || !DecodeUtf8(line, &password) || password.empty() ||
        HasControlCharacters(password)) {
        *error = "no password on standard input (one line of UTF-8 without control characters)";
        return false;
    }
    *key = user + u":" + password + key->substr(at);
    return true;
}

}  // namespace

// Checks the whole command line first, then fills one subscription structure for the chosen kind
// and maps the returned status to a message. Mistakes in how the command is put together give a
// usage error; bad names, keys and results give a failure.
int RunSubscribe(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args,
                        {{"--limit", true},
                         {"--from-start", false},
                         {"--headers-only", false},
                         {"--keep-source", false},
                         {"--overwrite", false},
                         {"--password-stdin", false}},
                        &parsed, &error)) {
        return UsageError("subscribe: " + error);
    }
    const std::vector<std::string>& pos = parsed.positional;
    if (pos.empty())
        return UsageError("subscribe: say 'nntp SERVERKEY GROUP' or 'rss URL [CHANNEL]'");
    // From here on this flag alone tells the two kinds apart, since any word but "nntp" and "rss"
    // is turned away next.
    const bool news = pos[0] == "nntp";
    if (!news && pos[0] != "rss")
        return UsageError("subscribe: unknown kind '" + pos[0] + "' (nntp or rss)");
    if (news && pos.size() != 3)
        return UsageError("subscribe nntp: needs SERVERKEY and GROUP");
    if (!news && (pos.size() < 2 || pos.size() > 3))
        return UsageError("subscribe rss: needs URL and optionally CHANNEL");
    if (!news && parsed.Has("--password-stdin"))
        return UsageError("subscribe rss: --password-stdin is for news servers only");

    // Stays at the group default unless --limit is given. The accepted range starts at 0, which
    // means no limit.
    int64_t limit = groupdb::kSubscribedArticleLimit;
    if (parsed.Has("--limit") &&
        !ParseNumber(parsed.Value("--limit"), 0, groupdb::kMaxArticleLimit, &limit)) {
        return UsageError("subscribe: --limit takes a number from 0 (no limit) to 32767");
    }

    std::u16string key;
    std::u16string name;
    // The key or URL is checked before the branch because both kinds take it from the same
    // position. A password added later from standard input is not part of this check;
    // AddPasswordFromInput tests it for control characters itself.
    if (!DecodeUtf8(pos[1], &key) || HasControlCharacters(key) || key.empty())
        return Fail("subscribe: the " + std::string(news ? "server key" : "URL") +
                    " is empty or holds control characters or invalid UTF-8");
    if (!news) {
        // Feeds are subscribed the one way every feed group is made.
        feed::FeedSubscription subscription;
        subscription.url = key;
        // The channel is optional. Without a third word the field is not touched, and the empty
        // test after this one applies to a given word, so an explicit "" is an error and not the
        // same as leaving it out.
        if (pos.size() == 3 && !DecodeUtf8(pos[2], &subscription.channel))
            return Fail("subscribe: the channel name is not valid UTF-8");
        if (pos.size() == 3 && subscription.channel.empty())
            return Fail("subscribe: the channel name is empty or holds control characters");
        // The range check on --limit keeps the value within 32767, the largest a 16-bit signed
        // number holds, so a given limit is not changed by the cast.
        subscription.articleLimit = static_cast<int16_t>(limit);
        subscription.fromStart = parsed.Has("--from-start");
        subscription.headersOnly = parsed.Has("--headers-only");
        subscription.overwrite = parsed.Has("--overwrite");
        const feed::SubscribeResult made = feed::SubscribeFeed(subscription);
        // Each status that the user can act on gets its own wording. The last two leave the switch
        // and share the plain failure below it.
        switch (made.status) {
            case feed::SubscribeStatus::kOk:
                return Finish(kExitOk);
            case feed::SubscribeStatus::kBadUrl:
                return Fail("subscribe rss: " + made.error);
            case feed::SubscribeStatus::kBadName:
                return Fail("subscribe: " + made.error);
            case feed::SubscribeStatus::kExists:
                return Fail(made.error + "; give --overwrite to replace it and its articles");
            case feed::SubscribeStatus::kInUse:
            case feed::SubscribeStatus::kFailed:
                break;
        }
        return Fail(made.error);
    }
    if (!DecodeUtf8(pos[2], &name))
        return Fail("subscribe: the group name is not valid UTF-8");
    // Standard input is read after the arguments have been checked, so a mistyped command does not
    // wait for a password. From here the key holds the password, as "user:password@host", and
    // should not be put into a message.
    if (parsed.Has("--password-stdin") && !AddPasswordFromInput(&key, &error))
        return Fail("subscribe nntp: " + error);
    usenet::NewsgroupSubscription subscription;
    subscription.serverKey = key;
    subscription.group = name;
    subscription.articleLimit = static_cast<int16_t>(limit);
    subscription.fromStart = parsed.Has("--from-start");
    subscription.headersOnly = parsed.Has("--headers-only");
    subscription.keepSources = parsed.Has("--keep-source");
    subscription.overwrite = parsed.Has("--overwrite");
    const groupdb::NewGroupResult made = usenet::SubscribeNewsgroup(subscription);
    // Unlike for feeds, a group in use has its own message here, made by adding to the returned
    // error text. A general failure leaves the switch and is reported with the fixed text below.
    switch (made.status) {
        case groupdb::NewGroupStatus::kOk:
            return Finish(kExitOk);
        case groupdb::NewGroupStatus::kBadServerKey:
        case groupdb::NewGroupStatus::kBadName:
            return Fail("subscribe: " + made.error);
        case groupdb::NewGroupStatus::kExists:
            return Fail(made.error + "; give --overwrite to replace it and its articles");
        case groupdb::NewGroupStatus::kInUse:
            return Fail(made.error + " by another program");
        case groupdb::NewGroupStatus::kFailed:
            break;
    }
    return Fail(usenet::kUnableToCreateGroup);
}

int RunGroups(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--tsv", false}}, &parsed, &error))
        return UsageError("groups: " + error);
    if (!parsed.positional.empty())
        return UsageError("'groups' takes no arguments");
    const bool tsv = parsed.Has("--tsv");
    int status = kExitOk;
    const std::vector<std::u16string> groups = groupdb::ListGroups();
    if (groups.empty()) {
        // Standard output stays empty for scripts; a person learns where we looked.
        Note("no groups in the database folder " +
             platform::HostPath(std::u16string_view(settings::DatabaseFolder())) +
             " (device folder " + platform::DeviceRoot() + ")");
        Note(
            "subscribe with 'pelorinctl subscribe nntp SERVER GROUP' or "
            "'pelorinctl subscribe rss URL'; see 'pelorinctl --help'");
    }
    for (const std::u16string& base : groups) {
        groupdb::GroupHeader header;
        if (!ReadGroupHeader(base, &header)) {
            Note("group '" + Utf8(base) + "': its header cannot be read (see 'pelorinctl check')");
            status = kExitFailure;
            continue;
        }
        groupdb::GroupCounts counts;
        if (groupdb::GroupDatabase::IsBusy(base)) {
            Note("group '" + Utf8(base) + "' is in use: its counts are the ones last counted");
            counts = groupdb::CachedCounts(header);
        } else if (!groupdb::GroupDatabase::Counts(base, &counts)) {
            Note("group '" + Utf8(base) + "' cannot be counted (see 'pelorinctl check')");
            status = kExitFailure;
            continue;
        }
        std::u16string name = header.groupName();
        if (name.empty())
            name = base;
        if (tsv) {
            std::printf("%s\t%d\t%d\t%d\t%d\t%d\n", TsvField(Utf8(name)).c_str(),
                        header.transportSignature(), counts.total, counts.unread, counts.locked,
                        counts.passive ? 1 : 0);
        } else {
            std::printf("%-32s %-5s %7d total %7d unread %5d locked%s\n",
                        ForTerminal(Utf8(name)).c_str(),
                        TransportName(header.transportSignature()).c_str(), counts.total,
                        counts.unread, counts.locked, counts.passive ? "  passive" : "");
        }
    }
    return Finish(status);
}

int RunWhere(const Arguments& args) {
    if (!args.empty())
        return UsageError("'where' takes no arguments");
    // Each line is a fixed word, one space and a path. A path may hold spaces itself, so a reader
    // should split at the first one.
    std::printf("device %s\n", platform::DeviceRoot().c_str());
    std::printf("database %s\n",
                platform::HostPath(std::u16string_view(settings::DatabaseFolder())).c_str());
    std::printf("transports %s\n", TransportFolder().c_str());
    return Finish(kExitOk);
}

}  // namespace companion
