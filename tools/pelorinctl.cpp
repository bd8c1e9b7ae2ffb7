// pelorinctl: the headless companion. Drives the same core as the reader, without a window,
// for cron jobs, scripts and the end-to-end tests.
//
//   pelorinctl [--device DIR] [--transports DIR] COMMAND [ARGUMENTS]
//
// Exit status: 0 success, 1 the command failed, 2 the command line is wrong.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/hires.h"
#include "shared/settings/settings_store.h"
#include "shared/settings/startup.h"
#include "tools/commands/commands.h"

namespace {

using companion::Arguments;

// One row of the command table. main finds it by name, uses opensGroups to decide on the restore
// step, and hands run the words after the command; what run returns becomes the exit status.
struct Command {
    const char* name;
    const char* arguments;  // shown in the help, "" when none
    const char* summary;
    int (*run)(const Arguments& args);
    bool opensGroups;  // autorestore runs first
};

const Command kCommands[] = {
    {"subscribe", "nntp SERVERKEY GROUP | rss URL [CHANNEL]",
     "create a group as the subscription wizards do; options --limit N, --from-start, "
     "--headers-only, --keep-source, --overwrite; --password-stdin reads the news server's "
     "password from the first line of standard input (the key then names USER@HOST)",
     &companion::RunSubscribe, true},
    {"groups", "[--tsv]", "list the groups: name, transport, total, unread, locked, passive",
     &companion::RunGroups, true},
    {"where", "", "print the device, database and transports folders in use", &companion::RunWhere,
     false},
    {"sync", "[GROUP]",
     "synchronize every group of every transport, or one group; Ctrl-C stops the run",
     &companion::RunSync, true},
    {"send", "", "post the articles waiting in the outbox", &companion::RunSend, false},
    {"pack", "[GROUP]", "pack every group and the outbox, or one group", &companion::RunPack, true},
    {"post", "GROUP --subject S [--references ID]",
     "put an article (body on standard input, UTF-8) into the outbox", &companion::RunPost, false},
    {"outbox", "[FOLDER] [--tsv]", "list the outbox store (outbox, sent, drafts, carbon)",
     &companion::RunOutbox, false},
    {"articles", "GROUP [--threads] [--tsv]", "list a group's articles", &companion::RunArticles,
     true},
    {"show", "GROUP N|MESSAGE-ID [--source]", "show one article as the reader shows it",
     &companion::RunShow, true},
    {"export", "GROUP --mbox FILE | --opml FILE | --rules FILE",
     "write a group's articles as an mbox file, every feed subscription as an OPML file "
     "that other feed readers import, or the kill and watch rules as a text file",
     &companion::RunExport, true},
    {"import", "--opml FILE | --rules FILE",
     "subscribe every feed of an OPML file (folders included) as 'subscribe rss' does, "
     "skipping feeds already subscribed and naming each outline it cannot take; options "
     "--limit N, --from-start, --headers-only; or add the rules of a rules file (a file with "
     "a bad line adds nothing)",
     &companion::RunImport, true},
    {"rules", "[list [--tsv]] | add ACTION HEADER MATCH PATTERN | remove N",
     "list, add or remove the kill and watch rules; ACTION hide, read, highlight or watch; "
     "HEADER From, Subject, Message-ID or References; MATCH contains, is or regex; options of "
     "add: --groups PATTERNS (default *), --thread (the replies too), --expires YYYY-MM-DD",
     &companion::RunRules, false},
    {"get", "NAME", "print a setting", &companion::RunGet, false},
    {"set", "NAME VALUE", "store a setting (a whole number as a DWORD, else as text)",
     &companion::RunSet, false},
    {"check", "[GROUP]", "verify the files of every group and the outbox, or of one group",
     &companion::RunCheck, true},
    {"search", "QUERY... [--group G] [--limit N] [--tsv]",
     "find articles of every group: words, prefix*, \"phrases\", from:, subject:, group:, "
     "after:YYYY-MM-DD, before:YYYY-MM-DD, unread; the newest first",
     &companion::RunSearch, true},
    {"index", "[GROUP]",
     "bring the search index up to date, of every group or of one (sync and pack start this "
     "in the background when they end)",
     &companion::RunIndex, true},
};

void PrintHelp() {
    std::printf(
        "Usage: %s [--device DIR] [--transports DIR] COMMAND [ARGUMENTS]\n"
        "Works on the reader's database without a window.\n\n"
        "Commands:\n",
        companion::kProgram);
    for (const auto& command : kCommands) {
        // The space before the arguments is printed only when there are some, so "where" leaves no
        // trailing blank.
        std::printf("  %s%s%s\n      %s\n", command.name, command.arguments[0] != '\0' ? " " : "",
                    command.arguments, command.summary);
    }
    std::printf(
        "\nOptions:\n"
        "  --device DIR         the device folder to work on (default: $PELORIN_DEVICE,\n"
        "                       else $XDG_DATA_HOME/pelorin/device)\n"
        "  --transports DIR     the folder of the transport plug-ins (default: the\n"
        "                       program's own folder)\n"
        "  -h, --help           show this help and exit\n"
        "  --version            show the version and exit\n\n"
        "Groups are named by their group name or their file base name. Before a command that\n"
        "opens groups, groups left with a backup by an interrupted run are restored (asked on a\n"
        "terminal). Exit status: 0 success, 1 the command failed, 2 wrong command line.\n");
}

// The match is exact, with no abbreviations. The pointer leads into the static table, so it stays
// valid for the whole run; nullptr means that no such command exists.
const Command* FindCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

// "--name DIR" or "--name=DIR" at argv[*i]; advances *i past a separate value.
bool FolderOption(const char* name, int argc, char** argv, int* i, std::string* value,
                  bool* matched, std::string* error) {
    const std::string arg = argv[*i];
    const std::string prefix = std::string(name) + "=";
    *matched = false;
    // In the separate form *i is left on the folder itself, and the loop in main then steps past
    // it. A missing or empty next word is an error, so argv is not read beyond its end.
    if (arg == name) {
        *matched = true;
        if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
            *error = std::string(name) + " needs a folder";
            return false;
        }
        *value = argv[++*i];
        return true;
    }
    // Searching from position 0 only makes this a "starts with" test: "--device=/tmp/d" yields
    // "/tmp/d", while "--devices" does not match and falls through to main's unknown-option check.
    if (arg.rfind(prefix, 0) == 0) {
        *matched = true;
        *value = arg.substr(prefix.size());
        if (value->empty()) {
            *error = std::string(name) + " needs a folder";
            return false;
        }
    }
    // True with *matched false means that the word is not this option, so a caller has to look at
    // both results.
    return true;
}

