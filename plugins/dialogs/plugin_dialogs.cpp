#include "plugins/dialogs/plugin_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/help_window.h"

namespace plugin_ui {

namespace {

QMessageBox::Icon BoxIcon(Icon icon) {
    switch (icon) {
        case Icon::kInformation:
            return QMessageBox::Information;
        case Icon::kQuestion:
            return QMessageBox::Question;
        case Icon::kExclamation:
            return QMessageBox::Warning;
        case Icon::kStop:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

bool WidgetsAvailable() {
    // A process may run a plain QCoreApplication or none at all; the cast gives null for both.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

int32_t RunWithWidgets(void* parentWindow, void* groupDatabase,
                       const std::function<int32_t(QWidget*, groupdb::GroupDatabase*)>& dialog) {
    if (!WidgetsAvailable())
        return 0;
    // The cast back from void* is unchecked, so the pointer must have been a GroupDatabase* when
    // it was handed over.
    return dialog(ParentWidget(parentWindow), static_cast<groupdb::GroupDatabase*>(groupDatabase));
}

namespace {

// A property of the reader's window: of the parent's window, else of the window that one
// stands over (a dialog opened from a wizard), and so on up.
QVariant ReaderWindowProperty(const QWidget* parent, const char* name) {
    for (const QWidget* window = parent ? parent->window() : nullptr; window != nullptr;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        const QVariant value = window->property(name);
        if (value.isValid())
            return value;
    }
    return QVariant();
}

}  // namespace

int ScaleOf(const QWidget* parent) {
    const QVariant scale = ReaderWindowProperty(parent, "pelorinScale");
    return std::clamp(scale.isValid() ? scale.toInt() : 1, 1, 4);
}

QString RequestedBy(const QWidget* parent, const char* name) {
    return ReaderWindowProperty(parent, name).toString();
}

bool Ask(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    ui::FitMessageBox(&box, ScaleOf(parent));
    return box.exec() == QMessageBox::Yes;
}

void Inform(QWidget* parent, const QString& text, const QString& caption, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    ui::FitMessageBox(&box, ScaleOf(parent));
    box.exec();
}

void Inform(QWidget* parent, const QString& text, const QString& caption, Icon icon,
            const QString& detail) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    ui::FitMessageBox(&box, ScaleOf(parent));
    box.exec();
}

void OpenHelp(QWidget* parent, const QString& link) {
    ui::ShowHelp(parent, link);
}

// ---- PluginDialog -----------------------------------------------------------------------------

PluginDialog::PluginDialog(QWidget* parent, const QString& className, const QString& title)
    : QDialog(parent), scale_(ScaleOf(parent)) {
    setObjectName(className);
    setWindowTitle(title);
    setModal(true);
    QFont dialogFont = font();
    dialogFont.setPixelSize(ui::kDialogFontPixels * scale_);
    setFont(dialogFont);
    if (parent != nullptr) {
        const QWidget* window = parent->window();
        setGeometry(window->geometry());
    } else {
        resize(240 * scale_, 320 * scale_);
    }
}

// ---- SheetPage --------------------------------------------------------------------------------

SheetPage::SheetPage(const QString& className, const QString& helpLink, int scale, QWidget* parent)
    : QWidget(parent), scale_(std::max(1, scale)) {
    setObjectName(className);
    // The outer layout holds the row of column_ and the help button; AddWizardButtons later
    // appends its own row below, through layout().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4 * scale_, 4 * scale_, 4 * scale_, 4 * scale_);
    outer->setSpacing(3 * scale_);
    help_ = new QPushButton(QStringLiteral("?"), this);
    help_->setObjectName(QStringLiteral("1009"));
    // Push buttons in a QDialog are auto-default, and Enter in a text field would press one; here
    // it would open the help.
    help_->setAutoDefault(false);
    help_->setFixedSize(ui::kFingerRowPixels * scale_, ui::kFingerRowPixels * scale_);
    help_->setToolTip(QStringLiteral("Help"));
    // The link is captured by value, since the parameter is gone by the time the button is
    // clicked.
    connect(help_, &QPushButton::clicked, this, [this, helpLink] { OpenHelp(this, helpLink); });
    column_ = new QVBoxLayout;
    column_->setSpacing(3 * scale_);
    auto* top = new QHBoxLayout;
    top->setSpacing(2 * scale_);
    top->addLayout(column_, 1);
    top->addWidget(help_, 0, Qt::AlignTop);
    outer->addLayout(top, 1);
}

QLabel* SheetPage::AddText(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    column_->addWidget(label);
    return label;
}

QPushButton* SheetPage::NewButton(const QString& text, int id) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    button->setMinimumHeight(ui::kFingerRowPixels * scale_);
    return button;
}

std::vector<QPushButton*> WizardPage::AddWizardButtons(const QString& nextText) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2 * scale());
    QPushButton* back = NewButton(QStringLiteral("< Back"), 1002);
    QPushButton* next = NewButton(nextText, 1001);
    QPushButton* cancel = NewButton(QStringLiteral("Cancel"), 1003);
    for (QPushButton* button : {back, next, cancel}) {
        // A third of the width each, however wide the style would make a dialog's buttons.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    static_cast<QBoxLayout*>(layout())->addLayout(row);
    // Nothing is connected here: the caller gets the buttons in this fixed order, Back, Next,
    // Cancel, to attach its actions.
    return {back, next, cancel};
}

// ---- WizardSheet ------------------------------------------------------------------------------

WizardSheet::WizardSheet(QWidget* parent, const QString& className, const QString& title)
    : PluginDialog(parent, className, title) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
}

void WizardSheet::AddPage(WizardPage* page) {
    // Both lists grow together, so an index means the same page in either. The stack makes its
    // first page current by itself but does not call Activate, so ShowPage(0) is needed to start
    // that page.
    stack_->addWidget(page);
    pages_.push_back(page);
}

void WizardSheet::ShowPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return;
    stack_->setCurrentIndex(index);
    // Activate comes after the switch, so the page is already the current one; it also runs when
    // the index was current before.
    pages_[static_cast<size_t>(index)]->Activate();
}

