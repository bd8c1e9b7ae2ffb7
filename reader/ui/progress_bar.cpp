/*
 * Builds the bar that shows a task's icon, status text and gauge, and lets a task on another
 * thread drive it. The view's calls all pass through one posting function, which runs them
 * directly on the bar's thread and queues them from elsewhere. Widgets are therefore touched on
 * the bar's thread, and a posting worker does not wait for the display.
 */
#include "reader/ui/progress_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QToolButton>

#include "reader/ui/assets/pictures.h"

namespace ui {

namespace {
constexpr int kSeparator = 131;
constexpr int kTextFontPixels = 12;
constexpr int kGaugeWidth = 60;  // pixels at scale 1
constexpr qint64 kRepaintIntervalMs = 50;
}  // namespace

ProgressBar::ProgressBar(int scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setObjectName(QStringLiteral("progressBar"));
    setAutoFillBackground(true);
    QFont font = this->font();
    font.setPixelSize(kTextFontPixels * scale);
    setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2 * scale, 1 * scale, 2 * scale, 1 * scale);
    layout->setSpacing(3 * scale);

    iconButton_ = new QToolButton(this);
    iconButton_->setObjectName(QStringLiteral("progressIcon"));
    iconButton_->setIconSize(QSize(16 * scale, 16 * scale));
    iconButton_->setAutoRaise(true);
    iconButton_->setToolTip(QStringLiteral("Stop"));
    connect(iconButton_, &QToolButton::clicked, this, &ProgressBar::iconTapped);
    layout->addWidget(iconButton_);

    text_ = new QLabel(QStringLiteral("Initializing..."), this);
    text_->setObjectName(QStringLiteral("progressText"));
    text_->setTextFormat(Qt::PlainText);
    // The label's width hint is ignored, so a long status text is cut off instead of widening the
    // bar.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(text_, 1);

    auto* separator = new QLabel(this);
    separator->setPixmap(Picture(kSeparator, scale));
    layout->addWidget(separator);

    gauge_ = new QProgressBar(this);
    gauge_->setTextVisible(false);
    gauge_->setFixedWidth(kGaugeWidth * scale);
    gauge_->setFixedHeight(10 * scale);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    layout->addWidget(gauge_);
    // Goes through the setter, so that icon_ and the button agree from the start; the button must
    // exist by now.
    SetIcon(progress::kIconConnect);
}

// Set the range before the position. A current value outside the new range resets the gauge, and 0
// to 0 turns it into a busy indicator.
void ProgressBar::SetRange(int low, int high) {
    gauge_->setRange(low, high);
}

// QProgressBar ignores a value outside its range: with 0 to 100, a position of 120 leaves the
// gauge where it was.
void ProgressBar::SetPosition(int position) {
    gauge_->setValue(position);
}

// The label takes each text, but forced paints are at least 50 ms apart. For texts at 0, 20 and 60
// ms, the first and third are painted at once and the second waits for the event loop.
void ProgressBar::SetText(const QString& text) {
    text_->setText(text);
    // Painted at once, so that a load on this thread shows where it is; a few times a second
    // is enough for that.
    if (!painted_.isValid() || painted_.elapsed() >= kRepaintIntervalMs) {
        text_->repaint();
        painted_.start();
    }
}

void ProgressBar::SetIcon(int bitmap) {
    icon_ = bitmap;
    iconButton_->setIcon(QIcon(Picture(bitmap, scale_)));
}

QString ProgressBar::text() const {
    return text_->text();
}
int ProgressBar::position() const {
    return gauge_->value();
}

QtProgressView::QtProgressView(ProgressBar* bar, std::function<void(bool)> showBar,
                               std::function<void()> released)
    : bar_(bar), showBar_(std::move(showBar)), released_(std::move(released)) {}

// The posted calls capture this view and use its members, so the view has to outlive those still
// queued.
void QtProgressView::Post(std::function<void()> call) {
    if (QThread::currentThread() == bar_->thread()) {
        call();
        return;
    }
    // The pointer is tested on the bar's own thread just before the call, so a call that finds the
    // bar destroyed is dropped.
    QPointer<ProgressBar> bar(bar_);
    QMetaObject::invokeMethod(
        bar_,
        [bar, call = std::move(call)] {
            if (bar)
                call();
        },
        Qt::QueuedConnection);
}

void QtProgressView::ShowBar(bool shown) {
    Post([this, shown] { showBar_(shown); });
}

void QtProgressView::SetRange(int32_t low, int32_t high) {
    Post([this, low, high] { bar_->SetRange(low, high); });
}

void QtProgressView::SetPosition(int32_t position) {
    Post([this, position] { bar_->SetPosition(position); });
}

// The text is converted before posting, because the caller's string may be gone when a queued call
// runs.
void QtProgressView::SetText(const std::u16string& text) {
    const QString copy = QString::fromStdU16String(text);
    Post([this, copy] { bar_->SetText(copy); });
}

void QtProgressView::SetIcon(int32_t bitmap) {
    Post([this, bitmap] { bar_->SetIcon(bitmap); });
}

// Posted like the updates, so from the same worker it runs after those sent before it.
void QtProgressView::Released() {
    Post([this] { released_(); });
}

}  // namespace ui
