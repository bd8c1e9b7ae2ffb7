#include "reader/ui/settings_sheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/keymap/key_map.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/help_window.h"
#include "reader/ui/popup_edit.h"
#include "reader/ui/questions.h"
#include "reader/ui/rule_editor.h"
#include "reader/ui/text.h"
#include "reader/ui/virtual_key.h"
#include "shared/message/codepages.h"
#include "shared/rules/rules.h"
#include "shared/settings/database_folder.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {

using shell::SettingsPage;

constexpr int kFontPixels = kDialogFontPixels;
constexpr int kRowPixels = kFingerRowPixels;
constexpr int kTemplateLines = 3;          // lines a template field shows on its page
constexpr int kNumberChars = 5;            // digits a number field shows
constexpr int kEncodingShownLetters = 12;  // the encoding box's least width, in letters
constexpr char16_t kKeysSaveFailed[] =
    u"The key bindings could not be saved. They apply until the reader ends.";

// The text of a multi-line field exactly as typed: line and paragraph breaks as LF, and no
// other character replaced (toPlainText() would turn no-break spaces into spaces).
std::u16string TypedText(const QPlainTextEdit* edit) {
    // toRawText() marks the end of a block with U+2029 and a soft line break with U+2028. Both
    // have to become LF here, or the separators would end up in the stored settings. Two blocks
    // "Hi" and "Bob" come out as "Hi", LF, "Bob".
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return shell::WithLf(text.toStdU16String());
}

}  // namespace

// ---- Pages ------------------------------------------------------------------------------------

// A page: its controls, made with the sheet; its values, loaded when first shown.
class SheetPage : public QWidget {
  public:
    // The layout is made here, before the derived constructor runs, so that pages can add their
    // controls to it at once. The context is kept by reference and belongs to the sheet. The
    // sheet's members are gone before its child widgets are deleted, so a page destructor must not
    // read context_.
    SheetPage(const SettingsContext& context, QWidget* parent)
        : QWidget(parent), context_(context) {
        layout_ = new QVBoxLayout(this);
        const int s = scale();
        layout_->setContentsMargins(4 * s, 4 * s, 4 * s, 4 * s);
        layout_->setSpacing(3 * s);
    }

    // Called once, by ShowPage, before the page is first seen. Later visits don't call it again,
    // so what was typed survives switching between pages.
    virtual void Load() = 0;
    // Runs on OK before any page stores, so it must not write settings. A page that doesn't
    // override it accepts whatever its controls hold.
    virtual std::optional<shell::SettingsRefusal> Check() { return std::nullopt; }
    virtual void Store() = 0;
    // After every shown page has stored: what may ask or take time.
    virtual void AfterStore() {}
    // The field a refusal names gets the caret.
    virtual void FocusField(int /*field*/) {}
    // The popup menu the page shows at the moment, or null. The sheet forwards this for the
    // current page.
    virtual QMenu* openMenu() const { return nullptr; }

    // Set by ShowPage right after Load. While it is false the controls are still blank, and
    // accept() skips the page; storing it then would overwrite good settings with empty values.
    bool loaded = false;

  protected:
    int scale() const { return std::max(1, context_.scale); }
    int row() const { return kRowPixels * scale(); }

    QLabel* AddLabel(const QString& text, QLayout* into = nullptr) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        (into ? into : layout_)->addWidget(label);
        return label;
    }
    QLineEdit* NewEdit(const QString& name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumHeight(row());
        InstallEditPopup(edit);
        return edit;
    }
    QLineEdit* NewNumber(const QString& name) {
        QLineEdit* edit = NewEdit(name);
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                (kNumberChars + 1) +
                            12 * scale());
        return edit;
    }
    QCheckBox* NewCheck(const QString& text, const QString& name) {
        auto* box = new RowCheckBox(text, this);
        box->setObjectName(name);
        box->setMinimumHeight(row());
        ScaleIndicator(box, scale());
        return box;
    }
    QPushButton* NewButton(const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setMinimumHeight(row());
        button->setAutoDefault(false);
        return button;
    }
    // "Copy original text", "Quote original text", "No original text" and "Quote, write
    // below" under "Reply mode".
    std::array<QRadioButton*, shell::kReplyModeCount> AddReplyModes(const QString& prefix) {
        auto* box = new QGroupBox(QStringLiteral("Reply mode"), this);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(4 * scale(), 2 * scale(), 4 * scale(), 2 * scale());
        inner->setSpacing(0);
        std::array<QRadioButton*, shell::kReplyModeCount> buttons{};
        const char* texts[] = {"Copy original text", "Quote original text", "No original text",
                               "Quote, write below"};
        const char* names[] = {"Copy", "Quote", "None", "QuoteBelow"};
        for (size_t i = 0; i < buttons.size(); ++i) {
            buttons[i] = new RowRadioButton(QString::fromLatin1(texts[i]), box);
            buttons[i]->setObjectName(prefix + QString::fromLatin1(names[i]));
            buttons[i]->setMinimumHeight(row());
            ScaleIndicator(buttons[i], scale());
            inner->addWidget(buttons[i]);
        }
        layout_->addWidget(box);
        return buttons;
    }
    template <size_t N>
    static int Chosen(const std::array<QRadioButton*, N>& buttons) {
        for (size_t i = 0; i < N; ++i) {
            if (buttons[i]->isChecked())
                return static_cast<int>(i);
        }
        return -1;
    }
    template <size_t N>
    static void Choose(const std::array<QRadioButton*, N>& buttons, int index) {
        if (index >= 0 && static_cast<size_t>(index) < N)
            buttons[static_cast<size_t>(index)]->setChecked(true);
    }
    static void FocusAll(QLineEdit* edit) {
        edit->setFocus();
        edit->selectAll();
    }

    const SettingsContext& context_;
    QVBoxLayout* layout_;
};

