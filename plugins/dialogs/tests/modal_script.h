// Driving modal dialogs from a test: the dialogs of a plug-in run their own event loops (the
// wizard, a message box above it), so a test lists steps before it calls the entry point, and a
// timer runs them one by one inside those loops. A step waits until the active modal window is
// the one it names, then acts on it; actions that would open a further modal window (a click on
// a button that asks) must be queued with ClickLater, so that the step returns.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QAbstractButton;
#include <QWidget>

namespace plugin_ui::testing {

// Clicks the button once control is back in an event loop.
void ClickLater(QAbstractButton* button);

// The child of `root` named `name` of type T (by objectName), or null.
template <typename T>
T* Find(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

class ModalScript {
  public:
    ModalScript();

    // When the active modal window's objectName is `window` (a sheet's class name, or
    // "QMessageBox" for a message box), runs `action` on it.
    ModalScript& Then(const QString& window, std::function<void(QWidget*)> action);
    // When a message box is up: records "caption: text" and presses Yes (`yes`) or No; a box
    // with OK only is closed with OK.
    ModalScript& Answer(bool yes);
    // Waits until `condition` holds (checked on every tick), e.g. a download finished.
    ModalScript& WaitFor(std::function<bool()> condition);

    // Starts running the steps (every 10 ms); call before the entry point.
    void Start();
    // Steps not run yet; a test that ends with steps left failed to reach them.
    size_t pending() const { return steps_.size(); }
    // What message boxes said, "caption: text", in order.
    const QStringList& messages() const { return messages_; }

  private:
    struct Step {
        QString window;  // empty: a condition step
        std::function<void(QWidget*)> action;
        std::function<bool()> condition;
    };
    void Tick();

    std::deque<Step> steps_;
    QStringList messages_;
    QTimer timer_;
};

}  // namespace plugin_ui::testing
