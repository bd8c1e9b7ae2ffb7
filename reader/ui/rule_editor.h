// The rule editor of the settings sheet's rules page: the action, header and match chosen from
// lists, the pattern, the groups and the last day typed, "Whole thread" ticked; OK refuses a
// rule that cannot be used, says why (a regular expression's compile error word for word) and
// puts the caret where the fault is.
#pragma once

#include <QDialog>

#include "reader/shell/rules_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace ui {

class Questions;

class RuleEditor : public QDialog {
    Q_OBJECT
  public:
    // `questions` borrowed, must outlive the editor.
    RuleEditor(const rules::Rule& rule, int scale, Questions* questions, QWidget* parent);
    const rules::Rule& rule() const { return rule_; }
    QLineEdit* patternField() const { return pattern_; }

    void accept() override;

  private:
    rules::Rule rule_;
    Questions* questions_;
    QComboBox* action_;
    QComboBox* header_;
    QComboBox* match_;
    QLineEdit* pattern_;
    QLineEdit* groups_;
    QLineEdit* expiry_;
    QCheckBox* thread_;
};

}  // namespace ui