namespace {

// A template on its page: the caption, the "..." button that opens the template editor, and a
// small multi-line field with the text as it is.
class TemplateField : public QWidget {
  public:
    // The button and the text field get object names from the same base: a name of "initialsText"
    // would give "initialsTextMore" for the button. The scale is a plain parameter, which the
    // click handler below has to copy because it runs long after the constructor.
    TemplateField(const QString& caption, const QString& name, int scale, QWidget* parent)
        : QWidget(parent) {
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->addWidget(new QLabel(caption, this), 1);
        auto* more = new QPushButton(QStringLiteral("..."), this);
        more->setObjectName(name + QStringLiteral("More"));
        more->setAutoDefault(false);
        more->setFixedSize(36 * scale, kRowPixels * scale);
        head->addWidget(more);
        edit_ = new QPlainTextEdit(this);
        edit_->setObjectName(name);
        // Tab moves on to the next control, so a tab character can't be typed in this field from
        // the keyboard.
        edit_->setTabChangesFocus(true);
        edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        InstallEditPopup(edit_);
        // The height of everything around the text lines: the frame and the document margin, each
        // counted for top and bottom. With a line spacing of 15, a frame of 1 and a margin of 4,
        // the field becomes 15 * 3 + 2 + 8 = 55 pixels high.
        const int frame =
            2 * edit_->frameWidth() + static_cast<int>(2 * edit_->document()->documentMargin());
        edit_->setFixedHeight(edit_->fontMetrics().lineSpacing() * kTemplateLines + frame);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1 * scale);
        layout->addLayout(head);
        layout->addWidget(edit_);
        connect(more, &QPushButton::clicked, this, [this, scale] {
            // The editor works on its own copy of the text, and exec() blocks until it closes.
            // Only OK copies the result back; Cancel leaves the field as it was. Even after OK
            // nothing is saved until the sheet itself is accepted.
            TemplateEditor editor(Text(TypedText(edit_)), scale, window());
            if (editor.exec() == QDialog::Accepted)
                edit_->setPlainText(editor.text());
        });
    }
    // Goes through TypedText, so no-break spaces and line breaks reach the settings as they were
    // typed.
    std::u16string text() const { return TypedText(edit_); }
    void setText(const std::u16string& text) { edit_->setPlainText(Text(text)); }

  private:
    QPlainTextEdit* edit_;
};

// Both fields take free text, so this page has no Check and can't hold up OK. Load fills the whole
// value object and Store writes it back with just the two edited members replaced.
class UserPage : public SheetPage {
  public:
    UserPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        AddLabel(QStringLiteral("Sender Name"));
        name_ = NewEdit(QStringLiteral("senderName"));
        layout_->addWidget(name_);
        AddLabel(QStringLiteral("Sender E-mail"));
        email_ = NewEdit(QStringLiteral("senderEmail"));
        // Input hints only advise an on-screen keyboard. They reject nothing, so Store may receive
        // text that isn't a mail address.
        email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        layout_->addWidget(email_);
        layout_->addStretch(1);
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        name_->setText(Text(values_.name));
        email_->setText(Text(values_.email));
    }
    void Store() override {
        values_.name = name_->text().toStdU16String();
        values_.email = email_->text().toStdU16String();
        settings::SettingsStore store;
        values_.Store(store);
    }

  private:
    shell::UserValues values_;
    QLineEdit* name_;
    QLineEdit* email_;
};

class FormatPage : public SheetPage {
  public:
    FormatPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        AddLabel(QStringLiteral("Default encoding"));
        encoding_ = new QComboBox(this);
        encoding_->setObjectName(QStringLiteral("defaultEncoding"));
        encoding_->setMinimumHeight(row());
        for (int i = 0; i < message::kCharsetCount; ++i)
            encoding_->addItem(Text(message::CharsetAt(i).displayName));
        encoding_->setMaxVisibleItems(8);
        // As wide as the page, not as its longest name: the page fits a 240-pixel screen.
        encoding_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        encoding_->setMinimumContentsLength(kEncodingShownLetters);
        // Its list is a window of its own: it gets the font here.
        encoding_->view()->setFont(font());
        StyleKeepingFont(encoding_->view(),
                         QStringLiteral("QListView::item { padding: %1px 0px; }").arg(4 * scale()));
        layout_->addWidget(encoding_);

        // The width's field follows its check box on the row when the page has room for both,
        // and goes below it, to the right, on a narrow screen.
        auto* widthRow = new QGridLayout;
        reformat_ = NewCheck(QStringLiteral("Reformat out text. Width"), "reformatOut");
        width_ = NewNumber(QStringLiteral("reformatWidth"));
        widthRow->addWidget(reformat_, 0, 0);
        widthRow_ = widthRow;
        PlaceWidthField(true);
        layout_->addLayout(widthRow);
        connect(reformat_, &QCheckBox::toggled, width_, &QWidget::setEnabled);

        // Soft line breaks that the readers' programs rewrap to their screens (format=flowed).
        flowed_ = NewCheck(QStringLiteral("Send flowed text"), "sendFlowed");
        layout_->addWidget(flowed_);

        hide_ = NewCheck(QStringLiteral("Hide Scrollbar"), "hideScrollbar");
        layout_->addWidget(hide_);

