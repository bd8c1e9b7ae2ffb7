// pelorinctl: the headless companion. Drives the same core as the reader, without a window,
// for cron jobs, scripts and the end-to-end tests.
//
//   pelorinctl [--device DIR] COMMAND [ARGUMENTS]
//
// Exit status: 0 success, 1 the command failed, 2 the command line is wrong.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/hires.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/startup.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kProgram[] = "pelorinctl";
constexpr char16_t kGroupSuffix[] = u".eco";
constexpr size_t kGroupSuffixLength = 4;

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    const char* arguments;  // shown in the help, "" when none
    const char* summary;
    int (*run)(const Arguments& args);
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return kExitFailure;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    return kExitUsage;
}

// Output that ends up nowhere (a full disk, a closed pipe) is a failure of the command.
int Finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write the output\n", kProgram);
        return kExitFailure;
    }
    return status;
}

// ---- Commands ---------------------------------------------------------------------------

// The groups of the database: the base names of its .eco files, sorted, one per line.
int RunGroups(const Arguments& args) {
    if (!args.empty())
        return UsageError("'groups' takes no arguments");
    const std::u16string folder = settings::DatabaseFolder();
    for (const auto& file : platform::FindFiles(folder + settings::kGroupFilePattern)) {
        if (file.isFolder || file.name.size() <= kGroupSuffixLength)
            continue;
        const std::u16string base = file.name.substr(0, file.name.size() - kGroupSuffixLength);
        std::printf("%s\n", platform::Utf16ToUtf8(base).c_str());
    }
    return Finish(kExitOk);
}

const Command kCommands[] = {
    {"groups", "", "list the groups in the database folder, one per line", &RunGroups},
};

// ---- Command line -----------------------------------------------------------------------

void PrintHelp() {
    std::printf(
        "Usage: %s [--device DIR] COMMAND [ARGUMENTS]\n"
        "Works on the reader's database without a window.\n\n"
        "Commands:\n",
        kProgram);
    for (const auto& command : kCommands) {
        const std::string call = std::string(command.name) +
                                 (command.arguments[0] != '\0' ? " " : "") + command.arguments;
        std::printf("  %-20s %s\n", call.c_str(), command.summary);
    }
    std::printf(
        "\nOptions:\n"
        "  --device DIR         the device folder to work on (default: $PELORIN_DEVICE,\n"
        "                       else $XDG_DATA_HOME/pelorin/device)\n"
        "  -h, --help           show this help and exit\n"
        "  --version            show the version and exit\n\n"
        "Exit status: 0 success, 1 the command failed, 2 wrong command line.\n");
}

const Command* FindCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device;
    size_t i = 1;
    const size_t count = static_cast<size_t>(argc);
    for (; i < count; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return Finish(kExitOk);
        }
        if (arg == "--version") {
            std::printf("%s %s\n", kProgram, platform::Utf16ToUtf8(settings::kVersionText).c_str());
            return Finish(kExitOk);
        }
        if (arg == "--device") {
            if (i + 1 >= count)
                return UsageError("--device needs a folder");
            device = argv[++i];
            if (device.empty())
                return UsageError("--device needs a folder");
        } else if (arg.rfind("--device=", 0) == 0) {
            device = arg.substr(std::strlen("--device="));
            if (device.empty())
                return UsageError("--device needs a folder");
        } else if (arg == "--") {
            ++i;
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            break;
        }
    }
    if (i >= count)
        return UsageError("no command given");
    const Command* command = FindCommand(argv[i]);
    if (command == nullptr)
        return UsageError(std::string("unknown command '") + argv[i] + "'");
    const Arguments args(argv + i + 1, argv + argc);

    if (!device.empty()) {
        // A mistyped folder must not become a new, empty device.
        struct stat st;
        if (stat(device.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return Fail("the device folder '" + device + "' does not exist");
        }
        platform::SetDeviceRoot(device);
    }
    // The companion may run beside a reader: busy markers are live, never removed here.
    settings::RunStartupSteps(platform::HiResAwareValue(), settings::BusyMarkers::kKeep);
    return command->run(args);
}
