#include "reader/ui/rule_editor.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/ui/assets/finger.h"
#include "reader/ui/popup_edit.h"
#include "reader/ui/questions.h"
#include "reader/ui/text.h"

namespace ui {

RuleEditor::RuleEditor(const rules::Rule& rule, int scale, Questions* questions, QWidget* parent)
    : QDialog(parent), rule_(rule), questions_(questions) {
    scale = std::max(1, scale);
    setObjectName(QStringLiteral("ruleEditor"));
    setWindowTitle(Text(shell::kRuleEditorCaption));
    setModal(true);
    QFont editorFont = font();
    editorFont.setPixelSize(kDialogFontPixels * scale);
    setFont(editorFont);
    const int row = kFingerRowPixels * scale;

    auto* grid = new QGridLayout;
    grid->setSpacing(2 * scale);
    grid->setColumnStretch(1, 1);
    int line = 0;
    const auto addRow = [&](const QString& label, QWidget* field) {
        auto* text = new QLabel(label, this);
        text->setBuddy(field);
        field->setMinimumHeight(row);
        grid->addWidget(text, line, 0);
        grid->addWidget(field, line, 1);
        ++line;
    };
    const auto newCombo = [&](const QString& name, const std::vector<std::u16string>& choices) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(name);
        for (const std::u16string& choice : choices)
            combo->addItem(Text(choice));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(6);
        // Its list is a window of its own: it gets the font here.
        combo->view()->setFont(font());
        StyleKeepingFont(combo->view(),
                         QStringLiteral("QListView::item { padding: %1px 0px; }").arg(4 * scale));
        return combo;
    };
    const auto newEdit = [&](const QString& name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        InstallEditPopup(edit);
        return edit;
    };
    const shell::RuleFields fields = shell::FieldsOf(rule);
    action_ = newCombo(QStringLiteral("ruleAction"), shell::ActionChoices());
    header_ = newCombo(QStringLiteral("ruleHeader"), shell::HeaderChoices());
    match_ = newCombo(QStringLiteral("ruleMatch"), shell::MatchChoices());
    pattern_ = newEdit(QStringLiteral("rulePattern"));
    pattern_->setMaxLength(static_cast<int>(rules::kMaxPatternLength));
    groups_ = newEdit(QStringLiteral("ruleGroups"));
    groups_->setMaxLength(static_cast<int>(rules::kMaxGroupsLength));
    expiry_ = newEdit(QStringLiteral("ruleExpiry"));
    expiry_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    expiry_->setInputMethodHints(Qt::ImhPreferNumbers);
    addRow(QStringLiteral("Do"), action_);
    addRow(QStringLiteral("When"), header_);
    addRow(QString(), match_);
    addRow(QStringLiteral("Text"), pattern_);
    addRow(QStringLiteral("Groups"), groups_);
    addRow(QStringLiteral("Until"), expiry_);
    thread_ = new RowCheckBox(QStringLiteral("Whole thread (the replies too)"), this);
    thread_->setObjectName(QStringLiteral("ruleThread"));
    thread_->setMinimumHeight(row);
    ScaleIndicator(thread_, scale);
    grid->addWidget(thread_, line++, 0, 1, 2);

    action_->setCurrentIndex(fields.action);
    header_->setCurrentIndex(fields.header);
    match_->setCurrentIndex(fields.match);
    pattern_->setText(Text(fields.pattern));
    groups_->setText(Text(fields.groups));
    expiry_->setText(Text(fields.expiry));
    thread_->setChecked(fields.thread);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2 * scale);
    for (const bool ok : {true, false}) {
        auto* button = new QPushButton(ok ? QStringLiteral("OK") : QStringLiteral("Cancel"), this);
        button->setObjectName(ok ? QStringLiteral("ruleOk") : QStringLiteral("ruleCancel"));
        button->setAutoDefault(false);
        button->setMinimumHeight(row);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, ok ? &QDialog::accept : &QDialog::reject);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4 * scale, 4 * scale, 4 * scale, 4 * scale);
    layout->setSpacing(2 * scale);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    ScaleScrollBars(this, scale);
    if (parent)
        setGeometry(parent->window()->geometry());
    else
        resize(240 * scale, 320 * scale);
    pattern_->setFocus();
}

void RuleEditor::accept() {
    shell::RuleFields fields;
    fields.action = action_->currentIndex();
    fields.header = header_->currentIndex();
    fields.match = match_->currentIndex();
    fields.thread = thread_->isChecked();
    fields.pattern = pattern_->text().toStdU16String();
    fields.groups = groups_->text().toStdU16String();
    fields.expiry = expiry_->text().toStdU16String();
    shell::RuleField field = shell::RuleField::kPattern;
    std::u16string reason;
    if (!shell::RuleOfFields(fields, &rule_, &field, &reason)) {
        questions_->Inform(Text(reason), Text(shell::kRuleEditorCaption),
                           MessageIcon::kExclamation);
        QLineEdit* at = field == shell::RuleField::kGroups   ? groups_
                        : field == shell::RuleField::kExpiry ? expiry_
                                                             : pattern_;
        at->setFocus();
        at->selectAll();
        return;
    }
    QDialog::accept();
}

}  // namespace ui
