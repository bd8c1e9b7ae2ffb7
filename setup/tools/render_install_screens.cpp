// Renders the screens of the installation and the home screen at scale 1 (240x320) and scale 2
// (480x640) into PNG files, over a device made for the purpose:
//   home-screen-scale<N>.png          the home screen with the reader's item, counters as after
//                                     a synchronization, one article waiting in the outbox
//   chooser-variant-scale<N>.png      the chooser's first dialog, right after an installation,
//                                     on a QVGA screen (scale 1) and a VGA screen (scale 2)
//   chooser-components-scale<N>.png   its second dialog
//   help-scale<N>.png                 the help window at the installation's part of the help
//   installed-reader-vga-scale2.png   the reader installed by pelorin-install with the VGA
//                                     variant chosen, drawn by the installed program itself
//
//     pelorin-install-screens OUTPUT_FOLDER        (QT_QPA_PLATFORM=offscreen works)
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/device.h"
#include "reader/ui/assets/help_window.h"
#include "setup/chooser/chooser.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"
#include "today/host/home_screen.h"

namespace {

namespace fs = std::filesystem;

bool Save(QWidget& widget, const QString& folder, const QString& name, int scale) {
    const QString path =
        QDir(folder).filePath(QStringLiteral("%1-scale%2.png").arg(name).arg(scale));
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return saved;
}

// A device with the item installed and registered.
void MakeDevice(const QString& root) {
    platform::SetDeviceRoot(root.toStdString());
    setenv("PELORIN_DEVICE", root.toLocal8Bit().constData(), 1);
    const std::string windows = root.toStdString() + "/Windows";
    fs::create_directories(windows);
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    fs::copy_file(bin + "/ZarventoToday.dll", windows + "/ZarventoToday.dll",
                  fs::copy_options::overwrite_existing);
    today::RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
}

bool RenderHomeScreen(int scale, const QString& out) {
    QTemporaryDir device;
    MakeDevice(device.path());
    {
        settings::SettingsStore store;
        store.Write(settings::kStatAll, 1248);
        store.Write(settings::kStatNew, 37);
        store.Write(settings::kStatPersonal, 2);
        store.Write(settings::kStatCount, 7);
        store.Write(settings::kStatPassive, 1);
        store.Write(settings::kStatOutbox, 1);
    }
    today::HomeScreen screen(scale);
    screen.resize(240 * scale, 320 * scale);
    screen.show();
    QTest::qWait(900);  // the item reads its counters after half a second
    const bool ok = Save(screen, out, QStringLiteral("home-screen"), scale);
    platform::SetDeviceRoot(std::string());
    return ok;
}

bool RenderChooser(int scale, const QString& out) {
    const setup::ScreenVariant variant =
        scale == 2 ? setup::ScreenVariant::kVga : setup::ScreenVariant::kQvga;
    setup::VariantDialog first(variant, true);
    first.show();
    QTest::qWait(100);
    bool ok = Save(first, out, QStringLiteral("chooser-variant"), scale);
    setup::ComponentsDialog second(variant);
    second.show();
    QTest::qWait(100);
    return Save(second, out, QStringLiteral("chooser-components"), scale) && ok;
}

bool RenderHelp(int scale, const QString& out) {
    ui::SetHelpFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/help"));
    ui::ShowHelp(nullptr, QStringLiteral("file:Pelorin3.htm#install"));
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("pelorinHelpWindow"))
            window = widget;
    }
    if (window == nullptr)
        return false;
    QFont font = window->font();
    font.setPixelSize(12 * scale);
    window->setFont(font);
    window->resize(240 * scale, 320 * scale);
    ui::ShowHelp(nullptr, QStringLiteral("file:Pelorin3.htm#install"));  // scrolled at this size
    QTest::qWait(200);
    const bool ok = Save(*window, out, QStringLiteral("help"), scale);
    window->close();
    return ok;
}

// Installs into a fresh device with the VGA variant and lets the installed reader draw itself.
bool RenderInstalledReader(const QString& out) {
    QTemporaryDir device;
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(
        bin + QStringLiteral("/pelorin-install"),
        {QStringLiteral("--device"), device.path(), QStringLiteral("--variant"),
         QStringLiteral("vga"), QStringLiteral("--keep"), QStringLiteral("today,nntp,rss")});
    if (!install.waitForFinished(60000) || install.exitCode() != 0)
        return false;
    const QString path = QDir(out).filePath(QStringLiteral("installed-reader-vga-scale2.png"));
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(device.path() + QStringLiteral("/Program Files/Pelorin/Pelorin3.exe"),
                 {QStringLiteral("--device"), device.path(), QStringLiteral("--screenshot"), path});
    const bool ok = reader.waitForFinished(60000) && reader.exitCode() == 0;
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // --scale N: one scale only, drawn on a display of its real size (scripts/pelorin.sh).
    const bool one = argc == 4 && std::strcmp(argv[2], "--scale") == 0 &&
                     (std::strcmp(argv[3], "1") == 0 || std::strcmp(argv[3], "2") == 0);
    if (argc != 2 && !one) {
        std::fprintf(stderr, "usage: pelorin-install-screens OUTPUT_FOLDER [--scale N]\n");
        return 2;
    }
    const int only = one ? argv[3][0] - '0' : 0;
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;
    for (int scale : {1, 2}) {
        if (only != 0 && scale != only)
            continue;
        ok = RenderHomeScreen(scale, out) && ok;
        ok = RenderChooser(scale, out) && ok;
        ok = RenderHelp(scale, out) && ok;
    }
    if (only == 0 || only == 2)
        ok = RenderInstalledReader(out) && ok;
    return ok ? 0 : 1;
}
