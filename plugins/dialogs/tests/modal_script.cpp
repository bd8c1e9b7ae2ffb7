#include "plugins/dialogs/tests/modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace plugin_ui::testing {

void ClickLater(QAbstractButton* button) {
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

ModalScript::ModalScript() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

ModalScript& ModalScript::Then(const QString& window, std::function<void(QWidget*)> action) {
    steps_.push_back(Step{window, std::move(action), {}});
    return *this;
}

ModalScript& ModalScript::Answer(bool yes) {
    return Then(QStringLiteral("QMessageBox"), [this, yes](QWidget* window) {
        auto* box = static_cast<QMessageBox*>(window);
        messages_.append(box->windowTitle() + QStringLiteral(": ") + box->text());
        QAbstractButton* button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
        if (button == nullptr)
            button = box->button(QMessageBox::Ok);
        if (button != nullptr)
            ClickLater(button);
    });
}

ModalScript& ModalScript::WaitFor(std::function<bool()> condition) {
    steps_.push_back(Step{QString(), {}, std::move(condition)});
    return *this;
}

void ModalScript::Start() {
    timer_.start();
}

void ModalScript::Tick() {
    if (steps_.empty()) {
        timer_.stop();
        return;
    }
    Step& step = steps_.front();
    if (step.window.isEmpty()) {
        if (step.condition())
            steps_.pop_front();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return;
    const QString name =
        qobject_cast<QMessageBox*>(modal) != nullptr && modal->objectName().isEmpty()
            ? QStringLiteral("QMessageBox")
            : modal->objectName();
    if (name != step.window)
        return;
    const Step current = std::move(step);
    steps_.pop_front();
    current.action(modal);
}

}  // namespace plugin_ui::testing
