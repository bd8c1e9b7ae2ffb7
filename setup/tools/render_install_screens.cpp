// Renders the screens of the installation and the home screen at scale 1 (240x320) and scale 2
// (480x640) into PNG files, over a device made for the purpose:
//   home-screen-scale<N>.png   the home screen with the reader's item, counters as after a
//                              synchronization, one article waiting in the outbox
//
//     pelorin-install-screens OUTPUT_FOLDER        (QT_QPA_PLATFORM=offscreen works)
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/device.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelorin-install-screens OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;
    for (int scale : {1, 2})
        ok = RenderHomeScreen(scale, out) && ok;
    return ok ? 0 : 1;
}
