// import --opml and export --opml: feed subscriptions to and from other readers.
#include <cstdio>
#include <iterator>

#include "platform/codepage.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/feed/opml.h"
#include "shared/message/dates.h"
#include "tools/commands/commands.h"

namespace companion {
namespace {

// "'Name' <URL>" for a person's terminal.
std::string Described(const std::string& name, const std::string& url) {
    // Both parts may come from the imported file, so both pass through ForTerminal before they are
    // shown.
    return "'" + ForTerminal(name) + "' <" + ForTerminal(url) + ">";
}

}  // namespace

int RunImport(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args,
                        {{"--opml", true},
                         {"--rules", true},
                         {"--limit", true},
                         {"--from-start", false},
                         {"--headers-only", false}},
                        &parsed, &error)) {
        return UsageError("import: " + error);
    }
    if (parsed.Has("--rules")) {
        if (!parsed.positional.empty() || parsed.Has("--opml") || parsed.Value("--rules").empty())
            return UsageError("import: --rules FILE adds the kill and watch rules of the file");
        return RunImportRules(parsed.Value("--rules"));
    }
    if (!parsed.positional.empty() || !parsed.Has("--opml") || parsed.Value("--opml").empty())
        return UsageError("import: needs --opml FILE");
    feed::FeedSubscription defaults;
    int64_t limit = feed::kFeedArticleLimit;
    if (parsed.Has("--limit") && !ParseNumber(parsed.Value("--limit"), 0, 32767, &limit))
        return UsageError("import: --limit takes a number from 0 (no limit) to 32767");
    defaults.articleLimit = static_cast<int16_t>(limit);
    defaults.fromStart = parsed.Has("--from-start");
    defaults.headersOnly = parsed.Has("--headers-only");

    const std::string path = parsed.Value("--opml");
    feed::OpmlDocument document;
    switch (feed::ReadOpmlFile(path, &document, &error)) {
        case feed::OpmlFileStatus::kRead:
            break;
        case feed::OpmlFileStatus::kUnreadable:
            return Fail("import: cannot read '" + path + "'");
        case feed::OpmlFileStatus::kTooLarge:
            return Fail("import: '" + path + "' is larger than " +
                        std::to_string(feed::kMaxOpmlBytes >> 20) + " MiB: no subscription list");
        case feed::OpmlFileStatus::kNotOpml:
            return Fail("import: '" + ForTerminal(path) + "' is " + error);
    }

    int status = kExitOk;
    for (const feed::OpmlProblem& problem : document.problems) {
        Note("import: line " + std::to_string(problem.line) + ": outline '" +
             ForTerminal(problem.outline) + "' not taken: " + problem.reason);
        status = kExitFailure;
    }
    int subscribed = 0;
    int known = 0;
    int failed = static_cast<int>(document.problems.size());
    int beyondBound = 0;
    for (const feed::ImportedFeed& outcome : feed::ImportFeeds(document, defaults)) {
        const std::string name = Utf8(outcome.groupName);
        switch (outcome.outcome) {
            case feed::ImportedFeed::Outcome::kSubscribed:
                std::printf("subscribed %s\n", Described(name, outcome.feed.url).c_str());
                ++subscribed;
                break;
            case feed::ImportedFeed::Outcome::kAlreadySubscribed:
                std::printf("skipped %s: %s\n",
                            Described(outcome.feed.title, outcome.feed.url).c_str(),
                            ForTerminal(outcome.reason).c_str());
                ++known;
                break;
            case feed::ImportedFeed::Outcome::kFailed:
                if (outcome.reason == feed::kImportBoundReason) {
                    ++beyondBound;  // told once, below
                    ++failed;
                    status = kExitFailure;
                    break;
                }
                Note("import: feed " + Described(outcome.feed.title, outcome.feed.url) +
                     " not taken: " + ForTerminal(outcome.reason));
                ++failed;
                status = kExitFailure;
                break;
        }
    }
    if (beyondBound > 0)
        Note("import: " + std::to_string(beyondBound) +
             " further feeds not taken: " + feed::kImportBoundReason);
    Note("import: " + std::to_string(subscribed) + " subscribed, " + std::to_string(known) +
         " already subscribed, " + std::to_string(failed) + " not taken");
    return Finish(status);
}

// The document is built completely in memory before the file is written. The current time goes in
// as RFC 822 text, turned into UTF-8.
int RunExportOpml(const std::string& path) {
    const std::string document =
        feed::ExportFeeds(platform::Utf16ToUtf8(message::FormatNowRfc822()));
    std::string error;
    if (!WriteFileWhole(path, document, &error))
        return Fail("export: " + error);
    return Finish(kExitOk);
}

}  // namespace companion
