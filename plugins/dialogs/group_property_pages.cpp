#include "plugins/dialogs/group_property_pages.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/ui/assets/finger.h"
#include "shared/groupdb/group_database.h"
#include "shared/message/codepages.h"

namespace plugin_ui {

namespace {

// Five digits are enough for 32767 but also let 99999 through, so this bounds the typing and the
// field's width, while PurgePage::Check still has to test the range.
constexpr int kLimitDigits = 5;

QFont Bold(QFont font) {
    font.setWeight(QFont::Bold);
    return font;
}

// The list item for a keep-days value the table does not have.
QString PeriodText(int32_t days) {
    // 1 gives "Last day" and 10 gives "Last 10 days"; a negative value is no period, so its bare
    // number is shown.
    if (days == 1)
        return QStringLiteral("Last day");
    if (days >= 0)
        return QStringLiteral("Last %1 days").arg(days);
    return QStringLiteral("Keep days %1").arg(days);
}

// A row of a check box or radio button whose text wraps in a label beside it (a narrow screen
// would cut a button's own text off); a tap anywhere on the row clicks the button.
class TapRow : public QWidget {
  public:
    TapRow(QAbstractButton* button, const QString& text, bool bold, const QString& description,
           int rowPixels, QWidget* parent)
        : QWidget(parent), button_(button) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The row becomes the button's parent. Radio buttons in separate rows are therefore no
        // siblings, and Qt's own exclusion among siblings does not join them; the QButtonGroup
        // given to AddRadio does.
        button->setParent(this);
        button->setAccessibleName(text);
        button->setMinimumHeight(rowPixels);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        label_ = new QLabel(text, this);
        label_->setWordWrap(true);
        label_->setMinimumHeight(rowPixels);
        if (bold)
            label_->setFont(Bold(label_->font()));
        layout->addWidget(button, 0, Qt::AlignTop);
        if (description.isEmpty()) {
            layout->addWidget(label_, 1);
            return;
        }
        // The description under the button's text, in the normal weight.
        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(0);
        texts->addWidget(label_);
        auto* under = new QLabel(description, this);
        under->setWordWrap(true);
        texts->addWidget(under);
        layout->addLayout(texts, 1);
    }

  protected:
    // Accepting the press makes this row the receiver of the matching release. Left to QWidget,
    // the press would be passed on to the parent and the release handler below would not run.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A finger that slides off the row before lifting cancels the tap. click() acts as a tap
        // on the button itself would: it toggles a check box, or sets a radio button and clears
        // the others of its group.
        if (rect().contains(event->position().toPoint()) && button_->isEnabled())
            button_->click();
    }

  private:
    QAbstractButton* button_;
    QLabel* label_;
};

}  // namespace

// ---- GroupPropertySheet -----------------------------------------------------------------------

GroupPropertySheet::GroupPropertySheet(QWidget* parent, const QString& title,
                                       groupdb::GroupDatabase* database)
    : PropertySheet(parent, QStringLiteral("CProperty"), title), database_(database) {}

void GroupPropertySheet::DrawPages(const std::vector<QString>& stems, const PictureSink& sink) {
    ui::ScaleScrollBars(this, scale());
    // Stops at the shorter of the two lists, so a surplus stem or tab is skipped. The sink gets
    // the whole sheet, not the page, so it is the tab in front that changes between calls.
    for (size_t i = 0; i < stems.size() && static_cast<int>(i) < tabs()->count(); ++i) {
        tabs()->setCurrentIndex(static_cast<int>(i));
        sink(stems[i], this);
    }
}

int32_t GroupPropertySheet::Run() {
    // Done here and not in the constructor: a page needs the finished sheet to be made, so its
    // scroll area cannot exist before.
    ui::ScaleScrollBars(this, scale());
    if (exec() != QDialog::Accepted)
        return 2;
    // A failed write still returns 1, since the sheet was closed with OK and other setters may
    // have succeeded. The message hangs on the parent because the sheet itself is hidden by now.
    if (failed_)
        Inform(parentWidget(), Text(kHeaderWriteFailed), windowTitle(), Icon::kStop);
    return 1;
}