        auto* box = new QGroupBox(QStringLiteral("Post as"), this);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(4 * scale(), 2 * scale(), 4 * scale(), 2 * scale());
        inner->setSpacing(0);
        const char* texts[] = {"8 bit", "Base 64", "Quoted-Printable"};
        const char* names[] = {"postAs8bit", "postAsBase64", "postAsQuotedPrintable"};
        for (int i = 0; i < 3; ++i) {
            post_[i] = new RowRadioButton(QString::fromLatin1(texts[i]), box);
            post_[i]->setObjectName(QString::fromLatin1(names[i]));
            post_[i]->setMinimumHeight(row());
            ScaleIndicator(post_[i], scale());
            inner->addWidget(post_[i]);
        }
        layout_->addWidget(box);
        layout_->addStretch(1);
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        encoding_->setCurrentIndex(values_.charsetIndex);
        reformat_->setChecked(values_.reformat);
        width_->setText(Text(values_.width));
        width_->setEnabled(values_.reformat);
        hide_->setChecked(values_.hideScrollbar);
        flowed_->setChecked(values_.sendFlowed);
        Choose(post_, values_.transferEncoding);
    }
    std::optional<shell::SettingsRefusal> Check() override {
        Gather();
        return values_.Check();
    }
    void Store() override {
        Gather();
        settings::SettingsStore store;
        values_.Store(store);
    }
    void FocusField(int) override { FocusAll(width_); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        SheetPage::resizeEvent(event);
        // The page is as wide as the scroll area's view, or as its own least width.
        const int shown = parentWidget() ? parentWidget()->width() : event->size().width();
        const QMargins margins = layout_->contentsMargins();
        const int room = shown - margins.left() - margins.right();
        PlaceWidthField(reformat_->sizeHint().width() + widthRow_->horizontalSpacing() +
                            width_->width() <=
                        room);
    }

  private:
    void PlaceWidthField(bool beside) {
        if (widthBeside_ == beside && widthRow_->indexOf(width_) >= 0)
            return;
        widthBeside_ = beside;
        widthRow_->removeWidget(width_);
        widthRow_->addWidget(width_, beside ? 0 : 1, beside ? 1 : 0, Qt::AlignRight);
        widthRow_->setColumnStretch(0, 1);
    }
    void Gather() {
        values_.charsetIndex = encoding_->currentIndex();
        values_.reformat = reformat_->isChecked();
        values_.width = width_->text().toStdU16String();
        values_.hideScrollbar = hide_->isChecked();
        values_.sendFlowed = flowed_->isChecked();
        values_.transferEncoding = Chosen(post_);
    }

    shell::FormatValues values_;
    QComboBox* encoding_;
    QCheckBox* reformat_;
    QCheckBox* flowed_;
    QLineEdit* width_;
    QGridLayout* widthRow_ = nullptr;
    bool widthBeside_ = true;
    QCheckBox* hide_;
    std::array<QRadioButton*, 3> post_{};
};

// Most of this page is stored like the others, but a changed storage folder means moving the
// database. That can ask the user and take time, so it waits for AfterStore, when the other pages
// have already written.
class MiscPage : public SheetPage {
  public:
    MiscPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        AddLabel(QStringLiteral("Articles Storage"));
        auto* folderRow = new QHBoxLayout;
        folder_ = NewEdit(QStringLiteral("databaseFolder"));
        folderRow->addWidget(folder_, 1);
        choose_ = NewButton(QStringLiteral("..."), QStringLiteral("chooseStorage"));
        choose_->setFixedWidth(36 * scale());
        folderRow->addWidget(choose_);
        layout_->addLayout(folderRow);
        connect(choose_, &QPushButton::clicked, this, &MiscPage::ShowLocations);

        auto* countRow = new QHBoxLayout;
        countRow->addWidget(new QLabel(QStringLiteral("Download"), this));
        articles_ = NewNumber(QStringLiteral("articlesPerSession"));
        countRow->addWidget(articles_);
        auto* perSession = new QLabel(QStringLiteral("articles per session"), this);
        perSession->setWordWrap(true);
        countRow->addWidget(perSession, 1);
        layout_->addLayout(countRow);

        sendAll_ = NewCheck(QStringLiteral("Send all during sync"), "sendAllDuringSync");
        pack_ = NewCheck(QStringLiteral("Pack during sync"), "packDuringSync");
        deleteRead_ = NewCheck(QStringLiteral("Delete read during pack"), "deleteReadDuringPack");
        workFirst_ =
            NewCheck(QStringLiteral("Try to connect to Work netwrk first"), "connectToWorkFirst");
        for (QCheckBox* box : {sendAll_, pack_, deleteRead_, workFirst_})
            layout_->addWidget(box);
        layout_->addStretch(1);
    }
    void Load() override {
        settings::SettingsStore store;
        values_.Load(store);
        folder_->setText(Text(values_.folder));
        articles_->setText(Text(values_.articles));
        sendAll_->setChecked(values_.sendAllDuringSync);
        pack_->setChecked(values_.packDuringSync);
        deleteRead_->setChecked(values_.deleteReadDuringPack);
        workFirst_->setChecked(values_.connectToWorkFirst);
    }
    std::optional<shell::SettingsRefusal> Check() override {
        Gather();
        return values_.Check();
    }
    void Store() override {
        Gather();
        settings::SettingsStore store;
        values_.Store(store);
    }
    // The folder last: a move takes the files the other pages wrote (the key map) along.
    void AfterStore() override {
        settings::SettingsStore store;
        // Returns here when the folder is the same, so an ordinary OK asks no question and touches
        // no files.
        if (!values_.FolderChanged(store))
            return;
        Questions& questions = *context_.questions;
        // An unset callback counts as a no. The user is told, and only the move is dropped: the
        // page's Store has already run, and the sheet still closes.
        if (!context_.mayMoveDatabase || !context_.mayMoveDatabase()) {
            questions.Inform(Text(shell::kPathOnlyFromGroupList), Text(shell::kPathWarningCaption),
                             MessageIcon::kExclamation);
            return;
        }
        // Read before the move, since the report names the folder that was in use until now and
        // the settings may name another one afterwards.
        const std::u16string oldFolder = settings::DatabaseFolder(store);
        settings::MoveDatabaseHooks hooks;
        // The question is shown by the shared Questions object, which the hook holds by reference.
        // That is fine because the hooks are local and used for the one call below.
        hooks.confirm = [&questions] {
            return questions.Ask(Text(settings::kMoveQuestion),
                                 Text(settings::kMoveQuestionCaption), MessageIcon::kQuestion);
        };
        // Qt keeps override cursors on a stack, so each call with true needs a matching call with
        // false; an unmatched one would leave the wait cursor on for the whole application.
        hooks.waitCursor = [](bool on) {
            if (on)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        };
        const settings::MoveDatabaseResult result =
            settings::MoveDatabase(store, values_.folder, hooks);
        std::u16string target = values_.folder;
        // Removes all trailing backslashes, but only from the copy used in the report;
        // MoveDatabase got the folder as typed. A name ending in two backslashes loses both, and a
        // name made only of backslashes becomes empty.
        while (!target.empty() && target.back() == u'\\')
            target.pop_back();
        const shell::MoveReport report = shell::DescribeMove(result, oldFolder, target);
        // An empty text means there is nothing to tell the user, and no message box appears.
        if (!report.text.empty()) {
            questions.Inform(Text(report.text), Text(settings::kMoveQuestionCaption),
                             report.failed ? MessageIcon::kExclamation : MessageIcon::kInformation);
        }
    }
    // Field 0 is the folder and any other number the article count, so a new checked field on this
    // page needs its own case here.
    void FocusField(int field) override { FocusAll(field == 0 ? folder_ : articles_); }
    // The menu doesn't exist before the "..." button is first used, and it stays alive while
    // hidden, so both conditions are tested.
    QMenu* openMenu() const override {
        return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
    }

  private:
    void Gather() {
        values_.folder = folder_->text().toStdU16String();
        values_.articles = articles_->text().toStdU16String();
        values_.sendAllDuringSync = sendAll_->isChecked();
        values_.packDuringSync = pack_->isChecked();
        values_.deleteReadDuringPack = deleteRead_->isChecked();
        values_.connectToWorkFirst = workFirst_->isChecked();
    }
    // "Main Memory" and the storage cards as they are now.
    void ShowLocations() {
        // The menu object is made once and reused, but its entries are rebuilt at each opening
        // because a card may have been inserted or removed. clear() also deletes the old actions
        // owned by the menu, and their connections go with them.
        if (!menu_) {
            menu_ = new QMenu(this);
            menu_->setObjectName(QStringLiteral("storageMenu"));
            FingerSizedMenu(menu_, font(), scale());
        }
        menu_->clear();
        for (const shell::LocationChoice& choice : shell::LocationChoices()) {
            QAction* action = menu_->addAction(Text(choice.text));
            action->setData(choice.command);
            const QString folder = Text(choice.folder);
            // Choosing a place only fills the text field. The move happens on OK, so the user can
            // still edit the path or cancel. The folder is captured by value because the loop
            // variable is gone by the time of the click.
            connect(action, &QAction::triggered, this,
                    [this, folder] { folder_->setText(folder); });
        }
        menu_->popup(choose_->mapToGlobal(QPoint(0, choose_->height())));
    }

    shell::MiscValues values_;
    QLineEdit* folder_;
    QPushButton* choose_;
    QLineEdit* articles_;
    QCheckBox* sendAll_;
    QCheckBox* pack_;
    QCheckBox* deleteRead_;
    QCheckBox* workFirst_;
    QPointer<QMenu> menu_;
};

