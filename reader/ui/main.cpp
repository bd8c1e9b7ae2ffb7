// Pelorin3.exe: the reader. Start-up steps, one reader per device, the main window.
#include <sys/stat.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include "platform/device.h"
#include "platform/hires.h"
#include "reader/shell/command_line.h"
#include "reader/shell/resources.h"
#include "reader/shell/screen_fit.h"
#include "reader/ui/main_frame.h"
#include "shared/settings/startup.h"

PELORIN_HI_RES_AWARE(0);

namespace {

constexpr char kProgram[] = "Pelorin3.exe";
constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 3;

struct Arguments {
    std::string device;
    int scale = 0;                   // 0: the binary's screen variant
    std::vector<std::string> files;  // group files and saved pages
    std::string screenshot;          // a PNG file: draw the window into it and end
};

// How long the window is up before --screenshot draws it: past the start page, with the group
// list loaded.
constexpr int kScreenshotDelayMs = 3000;

void Usage() {
    std::fprintf(stderr,
                 "usage: %s [--device DIR] [--scale 1|2] [--screenshot FILE.png] "
                 "[GROUPFILE.eco | PAGE.mht]\n"
                 "  --device DIR       the device folder (default: $PELORIN_DEVICE, else "
                 "~/.local/share/pelorin/device)\n"
                 "  --scale N          1 for the 240x320 screen, 2 for the 480x640 one\n"
                 "  --screenshot FILE  draw the window into FILE (PNG) once it is shown, then "
                 "end\n",
                 kProgram);
}

bool ParseArguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--device" || arg == "--scale" || arg == "--screenshot") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--device") {
                args->device = value;
            } else if (arg == "--screenshot") {
                args->screenshot = value;
            } else if (value == "1" || value == "2") {
                args->scale = value[0] - '0';
            } else {
                return false;
            }
        } else if (arg == "--help" || arg == "-h") {
            return false;
        } else if (arg.rfind("-", 0) == 0) {
            // Switches of the toolkit (-platform, -style ...) are passed on.
            continue;
        } else {
            args->files.push_back(arg);
        }
    }
    return true;
}

// Whether this program is the reader the installer put into the device's program folder.
bool RunsInstalled() {
    const QString installed =
        QFileInfo(QString::fromStdString(platform::HostPath(u"\\Program Files\\Pelorin")))
            .canonicalFilePath();
    return !installed.isEmpty() &&
           QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() == installed;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Whether a window system is there to show a window on. The toolkit ends the program when it
// cannot reach one, so ask before starting it.
bool HaveDisplay(std::string* why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;  // chosen by the caller (offscreen, vnc, ...)
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (wayland[0] == '/' || (runtime && Exists(std::string(runtime) + "/" + wayland)))
            return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        // ":N" and ":N.S" are local displays with a socket; other forms are not checked here.
        if (display[0] != ':')
            return true;
        const std::string number =
            std::string(display + 1).substr(0, std::strcspn(display + 1, "."));
        if (Exists("/tmp/.X11-unix/X" + number))
            return true;
        *why = std::string("the display ") + display + " is not running";
        return false;
    }
    *why = "no display is set (neither DISPLAY nor WAYLAND_DISPLAY)";
    return false;
}

// The name under which the running reader of a device answers.
QString InstanceName() {
    const QByteArray root = QByteArray::fromStdString(platform::DeviceRoot());
    return QStringLiteral("pelorin-reader-") +
           QString::fromLatin1(
               QCryptographicHash::hash(root, QCryptographicHash::Sha1).toHex().left(16));
}