// ---- GroupPage --------------------------------------------------------------------------------

GroupPage::GroupPage(GroupPropertySheet* sheet, const QString& className, const QString& helpLink)
    : PropertyPage(className, helpLink, sheet->scale()), sheet_(sheet) {
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    contentWidget_ = new QWidget(area);
    content_ = new QVBoxLayout(contentWidget_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(2 * scale());
    area->setWidget(contentWidget_);
    column()->addWidget(area, 1);
}

int GroupPage::row() const {
    return ui::kFingerRowPixels * scale();
}

QLabel* GroupPage::AddLabel(const QString& text, bool bold) {
    auto* label = new QLabel(text, contentWidget_);
    label->setWordWrap(true);
    if (bold)
        label->setFont(Bold(label->font()));
    content_->addWidget(label);
    return label;
}

QLineEdit* GroupPage::AddEdit(int id) {
    auto* edit = new QLineEdit(contentWidget_);
    edit->setObjectName(QString::number(id));
    edit->setMinimumHeight(row());
    content_->addWidget(edit);
    return edit;
}

// The box is made without text; TapRow shows the text beside it. The box is returned, not the row,
// because its state is what Store reads.
QCheckBox* GroupPage::AddCheck(const QString& text, int id) {
    auto* box = new ui::RowCheckBox(contentWidget_);
    box->setObjectName(QString::number(id));
    ui::ScaleIndicator(box, scale());
    content_->addWidget(new TapRow(box, text, false, QString(), row(), contentWidget_));
    return box;
}

QRadioButton* GroupPage::AddRadio(const QString& text, int id, QButtonGroup* group, bool bold,
                                  const QString& description) {
    auto* button = new ui::RowRadioButton(contentWidget_);
    button->setObjectName(QString::number(id));
    ui::ScaleIndicator(button, scale());
    group->addButton(button, id);
    content_->addWidget(new TapRow(button, text, bold, description, row(), contentWidget_));
    return button;
}

QComboBox* GroupPage::AddCombo(int id) {
    auto* combo = new QComboBox(contentWidget_);
    combo->setObjectName(QString::number(id));
    combo->setMinimumHeight(row());
    // A narrow screen: the box takes the column's width, whatever its longest item.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->setMaxVisibleItems(8);
    // Its list is a window of its own: it gets the font and finger-sized rows here.
    combo->view()->setFont(font());
    ui::StyleKeepingFont(combo->view(),
                         QStringLiteral("QListView::item { min-height: %1px; }").arg(row()));
    content_->addWidget(combo);
    return combo;
}

// ---- Summary ----------------------------------------------------------------------------------

SummaryPage::SummaryPage(GroupPropertySheet* sheet, const QString& helpLink,
                         const SummaryLayout& layout)
    : GroupPage(sheet, QStringLiteral("CProperty1"), helpLink), flags_(layout.flags) {
    groupdb::GroupDatabase* db = database();
    // The server and the name are shown only (the name is also the group's file name): drawn
    // on the page's colour, so that they do not look like fields that take typing.
    const auto showOnly = [](QLineEdit* edit, const QString& text) {
        edit->setText(text);
        edit->setReadOnly(true);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
        edit->setCursorPosition(0);
    };
    AddLabel(QStringLiteral("Server"), true);
    showOnly(AddEdit(1004), layout.server);
    AddLabel(layout.nameLabel, true);
    showOnly(AddEdit(1006), Text(db->groupName()));
    if (layout.keywords) {
        AddLabel(QStringLiteral("Keywords:"));
        keywords_ = AddEdit(1010);
        keywords_->setMaxLength(63);  // what the header holds
        keywords_->setText(Text(db->keywords()));
        keywords_->setCursorPosition(0);
    }
    for (const FlagBox& flag : flags_) {
        QCheckBox* box = AddCheck(QString::fromUtf8(flag.text), flag.id);
        box->setChecked(db->HasGroupFlag(flag.flag));
        boxes_.push_back(box);
    }
    content()->addStretch(1);
}

void SummaryPage::Store() {
    groupdb::GroupDatabase* db = database();
    // Compared with the header as it is at OK, not with a value remembered from the constructor;
    // an unchanged field causes no write.
    if (keywords_ != nullptr && Wide(keywords_->text()) != db->keywords())
        sheet()->Wrote(db->SetKeywords(Wide(keywords_->text())));
    for (size_t i = 0; i < flags_.size(); ++i) {
        const bool on = boxes_[i]->isChecked();
        if (on != db->HasGroupFlag(flags_[i].flag))
            sheet()->Wrote(db->SetGroupFlag(flags_[i].flag, on));
    }
}

// ---- Purge ------------------------------------------------------------------------------------

const std::vector<KeepPeriod>& KeepPeriods() {
    // The days must rise from item to item, with the keep-all entry last: PurgePage places an
    // unlisted value before the first larger one.
    static const std::vector<KeepPeriod> periods = {
        {"Last 3 days", 3},   {"Last week", 7},
        {"Last 2 weeks", 14}, {"Last month", 30},
        {"Last 3 month", 92}, {"Last 6 months", 183},
        {"Last year", 365},   {"Keep all articles", kKeepAllDays},
    };
    return periods;
}

PurgePage::PurgePage(GroupPropertySheet* sheet, const QString& helpLink)
    : GroupPage(sheet, QStringLiteral("CProperty2"), helpLink) {
    groupdb::GroupDatabase* db = database();
    AddLabel(QStringLiteral("Limit Channel database size"));
    auto* limitRow = new QHBoxLayout;
    limitRow->setSpacing(3 * scale());
    auto* to = new QLabel(QStringLiteral("to"), contentWidget());
    limit_ = new QLineEdit(contentWidget());
    limit_->setObjectName(QStringLiteral("1004"));
    limit_->setMinimumHeight(row());
    limit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kLimitDigits)), limit_));
    limit_->setInputMethodHints(Qt::ImhDigitsOnly);
    limit_->setFixedWidth(limit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                              (kLimitDigits + 1) +
                          12 * scale());
    // The text as shown is kept, so that Check and Store can tell an edit from an untouched field.
    // A stored limit that Check would refuse thus does not block OK as long as the user leaves it
    // alone.
    shownLimit_ = QString::number(db->articleLimit());
    limit_->setText(shownLimit_);
    limitRow->addWidget(to);
    limitRow->addWidget(limit_);
    limitRow->addStretch(1);
    content()->addLayout(limitRow);
    AddLabel(QStringLiteral("articles (0 - unlimited)"));

    AddLabel(QStringLiteral("Purge messages older than following period"));
    period_ = AddCombo(1015);
    shownDays_ = db->keepDays();
    bool listed = false;
    // With 10 days stored, 3 and 7 are added first; at 14 the test 10 < 14 puts "Last 10 days" in
    // front. With 400 no period is larger, so the item goes before "Keep all articles". With 14 no
    // extra item is made: 14 < 14 is false, and the table's own item sets listed.
    for (const KeepPeriod& period : KeepPeriods()) {
        // A value the table lacks gets an item of its own, in the order of the days.
        if (!listed && shownDays_ >= 0 &&
            (period.days == kKeepAllDays || shownDays_ < period.days)) {
            period_->addItem(PeriodText(shownDays_), shownDays_);
            listed = true;
        }
        period_->addItem(QString::fromUtf8(period.text), period.days);
        listed = listed || period.days == shownDays_;
    }
    if (!listed)
        period_->addItem(PeriodText(shownDays_), shownDays_);
    period_->setCurrentIndex(period_->findData(shownDays_));
    content()->addStretch(1);
}