int WizardSheet::currentIndex() const {
    return stack_->currentIndex();
}

// ---- PropertySheet ----------------------------------------------------------------------------

PropertySheet::PropertySheet(QWidget* parent, const QString& className, const QString& title)
    : PluginDialog(parent, className, title) {
    const int s = scale();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2 * s, 2 * s, 2 * s, 2 * s);
    layout->setSpacing(2 * s);
    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(true);
    tabs_->tabBar()->setExpanding(true);
    // On the tab bar alone: a style sheet on the tab widget would keep the font of the scale
    // from reaching the pages.
    ui::StyleKeepingFont(tabs_->tabBar(),
                         QStringLiteral("QTabBar::tab { min-height: %1px; padding: 0px %2px; }")
                             .arg(ui::kFingerRowPixels * s)
                             .arg(4 * s));
    layout->addWidget(tabs_, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(2 * s);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setObjectName(QStringLiteral("1"));
    cancel->setObjectName(QStringLiteral("2"));
    for (QPushButton* button : {ok, cancel}) {
        button->setAutoDefault(false);
        button->setMinimumHeight(ui::kFingerRowPixels * s);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    connect(ok, &QPushButton::clicked, this, &PropertySheet::accept);
    connect(cancel, &QPushButton::clicked, this, &PropertySheet::reject);
    layout->addLayout(row);
}

void PropertySheet::AddPage(PropertyPage* page, const QString& caption) {
    tabs_->addTab(page, caption);
    // The order of adding is the order of the tabs and of Check and Store in accept().
    pages_.push_back(page);
}

void PropertySheet::accept() {
    // The checks all come before the first Store, so a refusal on the last page leaves nothing
    // half written. The refusing page is brought to the front and the sheet stays open.
    for (PropertyPage* page : pages_) {
        if (!page->Check()) {
            tabs_->setCurrentWidget(page);
            return;
        }
    }
    for (PropertyPage* page : pages_)
        page->Store();
    // Closes the sheet with Accepted, which GroupPropertySheet::Run tests. Store reports nothing
    // back here, so a failed write does not keep the sheet open.
    QDialog::accept();
}

}  // namespace plugin_ui
