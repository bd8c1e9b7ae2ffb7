#include "reader/ui/assets/tests/fit_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "reader/ui/assets/finger.h"

namespace ui::testing {

namespace {

constexpr int kServerStartSeconds = 20;
constexpr int kLeastFontPixels = 10;       // per scale: the smallest text the screens use
constexpr int kLeastScrollBarPixels = 12;  // per scale
constexpr int kTextMargin = 4;             // pixels a cell or button keeps beside its text

std::string FindProgram(const char* name) {
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// In the server's child process: the server ends when the test does, also when the test ends
// without running its destructors (a toolkit that gives up on a lost display calls exit).
void EndWithParent() {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

QString Rect(const QRect& r) {
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString Describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text.left(40) + QLatin1Char('"');
    return name;
}

int TextWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString WithoutMnemonic(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Inside a scroll area's page: it may reach past what is shown, the page scrolls.
bool InScrolledPage(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget())) {
            if (area->viewport() == up)
                return true;
        }
    }
    return false;
}

bool InMenuOrTabBarOrScrollBar(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<const QTabBar*>(up) || qobject_cast<const QScrollBar*>(up) ||
            qobject_cast<const QMenu*>(up) || qobject_cast<const QAbstractSpinBox*>(up) ||
            qobject_cast<const QComboBox*>(up))
            return true;
    }
    return false;
}

// Whether a window or menu at `rect` is within `screen`. A Wayland client does not know where
// the compositor put its windows (what it reports is a guess): there only the size is judged.
bool OnScreen(const QRect& rect, const QRect& screen) {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return rect.width() <= screen.width() && rect.height() <= screen.height();
    return screen.contains(rect);
}

void TreeFaults(QTreeView* tree, int scale, const QString& where, QStringList* faults) {
    QAbstractItemModel* model = tree->model();
    if (!model)
        return;
    const int finger = FingerPixels(scale);
    const QFontMetrics metrics(tree->font());
    const int columns = model->columnCount();
    // How much room the row has: the viewport right of the last column, and what each column
    // has beyond its widest text.
    QVector<int> widest(columns, 0);
    QVector<QModelIndex> shown;
    for (QModelIndex row = tree->indexAt(QPoint(1, 1)); row.isValid();
         row = tree->indexBelow(row)) {
        const QRect rect = tree->visualRect(row);
        if (rect.top() > tree->viewport()->height())
            break;
        for (int c = 0; c < columns; ++c) {
            if (tree->isColumnHidden(c))
                continue;
            const QModelIndex cell = row.siblingAtColumn(c);
            int needed =
                metrics.horizontalAdvance(cell.data(Qt::DisplayRole).toString()) + 2 * kTextMargin;
            if (!cell.data(Qt::DecorationRole).isNull())
                needed += tree->iconSize().width() > 0 ? tree->iconSize().width() + kTextMargin
                                                       : 16 * scale;
            if (c == 0)
                needed += tree->visualRect(cell).left() - tree->columnViewportPosition(0);
            widest[c] = std::max(widest[c], needed);
            shown.append(cell);
        }
    }
    int room = tree->viewport()->width() - tree->header()->length();
    for (int c = 0; c < columns; ++c) {
        if (!tree->isColumnHidden(c))
            room += std::max(0, tree->columnWidth(c) - widest[c]);
    }
    bool smallRow = false;
    for (const QModelIndex& cell : shown) {
        const QRect rect = tree->visualRect(cell);
        const QString text = cell.data(Qt::DisplayRole).toString();
        if (!smallRow && rect.height() < finger) {
            *faults << where +
                           QStringLiteral(": rows of %1 are %2 px high, less than a finger (%3)")
                               .arg(Describe(tree))
                               .arg(rect.height())
                               .arg(finger);
            smallRow = true;
        }
        int needed = metrics.horizontalAdvance(text) + 2 * kTextMargin;
        if (!cell.data(Qt::DecorationRole).isNull())
            needed += tree->iconSize().width() + kTextMargin;
        const int width = tree->columnViewportPosition(cell.column()) +
                          tree->columnWidth(cell.column()) - rect.left();
        const int deficit = needed - width;
        if (!text.isEmpty() && deficit > 0 && room >= deficit) {
            *faults << where + QStringLiteral(
                                   ": \"%1\" is cut in column %2 of %3 while the row "
                                   "has %4 px to spare")
                                   .arg(text.left(40))
                                   .arg(cell.column())
                                   .arg(Describe(tree))
                                   .arg(room);
        }
    }
    if (!tree->isHeaderHidden() && tree->header()->length() > tree->viewport()->width() + 1) {
        *faults << where + QStringLiteral(
                               ": the columns of %1 are %2 px wide in %3 px, the last "
                               "ones out of sight")
                               .arg(Describe(tree))
                               .arg(tree->header()->length())
                               .arg(tree->viewport()->width());
    }
    // Expand arrows a finger can hit, where items open.
    bool nested = false;
    for (int r = 0; r < model->rowCount() && !nested; ++r)
        nested = model->hasChildren(model->index(r, 0));
    if (nested && tree->rootIsDecorated() &&
        tree->indentation() < kFingerRowPixels * 2 / 3 * scale) {
        *faults << where + QStringLiteral(": the expand arrows of %1 are %2 px wide")
                               .arg(Describe(tree))
                               .arg(tree->indentation());
    }
}

}  // namespace

