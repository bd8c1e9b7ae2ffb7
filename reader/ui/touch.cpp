#include "reader/ui/touch.h"

#include <QAbstractScrollArea>
#include <QGestureEvent>
#include <QTapAndHoldGesture>

namespace ui {

void GrabTapAndHold(QAbstractScrollArea* view) {
    view->grabGesture(Qt::TapAndHoldGesture);
    view->viewport()->grabGesture(Qt::TapAndHoldGesture);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}

bool TakeTapAndHold(QAbstractScrollArea* view, QEvent* event,
                    const std::function<void(const QPoint& local, const QPoint& global)>& held) {
    if (event->type() != QEvent::Gesture)
        return false;
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* hold = static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture));
    if (hold == nullptr)
        return false;
    if (hold->state() == Qt::GestureFinished) {
        const QPoint global = hold->position().toPoint();
        held(view->viewport()->mapFromGlobal(global), global);
    }
    gestures->accept(Qt::TapAndHoldGesture);
    return true;
}

}  // namespace ui
