// Tap-and-hold on a list or a page: the pop-up gesture of a touch screen (the right button on a
// desktop comes as a context-menu request instead).
#pragma once

#include <QPoint>
#include <functional>

class QAbstractScrollArea;
class QEvent;

namespace ui {

// Lets `view` recognise a tap-and-hold on what it shows.
void GrabTapAndHold(QAbstractScrollArea* view);

// When `event` is the view's tap-and-hold gesture: once it has finished, `held` gets the point
// in viewport coordinates and in global ones. True when the event was the gesture (taken).
bool TakeTapAndHold(QAbstractScrollArea* view, QEvent* event,
                    const std::function<void(const QPoint& local, const QPoint& global)>& held);

}  // namespace ui