class GroupPage : public SheetPage {
  public:
    GroupPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        newHello_ = new TemplateField(QStringLiteral("New"), "newArticleHello", scale(), this);
        replyHello_ =
            new TemplateField(QStringLiteral("Reply"), "replyArticleHello", scale(), this);
        bye_ = new TemplateField(QStringLiteral("Leave"), "articleBye", scale(), this);
        for (TemplateField* field : {newHello_, replyHello_, bye_})
            layout_->addWidget(field);
        modes_ = AddReplyModes(QStringLiteral("group"));
        initials_ = NewCheck(QStringLiteral("Initials"), "initials");
        layout_->addWidget(initials_);
        layout_->addStretch(1);
        // Initials mark quoted lines: they count in both quoting modes.
        for (QRadioButton* quoting : {modes_[1], modes_[3]}) {
            connect(quoting, &QRadioButton::toggled, this, [this] {
                initials_->setEnabled(modes_[1]->isChecked() || modes_[3]->isChecked());
            });
        }
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        newHello_->setText(values_.newHello);
        replyHello_->setText(values_.replyHello);
        bye_->setText(values_.bye);
        Choose(modes_, values_.replyMode);
        initials_->setChecked(values_.initials);
        initials_->setEnabled(values_.InitialsAvailable());
    }
    void Store() override {
        values_.newHello = newHello_->text();
        values_.replyHello = replyHello_->text();
        values_.bye = bye_->text();
        values_.replyMode = Chosen(modes_);
        values_.initials = initials_->isChecked();
        settings::SettingsStore store;
        values_.Store(store);
    }

  private:
    shell::GroupValues values_;
    TemplateField* newHello_;
    TemplateField* replyHello_;
    TemplateField* bye_;
    std::array<QRadioButton*, shell::kReplyModeCount> modes_{};
    QCheckBox* initials_;
};

class EmailPage : public SheetPage {
  public:
    EmailPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        replyHello_ = new TemplateField(QStringLiteral("Reply"), "replyEmailHello", scale(), this);
        bye_ = new TemplateField(QStringLiteral("Leave"), "emailBye", scale(), this);
        layout_->addWidget(replyHello_);
        layout_->addWidget(bye_);
        modes_ = AddReplyModes(QStringLiteral("email"));
        // Where replies are filed, and the program that sends them on (none when empty).
        AddLabel(QStringLiteral("Mail account"));
        account_ = NewEdit(QStringLiteral("mailAccount"));
        layout_->addWidget(account_);
        AddLabel(QStringLiteral("Send with (empty: keep in the mail folder)"));
        command_ = NewEdit(QStringLiteral("sendmailCommand"));
        command_->setInputMethodHints(Qt::ImhNoAutoUppercase);
        layout_->addWidget(command_);
        layout_->addStretch(1);
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        replyHello_->setText(values_.replyHello);
        bye_->setText(values_.bye);
        Choose(modes_, values_.replyMode);
        account_->setText(Text(values_.mailAccount));
        command_->setText(Text(values_.sendmailCommand));
    }
    void Store() override {
        values_.replyHello = replyHello_->text();
        values_.bye = bye_->text();
        values_.replyMode = Chosen(modes_);
        // Spaces around the account and the command are cut, since they are easily left by typing
        // or pasting. A command of three spaces becomes empty, which the label describes as
        // keeping the mail in its folder.
        values_.mailAccount = account_->text().trimmed().toStdU16String();
        values_.sendmailCommand = command_->text().trimmed().toStdU16String();
        settings::SettingsStore store;
        values_.Store(store);
    }

  private:
    shell::EmailValues values_;
    TemplateField* replyHello_;
    TemplateField* bye_;
    std::array<QRadioButton*, shell::kReplyModeCount> modes_{};
    QLineEdit* account_;
    QLineEdit* command_;
};

