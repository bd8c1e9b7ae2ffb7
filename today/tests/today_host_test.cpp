// The home screen with the real ZarventoToday.dll on Qt's offscreen platform: the item shows the
// counters with its bold rules and the host's text colour, a synchronization by the companion
// reaches the lines within the item's refresh period, the host reloads when told that settings
// changed and loads only libraries of the device's folders, and a tap starts the installed
// reader (a stand-in here) with an argument vector.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/feed/tests/http_test_server.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_items.h"
#include "today/host/home_screen.h"
#include "today/today_abi.h"
#include "tools/tests/companion_harness.h"

namespace today {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadHostFile;
using platform::testing::WriteHostFile;

const std::string kItemLibrary = std::string(PELORIN_BIN_DIR) + "/ZarventoToday.dll";
constexpr int kItemRefreshMs = 12000;  // the item's period

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// A device with the item installed in \Windows and registered, as the installer leaves it.
class HomeScreenTest : public ::testing::Test {
  protected:
    HomeScreenTest() { UseDevice(companion_.device().root()); }
    ~HomeScreenTest() override { unsetenv("PELORIN_DEVICE"); }

    void UseDevice(const std::string& root) {
        root_ = root;
        platform::SetDeviceRoot(root);
        setenv("PELORIN_DEVICE", root.c_str(), 1);  // for the item's own copy of the platform
        fs::create_directories(root + "/Windows");
        fs::copy_file(kItemLibrary, root + "/Windows/ZarventoToday.dll",
                      fs::copy_options::overwrite_existing);
        RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
    }

    static QWidget* OnlyItem(const HomeScreen& screen) {
        const auto items = screen.items();
        return items.size() == 1 ? items[0].widget : nullptr;
    }
    static QString Lines(const HomeScreen& screen) {
        QWidget* item = OnlyItem(screen);
        return item ? item->accessibleDescription() : QStringLiteral("(no item)");
    }

    companion::testing::CompanionDevice companion_;
    std::string root_;
};

TEST_F(HomeScreenTest, ItemShowsTheCountersWithTheirBoldRules) {
    const struct {
        int unread, personal, outbox;
        const char* lines;
        int bold;  // 1: line 1, 2: line 2
    } cases[] = {
        {0, 0, 0, "0 Carbons, 0 Unread, 40 Total\n3 Groups subscribed. 1 Passive", 0},
        {7, 0, 0, "0 Carbons, 7 Unread, 40 Total\n3 Groups subscribed. 1 Passive", 1},
        {0, 2, 1, "2 Carbons, 0 Unread, 40 Total\n1 Unsent message(s) in Outbox", 3},
    };
    for (int scale : {1, 2}) {
        for (const auto& c : cases) {
            {
                settings::SettingsStore store;
                store.Write(settings::kStatAll, 40);
                store.Write(settings::kStatCount, 3);
                store.Write(settings::kStatPassive, 1);
                store.Write(settings::kStatNew, c.unread);
                store.Write(settings::kStatPersonal, c.personal);
                store.Write(settings::kStatOutbox, c.outbox);
            }
            HomeScreen screen(scale);
            screen.show();
            ASSERT_NE(OnlyItem(screen), nullptr) << screen.refused().front();
            // Read half a second after the item is made.
            EXPECT_TRUE(WaitFor([&] { return Lines(screen) == QLatin1String(c.lines); }, 2000))
                << Lines(screen).toStdString();
            EXPECT_EQ(OnlyItem(screen)->property("boldLines").toInt(), c.bold) << c.lines;
            EXPECT_EQ(OnlyItem(screen)->height(), 30 * scale);
            EXPECT_EQ(OnlyItem(screen)->width(), 240 * scale);
            EXPECT_NE(settings::SettingsStore().Read(settings::kTodayHwnd), 0);
        }
    }
    // The item is gone with the home screen.
    EXPECT_EQ(settings::SettingsStore().Read(settings::kTodayHwnd), 0);
}

// How many pixels of the item are drawn in (nearly) the given colour.
int PixelsOf(QWidget* item, QColor color) {
    const QImage image = item->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            count += std::abs(p.red() - color.red()) < 40 &&
                             std::abs(p.green() - color.green()) < 40 &&
                             std::abs(p.blue() - color.blue()) < 40
                         ? 1
                         : 0;
        }
    }
    return count;
}

TEST_F(HomeScreenTest, TextIsDrawnInTheHostsTextColour) {
    HomeScreen screen(1);
    screen.show();
    QWidget* item = OnlyItem(screen);
    ASSERT_NE(item, nullptr);
    // The item's own palette says blue: the colour must come from the host's answer.
    QPalette own = item->palette();
    own.setColor(QPalette::WindowText, Qt::blue);
    item->setPalette(own);
    for (QColor colour : {QColor(Qt::red), QColor(0, 160, 0)}) {
        QPalette palette = screen.palette();
        palette.setColor(QPalette::WindowText, colour);
        screen.setPalette(palette);
        QTest::qWait(50);
        EXPECT_GT(PixelsOf(item, colour), 40) << colour.name().toStdString();
        EXPECT_EQ(PixelsOf(item, Qt::blue), 0);
    }
}

