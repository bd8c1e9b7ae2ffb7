#include "reader/ui/caption_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <ctime>

#include "platform/timezone.h"
#include "reader/ui/assets/pictures.h"

namespace ui {

namespace {

constexpr int kMenuIcon = 132;
constexpr int kSeparator = 131;
constexpr int kFullScreenIcon = 140;
constexpr int kTitleFontPixels = 12;
constexpr int kClockIntervalMs = 1000;

QLabel* Separator(int scale, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Picture(kSeparator, scale));
    return label;
}

}  // namespace

CaptionBar::CaptionBar(int scale, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("captionBar"));
    setAutoFillBackground(true);
    QFont font = this->font();
    font.setPixelSize(kTitleFontPixels * scale);
    setFont(font);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2 * scale, 1 * scale, 2 * scale, 1 * scale);
    layout->setSpacing(3 * scale);

    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("captionMenu"));
    menuButton_->setIcon(QIcon(Picture(kMenuIcon, scale)));
    // Must match the scale the picture was made for: at scale 2 the icon area is 32 by 32 pixels.
    menuButton_->setIconSize(QSize(16 * scale, 16 * scale));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setAutoRaise(true);
    // A tool button with a menu draws a small arrow over its icon; this style removes it.
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    layout->addWidget(menuButton_);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("captionTitle"));
    // Plain text keeps angle brackets in a title from being read as markup.
    title_->setTextFormat(Qt::PlainText);
    // With its width hint ignored, a long title is cut at the edge instead of widening the bar;
    // the stretch of 1 below gives it the space the others leave.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->installEventFilter(this);
    layout->addWidget(title_, 1);

    clock_ = new QLabel(this);
    clock_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A hidden widget takes no room in the layout, so the title gets the clock's width until
    // ShowClock(true).
    clock_->hide();
    layout->addWidget(clock_);

    layout->addWidget(Separator(scale, this));
    counter_ = new QLabel(QStringLiteral("0/0"), this);
    counter_->setObjectName(QStringLiteral("captionCounter"));
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter_->installEventFilter(this);
    layout->addWidget(counter_);
    layout->addWidget(Separator(scale, this));

    fullScreen_ = new QToolButton(this);
    fullScreen_->setObjectName(QStringLiteral("captionFullScreen"));
    fullScreen_->setIcon(QIcon(Picture(kFullScreenIcon, scale)));
    fullScreen_->setIconSize(QSize(16 * scale, 16 * scale));
    fullScreen_->setAutoRaise(true);
    connect(fullScreen_, &QToolButton::clicked, this, &CaptionBar::fullScreenTapped);
    layout->addWidget(fullScreen_);

    clockTimer_.setInterval(kClockIntervalMs);
    connect(&clockTimer_, &QTimer::timeout, this, &CaptionBar::Tick);
}

void CaptionBar::SetCaptionTitle(const QString& text) {
    title_->setText(text);
}
void CaptionBar::SetCaptionCounter(const QString& text) {
    counter_->setText(text);
}
QString CaptionBar::title() const {
    return title_->text();
}
QString CaptionBar::counter() const {
    return counter_->text();
}
// Reads the timer rather than the label's visibility, which would also be false while the bar
// itself is hidden.
bool CaptionBar::clockShown() const {
    return clockTimer_.isActive();
}

void CaptionBar::ShowClock(bool on) {
    if (on) {
        // Fill the label before showing it; the first timeout comes only a second later, and until
        // then it would be empty or hold an old time.
        Tick();
        clock_->show();
        clockTimer_.start();
    } else {
        clockTimer_.stop();
        clock_->hide();
    }
}

void CaptionBar::Tick() {
    // The process's clock, which the picture tools stop.
    const std::time_t now = platform::NowSeconds();
    struct tm local {};
    localtime_r(&now, &local);
    clock_->setText(QString::asprintf("%2.2d:%2.2d", local.tm_hour, local.tm_min));
}

// Acts on the release of the left button over the two watched labels and consumes that event;
// everything else goes on to the base class, so the labels otherwise behave as usual.
bool CaptionBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == title_) {
            emit titleTapped();
            return true;
        }
        if (watched == counter_) {
            emit counterTapped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
