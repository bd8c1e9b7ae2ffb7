// Pelorin3.exe: the reader. Start-up steps, one reader per device, the main window.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/display.h"
#include "platform/hires.h"
#include "reader/shell/command_line.h"
#include "reader/shell/links.h"
#include "reader/shell/resources.h"
#include "reader/shell/screen_fit.h"
#include "reader/ui/main_frame.h"
#include "shared/settings/settings_store.h"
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
// How long a second start waits for the running reader to take its connection and its lines.
constexpr int kHandOverTimeoutMs = 500;

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: %s [--device DIR] [--scale 1|2] [--screenshot FILE.png] [--version] "
                 "[GROUPFILE.eco | PAGE.mht | LINK | FEED-OR-OPML-FILE]\n"
                 "  --device DIR       the device folder (default: $PELORIN_DEVICE, else "
                 "~/.local/share/pelorin/device)\n"
                 "  --scale N          1 for the 240x320 screen, 2 for the 480x640 one\n"
                 "  --screenshot FILE  draw the window into FILE (PNG) once it is shown, then "
                 "end\n"
                 "  LINK               news:, nntp:, snews: (a group or an article) or feed:\n"
                 "  --version          show the version and exit\n"
                 "  -h, --help         show this and exit\n"
                 "The toolkit's own switches (-platform NAME, -style NAME, ...) are passed on.\n",
                 kProgram);
}

// The toolkit's switches that the program passes on, and whether each takes a value ("-style
// fusion" or "-style=fusion"). The toolkit also takes them with two dashes.
struct ToolkitSwitch {
    const char* name;
    bool takesValue;
};
constexpr ToolkitSwitch kToolkitSwitches[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"geometry", true},
    {"title", true},           {"display", true},
    {"style", true},           {"stylesheet", true},
    {"session", true},         {"name", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

// Whether argv[*i] is a switch of the toolkit; moves *i past its value when it takes one.
bool SkipToolkitSwitch(int argc, char** argv, int* i) {
    std::string arg = argv[*i];
    if (arg.rfind("--", 0) == 0)
        arg.erase(0, 1);
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    const size_t equals = arg.find('=');
    const std::string name =
        arg.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    for (const ToolkitSwitch& known : kToolkitSwitches) {
        if (name != known.name)
            continue;
        if (equals != std::string::npos)
            return known.takesValue;
        if (known.takesValue) {
            if (*i + 1 >= argc)
                return false;
            ++*i;
        }
        return true;
    }
    return false;
}

enum class Parsed { kRun, kHelp, kVersion, kBad };

Parsed ParseArguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device" || arg == "--scale" || arg == "--screenshot") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", kProgram, arg.c_str());
                return Parsed::kBad;
            }
            const std::string value = argv[++i];
            if (arg == "--device") {
                args->device = value;
            } else if (arg == "--screenshot") {
                args->screenshot = value;
            } else if (value == "1" || value == "2") {
                args->scale = value[0] - '0';
            } else {
                std::fprintf(stderr, "%s: --scale is 1 or 2, not %s\n", kProgram, value.c_str());
                return Parsed::kBad;
            }
        } else if (arg == "--help" || arg == "-h") {
            return Parsed::kHelp;
        } else if (arg == "--version") {
            return Parsed::kVersion;
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                args->files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (!SkipToolkitSwitch(argc, argv, &i)) {
                std::fprintf(stderr, "%s: unknown option %s\n", kProgram, arg.c_str());
                return Parsed::kBad;
            }
        } else {
            args->files.push_back(arg);
        }
    }
    return Parsed::kRun;
}

// Whether this is the reader of a system installation (the Debian package: the programs in a
// folder of their own below /usr).
bool RunsFromSystem() {
    const QString folder = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    return folder.startsWith(QStringLiteral("/usr/")) &&
           folder.endsWith(QStringLiteral("/pelorin"));
}

// Whether this program is the reader the installer put into the device's program folder.
bool RunsInstalled() {
    const QString installed =
        QFileInfo(QString::fromStdString(platform::HostPath(u"\\Program Files\\Pelorin")))
            .canonicalFilePath();
    return !installed.isEmpty() &&
           QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath() == installed;
}