// The bold line is smoothed only with the reader's "Use Cleartype": without it the line has
// the text colour and the background and nothing between.
TEST_F(HomeScreenTest, TheBoldLineIsSmoothedAsUseCleartypeSays) {
    settings::SettingsStore().Write(settings::kStatNew, 5);  // line 1 in bold
    for (const int cleartype : {0, 1}) {
        SCOPED_TRACE(cleartype);
        settings::SettingsStore().Write(settings::kUseCleartype, cleartype);
        HomeScreen screen(2);
        screen.show();
        QWidget* item = OnlyItem(screen);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(WaitFor([&] { return item->property("boldLines").toInt() == 1; }, 2000));
        const QImage image = item->grab().toImage();
        std::set<QRgb> shades;
        for (int y = 0; y < 13 * 2; ++y) {
            for (int x = 30 * 2; x < image.width(); ++x)
                shades.insert(image.pixel(x, y));
        }
        if (cleartype == 0)
            EXPECT_LE(shades.size(), 2u);
        else
            EXPECT_GT(shades.size(), 2u);
    }
}

TEST_F(HomeScreenTest, ASynchronizationReachesTheLinesWithinTheRefreshPeriod) {
    feed::test::HttpTestServer server;
    ASSERT_TRUE(server.ok());
    std::string feed =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback</title>"
        "<link>http://127.0.0.1/</link><description>d</description>";
    for (int i = 0; i < 6; ++i)
        feed += "<item><title>Item " + std::to_string(i) + "</title><link>http://127.0.0.1/" +
                std::to_string(i) + "</link><description>Text</description></item>";
    feed::test::HttpResponse response;
    response.body = feed + "</channel></rss>";
    server.Serve("/news.xml", response);

    HomeScreen screen(1);
    screen.show();
    QTest::qWait(1000);  // past the item's first reading
    ASSERT_TRUE(Lines(screen).startsWith(QLatin1String("0 Carbons, 0 Unread, 0 Total")));
    companion_.Ok({"set", "TaskTimeout", "20"});
    companion_.Ok({"subscribe", "rss", server.Url("/news.xml"), "Loopback"});
    companion_.Ok({"sync"});
    QElapsedTimer clock;
    clock.start();
    const QString expected =
        QStringLiteral("0 Carbons, 6 Unread, 6 Total\n1 Groups subscribed. 0 Passive");
    EXPECT_TRUE(WaitFor([&] { return Lines(screen) == expected; }, kItemRefreshMs + 1000))
        << Lines(screen).toStdString();
    EXPECT_LE(clock.elapsed(), kItemRefreshMs + 500);
    EXPECT_EQ(OnlyItem(screen)->property("boldLines").toInt(), 1);
}

TEST_F(HomeScreenTest, ReloadsWhenToldThatSettingsChanged) {
    HomeScreen screen(1);
    screen.show();
    ASSERT_NE(OnlyItem(screen), nullptr);
    const int reloads = screen.reloads();

    // Taken out of the registry: the screen keeps it until it is told.
    ASSERT_TRUE(UnregisterPelorinItem());
    QTest::qWait(1500);
    EXPECT_NE(OnlyItem(screen), nullptr);
    EXPECT_EQ(screen.reloads(), reloads);
    NotifySettingsChanged();
    EXPECT_TRUE(WaitFor([&] { return screen.items().empty(); }, 2500));
    EXPECT_EQ(settings::SettingsStore().Read(settings::kTodayHwnd), 0);

    RegisterPelorinItem(u"\\Windows\\ZarventoToday.dll");
    NotifySettingsChanged();
    EXPECT_TRUE(WaitFor([&] { return OnlyItem(screen) != nullptr; }, 2500));
    EXPECT_EQ(screen.reloads(), reloads + 2);
}

TEST_F(HomeScreenTest, LibrariesOutsideTheDevicesFoldersAreNotLoaded) {
    UnregisterPelorinItem();
    fs::create_directories(root_ + "/Temp");
    fs::copy_file(kItemLibrary, root_ + "/Temp/ZarventoToday.dll");
    platform::RegistryKey key;
    ASSERT_TRUE(key.Create(platform::RegistryRoot::kLocalMachine,
                           std::u16string(kTodayItemsKey) + u"\\Stranger"));
    key.WriteString(kItemLibraryValue, u"\\Temp\\ZarventoToday.dll");
    key.WriteDword(kItemEnabledValue, 1);
    key.WriteDword(kItemTypeValue, kCustomItemType);

    HomeScreen screen(1);
    EXPECT_TRUE(screen.items().empty());
    ASSERT_EQ(screen.refused().size(), 1u);
    EXPECT_EQ(screen.refused()[0].rfind("Stranger: ", 0), 0u) << screen.refused()[0];

    // The same library in \Windows is loaded.
    key.WriteString(kItemLibraryValue, u"\\Windows\\ZarventoToday.dll");
    screen.Reload();
    ASSERT_EQ(screen.items().size(), 1u);
    EXPECT_EQ(screen.items()[0].name, u"Stranger");
}

