#include "reader/ui/after_paint.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace ui {

namespace {

// Lives as a child of the watched widget until the step has run; sees the paints of the widget
// and of everything inside it.
class PaintWatch : public QObject {
  public:
    PaintWatch(QWidget* widget, int fallbackMs, std::function<void()> step)
        : QObject(widget), step_(std::move(step)) {
        QApplication::instance()->installEventFilter(this);
        fallback_.setSingleShot(true);
        connect(&fallback_, &QTimer::timeout, this, [this] { Run(); });
        fallback_.start(fallbackMs);
        widget->update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !queued_ && watched->isWidgetType() &&
            (watched == parent() ||
             static_cast<QWidget*>(parent())->isAncestorOf(static_cast<QWidget*>(watched)))) {
            // Queued: it runs once this paint, and the window's repaint it is part of, is done.
            queued_ = true;
            fallback_.stop();
            QTimer::singleShot(0, this, [this] { Run(); });
        }
        return false;
    }

  private:
    void Run() {
        if (ran_)
            return;
        ran_ = true;
        QApplication::instance()->removeEventFilter(this);
        const std::function<void()> step = std::move(step_);
        deleteLater();
        step();
    }

    std::function<void()> step_;
    QTimer fallback_;
    bool queued_ = false;
    bool ran_ = false;
};

}  // namespace

void RunAfterPaint(QWidget* widget, int fallbackMs, std::function<void()> step) {
    new PaintWatch(widget, fallbackMs, std::move(step));
}

}  // namespace ui
