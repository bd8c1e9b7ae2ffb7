#include "reader/ui/questions.h"

#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "reader/ui/assets/finger.h"

namespace ui {

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::kInformation:
            return QMessageBox::Information;
        case MessageIcon::kQuestion:
            return QMessageBox::Question;
        case MessageIcon::kExclamation:
            return QMessageBox::Warning;
        case MessageIcon::kStop:
            return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one is not handled.
    return QMessageBox::NoIcon;
}

}  // namespace

int MessageBoxQuestions::Scale() const {
    const QVariant scale = parent_ ? parent_->window()->property("pelorinScale") : QVariant();
    return scale.isValid() ? std::max(1, scale.toInt()) : 1;
}

bool MessageBoxQuestions::Ask(const QString& text, const QString& caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::No);
    FitMessageBox(&box, Scale());
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxQuestions::Inform(const QString& text, const QString& caption, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent_);
    FitMessageBox(&box, Scale());
    box.exec();
}

int MessageBoxQuestions::Choose(const QString& text, const QString& caption, MessageIcon icon,
                                const QStringList& buttons) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::NoButton, parent_);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        added.append(
            box.addButton(buttons[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!added.isEmpty())
        box.setEscapeButton(added.last());
    FitMessageBox(&box, Scale());
    box.exec();
    const int chosen = static_cast<int>(added.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : static_cast<int>(buttons.size()) - 1;
}

bool ScriptedQuestions::Ask(const QString& text, const QString& caption, MessageIcon) {
    // Recorded before the script is consulted, so a question without a prepared answer is logged
    // too.
    asked.append(caption + QStringLiteral(": ") + text);
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void ScriptedQuestions::Inform(const QString& text, const QString& caption, MessageIcon) {
    told.append(caption + QStringLiteral(": ") + text);
}

}  // namespace ui

namespace ui {

int ScriptedQuestions::Choose(const QString& text, const QString& caption, MessageIcon,
                              const QStringList& buttons) {
    asked.append(caption + QStringLiteral(": ") + text);
    const int last = static_cast<int>(buttons.size()) - 1;
    if (choices_.empty())
        return last;
    // The scripted label must match a button's text exactly. Among A, B and C, "B" gives 1 and "X"
    // gives 2; either way the entry is used up.
    const int chosen = static_cast<int>(buttons.indexOf(choices_.front()));
    choices_.pop_front();
    return chosen >= 0 ? chosen : last;
}

}  // namespace ui