bool PurgePage::Check() {
    if (limit_->text() == shownLimit_)
        return true;
    // An empty field fails toInt and is refused, not read as 0. 40000 passes the five-digit
    // validator and is refused by the range.
    bool number = false;
    const int value = limit_->text().toInt(&number);
    if (number && value >= 0 && value <= kMaxArticleLimit)
        return true;
    Inform(this, Text(kArticleLimitRefused), QStringLiteral("Purge"), Icon::kExclamation);
    limit_->setFocus();
    limit_->selectAll();
    return false;
}

void PurgePage::Store() {
    groupdb::GroupDatabase* db = database();
    // accept() runs Store only after Check has passed, so a changed limit lies within 0 to 32767
    // and the cast to 16 bits loses nothing.
    if (limit_->text() != shownLimit_)
        sheet()->Wrote(db->SetArticleLimit(static_cast<int16_t>(limit_->text().toInt())));
    const int32_t days = period_->currentData().toInt();
    if (period_->currentIndex() >= 0 && days != shownDays_)
        sheet()->Wrote(db->SetKeepDays(days));
}

// ---- Format -----------------------------------------------------------------------------------

FormatPage::FormatPage(GroupPropertySheet* sheet, const QString& helpLink,
                       const QString& codePageLabel, bool encoding)
    : GroupPage(sheet, QStringLiteral("CProperty3"), helpLink) {
    groupdb::GroupDatabase* db = database();
    AddLabel(codePageLabel);
    codePage_ = AddCombo(1001);
    for (int i = 0; i < message::kCharsetCount; ++i) {
        const message::CharsetEntry& entry = message::CharsetAt(i);
        codePage_->addItem(Text(entry.displayName), static_cast<uint>(entry.codePage));
    }
    // The group's own code page, else the one its texts are read with now (the DefaultEncoding
    // setting, else KOI8-R): the one shown is the one OK stores.
    const uint32_t shown = db->CodePage();
    int index = codePage_->findData(static_cast<uint>(shown));
    if (index < 0) {
        // A code page the table lacks stays the group's unless the user picks another.
        codePage_->addItem(QStringLiteral("Code page %1").arg(shown), static_cast<uint>(shown));
        index = codePage_->count() - 1;
    }
    codePage_->setCurrentIndex(index);

    if (encoding) {
        AddLabel(QStringLiteral("Content Encoding for outgoing  correspondence"));
        encoding_ = new QButtonGroup(this);
        AddRadio(QStringLiteral("8 bit"), 1023, encoding_);
        AddRadio(QStringLiteral("Base 64"), 1024, encoding_);
        AddRadio(QStringLiteral("Quoted-Printable"), 1025, encoding_);
        const int32_t stored = db->outgoingEncoding();
        // The radio ids are 1023 plus the header's value: a stored 1 sets 1024, "Base 64". The
        // range is tested first because button() returns null for an id the group lacks.
        if (stored >= groupdb::kEncoding8Bit && stored <= groupdb::kEncodingQp)
            encoding_->button(1023 + stored)->setChecked(true);
    }
    content()->addStretch(1);
}

void FormatPage::Store() {
    groupdb::GroupDatabase* db = database();
    if (codePage_->currentIndex() >= 0) {
        // Compared with the header's own field and not with CodePage(), which answers with a
        // fallback for a group that has none; against that, a default left as shown would look
        // unchanged and not be stored.
        const uint32_t chosen = codePage_->currentData().toUInt();
        if (chosen != 0 && chosen != db->headerCodePage())
            sheet()->Wrote(db->SetCodePage(chosen));
    }
    // No button is set when the header holds a value of none of them: it stays then.
    if (encoding_ != nullptr && encoding_->checkedId() >= 1023) {
        const int32_t chosen = encoding_->checkedId() - 1023;
        if (chosen != db->outgoingEncoding())
            sheet()->Wrote(db->SetOutgoingEncoding(chosen));
    }
}

}  // namespace plugin_ui
