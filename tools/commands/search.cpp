// search: the full-text search over every group; and keeping the index current after runs.
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/device.h"
#include "shared/search/search_index.h"
#include "shared/settings/settings_store.h"
#include "tools/commands/commands.h"

extern char** environ;

namespace companion {
namespace {

constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 100000;

std::string When(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm local = {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void Tell(const search::RefreshReport& report) {
    if (report.rebuilt)
        Note("the search index was damaged or missing and has been made anew");
    for (const std::u16string& base : report.busy)
        Note("group '" + Utf8(base) + "' is in use: what it found there is as last indexed");
}

}  // namespace

int RunSearch(const Arguments& args) {
    ParsedArguments parsed;
    std::string error;
    if (!ParseArguments(args, {{"--group", true}, {"--tsv", false}, {"--limit", true}}, &parsed,
                        &error))
        return UsageError(error);
    if (parsed.positional.empty())
        return UsageError("'search' needs a query");
    std::string query;
    for (const std::string& word : parsed.positional)
        query += (query.empty() ? "" : " ") + word;
    search::SearchOptions options;
    options.limit = kDefaultLimit;
    if (parsed.Has("--limit")) {
        int64_t limit = 0;
        if (!ParseNumber(parsed.Value("--limit"), 1, kMaxLimit, &limit))
            return UsageError("--limit takes a number from 1 to " + std::to_string(kMaxLimit));
        options.limit = static_cast<size_t>(limit);
    }
    if (parsed.Has("--group") && !ResolveGroup(parsed.Value("--group"), &options.onlyGroup, &error))
        return Fail(error);
    search::SearchIndex index;
    std::u16string why;
    if (!index.Open(&why))
        return Fail(Utf8(why));
    std::vector<search::SearchHit> hits;
    search::RefreshReport report;
    const bool ran = index.Search(query, options, &hits, &why, &report);
    Tell(report);
    if (!ran)
        return UsageError(Utf8(why));
    const bool tsv = parsed.Has("--tsv");
    for (const search::SearchHit& hit : hits) {
        if (tsv) {
            std::printf("%lld\t%s\t%d\t%s\t%d\t%s\t%s\n", static_cast<long long>(hit.time),
                        TsvField(Utf8(hit.groupName)).c_str(), hit.record,
                        TsvField(hit.messageId).c_str(), hit.unread ? 1 : 0,
                        TsvField(Utf8(hit.sender)).c_str(), TsvField(Utf8(hit.subject)).c_str());
        } else {
            std::printf("%s %c %-24s %-24s %s\n", When(hit.time).c_str(), hit.unread ? 'N' : '-',
                        ForTerminal(Utf8(hit.groupName)).c_str(),
                        ForTerminal(Utf8(hit.sender)).c_str(),
                        ForTerminal(Utf8(hit.subject)).c_str());
        }
    }
    if (!tsv && hits.empty())
        Note("nothing found");
    return Finish(kExitOk);
}

int RunIndex(const Arguments& args) {
    if (args.size() > 1)
        return UsageError("'index' takes at most one group");
    std::u16string only;
    std::string error;
    if (!args.empty() && !ResolveGroup(args[0], &only, &error))
        return Fail(error);
    search::SearchIndex index;
    std::u16string why;
    if (!index.Open(&why))
        return Fail(Utf8(why));
    const search::RefreshReport report = index.Refresh(only);
    Tell(report);
    return Finish(kExitOk);
}

void KeepSearchIndexCurrent(std::u16string_view only) {
    settings::SettingsStore store;
    if (store.Read(settings::kNoSearchIndex) != 0)
        return;
    // PELORIN_INDEX_IN_FOREGROUND: the run indexes before it ends (scripts and tests that
    // search right after it, or remove the device).
    if (const char* foreground = std::getenv("PELORIN_INDEX_IN_FOREGROUND");
        foreground != nullptr && *foreground != '\0') {
        search::SearchIndex index;
        std::u16string why;
        if (index.Open(&why))
            Tell(index.Refresh(only));
        return;
    }
    // This program again, in a session of its own, with nothing to say to the terminal or the
    // journal of the run that started it; nobody waits for it.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    self[length] = '\0';
    std::vector<std::string> args = {kProgram, "--device", platform::DeviceRoot(), "index"};
    if (!only.empty())
        args.push_back(Utf8(only));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    if (posix_spawn(&child, self, &files, &attributes, argv.data(), environ) != 0)
        Note(
            "the search index could not be brought up to date in the background; the next "
            "search does it");
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
}

}  // namespace companion
