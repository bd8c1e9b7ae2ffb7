/*
 * Gives a line edit or a plain-text edit a menu that opens on tap-and-hold or on a context menu
 * request. Both triggers lead to the same function, which builds the menu anew from the shell's
 * popup resource and runs the chosen command on the edit it was opened for. The functions are
 * templates because the two edit classes share no base that has the editing calls.
 */
#include "reader/ui/popup_edit.h"

#include <QEvent>
#include <QGestureEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTapAndHoldGesture>

#include "reader/shell/resources.h"

namespace ui {

namespace {

namespace cmd = shell::cmd;

// Runs the menu's commands on one kind of edit.
template <typename Edit>
void RunOn(Edit* edit, int32_t command) {
    switch (command) {
        case cmd::kCopy:
            edit->copy();
            break;
        case cmd::kCut:
            edit->cut();
            break;
        case cmd::kPaste:
            edit->paste();
            break;
        case cmd::kClear:
            // With no selection, del() removes the character after the cursor, while
            // removeSelectedText() changes nothing. textCursor() returns a copy, but its edits
            // reach the document.
            if constexpr (std::is_same_v<Edit, QLineEdit>)
                edit->del();
            else
                edit->textCursor().removeSelectedText();
            break;
        case cmd::kSelectAll:
            edit->selectAll();
            if constexpr (std::is_same_v<Edit, QPlainTextEdit>)
                edit->ensureCursorVisible();
            break;
        case cmd::kUndo:
            edit->undo();
            break;
        default:
            break;
    }
}

template <typename Edit>
void ShowMenu(Edit* edit, const QPoint& global) {
    QMenu menu(edit);
    menu.setFont(edit->font());
    const bool readOnly = edit->isReadOnly();
    for (const shell::MenuItem& item : shell::PopupMenu(shell::Popup::kEdit)) {
        QAction* action = menu.addAction(
            QString::fromUtf16(item.text.data(), static_cast<qsizetype>(item.text.size())));
        const int32_t command = item.command;
        // In a read-only field these entries stay visible but disabled: for Cut, readOnly and
        // changes are both true, so setEnabled() gets false.
        const bool changes = command == cmd::kCut || command == cmd::kPaste ||
                             command == cmd::kUndo || command == cmd::kClear;
        action->setEnabled(!(readOnly && changes));
        QObject::connect(action, &QAction::triggered, edit,
                         [edit, command] { RunOn(edit, command); });
    }
    // exec() blocks until the menu closes, so the menu on the stack outlives the triggered
    // handler.
    menu.exec(global);
}

// Turns the tap-and-hold gesture on the edit (or its viewport) into the menu.
template <typename Edit>
class HoldFilter : public QObject {
  public:
    // The edit is the filter's parent and deletes it, so edit_ stays valid for the filter's life.
    explicit HoldFilter(Edit* edit) : QObject(edit), edit_(edit) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Gesture)
            return QObject::eventFilter(watched, event);
        auto* gestures = static_cast<QGestureEvent*>(event);
        auto* hold = static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture));
        if (hold == nullptr)
            return false;
        // A hold also reports earlier states; waiting for the finished one opens the menu once per
        // hold.
        if (hold->state() == Qt::GestureFinished)
            ShowMenu(edit_, hold->position().toPoint());
        gestures->accept(Qt::TapAndHoldGesture);
        return true;
    }

  private:
    Edit* edit_;
};

template <typename Edit>
void Install(Edit* edit, QWidget* surface) {
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        edit, &QWidget::customContextMenuRequested, edit,
        [edit, surface](const QPoint& at) { ShowMenu(edit, surface->mapToGlobal(at)); });
    surface->grabGesture(Qt::TapAndHoldGesture);
    surface->installEventFilter(new HoldFilter<Edit>(edit));
}

}  // namespace

void InstallEditPopup(QLineEdit* edit) {
    Install(edit, edit);
}

// A plain-text edit is a scroll area: its viewport receives the input, and the menu request's
// position is in viewport coordinates.
void InstallEditPopup(QPlainTextEdit* edit) {
    Install(edit, edit->viewport());
}

}  // namespace ui