// The keywords are one multi-line text, loaded and stored as a whole with LF between the lines.
// Splitting it into words is not done here.
class WordsPage : public SheetPage {
  public:
    WordsPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        AddLabel(QStringLiteral("Carbon Copies Keywords"));
        keywords_ = new QPlainTextEdit(this);
        keywords_->setObjectName(QStringLiteral("carbonKeywords"));
        keywords_->setTabChangesFocus(true);
        keywords_->setMinimumHeight(4 * row());
        InstallEditPopup(keywords_);
        layout_->addWidget(keywords_, 1);
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        keywords_->setPlainText(Text(values_.keywords));
    }
    void Store() override {
        values_.keywords = TypedText(keywords_);
        settings::SettingsStore store;
        values_.Store(store);
    }

  private:
    shell::WordsValues values_;
    QPlainTextEdit* keywords_;
};

// The kill and watch rules: the list (two lines a rule), and Add, Edit and Delete below it; a
// rule is edited in the rule editor. OK stores the list as it stands; Cancel keeps the old one.
class RulesPage : public SheetPage {
  public:
    RulesPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("rulesList"));
        // Lines too long for the screen end in "...": the editor shows them whole.
        list_->setTextElideMode(Qt::ElideRight);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setUniformItemSizes(true);
        list_->setMinimumHeight(4 * row());
        QScroller::grabGesture(list_->viewport(), QScroller::TouchGesture);
        // Two lines a rule, with room above and below: a row a finger picks out.
        StyleKeepingFont(list_, QStringLiteral("QListWidget::item { padding: %1px 2px; "
                                               "border-bottom: 1px solid palette(mid); }"
                                               "QListWidget::item:selected { background: "
                                               "palette(highlight); color: "
                                               "palette(highlighted-text); }")
                                    .arg(4 * scale()));
        SetEmptyHint(list_, Text(shell::kNoRulesText));
        layout_->addWidget(list_, 1);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(2 * scale());
        add_ = NewButton(QStringLiteral("Add"), QStringLiteral("ruleAdd"));
        edit_ = NewButton(QStringLiteral("Edit"), QStringLiteral("ruleEdit"));
        delete_ = NewButton(QStringLiteral("Delete"), QStringLiteral("ruleDelete"));
        for (QPushButton* button : {add_, edit_, delete_}) {
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            buttons->addWidget(button);
        }
        layout_->addLayout(buttons);
        connect(add_, &QPushButton::clicked, this, [this] { Edit(-1); });
        connect(edit_, &QPushButton::clicked, this, [this] { Edit(list_->currentRow()); });
        connect(delete_, &QPushButton::clicked, this, [this] {
            const int at = list_->currentRow();
            if (at < 0 || at >= static_cast<int>(rules_.size()))
                return;
            rules_.erase(rules_.begin() + at);
            Show(std::min(at, static_cast<int>(rules_.size()) - 1));
        });
        connect(list_, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { Edit(list_->row(item)); });
        connect(list_, &QListWidget::currentRowChanged, this, [this] { Enable(); });
    }
    void Load() override {
        rules_ = rules::LoadRules();
        Show(rules_.empty() ? -1 : 0);
    }
    void Store() override {
        std::u16string error;
        if (!rules::SaveRules(rules_, &error))
            context_.questions->Inform(Text(error), Text(shell::kRulesPageCaption),
                                       MessageIcon::kExclamation);
    }
    // The rule editor for the rule at `index`, or for a new one (-1); the list takes what it
    // answers.
    void Edit(int index) {
        const bool adding = index < 0 || index >= static_cast<int>(rules_.size());
        RuleEditor editor(adding ? rules::Rule() : rules_[static_cast<size_t>(index)], scale(),
                          context_.questions, this);
        if (editor.exec() != QDialog::Accepted)
            return;
        if (adding) {
            rules_.push_back(editor.rule());
            index = static_cast<int>(rules_.size()) - 1;
        } else {
            rules_[static_cast<size_t>(index)] = editor.rule();
        }
        Show(index);
    }

  private:
    void Show(int current) {
        list_->clear();
        const int32_t today = rules::Today();
        for (const rules::Rule& rule : rules_) {
            auto* item = new QListWidgetItem(Text(shell::RuleSummary(rule)) + QLatin1Char('\n') +
                                                 Text(shell::RuleDetails(rule, today)),
                                             list_);
            item->setToolTip(item->text());
        }
        if (current >= 0)
            list_->setCurrentRow(current);
        Enable();
    }
    void Enable() {
        const bool chosen = list_->currentRow() >= 0;
        edit_->setEnabled(chosen);
        delete_->setEnabled(chosen);
        add_->setEnabled(rules_.size() < rules::kMaxRules);
    }

    std::vector<rules::Rule> rules_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* delete_;
};

// The three sizes are handled by position: row, array index and field number of a refusal are the
// same number, 0 for "Small" to 2 for "Large".
class FontPage : public SheetPage {
  public:
    FontPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        AddLabel(QStringLiteral("Font sizes for Reader text window"));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(6 * scale());
        const char* texts[] = {"Small", "Medium", "Large"};
        const char* names[] = {"fontSmall", "fontMedium", "fontLarge"};
        for (int i = 0; i < 3; ++i) {
            grid->addWidget(new QLabel(QString::fromLatin1(texts[i]), this), i, 0);
            sizes_[i] = NewNumber(QString::fromLatin1(names[i]));
            grid->addWidget(sizes_[i], i, 1);
        }
        grid->setColumnStretch(2, 1);
        layout_->addLayout(grid);
        cleartype_ = NewCheck(QStringLiteral("Use Cleartype"), "useCleartype");
        layout_->addWidget(cleartype_);
        layout_->addStretch(1);
    }
    void Load() override {
        values_.Load(settings::SettingsStore());
        for (size_t i = 0; i < sizes_.size(); ++i)
            sizes_[i]->setText(Text(values_.sizes[i]));
        cleartype_->setChecked(values_.cleartype);
    }
    std::optional<shell::SettingsRefusal> Check() override {
        Gather();
        return values_.Check();
    }
    void Store() override {
        Gather();
        settings::SettingsStore store;
        values_.Store(store);
    }
    void FocusField(int field) override {
        // The clamp keeps a field number from outside the page within the array: -1 selects the
        // first field and 7 the last.
        FocusAll(sizes_[static_cast<size_t>(std::clamp(field, 0, 2))]);
    }

  private:
    void Gather() {
        for (size_t i = 0; i < sizes_.size(); ++i)
            values_.sizes[i] = sizes_[i]->text().toStdU16String();
        values_.cleartype = cleartype_->isChecked();
    }

    shell::FontValues values_;
    std::array<QLineEdit*, 3> sizes_{};
    QCheckBox* cleartype_;
};