// stat follows symbolic links, so a link to a directory counts as a folder; a path that cannot be
// examined does not.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Program options come before the command, and the words after it go to the command untouched. For
// "pelorinctl --device /d sync g" the loop stops with i at 3, on "sync", and args holds only "g".
// The folders are set next, then stale markers are cleared and groups restored, and the command
// runs last, because each of these steps works on the device chosen before it.
int main(int argc, char** argv) {
    std::string device;
    std::string transports;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help and version act as soon as the scan reaches them: a mistake to their left is
        // reported first, and whatever stands to their right is not looked at.
        if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return companion::Finish(companion::kExitOk);
        }
        if (arg == "--version") {
            std::printf("%s %s\n", companion::kProgram,
                        platform::Utf16ToUtf8(settings::kVersionText).c_str());
            return companion::Finish(companion::kExitOk);
        }
        std::string error;
        bool matched = false;
        if (!FolderOption("--device", argc, argv, &i, &device, &matched, &error))
            return companion::UsageError(error);
        if (matched)
            continue;
        if (!FolderOption("--transports", argc, argv, &i, &transports, &matched, &error))
            return companion::UsageError(error);
        if (matched)
            continue;
        // After "--" the next word is taken as the command even if it begins with a dash.
        if (arg == "--") {
            ++i;
            break;
        }
        // A lone "-" is refused here too. An empty word passes this test, ends the loop and is
        // then reported as an unknown command.
        if (!arg.empty() && arg[0] == '-')
            return companion::UsageError("unknown option '" + arg + "'");
        break;
    }
    // Reached with no words at all and also when only options were given.
    if (i >= argc)
        return companion::UsageError("no command given");
    const Command* command = FindCommand(argv[i]);
    if (command == nullptr)
        return companion::UsageError(std::string("unknown command '") + argv[i] + "'");
    const Arguments args(argv + i + 1, argv + argc);

    if (!device.empty()) {
        // A mistyped folder must not become a new, empty device.
        if (!IsFolder(device))
            return companion::Fail("the device folder '" + device + "' does not exist");
        // The plug-ins carry their own copy of the platform layer, which finds the device
        // through the environment.
        char* absolute = realpath(device.c_str(), nullptr);
        // realpath allocates the result, so it is copied and then freed. If it fails, the path
        // stays as the user typed it.
        if (absolute != nullptr) {
            device = absolute;
            std::free(absolute);
        }
        // The final 1 overwrites an inherited PELORIN_DEVICE, so the option wins. This has to
        // happen before a command loads plug-ins; SetDeviceRoot tells this program's own copy of
        // the platform layer the same folder.
        setenv("PELORIN_DEVICE", device.c_str(), 1);
        platform::SetDeviceRoot(device);
    }
    if (!transports.empty()) {
        if (!IsFolder(transports))
            return companion::Fail("the transports folder '" + transports + "' does not exist");
        companion::SetTransportFolder(transports);
    }
    // The companion may run beside a reader or another companion: only the busy markers of
    // programs that ended without closing are removed.
    companion::ClearStaleMarkers();
    // The flag is tested first, so commands such as get and set never start a restore. When a
    // restore fails, the command does not run at all.
    if (command->opensGroups && !companion::RunAutorestore()) {
        return companion::Fail("a group could not be restored from its backup; nothing else done");
    }
    const int status = command->run(args);
    return status;
}
