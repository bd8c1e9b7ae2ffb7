// Renders every page of the transport plug-ins' dialogs (the subscription wizards with the host
// list and the wait window, the property sheets) at scale 1 (240x320) and scale 2 (480x640) into
// PNG files, over a device made for the purpose.
//
//     pelorin-plugin-screens OUTPUT_FOLDER        (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/device.h"
#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/feed/dialogs/feed_dialogs.h"
#include "plugins/feed/feed_subscription.h"
#include "plugins/usenet/dialogs/usenet_dialogs.h"
#include "plugins/usenet/newsgroup_subscription.h"
#include "reader/ui/assets/finger.h"
#include "shared/groupdb/group_database.h"
#include "shared/groupdb/records.h"

namespace {

// A news group and a feed channel, as the wizards make them.
bool MakeGroups() {
    usenet::NewsgroupSubscription news;
    news.serverKey = u"reader:secret@news.example.org:563,SSL";
    news.group = u"comp.os.handhelds";
    if (usenet::SubscribeNewsgroup(news).status != groupdb::NewGroupStatus::kOk)
        return false;
    feed::FeedSubscription channel;
    channel.url = u"https://planet.example.org/rss.xml";
    channel.channel = u"Planet Example";
    return feed::SubscribeFeed(channel).status == feed::SubscribeStatus::kOk;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // --scale N: one scale only, drawn on a display of its real size (scripts/pelorin.sh).
    const bool one = argc == 4 && std::strcmp(argv[2], "--scale") == 0 &&
                     (std::strcmp(argv[3], "1") == 0 || std::strcmp(argv[3], "2") == 0);
    if (argc != 2 && !one) {
        std::fprintf(stderr, "usage: pelorin-plugin-screens OUTPUT_FOLDER [--scale N]\n");
        return 2;
    }
    const int only = one ? argv[3][0] - '0' : 0;
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);
    QTemporaryDir device;
    platform::SetDeviceRoot(device.path().toStdString());
    if (!MakeGroups()) {
        std::fprintf(stderr, "pelorin-plugin-screens: cannot make the groups\n");
        return 1;
    }
    int failed = 0;
    for (int scale = 1; scale <= 2; ++scale) {
        if (only != 0 && scale != only)
            continue;
        ui::ApplyScaleToApplication(scale);  // as the reader's process has it
        QWidget frame;
        frame.setProperty("pelorinScale", scale);
        frame.resize(240 * scale, 320 * scale);
        const plugin_ui::PictureSink sink = [&](const QString& stem, QWidget* window) {
            window->show();
            QTest::qWait(50);
            const QString file = out + QStringLiteral("/%1-scale%2.png").arg(stem).arg(scale);
            if (!window->grab().save(file)) {
                std::fprintf(stderr, "pelorin-plugin-screens: cannot write %s\n",
                             file.toLocal8Bit().constData());
                ++failed;
            }
        };
        usenet::DrawSubscribePictures(scale, sink);
        feed::DrawSubscribePictures(scale, sink);
        groupdb::GroupDatabase news;
        if (news.Open(groupdb::BaseNameOf(u"comp.os.handhelds")).ok())
            usenet::DrawPropertyPictures(scale, &news, sink);
        news.Close();
        groupdb::GroupDatabase channel;
        if (channel.Open(groupdb::BaseNameOf(u"Planet Example")).ok())
            feed::DrawPropertyPictures(scale, &channel, sink);
        channel.Close();
    }
    return failed == 0 ? 0 : 1;
}