// The key list, the selected action's key, and the "press a key now" state: only in that state
// does a key pressed on the sheet bind, so moving through the list never changes a binding.
class KeysPage : public SheetPage {
  public:
    KeysPage(const SettingsContext& context, QWidget* parent) : SheetPage(context, parent) {
        list_ = new QTreeWidget(this);
        list_->setObjectName(QStringLiteral("keyList"));
        list_->setColumnCount(2);
        list_->setHeaderHidden(true);
        list_->setRootIsDecorated(false);
        list_->setUniformRowHeights(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->header()->setStretchLastSection(true);
        list_->setColumnWidth(0, fontMetrics().horizontalAdvance(QStringLiteral("8888")));
        StyleKeepingFont(list_,
                         QStringLiteral("QTreeView::item { padding: %1px 0px; }").arg(4 * scale()));
        list_->setMinimumHeight(5 * row());
        list_->installEventFilter(this);
        layout_->addWidget(list_, 1);

        label_ = NewButton(QString(), QStringLiteral("keyLabel"));
        label_->setToolTip(QStringLiteral("Choose a key"));
        layout_->addWidget(label_);

        auto* buttons = new QHBoxLayout;
        press_ = NewButton(QStringLiteral("Press key"), QStringLiteral("pressKey"));
        press_->setCheckable(true);
        clear_ = NewButton(QStringLiteral("Clear"), QStringLiteral("clearKey"));
        reset_ = NewButton(QStringLiteral("Reset"), QStringLiteral("resetKeys"));
        // A third of the row each: the page fits a 240-pixel screen.
        for (QPushButton* button : {press_, clear_, reset_}) {
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            buttons->addWidget(button);
        }
        layout_->addLayout(buttons);

        connect(list_, &QTreeWidget::currentItemChanged, this, [this] { ShowKey(); });
        connect(label_, &QPushButton::clicked, this, &KeysPage::ShowKeyChoices);
        connect(press_, &QPushButton::clicked, this, [this](bool on) {
            if (on)
                StartListening();
            else
                StopListening();
        });
        connect(clear_, &QPushButton::clicked, this, [this] {
            StopListening();
            if (const int index = Selected(); index >= 0) {
                values_.Clear(static_cast<size_t>(index));
                ShowRow(index);
            }
        });
        connect(reset_, &QPushButton::clicked, this, [this] {
            StopListening();
            values_.Reset();
            for (size_t i = 0; i < keymap::kEntryCount; ++i)
                ShowRow(static_cast<int>(i));
        });
    }
    ~KeysPage() override { StopListening(); }

    void Load() override {
        // Without a key map in the context, the page shows the bindings of a default-constructed
        // one; Store then has nowhere to write and does nothing.
        values_.Load(context_.keyMap ? *context_.keyMap : keymap::KeyMap());
        list_->clear();
        // All rows are created before any is filled, because ShowRow looks items up by position.
        // The row number is also the index into the entries, so the list must not be sorted.
        for (size_t i = 0; i < keymap::kEntryCount; ++i)
            new QTreeWidgetItem(list_);
        for (size_t i = 0; i < keymap::kEntryCount; ++i)
            ShowRow(static_cast<int>(i));
        list_->setCurrentItem(list_->topLevelItem(0));
    }
    void Store() override {
        // A failed save is reported, but it doesn't stop the sheet from closing or the remaining
        // pages from storing.
        if (context_.keyMap && !values_.Store(context_.keyMap)) {
            context_.questions->Inform(Text(kKeysSaveFailed), QStringLiteral("Keys"),
                                       MessageIcon::kExclamation);
        }
    }
    QMenu* openMenu() const override {
        return menu_ && menu_->isVisible() ? menu_.data() : nullptr;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // ShortcutOverride is included because Qt sends it before a key press to ask whether the
        // focused widget wants the key. Letting it pass while listening could fire a shortcut
        // instead of binding the key.
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        if (!listening_) {
            // The action key on the list starts the state (on its release, so that the same
            // press does not bind it); its press must not reach the sheet's OK.
            auto* key = static_cast<QKeyEvent*>(event);
            if (watched == list_ && VirtualKeyOf(key) == keymap::key::kReturn &&
                type != QEvent::ShortcutOverride) {
                // An auto-repeat can produce release events while the key is still held, so only
                // the real release starts listening.
                if (type == QEvent::KeyRelease && !key->isAutoRepeat())
                    StartListening();
                return true;
            }
            return false;
        }
        // Listening: every key meant for the sheet is taken here, nothing else sees it.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Qt hands a key to the window object first and then to the widget. The first is not a
        // QWidget and has to pass, or the key would never arrive at the widget. Keys for other
        // windows, such as an open menu, also pass.
        if (!widget || widget->window() != window())
            return false;
        event->accept();
        // Presses are swallowed and the binding waits for the release. Binding on the press would
        // end listening too early, and the release would then reach a control of the sheet.
        if (type != QEvent::KeyRelease)
            return true;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return true;
        // Escape leaves the state without a change, so it can't be bound by pressing it.
        if (key->key() == Qt::Key_Escape) {
            StopListening();
            return true;
        }
        const uint32_t code = VirtualKeyOf(key);
        // A key with no usable code only changes the label. Listening goes on, and the next key is
        // tried.
        if (code == keymap::key::kNone) {
            label_->setText(QStringLiteral("This key cannot be used. Press another key"));
            return true;
        }
        Bind(code);
        return true;
    }

  private:
    // Gives -1 when no row is current, and callers test for that before using it as an index.
    int Selected() const { return list_->indexOfTopLevelItem(list_->currentItem()); }

    // Refreshes one row from values_, and the label too when that row is the selected one. A key
    // of 0 means unbound and leaves the first column blank; a key of 65 shows "65".
    void ShowRow(int index) {
        QTreeWidgetItem* item = list_->topLevelItem(index);
        const keymap::Entry& entry = values_.entries()[static_cast<size_t>(index)];
        item->setText(0, entry.key ? QString::number(entry.key) : QString());
        item->setText(1, Text(entry.name));
        if (index == Selected())
            ShowKey();
    }
    // The prompt takes precedence over the selected key, so moving through the list while
    // listening leaves it in place. Call this after changing listening_, as both functions below
    // do.
    void ShowKey() {
        if (listening_) {
            label_->setText(QStringLiteral("Press a key now"));
            return;
        }
        const int index = Selected();
        const uint32_t key = index >= 0 ? values_.entries()[static_cast<size_t>(index)].key : 0;
        label_->setText(QStringLiteral("Key: ") +
                        (key ? Text(shell::KeyText(key)) : QStringLiteral("none")));
    }
    // Serves both a pressed key and a choice from the menu. Listening is ended first, which is a
    // no-op for the menu; otherwise ShowRow would put the prompt back on the label instead of the
    // new key.
    void Bind(uint32_t key) {
        StopListening();
        if (const int index = Selected(); index >= 0) {
            values_.Bind(static_cast<size_t>(index), key);
            ShowRow(index);
        }
    }
    void StartListening() {
        if (listening_)
            return;
        listening_ = true;
        // Needed when the action key on the list started the state, since the button was not
        // clicked then. It also lets a click on the button end it.
        press_->setChecked(true);
        // The filter goes on the application because the key may be meant for any control that has
        // the focus, not just the list.
        qApp->installEventFilter(this);
        ShowKey();
    }
    void StopListening() {
        if (!listening_)
            return;
        listening_ = false;
        qApp->removeEventFilter(this);
        press_->setChecked(false);
        ShowKey();
    }
    // The keys a page cannot always receive, to choose from.
    void ShowKeyChoices() {
        StopListening();
        // These choices are fixed, so the menu is filled once and reused, unlike the storage menu.
        // The key is captured by value for the same reason as the folder there.
        if (!menu_) {
            menu_ = new QMenu(this);
            menu_->setObjectName(QStringLiteral("keysMenu"));
            FingerSizedMenu(menu_, font(), scale());
            for (const shell::KeyChoice& choice : shell::KeyChoices()) {
                QAction* action = menu_->addAction(Text(choice.text));
                action->setData(choice.command);
                const uint32_t key = choice.key;
                connect(action, &QAction::triggered, this, [this, key] { Bind(key); });
            }
        }
        menu_->popup(label_->mapToGlobal(QPoint(5 * scale(), 5 * scale())));
    }

    shell::KeysValues values_;
    QTreeWidget* list_;
    QPushButton* label_;
    QPushButton* press_;
    QPushButton* clear_;
    QPushButton* reset_;
    QPointer<QMenu> menu_;
    bool listening_ = false;
};

}  // namespace

