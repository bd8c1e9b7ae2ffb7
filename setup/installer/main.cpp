// pelorin-install: installs the reader's package into a device folder, or removes it again.
//
//     pelorin-install [--device DIR] [--from DIR] [--desktop] [--autostart]
//                     [--variant qvga|vga] [--keep today,nntp,rss]
//     pelorin-install --uninstall [--device DIR]
//
// --from names the folder with the built deliverables (default: the installer's own folder).
// --desktop adds the reader to the user's application menu, --autostart starts the home screen
// at login. --variant and --keep answer the chooser's questions, so that it shows no dialog.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/device.h"
#include "setup/installer/installer.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage() {
    std::fprintf(stderr,
                 "usage: pelorin-install [--device DIR] [--from DIR] [--desktop] [--autostart]\n"
                 "                       [--variant qvga|vga] [--keep today,nntp,rss]\n"
                 "       pelorin-install --uninstall [--device DIR]\n"
                 "  --device DIR     the device folder (default: $PELORIN_DEVICE, else "
                 "~/.local/share/pelorin/device)\n"
                 "  --from DIR       the folder of the built programs (default: this program's)\n"
                 "  --desktop        put the reader into your application menu\n"
                 "  --autostart      start the home screen when you log in\n"
                 "  --variant V      the screen variant without asking: qvga (240x320) or vga "
                 "(480x640)\n"
                 "  --keep LIST      the components to keep without asking, of today,nntp,rss\n"
                 "  --uninstall      remove what the installation added\n");
}

std::string OwnFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    setup::InstallOptions options;
    std::string device;
    bool uninstall = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--device" && hasValue) {
            device = argv[++i];
        } else if (arg == "--from" && hasValue) {
            options.sourceFolder = argv[++i];
        } else if (arg == "--variant" && hasValue) {
            options.variant = argv[++i];
            if (options.variant != "qvga" && options.variant != "vga") {
                Usage();
                return kExitUsage;
            }
        } else if (arg == "--keep" && hasValue) {
            options.keep = argv[++i];
        } else if (arg == "--desktop") {
            options.desktop = true;
        } else if (arg == "--autostart") {
            options.autostart = true;
        } else if (arg == "--uninstall") {
            uninstall = true;
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (!device.empty())
        platform::SetDeviceRoot(device);
    if (options.sourceFolder.empty())
        options.sourceFolder = OwnFolder();

    std::vector<std::string> log;
    std::string error;
    const bool ok =
        uninstall ? setup::Uninstall(&log, &error) : setup::Install(options, &log, &error);
    for (const std::string& line : log)
        std::printf("%s\n", line.c_str());
    if (!ok) {
        std::fprintf(stderr, "pelorin-install: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("%s %s\n", uninstall ? "Pelorin was removed from" : "Pelorin is installed in",
                platform::DeviceRoot().c_str());
    return 0;
}
