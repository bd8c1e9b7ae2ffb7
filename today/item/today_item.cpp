// ZarventoToday.dll: the reader's item on the home screen. Two lines of the reader's counters
// beside the program's icon; a tap starts the installed reader.
//
// The item reads the counters half a second after it is created and every twelve seconds after
// that. While its widget exists, TodayHWND holds the host's process id (there are no window
// handles to write here; nothing of this system reads the value), and 0 once it is gone.
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "reader/ui/assets/pictures.h"
#include "shared/settings/settings_store.h"
#include "today/core/today_counters.h"
#include "today/core/today_items.h"
#include "today/today_abi.h"

namespace {

// Geometry at scale 1, in pixels.
constexpr int kItemHeight = 30;
constexpr int kIconSize = 17;  // the 32-pixel icon, shrunk
constexpr int kIconSourceSize = 32;
constexpr int kIconOffset = 2;
constexpr int kTextLeft = 30;
constexpr int kSecondLineTop = 13;
constexpr int kFontHeight = 13;         // the line's cell height, ascent and descent
constexpr int kSmallestFontPixels = 9;  // a long line shrinks down to this, then is cut short
constexpr int kFirstReadMs = 500;
constexpr int kRefreshMs = 12000;

void WriteWindowValue(int32_t value) {
    settings::SettingsStore store;
    store.Write(settings::kTodayHwnd, value);
}

class TodayItem : public QWidget {
  public:
    TodayItem(int scale, QWidget* parent) : QWidget(parent), scale_(scale) {
        setObjectName(QStringLiteral("ZarventoTodayScreen"));
        setAccessibleName(QStringLiteral("Pelorin"));
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(kTextLeft * scale_);
        // The host gives the item its height (asked with the refresh question); the item fills it.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        normal_ = font();
        normal_.setWeight(QFont::Normal);
        normal_.setStyleStrategy(QFont::PreferAntialias);  // always smoothed
        bold_ = normal_;
        bold_.setWeight(QFont::Bold);
        SmoothBoldAsSet();
        const QPixmap large = ui::ApplicationIcon().pixmap(kIconSourceSize * scale_);
        icon_ = large.scaled(kIconSize * scale_, kIconSize * scale_, Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
        Show(today::FormatTodayLines(today::TodayCounters()));

        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            SmoothBoldAsSet();
            Show(today::FormatTodayLines(today::ReadTodayCounters()));
            timer_.start(kRefreshMs);
        });
        timer_.start(kFirstReadMs);
        WriteWindowValue(static_cast<int32_t>(getpid()));
    }
    ~TodayItem() override { WriteWindowValue(0); }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == today::TodayRefreshQuery::kType) {
            auto* query = static_cast<today::TodayRefreshQuery*>(event);
            if (query->height == 0) {
                query->height = kItemHeight * scale_;
                query->refresh = true;
            }
            return true;
        }
        if (event->type() == today::kTodaySelectionEvent)
            return true;
        return QWidget::event(event);
    }

    void closeEvent(QCloseEvent* event) override {
        WriteWindowValue(0);
        QWidget::closeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        // No background of its own: the home screen shows through.
        QPainter painter(this);
        painter.setPen(TextColor());
        const int left = kTextLeft * scale_;
        const int lineHeight = kSecondLineTop * scale_;
        const QRect first(left, 0, width() - left, lineHeight + 4 * scale_);
        const QRect second(left, lineHeight, width() - left, height() - lineHeight);
        for (const auto& [line, box] :
             {std::pair{&lines_.first, first}, {&lines_.second, second}}) {
            const QString text = QString::fromStdString(line->text);
            const QFont font = Fit(line->bold ? bold_ : normal_, text, box.width());
            painter.setFont(font);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
        }
        painter.drawPixmap(kIconOffset * scale_, kIconOffset * scale_, icon_);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            StartReader();
        QWidget::mouseReleaseEvent(event);
    }

  private:
    // The bold line is smoothed as the reader's "Use Cleartype" says (read with the counters),
    // the normal one always.
    void SmoothBoldAsSet() {
        settings::SettingsStore store;
        const bool smooth = store.Read(settings::kUseCleartype) != 0;
        bold_.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
        setProperty("boldSmoothed", smooth);
    }

    void Show(const today::TodayLines& lines) {
        lines_ = lines;
        setAccessibleDescription(
            QString::fromStdString(lines.first.text + "\n" + lines.second.text));
        setProperty("boldLines", (lines.first.bold ? 1 : 0) | (lines.second.bold ? 2 : 0));
        update();
    }

    // The largest font whose lines are kFontHeight high and which holds `text` in `width`; at the
    // smallest size the text is cut short instead.
    QFont Fit(QFont font, const QString& text, int width) const {
        const int cell = kFontHeight * scale_;
        for (int pixels = cell; pixels >= kSmallestFontPixels * scale_; --pixels) {
            font.setPixelSize(pixels);
            const QFontMetrics metrics(font);
            if (metrics.height() <= cell && metrics.horizontalAdvance(text) <= width)
                break;
        }
        return font;
    }

    // The home screen's text colour, asked from the parent.
    QColor TextColor() {
        today::TodayColorQuery query;
        if (parentWidget() != nullptr)
            QCoreApplication::sendEvent(parentWidget(), &query);
        return query.answered ? query.color : palette().color(QPalette::WindowText);
    }

    void StartReader() {
        today::ReaderLaunch launch;
        std::string why;
        if (!today::InstalledReader(&launch, &why) &&
            !today::ReaderBeside(QCoreApplication::applicationDirPath().toStdString(), &launch,
                                 &why)) {
            Tell(QStringLiteral("Pelorin cannot be started: %1.").arg(QString::fromStdString(why)));
            return;
        }
        if (launch.startIgnored) {
            std::fprintf(stderr,
                         "ZarventoToday: the Start setting names another program; starting the "
                         "installed reader %s instead\n",
                         launch.program.c_str());
        }
        const QString program = QString::fromStdString(launch.program);
        const QStringList arguments = {QStringLiteral("--device"),
                                       QString::fromStdString(launch.deviceRoot)};
        QString folder = program;
        folder.truncate(program.lastIndexOf(QLatin1Char('/')));
        if (!QProcess::startDetached(program, arguments, folder))
            Tell(QStringLiteral("Pelorin could not be started (%1).").arg(program));
    }

    void Tell(const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), text,
                                    QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

    int scale_;
    QFont normal_;
    QFont bold_;
    QPixmap icon_;
    QTimer timer_;
    today::TodayLines lines_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* TodayItemInitialize(
    const TodayItemDescription* item, void* parent) {
    if (item == nullptr || parent == nullptr || item->enabled == 0)
        return nullptr;
    const int scale = item->size >= sizeof(TodayItemDescription) && item->scale >= 2 ? 2 : 1;
    auto* widget = new TodayItem(scale, static_cast<QWidget*>(parent));
    widget->show();
    return widget;
}

extern "C" __attribute__((visibility("default"))) int32_t TodayItemOptions(void* parent) {
    QDialog dialog(static_cast<QWidget*>(parent));
    dialog.setWindowTitle(QStringLiteral("My Today Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(QStringLiteral("MyToday - Options"), &dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* text =
        new QLabel(QStringLiteral("Description of the options for your DLL go here."), &dialog);
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch();
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
