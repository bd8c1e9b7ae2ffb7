// Steps that wait only for the screen to show a change: they run as soon as the change has
// been painted, not after a fixed wait.
#pragma once

#include <functional>

class QWidget;

namespace ui {

// Runs `step` once `widget` has been painted: the step is queued from the next paint event of
// the widget or of a widget inside it, so it runs right after that paint (and the rest of the
// window's repaint) has been processed. An update of `widget` is asked for, so a paint comes even
// when nothing else changed. A widget that paints nothing (hidden, or a window that is not exposed)
// runs the step after `fallbackMs` instead. The step runs once, on the widget's thread, and not at
// all when the widget is destroyed first.
void RunAfterPaint(QWidget* widget, int fallbackMs, std::function<void()> step);

}  // namespace ui
