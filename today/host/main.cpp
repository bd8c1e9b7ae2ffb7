// pelorin-home: the home screen with its items (the stand-in for the handheld's Today screen).
//
//     pelorin-home [--device DIR] [--scale 1|2]
//
// Without --scale the screen takes the variant of the installed reader (the chooser's choice),
// QVGA when none is installed.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/device.h"
#include "platform/display.h"
#include "platform/hires.h"
#include "reader/ui/assets/finger.h"
#include "today/core/today_items.h"
#include "today/host/home_screen.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 3;
constexpr int kPhoneScreenLimit = 540;  // pixels: a screen this small is a phone's

void Usage() {
    std::fprintf(stderr,
                 "usage: pelorin-home [--device DIR] [--scale 1|2]\n"
                 "  --device DIR  the device folder (default: $PELORIN_DEVICE, else "
                 "~/.local/share/pelorin/device)\n"
                 "  --scale N     1 for the 240x320 screen, 2 for the 480x640 one (default: the "
                 "installed reader's variant)\n");
}

// The scale of the installed reader's screen variant; 1 when there is none.
int InstalledReaderScale() {
    std::u16string reader = today::kProgramFolder;
    reader += u"\\";
    reader += today::kReaderFileName;
    const std::string path = platform::HostPath(reader);
    uint64_t offset = 0;
    if (!platform::FindHiResAwareOffset(path, &offset))
        return 1;
    uint16_t variant = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    const bool read = pread(fd, &variant, sizeof variant, static_cast<off_t>(offset)) ==
                      static_cast<ssize_t>(sizeof variant);
    close(fd);
    return read ? platform::ScaleFactorFromVariant(variant) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool platformGiven = false;
    for (int i = 1; i < argc; ++i)
        platformGiven = platformGiven || std::string(argv[i]) == "-platform";
    if (!platformGiven && !platform::HaveDisplay()) {
        std::fprintf(stderr,
                     "pelorin-home: no display is set (neither DISPLAY nor WAYLAND_DISPLAY); run "
                     "it on a desktop or under Xvfb\n");
        return kExitNoDisplay;
    }
    // The toolkit takes its own switches (-platform ...) out of the arguments.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorin Home"));
    std::string device;
    int scale = 0;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--device") && i + 1 < args.size()) {
            device = args[++i].toStdString();
        } else if (arg == QLatin1String("--scale") && i + 1 < args.size() &&
                   (args[i + 1] == QLatin1String("1") || args[i + 1] == QLatin1String("2"))) {
            scale = args[++i].toInt();
        } else {
            Usage();
            return kExitUsage;
        }
    }
    if (!device.empty()) {
        // The items carry their own copy of the platform code: they find the device through
        // the environment.
        setenv("PELORIN_DEVICE", device.c_str(), 1);
        platform::SetDeviceRoot(device);
    }
    if (scale == 0)
        scale = InstalledReaderScale();

    // The items' dialogs and menus are windows of their own: the font and control sizes of
    // the scale for the whole program.
    ui::ApplyScaleToApplication(scale);
    today::HomeScreen screen(scale);
    const QScreen* display = QGuiApplication::primaryScreen();
    if (display != nullptr && (display->availableSize().width() <= kPhoneScreenLimit ||
                               display->availableSize().height() <= kPhoneScreenLimit)) {
        screen.showMaximized();
    } else {
        screen.show();
    }
    return app.exec();
}
