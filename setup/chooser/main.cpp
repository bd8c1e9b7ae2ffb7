// ZarventoPostSetup.exe: the post-setup chooser. Asks for the screen variant (and, on the first
// run after an installation, for the components to keep) and writes the choice into the
// installed programs of the device.
//
//     ZarventoPostSetup.exe [--device DIR] [--variant qvga|vga] [--keep today,nntp,rss]
//
// --variant and --keep answer the questions without a dialog; the installer passes its own
// --variant and --keep through $PELORIN_SETUP_VARIANT and $PELORIN_SETUP_KEEP. When nothing is
// left to ask, no display is needed.
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/display.h"
#include "setup/chooser/chooser.h"

namespace {

constexpr int kPhoneScreenLimit = 540;  // pixels: a screen this small is a phone's

void Usage() {
    std::fprintf(stderr,
                 "usage: ZarventoPostSetup.exe [--device DIR] [--variant qvga|vga] "
                 "[--keep today,nntp,rss]\n");
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string device;
    std::string variant = Environment("PELORIN_SETUP_VARIANT");
    std::string keep = Environment("PELORIN_SETUP_KEEP");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device" && i + 1 < argc) {
            device = argv[++i];
        } else if (arg == "--variant" && i + 1 < argc) {
            variant = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg.rfind("-", 0) == 0 && arg.rfind("--", 0) != 0) {
            continue;  // switches of the toolkit (-platform ...)
        } else {
            Usage();
            return setup::kChooserUsage;
        }
    }
    if (!device.empty()) {
        setenv("PELORIN_DEVICE", device.c_str(), 1);
        platform::SetDeviceRoot(device);
    }

    setup::ChooserSetup chooser;
    if (!variant.empty()) {
        setup::ScreenVariant value;
        if (!setup::ParseVariant(variant, &value)) {
            Usage();
            return setup::kChooserUsage;
        }
        chooser.answers.variant = value;
    }
    if (!keep.empty()) {
        setup::ComponentChoice value;
        if (!setup::ParseKeep(keep, &value)) {
            Usage();
            return setup::kChooserUsage;
        }
        chooser.answers.keep = value;
    }

    const bool asks =
        !chooser.answers.variant || (setup::InstallMarkerSet() && !chooser.answers.keep);
    std::unique_ptr<QApplication> app;
    if (asks) {
        if (!platform::HaveDisplay()) {
            std::fprintf(stderr,
                         "ZarventoPostSetup.exe: no display to ask on; give --variant (and, after "
                         "an installation, --keep)\n");
            return setup::kChooserNoDisplay;
        }
        app = std::make_unique<QApplication>(argc, argv);
        const QScreen* screen = QGuiApplication::primaryScreen();
        chooser.screen = screen != nullptr ? screen->size() : QSize(240, 320);
        const bool phone = chooser.screen.width() <= kPhoneScreenLimit ||
                           chooser.screen.height() <= kPhoneScreenLimit;
        chooser.showing = [phone](QDialog* dialog) {
            if (phone)
                dialog->setWindowState(Qt::WindowMaximized);
        };
        chooser.tell = [](const QString& caption, const QString& text) {
            QMessageBox::warning(QApplication::activeWindow(), caption, text);
        };
    } else {
        chooser.tell = [](const QString&, const QString& text) {
            std::fprintf(stderr, "ZarventoPostSetup.exe: %s\n", text.toLocal8Bit().constData());
        };
    }
    return setup::RunChooser(chooser);
}