// A stand-in reader that writes its arguments, one per line, beside itself.
void InstallStandInReader(const std::string& root) {
    const std::string path = root + "/Program Files/Pelorin/Pelorin3.exe";
    WriteHostFile(path,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.tmp\"\n"
                  "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started.txt\"\n");
    chmod(path.c_str(), 0700);
}

TEST_F(HomeScreenTest, ATapStartsTheInstalledReaderWithAnArgumentVector) {
    // A device folder whose name a shell would take apart.
    const std::string root = root_ + "/dev ice $HOME;touch x";
    UseDevice(root);
    InstallStandInReader(root);
    // Start names another program: it is never run.
    WriteHostFile(root + "/Temp/other.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/other-ran\"\n");
    chmod((root + "/Temp/other.sh").c_str(), 0700);
    settings::SettingsStore().Write(settings::kStart, u"\\Temp\\other.sh");

    HomeScreen screen(1);
    screen.show();
    QWidget* item = OnlyItem(screen);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(60, 10));
    const std::string started = root + "/Program Files/Pelorin/started.txt";
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 5000));
    EXPECT_EQ(ReadHostFile(started), "--device\n" + root + "\n");
    EXPECT_FALSE(fs::exists(root + "/Temp/other-ran"));
    EXPECT_FALSE(fs::exists(root + "/x"));
}

// pelorin-home as people start it: without a display it says so; with one, the item it loads
// works on the device given with --device (the item finds it through the environment the
// program sets), and goes when the program ends.
TEST_F(HomeScreenTest, TheProgramLoadsTheItemOfItsDevice) {
    const std::string program = std::string(PELORIN_BIN_DIR) + "/pelorin-home";
    const std::string err = root_ + "/err.txt";
    auto start = [&](std::vector<std::string> environment) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (freopen(err.c_str(), "w", stderr) == nullptr)
                _exit(126);
            std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                       const_cast<char*>("--device"),
                                       const_cast<char*>(root_.c_str()), nullptr};
            std::vector<char*> envp;
            for (std::string& e : environment)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    };
    int status = 0;
    pid_t pid = start({"PATH=/usr/bin:/bin"});
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(ReadHostFile(err).find("no display"), std::string::npos) << ReadHostFile(err);

    settings::SettingsStore().Write(settings::kTodayHwnd, 0);
    pid = start({"PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "HOME=" + root_,
                 "XDG_RUNTIME_DIR=" + root_});
    const bool shown =
        WaitFor([] { return settings::SettingsStore().Read(settings::kTodayHwnd) != 0; }, 10000);
    EXPECT_TRUE(shown) << ReadHostFile(err);
    EXPECT_EQ(settings::SettingsStore().Read(settings::kTodayHwnd), pid);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
}

// Registered as the installer registers it, the item offers its options dialog: tap and hold
// (here the context menu) shows "Options...", which opens "My Today Settings".
TEST_F(HomeScreenTest, TheItemOffersItsOptionsDialog) {
    ASSERT_EQ(ListTodayItems().size(), 1u);
    EXPECT_TRUE(ListTodayItems()[0].options);
    HomeScreen screen(1);
    screen.show();
    QWidget* item = OnlyItem(screen);
    ASSERT_NE(item, nullptr) << screen.refused().front();
    QString offered, title;
    QTimer::singleShot(200, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered = menu->actions().value(0)->text();
        QTimer::singleShot(200, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent hold(QContextMenuEvent::Mouse, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(item, &hold);
    EXPECT_EQ(offered, QStringLiteral("Options..."));
    EXPECT_EQ(title, QStringLiteral("My Today Settings"));
}

TEST_F(HomeScreenTest, OptionsDialogClosesWithOk) {
    void* library = dlopen(kItemLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto options = reinterpret_cast<TodayItemOptionsFunction>(dlsym(library, kOptionsEntryPoint));
    ASSERT_NE(options, nullptr);
    // Only the two entry points are exported.
    EXPECT_EQ(dlsym(library, "pelorin_hi_res_aware"), nullptr);
    QString title;
    QTimer::singleShot(200, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    EXPECT_EQ(options(nullptr), 1);
    EXPECT_EQ(title, QStringLiteral("My Today Settings"));

    // Disabled: no widget.
    QWidget parent;
    auto initialize =
        reinterpret_cast<TodayItemInitializeFunction>(dlsym(library, kInitializeEntryPoint));
    const TodayItemDescription off{sizeof(TodayItemDescription), u"x", u"y", 0, 0, 1};
    EXPECT_EQ(initialize(&off, &parent), nullptr);
    dlclose(library);
}

}  // namespace
}  // namespace today