// True when another reader of this device runs: it was told to come to the front.
bool RaiseRunningReader(const QString& name, bool openGroup) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(openGroup ? "open\n" : "raise\n");
    socket.waitForBytesWritten(500);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!ParseArguments(argc, argv, &args)) {
        Usage();
        return kExitUsage;
    }
    if (!args.device.empty()) {
        // The transport plug-ins carry their own copy of the platform code: they find the
        // device through the environment.
        setenv("PELORIN_DEVICE", args.device.c_str(), 1);
        platform::SetDeviceRoot(args.device);
    }

    // Files on the command line: a group file chooses the group to open; a saved page is
    // written out for the browser and the program ends.
    bool openGroup = false;
    QString fileError;
    std::string page;
    for (const std::string& file : args.files) {
        const shell::CommandLineFile handled = shell::HandleCommandLineFile(file);
        if (!handled.error.empty()) {
            fileError = QString::fromStdU16String(handled.error);
            std::fprintf(stderr, "%s: %s\n", kProgram, fileError.toLocal8Bit().constData());
        } else if (handled.kind == shell::CommandLineFileKind::kGroup) {
            openGroup = true;
        } else if (handled.kind == shell::CommandLineFileKind::kPage) {
            page = handled.pageHostPath;
        }
    }
    const bool pageGiven =
        std::any_of(args.files.begin(), args.files.end(), [](const std::string& f) {
            return shell::KindOfCommandLineFile(f) == shell::CommandLineFileKind::kPage;
        });

    std::string why;
    if (!HaveDisplay(&why)) {
        if (pageGiven) {
            if (!page.empty())
                std::printf("%s\n", page.c_str());
            return page.empty() ? 1 : 0;
        }
        std::fprintf(stderr,
                     "%s: cannot show the reader's window: %s.\n"
                     "Run it on a desktop or under Xvfb (xvfb-run %s); the headless companion "
                     "is pelorinctl.\n",
                     kProgram, why.c_str(), kProgram);
        return kExitNoDisplay;
    }
    if (pageGiven) {
        // The page is the desktop browser's to show, as a file; nothing of it is run here.
        QGuiApplication app(argc, argv);
        if (page.empty())
            return 1;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page))) ? 0 : 1;
    }

    // The scale, the timer period, and the markers of programs that ended without closing
    // (those of running programs stay).
    const settings::StartupState startup = settings::RunStartupSteps();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelorin"));

    // A reader that only draws its window into a file stays out of the way of the one the user
    // works with.
    const QString instance = InstanceName();
    if (args.screenshot.empty() && RaiseRunningReader(instance, openGroup))
        return 0;
    QLocalServer server;
    if (args.screenshot.empty()) {
        QLocalServer::removeServer(instance);  // a socket left by a reader that ended badly
        server.setSocketOptions(QLocalServer::UserAccessOption);
        server.listen(instance);
    }

    // The scale of the layouts and whether the window fills the screen: on a desktop the
    // installed screen variant is the scale asked for, on a phone the screen decides (unless
    // --scale says); a scale whose layout would not fit the screen is lowered.
    QRect available(QPoint(0, 0), QSize(240, 320) * startup.scaleFactor);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    const bool phone = shell::FitToScreen(0, available.width(), available.height()).fill;
    const int requested = args.scale ? args.scale : (phone ? 0 : startup.scaleFactor);
    const shell::ScreenFit fit =
        shell::FitToScreen(requested, available.width(), available.height());
    if (args.scale && fit.scale != args.scale)
        std::fprintf(stderr, "%s: --scale %d does not fit a %dx%d screen; scale %d is used\n",
                     kProgram, args.scale, available.width(), available.height(), fit.scale);
    ui::FrameOptions options;
    options.scale = fit.scale;
    options.taskTimeoutMs = startup.taskTimeoutMs;
    options.phone = fit.fill;
    // A phone's shell matches the window to its launcher by the desktop entry's name (the
    // Wayland app_id): the installed reader's entry, or the build folder's.
    QGuiApplication::setDesktopFileName(RunsInstalled() ? QStringLiteral("pelorin-reader")
                                                        : QStringLiteral("pelorin"));
    ui::MainFrame frame(options);
    QObject::connect(&server, &QLocalServer::newConnection, &frame, [&server, &frame] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, &frame, [peer, &frame] {
                if (peer->readLine().trimmed() == "open")
                    frame.OpenRememberedGroup();
            });
            frame.setWindowState((frame.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            frame.show();
            frame.raise();
            frame.activateWindow();
        }
    });
    if (options.phone) {
        // Filled also where no window manager maximizes it.
        frame.setGeometry(available);
        frame.showMaximized();
    } else {
        frame.resize(frame.size().boundedTo(available.size()));
        frame.show();
    }
    if (openGroup)
        frame.OpenRememberedGroup();
    if (!args.screenshot.empty()) {
        const QString file = QString::fromLocal8Bit(args.screenshot.c_str());
        QTimer::singleShot(kScreenshotDelayMs, &frame, [&frame, file] {
            const bool saved = frame.grab().save(file, "PNG");
            if (!saved)
                std::fprintf(stderr, "%s: cannot write %s\n", kProgram,
                             file.toLocal8Bit().constData());
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    if (!fileError.isEmpty()) {
        QTimer::singleShot(0, &frame, [&frame, fileError] {
            QMessageBox::warning(&frame, QStringLiteral("Error"), fileError);
        });
    }
    return app.exec();
}