// ---- The sheet --------------------------------------------------------------------------------

SettingsSheet::SettingsSheet(const SettingsContext& context, shell::SettingsPage first,
                             QWidget* parent)
    : QDialog(parent), context_(context) {
    const int scale = std::max(1, context_.scale);
    context_.scale = scale;
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(Text(shell::kSettingsCaption));
    setModal(true);
    QFont sheetFont = font();
    sheetFont.setPixelSize(kFontPixels * scale);
    setFont(sheetFont);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2 * scale, 2 * scale, 2 * scale, 2 * scale);
    layout->setSpacing(2 * scale);

    // The pages' buttons, all in sight in two rows: four, then the five with the shorter names
    // (five of the longer ones would not fit a 240-pixel screen's width whole). Each row shares
    // the width evenly.
    auto* chooser = new QVBoxLayout;
    chooser->setSpacing(1 * scale);
    auto* firstRow = new QHBoxLayout;
    auto* secondRow = new QHBoxLayout;
    for (QHBoxLayout* row : {firstRow, secondRow}) {
        row->setSpacing(1 * scale);
        chooser->addLayout(row);
    }
    auto* group = new QButtonGroup(this);
    for (const shell::SettingsPageInfo& info : shell::SettingsPages()) {
        const size_t index = static_cast<size_t>(info.page);
        auto* button = new QPushButton(Text(info.caption), this);
        button->setObjectName(QStringLiteral("page") + Text(info.caption).remove(QLatin1Char('-')));
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setMinimumHeight(kRowPixels * scale);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        group->addButton(button);
        constexpr size_t kFirstRow = 4;
        if (index < kFirstRow)
            firstRow->addWidget(button);
        else
            secondRow->addWidget(button);
        buttons_[index] = button;
        const SettingsPage target = info.page;
        connect(button, &QPushButton::clicked, this, [this, target] { ShowPage(target); });
    }
    layout->addLayout(chooser);

    stack_ = new QStackedWidget(this);
    for (const shell::SettingsPageInfo& info : shell::SettingsPages()) {
        auto* area = new QScrollArea(stack_);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
        SheetPage* page = nullptr;
        switch (info.page) {
            case SettingsPage::kUser:
                page = new UserPage(context_, area);
                break;
            case SettingsPage::kFormat:
                page = new FormatPage(context_, area);
                break;
            case SettingsPage::kMisc:
                page = new MiscPage(context_, area);
                break;
            case SettingsPage::kGroup:
                page = new GroupPage(context_, area);
                break;
            case SettingsPage::kEmail:
                page = new EmailPage(context_, area);
                break;
            case SettingsPage::kWords:
                page = new WordsPage(context_, area);
                break;
            case SettingsPage::kKeys:
                page = new KeysPage(context_, area);
                break;
            case SettingsPage::kFont:
                page = new FontPage(context_, area);
                break;
            case SettingsPage::kRules:
                page = new RulesPage(context_, area);
                break;
        }
        page->setObjectName(QStringLiteral("settingsPage") +
                            Text(info.caption).remove(QLatin1Char('-')));
        area->setWidget(page);
        stack_->addWidget(area);
        pages_[static_cast<size_t>(info.page)] = page;
    }
    layout->addWidget(stack_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(2 * scale);
    const auto addButton = [&](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setAutoDefault(false);
        button->setMinimumHeight(kRowPixels * scale);
        // A third of the width each, however wide the style would make a dialog's buttons.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        bottom->addWidget(button);
        return button;
    };
    QPushButton* help = addButton(QStringLiteral("Help"), QStringLiteral("settingsHelp"));
    QPushButton* ok = addButton(QStringLiteral("OK"), QStringLiteral("settingsOk"));
    QPushButton* cancel = addButton(QStringLiteral("Cancel"), QStringLiteral("settingsCancel"));
    connect(help, &QPushButton::clicked, this,
            [this] { ShowHelp(this, Text(shell::kSettingsHelpLink)); });
    connect(ok, &QPushButton::clicked, this, &SettingsSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &SettingsSheet::reject);
    layout->addLayout(bottom);

    ScaleScrollBars(this, scale);
    resize(240 * scale, 320 * scale);
    ShowPage(first);
}