RealScreen::~RealScreen() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        int status = 0;
        waitpid(server_, &status, 0);
    }
    if (!runtimeFolder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeFolder_, ignored);
    }
}

bool RealScreen::Start(const FitScreen& screen, std::string* why) {
    return screen.wayland ? StartWayland(screen, why) : StartX(screen, why);
}

bool RealScreen::StartWayland(const FitScreen& screen, std::string* why) {
    const std::string weston = FindProgram("weston");
    if (weston.empty()) {
        *why = "weston is not installed (Debian package weston)";
        return false;
    }
    // The toolkit's Wayland plug-in, found where the toolkit keeps its plug-ins.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!QFileInfo::exists(plugins + QStringLiteral("/platforms/libqwayland-generic.so"))) {
        *why = "the toolkit's Wayland plug-in is not installed (Debian package qt6-wayland)";
        return false;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "pelorin-fit-XXXXXX").string();
    if (mkdtemp(&folder[0]) == nullptr) {
        *why = "no runtime folder";
        return false;
    }
    runtimeFolder_ = folder;  // mkdtemp makes it 0700, as the compositor wants
    const std::string socket = "pelorin-fit";
    const std::string width = "--width=" + std::to_string(screen.width);
    const std::string height = "--height=" + std::to_string(screen.height);
    const std::string socketArg = "--socket=" + socket;
    server_ = fork();
    if (server_ == 0) {
        EndWithParent();
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        execl(weston.c_str(), "weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
              width.c_str(), height.c_str(), socketArg.c_str(), "--idle-time=0",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string path = folder + "/" + socket;
    for (int waited = 0; waited < kServerStartSeconds * 10 && access(path.c_str(), F_OK) != 0;
         ++waited)
        usleep(100 * 1000);
    if (server_ < 0 || access(path.c_str(), F_OK) != 0) {
        *why = "weston did not start";
        return false;
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    unsetenv("DISPLAY");
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCALE_FACTOR");
    return true;
}

bool RealScreen::StartX(const FitScreen& fit, std::string* why) {
    const int width = fit.width;
    const int height = fit.height;
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        *why = "no pipe";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(pipeFds[1]);
    server_ = fork();
    if (server_ == 0) {
        EndWithParent();
        close(pipeFds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    pollfd wait{pipeFds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos &&
           poll(&wait, 1, kServerStartSeconds * 1000) > 0) {
        char buffer[32];
        const ssize_t got = read(pipeFds[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
        number.pop_back();
    if (server_ < 0 || number.empty()) {
        *why = "Xvfb did not start";
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    // One device pixel per pixel: the sizes judged are the screen's own.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    unsetenv("QT_SCALE_FACTOR");
    return true;
}

FitScreen FitScreenOfEnvironment() {
    FitScreen screen;
    if (const char* value = getenv("PELORIN_FIT_SCREEN")) {
        int w = 0, h = 0, s = 0;
        if (sscanf(value, "%dx%d:%d", &w, &h, &s) == 3 && w > 0 && h > 0 && s > 0)
            screen = {w, h, s, std::strstr(value, ":wayland") != nullptr};
    }
    return screen;
}

int FingerPixels(int scale) {
    return kFingerRowPixels * std::max(1, scale);
}

QStringList WindowFaults(QWidget* window, int scale, const QString& where) {
    QStringList faults;
    const int finger = FingerPixels(scale);
    const QRect screen = window->screen()->geometry();
    const QRect frame = window->frameGeometry();
    if (!OnScreen(frame, screen)) {
        faults << where + QStringLiteral(": the window %1 (%2) reaches past the screen %3")
                              .arg(Describe(window), Rect(frame), Rect(screen));
    }
    const QRect inside = window->rect();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Hidden, or squeezed out of sight (the viewer under the thread list).
        if (!widget->isVisible() || widget->isWindow() || widget->window() != window ||
            widget->visibleRegion().isEmpty())
            continue;
        const QString name = Describe(widget);
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QAbstractSpinBox*>(widget);
        const bool part = InMenuOrTabBarOrScrollBar(widget);
        const bool scrolled = InScrolledPage(widget, window);
        if ((control || qobject_cast<QLabel*>(widget)) && !part && !scrolled &&
            !inside.contains(rect)) {
            faults << where + QStringLiteral(": %1 at %2 is cut off by the window's edge")
                                  .arg(name, Rect(rect));
        }
        if (control && !part && widget->isEnabled() &&
            (widget->height() < finger ||
             (qobject_cast<QToolButton*>(widget) && widget->width() < finger * 3 / 4))) {
            faults << where + QStringLiteral(": %1 is %2x%3, smaller than a finger (%4)")
                                  .arg(name)
                                  .arg(widget->width())
                                  .arg(widget->height())
                                  .arg(finger);
        }
        if (control || qobject_cast<QLabel*>(widget) || qobject_cast<QTabBar*>(widget) ||
            qobject_cast<QAbstractScrollArea*>(widget)) {
            const int pixels = QFontInfo(widget->font()).pixelSize();
            if (pixels < kLeastFontPixels * scale && !part) {
                faults << where + QStringLiteral(": %1 has a %2 px font, small for scale %3")
                                      .arg(name)
                                      .arg(pixels)
                                      .arg(scale);
            }
        }
        if (widget->property(kSlidingText).toBool())
            continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const bool rich =
                label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (!label->wordWrap() && !rich && !label->text().isEmpty() &&
                TextWidth(label->fontMetrics(), label->text()) > label->contentsRect().width()) {
                faults << where + QStringLiteral(": the text of %1 is cut (%2 px of %3)")
                                      .arg(name)
                                      .arg(label->contentsRect().width())
                                      .arg(TextWidth(label->fontMetrics(), label->text()));
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            auto* tool = qobject_cast<QToolButton*>(widget);
            const bool textShown = !tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly;
            if (textShown && !part && !button->text().isEmpty()) {
                int needed =
                    button->fontMetrics().horizontalAdvance(WithoutMnemonic(button->text())) +
                    2 * kTextMargin;
                if (!button->icon().isNull() &&
                    (!tool || tool->toolButtonStyle() != Qt::ToolButtonTextOnly))
                    needed += button->iconSize().width();
                if (needed > button->width()) {
                    faults << where + QStringLiteral(": the text of %1 is cut (%2 px of %3)")
                                          .arg(name)
                                          .arg(button->width())
                                          .arg(needed);
                }
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i);
                if (tab.height() < finger) {
                    faults << where + QStringLiteral(": the tab \"%1\" is %2 px high")
                                          .arg(tabs->tabText(i))
                                          .arg(tab.height());
                }
                if (tabs->fontMetrics().horizontalAdvance(WithoutMnemonic(tabs->tabText(i))) >
                    tab.width()) {
                    faults << where +
                                  QStringLiteral(": the tab \"%1\" is cut").arg(tabs->tabText(i));
                }
                if (!tabs->rect().contains(tab) && !tabs->usesScrollButtons()) {
                    faults << where + QStringLiteral(": the tab \"%1\" is past the tab bar")
                                          .arg(tabs->tabText(i));
                }
            }
        } else if (auto* tree = qobject_cast<QTreeView*>(widget)) {
            TreeFaults(tree, scale, where, &faults);
        } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
            const int thickness = bar->orientation() == Qt::Vertical ? bar->width() : bar->height();
            if (thickness < kLeastScrollBarPixels * scale) {
                faults << where + QStringLiteral(": a scroll bar is %1 px thick").arg(thickness);
            }
        } else if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            if (area->widget() && area->widgetResizable() &&
                area->widget()->width() > area->viewport()->width() + 1) {
                faults << where + QStringLiteral(": the page of %1 is %2 px wide in %3 px")
                                      .arg(name)
                                      .arg(area->widget()->width())
                                      .arg(area->viewport()->width());
            }
        }
        if (widget->objectName() == QLatin1String("qt_toolbar_ext_button")) {
            faults << where + QStringLiteral(
                                  ": strip buttons are hidden behind the tool bar's "
                                  "extension button");
        }
    }
    return faults;
}

QStringList MenuFaults(QMenu* menu, int scale, const QString& where) {
    QStringList faults;
    const int finger = FingerPixels(scale);
    const QRect screen = menu->screen()->geometry();
    if (!OnScreen(menu->geometry(), screen)) {
        faults << where + QStringLiteral(": the menu %1 reaches past the screen %2")
                              .arg(Rect(menu->geometry()), Rect(screen));
    }
    const int pixels = QFontInfo(menu->font()).pixelSize();
    if (pixels < kLeastFontPixels * scale)
        faults << where + QStringLiteral(": the menu's font is %1 px").arg(pixels);
    QList<int> columns;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible() || action->isSeparator())
            continue;
        const QRect item = menu->actionGeometry(action);
        if (item.isEmpty() || !menu->rect().intersects(item))
            continue;  // scrolled out of view
        if (!columns.contains(item.x()))
            columns << item.x();
        if (item.height() < finger) {
            faults << where + QStringLiteral(": the item \"%1\" is %2 px high")
                                  .arg(WithoutMnemonic(action->text()))
                                  .arg(item.height());
        }
    }
    if (columns.size() > 1)
        faults << where + QStringLiteral(": the menu has %1 columns").arg(columns.size());
    return faults;
}

}  // namespace ui::testing