// A folder for the reader's socket that only this user can write to: a folder of ours (not a
// link), closed to everyone else, in a parent where nobody else may replace it.
bool PrivateFolder(const std::string& folder) {
    mkdir(folder.c_str(), 0700);
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0)
        return false;
    const std::string parent = folder.substr(0, folder.rfind('/'));
    struct stat above;
    return stat(parent.empty() ? "/" : parent.c_str(), &above) == 0 &&
           ((above.st_mode & 002) == 0 || (above.st_mode & S_ISVTX) != 0);
}

// The socket under which the running reader of a device answers: in $XDG_RUNTIME_DIR, else
// in the device folder; empty when neither gives a private folder.
QString InstanceName() {
    const QByteArray root = QByteArray::fromStdString(platform::DeviceRoot());
    const std::string name =
        "reader-" +
        QCryptographicHash::hash(root, QCryptographicHash::Sha1).toHex().left(16).toStdString();
    std::vector<std::string> folders;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        folders.push_back(std::string(runtime) + "/pelorin");
    folders.push_back(platform::DeviceRoot() + "/.run");
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        // Longer paths do not fit a local socket's address.
        if (path.size() < sizeof(sockaddr_un::sun_path) && PrivateFolder(folder))
            return QString::fromStdString(path);
    }
    return QString();
}

// The user the process at the other end of a local socket runs as; -1 when unknown.
long PeerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

// True when another reader of this device runs: it was told to come to the front, to open the
// group of the command line, and to open each link. A socket of another user is no reader of
// ours.
bool RaiseRunningReader(const QString& name, bool openGroup,
                        const std::vector<std::string>& links) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kHandOverTimeoutMs))
        return false;
    if (PeerUser(socket.socketDescriptor()) != static_cast<long>(geteuid()))
        return false;
    socket.write(openGroup ? "open\n" : "raise\n");
    for (const std::string& link : links)
        socket.write(QByteArray("link ") + QByteArray::fromStdString(link) + '\n');
    socket.waitForBytesWritten(kHandOverTimeoutMs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    switch (ParseArguments(argc, argv, &args)) {
        case Parsed::kRun:
            break;
        case Parsed::kHelp:
            Usage(stdout);
            return 0;
        case Parsed::kVersion:
            std::printf("%s %s\n", kProgram, platform::Utf16ToUtf8(settings::kVersionText).c_str());
            return 0;
        case Parsed::kBad:
            Usage(stderr);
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
    std::vector<std::string> links;  // news and feed links, feed and OPML files
    for (std::string file : args.files) {
        if (shell::ParseLink(file).kind != shell::LinkKind::kNone) {
            links.push_back(file);
            continue;
        }
        // Desktops hand local files over as file: URLs too (the entry's %u).
        if (file.rfind("file://", 0) == 0) {
            const QUrl url(QString::fromStdString(file));
            if (url.isLocalFile())
                file = url.toLocalFile().toStdString();
        }
        if (shell::KindOfCommandLineFile(file) == shell::CommandLineFileKind::kOther &&
            file.find_first_of("\r\n") == std::string::npos &&
            shell::ClassifyLinkFile(file).kind != shell::LinkKind::kNone) {
            // Handed over as a path the running reader can open wherever it was started.
            char* real = realpath(file.c_str(), nullptr);
            links.push_back(real != nullptr ? real : file);
            std::free(real);
            continue;
        }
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
    if (!platform::HaveDisplay(&why)) {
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
    const QString instance = args.screenshot.empty() ? InstanceName() : QString();
    if (!instance.isEmpty() && RaiseRunningReader(instance, openGroup, links))
        return 0;
    QLocalServer server;
    if (!instance.isEmpty()) {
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
    // Wayland app_id): the system package's entry, the device installation's, or the build
    // folder's.
    QGuiApplication::setDesktopFileName(RunsFromSystem()  ? QStringLiteral(PELORIN_APP_ID)
                                        : RunsInstalled() ? QStringLiteral("pelorin-reader")
                                                          : QStringLiteral("pelorin"));
    ui::MainFrame frame(options);
    QObject::connect(&server, &QLocalServer::newConnection, &frame, [&server, &frame] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            if (PeerUser(peer->socketDescriptor()) != static_cast<long>(geteuid())) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, &frame, [peer, &frame] {
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine().trimmed();
                    if (line == "open")
                        frame.OpenRememberedGroup();
                    else if (line.startsWith("link "))
                        frame.OpenLink(QString::fromUtf8(line.mid(5)));
                }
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
    for (const std::string& link : links)
        frame.OpenLink(QString::fromStdString(link));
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