SettingsSheet::~SettingsSheet() = default;

SheetPage* SettingsSheet::page(shell::SettingsPage which) const {
    return pages_[static_cast<size_t>(which)];
}

// The one place where pages are loaded. Besides the buttons, the constructor and a refusal in
// accept() call it, so it must bring stack, current page and button into line by itself.
void SettingsSheet::ShowPage(shell::SettingsPage which) {
    SheetPage* shown = page(which);
    if (!shown->loaded) {
        shown->Load();
        shown->loaded = true;
    }
    current_ = which;
    stack_->setCurrentWidget(shown->parentWidget()->parentWidget());  // its scroll area
    // Has an effect when the call didn't come from a click. setChecked sends no clicked signal, so
    // ShowPage isn't entered again.
    buttons_[static_cast<size_t>(which)]->setChecked(true);
}

// Tells whether the page was shown at least once, which is also whether OK will check and store
// it.
bool SettingsSheet::visited(shell::SettingsPage which) const {
    return page(which)->loaded;
}

QAbstractButton* SettingsSheet::pageButton(shell::SettingsPage which) const {
    return buttons_[static_cast<size_t>(which)];
}

QMenu* SettingsSheet::openMenu() const {
    return page(current_)->openMenu();
}

// Checking is a pass of its own so that OK is all or nothing up to the first write: if the font
// page refuses a size, a changed sender name on the user page isn't stored either, and the sheet
// stays open with all edits.
void SettingsSheet::accept() {
    for (const shell::SettingsPageInfo& info : shell::SettingsPages()) {
        SheetPage* shown = page(info.page);
        if (!shown->loaded)
            continue;
        if (const std::optional<shell::SettingsRefusal> refusal = shown->Check()) {
            // The refused page comes to the front before the message, so the user sees what it is
            // about. The caret is set only after the message closes, because the message box takes
            // the focus while it is open.
            ShowPage(refusal->page);
            context_.questions->Inform(Text(refusal->text),
                                       Text(shell::SettingsPageOf(refusal->page).caption),
                                       MessageIcon::kExclamation);
            page(refusal->page)->FocusField(refusal->field);
            return;
        }
    }
    // The null test is missing on purpose of the constructor's work: each slot is filled there.
    // Storing goes by enum order, not by the order of the page buttons' list.
    for (SheetPage* shown : pages_) {
        if (shown->loaded)
            shown->Store();
    }
    // A separate loop, since the database move has to find the files of all pages already written.
    for (SheetPage* shown : pages_) {
        if (shown->loaded)
            shown->AfterStore();
    }
    QDialog::accept();
}

// ---- Template editor ----------------------------------------------------------------------------

TemplateEditor::TemplateEditor(const QString& text, int scale, QWidget* parent) : QDialog(parent) {
    // Corrected again here, as the editor takes its scale as a plain number and may be used
    // without a settings sheet.
    scale = std::max(1, scale);
    setObjectName(QStringLiteral("templateEditor"));
    setWindowTitle(Text(shell::kTemplateEditorCaption));
    setModal(true);
    QFont editorFont = font();
    editorFont.setPixelSize(kFontPixels * scale);
    setFont(editorFont);
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("templateText"));
    edit_->setPlainText(text);
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    InstallEditPopup(edit_);
    // Half the width each; Return is a line break here, never OK.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2 * scale);
    // The loop makes OK first and Cancel second, which fixes their order from left to right.
    for (const bool ok : {true, false}) {
        auto* button = new QPushButton(ok ? QStringLiteral("OK") : QStringLiteral("Cancel"), this);
        button->setObjectName(ok ? QStringLiteral("templateOk") : QStringLiteral("templateCancel"));
        button->setAutoDefault(false);
        button->setMinimumHeight(kRowPixels * scale);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, ok ? &QDialog::accept : &QDialog::reject);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2 * scale, 2 * scale, 2 * scale, 2 * scale);
    layout->setSpacing(2 * scale);
    layout->addWidget(edit_, 1);
    layout->addLayout(buttons);
    ScaleScrollBars(this, scale);
    // With a parent the editor covers that window exactly; without one it takes the sheet's
    // default size, for example 480 by 640 at scale 2.
    if (parent)
        setGeometry(parent->window()->geometry());
    else
        resize(240 * scale, 320 * scale);
    // Lets the user type at once instead of having to tap the text first.
    edit_->setFocus();
}

// Reads the field as it is now, so it also works after exec() has returned, as long as the editor
// object lives. The caller decides by the dialog's result whether to use it.
QString TemplateEditor::text() const {
    return Text(TypedText(edit_));
}

}  // namespace ui
