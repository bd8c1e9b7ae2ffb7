#include "reader/ui/outgoing_view.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScroller>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/keymap/key_map.h"
#include "reader/ui/assets/pictures.h"
#include "reader/ui/questions.h"
#include "reader/ui/text.h"
#include "reader/ui/touch.h"
#include "shared/message/text_reformatter.h"
#include "shared/progress/progress.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {

const QColor kFormColour(68, 140, 203);
const QColor kBodyColour(224, 255, 255);
constexpr int kTreeFontPixels = 13;
constexpr int kFieldFontPixels = 12;
constexpr int kDefaultBodyFontPixels = 13;
constexpr int kDefaultTreeHeight = 100;
constexpr int kDefaultPaneHeight = 200;
constexpr int kSubjectColumnWidth = 130;
constexpr int kFromColumnWidth = 100;
constexpr int kDateColumnWidth = 100;
constexpr int kDateColumnPadding = 12;  // the cell's margins
constexpr int kPackDelayMs = 100;
constexpr int kPageLinePauseMs = 10;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr char16_t kEmptyFolder[] = u"There are no items in this folder.";

// The setting is read on every call and not cached here, so a caller such as ApplyFonts works with
// the value stored at that moment.
int32_t Setting(const settings::IntSetting& setting) {
    settings::SettingsStore store;
    return store.Read(setting);
}

// Whether two keys name the same item, whatever record it has now.
bool SameItem(const shell::OutgoingKey& a, const shell::OutgoingKey& b) {
    return a.groupName == b.groupName && a.subject == b.subject && a.time == b.time;
}

}  // namespace

// How the body pane shows text, for the display reformatter.
class OutgoingView::Measurer : public message::TextMeasurer {
  public:
    Measurer(QPlainTextEdit* edit, QWidget* view) : edit_(edit), view_(view) {}
    // The width the text has: the viewport less the document's margins on both sides.
    int ClientWidth() const override {
        // With a viewport of 240 pixels and a margin of 4, text has 232 pixels. The cast drops a
        // fractional part of the margin.
        return edit_->viewport()->width() -
               2 * static_cast<int>(edit_->document()->documentMargin());
    }
    int MainViewClientWidth() const override { return view_->width(); }
    int TextWidth(std::u16string_view text) const override {
        // The font is taken from the edit at the time of the call, so the font has to be set
        // before a body is wrapped.
        return QFontMetrics(edit_->font()).horizontalAdvance(Text(text));
    }

  private:
    QPlainTextEdit* edit_;
    QWidget* view_;
};

// ---- Tree ---------------------------------------------------------------------------------

OutgoingTree::OutgoingTree(OutgoingHost* host, QWidget* parent) : QTreeWidget(parent), host_(host) {
    setObjectName(QStringLiteral("outgoingTree"));
    const int scale = host->scale();
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);  // the groups stay open: no handle to tap
    setIndentation(8 * scale);
    setIconSize(QSize(16 * scale, 16 * scale));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    // This bars the user from folding a group; Fill still opens the groups itself with expandAll.
    setItemsExpandable(false);
    setTextElideMode(Qt::ElideRight);
    QFont font = this->font();
    font.setPixelSize(kTreeFontPixels * scale);
    setFont(font);
    GrabTapAndHold(this);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The item under the pointer becomes current first, so that the popup's commands act on
        // what was pressed. On empty space the selection stays as it was.
        if (QTreeWidgetItem* item = itemAt(pos))
            setCurrentItem(item);
        host_->OutgoingPopupRequested(viewport()->mapToGlobal(pos));
    });
}

// A tap and hold that TakeTapAndHold consumes ends here; passing it on as well would let the tree
// treat the same touch as ordinary input.
bool OutgoingTree::event(QEvent* event) {
    if (TakeTapAndHold(this, event, [this](const QPoint& local, const QPoint& global) {
            if (QTreeWidgetItem* item = itemAt(local))
                setCurrentItem(item);
            host_->OutgoingPopupRequested(global);
        }))
        return true;
    return QTreeWidget::event(event);
}

// Left and right are sent to the host on the press, so holding the key repeats them. The base
// class is not called for them, which keeps the tree from scrolling sideways or folding.
void OutgoingTree::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            host_->DispatchKey(keymap::key::kLeft);
            return;
        case Qt::Key_Right:
            host_->DispatchKey(keymap::key::kRight);
            return;
        // Ignoring the event hands it to the parent widget. As the base class is skipped here too,
        // the tree's own keyboard navigation does not run.
        default:
            // Every other key goes to the key map through the window when it is released.
            event->ignore();
    }
}

void OutgoingTree::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // Accepting the release keeps it from reaching the window, where the same key would be
        // acted on a second time.
        event->accept();  // handled when pressed
        return;
    }
    event->ignore();
}

// ---- View ---------------------------------------------------------------------------------

OutgoingView::OutgoingView(OutgoingHost* host, QWidget* parent)
    : QWidget(parent), host_(host), scale_(std::max(1, host->scale())) {
    setObjectName(QStringLiteral("outgoingView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(4 * scale_);
    tree_ = new OutgoingTree(host, splitter_);
    tree_->setMinimumSize(0, 0);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                if (!filling_)
                    NodeSelected(current);
            });

    pane_ = new QStackedWidget(splitter_);
    pane_->setMinimumSize(0, 0);
    pane_->setAutoFillBackground(true);
    QPalette form = pane_->palette();
    form.setColor(QPalette::Window, kFormColour);
    form.setColor(QPalette::WindowText, Qt::white);
    pane_->setPalette(form);

    // The item: subject, group (or, for carbon copies, the sender), date, body.
    itemPage_ = new QWidget(pane_);
    QFont captionFont = font();
    captionFont.setPixelSize(kFieldFontPixels * scale_);
    captionFont.setWeight(QFont::Bold);
    QFont valueFont = captionFont;
    valueFont.setWeight(QFont::Normal);
    auto* fields = new QGridLayout;
    fields->setContentsMargins(3 * scale_, 2 * scale_, 3 * scale_, 0);
    fields->setHorizontalSpacing(4 * scale_);
    fields->setVerticalSpacing(scale_);
    const char* captions[] = {"Subject:", "Group:", "Date:"};
    QLabel** values[] = {&subjectValue_, &sourceValue_, &dateValue_};
    const char* names[] = {"subject", "source", "date"};
    for (int row = 0; row < 3; ++row) {
        auto* caption = new QLabel(QString::fromLatin1(captions[row]), itemPage_);
        caption->setFont(captionFont);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (row == 1) {
            sourceCaption_ = caption;
            caption->setObjectName(QStringLiteral("sourceCaption"));
        }
        auto* value = new QLabel(itemPage_);
        value->setFont(valueFont);
        value->setTextFormat(Qt::PlainText);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setObjectName(QLatin1String(names[row]));
        *values[row] = value;
        fields->addWidget(caption, row, 0);
        fields->addWidget(value, row, 1);
    }
    fields->setColumnStretch(1, 1);
    body_ = new QPlainTextEdit(itemPage_);
    body_->setObjectName(QStringLiteral("outgoingBody"));
    body_->setReadOnly(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QScroller::grabGesture(body_->viewport(), QScroller::TouchGesture);  // a finger pulls the text
    QPalette paper = body_->palette();
    paper.setColor(QPalette::Base, kBodyColour);
    paper.setColor(QPalette::Text, Qt::black);
    body_->setPalette(paper);
    auto* itemLayout = new QVBoxLayout(itemPage_);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(2 * scale_);
    itemLayout->addLayout(fields);
    itemLayout->addWidget(body_, 1);
    pane_->addWidget(itemPage_);

    // A group node: its items with subject, sender and date.
    list_ = new QTreeWidget(pane_);
    list_->setObjectName(QStringLiteral("outgoingList"));
    list_->setColumnCount(3);
    list_->setHeaderLabels(
        {QStringLiteral("Subject"), QStringLiteral("From"), QStringLiteral("Date")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setIconSize(QSize(16 * scale_, 16 * scale_));
    list_->setTextElideMode(Qt::ElideRight);
    list_->setFont(valueFont);
    list_->header()->setFont(captionFont);
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(QHeaderView::Fixed);
    FitListColumns();
    list_->viewport()->installEventFilter(this);
    QScroller::grabGesture(list_->viewport(), QScroller::TouchGesture);
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) {
        const int32_t record = row->data(0, Qt::UserRole).toInt();
        for (QTreeWidgetItem* node : ItemNodes()) {
            if (node->data(0, Qt::UserRole).toInt() == record) {
                SelectNode(node);
                return;
            }
        }
    });
    pane_->addWidget(list_);

    notice_ = new QLabel(pane_);
    notice_->setObjectName(QStringLiteral("outgoingNotice"));
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setFont(valueFont);
    notice_->setMargin(8 * scale_);
    pane_->addWidget(notice_);

    splitter_->addWidget(tree_);
    splitter_->addWidget(pane_);
    splitter_->setStretchFactor(1, 1);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { SaveLayout(); });
    layout->addWidget(splitter_);

    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(kPageLinePauseMs);
    connect(scrollTimer_, &QTimer::timeout, this, &OutgoingView::ScrollStep);
    measurer_ = std::make_unique<Measurer>(body_, this);
    body_->viewport()->installEventFilter(this);
    splitter_->installEventFilter(this);
    ApplyFonts();
    ClearPane();
}

OutgoingView::~OutgoingView() {
    // The widgets below go after this object: what they signal meanwhile is not for it.
    disconnect(tree_, nullptr, this, nullptr);
    disconnect(list_, nullptr, this, nullptr);
    disconnect(splitter_, nullptr, this, nullptr);
    scrollTimer_->stop();
}

// Icons are made on first use and kept in images_, indexed by the enum value. The comparison
// serves as the second index: scale 1 takes bitmap 0 of the pair, scales 2 and 3 take bitmap 1.
QIcon OutgoingView::ImageIcon(shell::OutgoingImage image) {
    QIcon& icon = images_[static_cast<int>(image)];
    if (icon.isNull()) {
        const int32_t bitmap = shell::kOutgoingImageBitmaps[static_cast<int>(image)][scale_ >= 2];
        icon = QIcon(Picture(bitmap, scale_));
    }
    return icon;
}

// Gives the image number stored with the node, or -1 for a null node.
int OutgoingView::ImageOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void OutgoingView::ApplyFonts() {
    const int configured = Setting(settings::kViewerFontSize);
    QFont font = body_->font();
    // A configured size of 16 at scale 2 gives 32 pixels; zero or a negative value falls back to
    // 13, which gives 26.
    font.setPixelSize((configured > 0 ? configured : kDefaultBodyFontPixels) * scale_);
    font.setWeight(QFont::Normal);
    body_->setFont(font);
}

// ---- Listing ------------------------------------------------------------------------------

void OutgoingView::ShowFolder(int32_t mode) {
    const int16_t folder = shell::FolderOfMode(mode);
    // A mode without a folder of its own yields a negative number, and the view then stays with
    // the folder it had.
    if (folder >= 0)
        folder_ = folder;
    host_->SetTitle(Text(shell::FolderTitle(folder_)));
    ClearPane();
    RestoreLayout();
    // The old listing is dropped before Refill, so Refill finds no earlier selection to look for
    // in the new folder. It also means a failed listing does not leave the previous folder's items
    // under the new title.
    groups_.clear();
    tree_->clear();
    Refill();
    tree_->setFocus();
}

// Lists the folder again and tries to keep the selection: an item is found by its key's fields, a
// group by its name. If neither turns up, the first group is taken, and an empty folder ends in
// SelectNode with null. The old nodes are deleted on success, so callers must not use node
// pointers from before.
void OutgoingView::Refill() {
    // What was selected, to be found again by its fields (a pack renumbers the records).
    const shell::OutgoingRow* before = RowOf(tree_->currentItem());
    // The key is copied because Fill replaces groups_, and the row behind "before" goes with it.
    // After that the pointer may serve as a null test but must not be followed.
    const shell::OutgoingKey key = before ? before->key : shell::OutgoingKey();
    const QString group = SelectedGroupNodeText();

    std::vector<shell::OutgoingGroup> groups;
    const shell::OutgoingStatus status = shell::ListFolder(folder_, &groups);
    if (!status.ok()) {
        // The tree keeps what it shows; the pane says why it is not listed anew.
        ShowNotice(Text(status.text));
        // The selection itself is unchanged, but the notice has replaced the item, so listeners
        // have to update.
        emit selectionChanged();
        return;
    }
    Fill(groups);
    QTreeWidgetItem* found = nullptr;
    for (int g = 0; g < tree_->topLevelItemCount() && !found; ++g) {
        QTreeWidgetItem* node = tree_->topLevelItem(g);
        // The group text is filled in when a group node was current and "before" when an item was,
        // so at most one of the two searches has something to match.
        if (!group.isEmpty() && node->text(0) == group)
            found = node;
        for (int i = 0; before && i < node->childCount() && !found; ++i) {
            if (SameItem(RowOf(node->child(i))->key, key))
                found = node->child(i);
        }
    }
    if (!found && tree_->topLevelItemCount() > 0)
        found = tree_->topLevelItem(0);
    // SelectNode also rebuilds the pane when the node is already current, so the page reflects the
    // new listing.
    SelectNode(found);
}

void OutgoingView::Fill(const std::vector<shell::OutgoingGroup>& groups) {
    filling_ = true;
    // The rows are copied into the view, and pointers handed out by RowOf are valid until groups_
    // is next replaced or cleared.
    groups_ = groups;
    tree_->clear();
    for (size_t g = 0; g < groups_.size(); ++g) {
        const shell::OutgoingGroup& group = groups_[g];
        auto* node = new QTreeWidgetItem(tree_);
        node->setText(0, QString::fromStdU16String(group.name));
        node->setIcon(0, ImageIcon(shell::OutgoingImage::kGroup));
        // A group has no record, and -1 keeps it apart from the items in record lookups.
        node->setData(0, Qt::UserRole, -1);
        node->setData(0, kGroupIndexRole, static_cast<int>(g));
        // The negative item index is what makes RowOf return null for a group node.
        node->setData(0, kItemIndexRole, -1);
        node->setData(0, kImageRole, static_cast<int>(shell::OutgoingImage::kGroup));
        for (size_t i = 0; i < group.items.size(); ++i) {
            const shell::OutgoingRow& row = group.items[i];
            auto* child = new QTreeWidgetItem(node);
            child->setText(0, QString::fromStdU16String(row.TreeText()));
            child->setIcon(0, ImageIcon(row.image));
            child->setData(0, Qt::UserRole, row.key.record);
            child->setData(0, kGroupIndexRole, static_cast<int>(g));
            child->setData(0, kItemIndexRole, static_cast<int>(i));
            child->setData(0, kImageRole, static_cast<int>(row.image));
        }
    }
    tree_->expandAll();
    filling_ = false;
}

// Turns a node's two stored indices into its row in groups_. Null comes back for a null node, for
// a group node (say group 0, item -1) and for indices beyond the listing, so callers that may hold
// a group must check.
const shell::OutgoingRow* OutgoingView::RowOf(const QTreeWidgetItem* node) const {
    if (node == nullptr)
        return nullptr;
    const int g = node->data(0, kGroupIndexRole).toInt();
    const int i = node->data(0, kItemIndexRole).toInt();
    if (g < 0 || i < 0 || g >= static_cast<int>(groups_.size()) ||
        i >= static_cast<int>(groups_[g].items.size()))
        return nullptr;
    return &groups_[g].items[i];
}

// Collects the item nodes in display order without their groups: two items under the first group
// and one under the second give three entries. Stepping, counting and positions all rest on this
// order.
std::vector<QTreeWidgetItem*> OutgoingView::ItemNodes() const {
    std::vector<QTreeWidgetItem*> nodes;
    for (int g = 0; g < tree_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = tree_->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            nodes.push_back(group->child(i));
    }
    return nodes;
}

// Makes a node current and sees to it that the pane is rebuilt, even when the tree has no change
// to signal.
void OutgoingView::SelectNode(QTreeWidgetItem* node) {
    if (node == nullptr) {
        tree_->setCurrentItem(nullptr);
        // The tree signals nothing if no node was current, so the pane is emptied explicitly here.
        NodeSelected(nullptr);
        return;
    }
    if (tree_->currentItem() == node) {
        // Setting the same current item again emits no signal, so the call is made directly.
        NodeSelected(node);  // shown anew (a refill keeps the node)
    } else {
        tree_->setCurrentItem(node);  // shown through currentItemChanged
    }
    node->setSelected(true);
    tree_->scrollToItem(node);
}

// Picks the page by the kind of node: none, a group (which has no parent) or an item. The counter
// and the signal follow in each case, after the page is in place.
void OutgoingView::NodeSelected(QTreeWidgetItem* node) {
    if (node == nullptr) {
        ClearPane();
        // Null with nodes still in the tree means a passing state, as in DeleteSelected, and
        // leaves a blank page without the notice.
        if (tree_->topLevelItemCount() == 0)
            ShowNotice(Text(kEmptyFolder));
    } else if (node->parent() == nullptr) {
        ShowGroupList(node);
    } else {
        ShowItem(node);
    }
    host_->RefreshCounter();
    emit selectionChanged();
}

// ---- Item pane ----------------------------------------------------------------------------

void OutgoingView::ClearPane() {
    // A page scroll still under way would otherwise go on moving the next text.
    scrollTimer_->stop();
    pendingLines_ = 0;
    // This comes before the body is cleared: clearing may remove the scroll bar and resize the
    // viewport, and eventFilter must not wrap an item that is being taken down.
    itemShown_ = false;
    shown_ = shell::LoadedItem();
    subjectValue_->clear();
    sourceValue_->clear();
    dateValue_->clear();
    body_->clear();
    list_->clear();
    notice_->clear();
    pane_->setCurrentWidget(itemPage_);
}

void OutgoingView::ShowNotice(const QString& text) {
    // ClearPane goes first, since it empties the notice and switches to the item page.
    ClearPane();
    notice_->setText(text);
    pane_->setCurrentWidget(notice_);
}

void OutgoingView::ShowItem(QTreeWidgetItem* node) {
    const shell::OutgoingRow* row = RowOf(node);
    if (row == nullptr)
        return;
    shell::LoadedItem loaded;
    // A carbon copy is marked read as it is shown, but not while a run may write the store.
    const shell::OutgoingStatus status = shell::LoadItem(row->key, host_->TransportIdle(), &loaded);
    if (status.result == shell::OutgoingResult::kChanged) {
        ShowNotice(Text(status.text));
        // The refill waits for the event loop because it deletes the tree's nodes, while
        // SelectNode up the call chain still uses this one after the pane has been filled.
        QTimer::singleShot(0, this, [this] { Refill(); });
        return;
    }
    if (!status.ok()) {
        ShowNotice(Text(status.text));
        return;
    }
    // The item was loaded into a local variable because this call resets shown_. Clearing after
    // the load also leaves the old page up until the outcome is known.
    ClearPane();
    shown_ = std::move(loaded);
    // RefreshItem wraps the body only if this is set, so it has to come before that call.
    itemShown_ = true;
    const bool carbon = folder_ == outbox::kFolderCarbonCopies;
    subjectValue_->setText(QString::fromStdU16String(shown_.item.subject));
    sourceCaption_->setText(carbon ? QStringLiteral("From:") : QStringLiteral("Group:"));
    sourceValue_->setText(
        QString::fromStdU16String(carbon ? shown_.row.fromName : shown_.item.groupName));
    dateValue_->setText(QString::fromStdU16String(shown_.row.dateText));
    RefreshItem();
    // The new state is copied into groups_ and the node, so the tree icon and a later group list
    // agree with the store without listing the folder again.
    if (shown_.markedRead) {
        const int g = node->data(0, kGroupIndexRole).toInt();
        const int i = node->data(0, kItemIndexRole).toInt();
        groups_[g].items[i].read = true;
        groups_[g].items[i].image = shown_.row.image;
        node->setIcon(0, ImageIcon(shown_.row.image));
        node->setData(0, kImageRole, static_cast<int>(shown_.row.image));
        host_->WriteTodayCounters();
    }
    pane_->setCurrentWidget(itemPage_);
}

void OutgoingView::RefreshItem() {
    // The font is applied before wrapping because the measurer takes text widths from it. With no
    // item shown, the font is all that changes.
    ApplyFonts();
    if (!itemShown_)
        return;
    WrapBody();
    body_->verticalScrollBar()->setValue(0);
}

void OutgoingView::WrapBody() {
    const bool reformat = Setting(settings::kReformatDisable) == 0;
    // The width is noted before the text goes in. If the new text brings up a scroll bar and the
    // viewport shrinks from 240 to 224, the resize differs from the noted 240 and eventFilter
    // wraps once more.
    bodyWidth_ = body_->viewport()->width();
    // A null measurer stands for a body that is not to be reformatted to the pane's width.
    body_->setPlainText(QString::fromStdU16String(
        shell::DisplayBody(shown_.body, reformat ? measurer_.get() : nullptr)));
}

void OutgoingView::FitListColumns() {
    const int subject = kSubjectColumnWidth * scale_;
    const int from = kFromColumnWidth * scale_;
    const int date = kDateColumnWidth * scale_;
    const int width = list_->viewport()->width();
    if (width >= subject + from + date) {
        list_->setColumnWidth(0, subject);
        list_->setColumnWidth(1, from);
        list_->setColumnWidth(2, date);
        return;
    }
    // A screen narrower than the three columns: the date at the right edge, whole where half the
    // width holds it, and the subject and the sender share what is left, the subject the larger
    // part.
    const QFontMetrics metrics(list_->font());
    const int dateWidth =
        std::min(width / 2, metrics.horizontalAdvance(QStringLiteral("Mon, 30 Sep 2026 00:00:00")) +
                                kDateColumnPadding * scale_);
    const int rest = std::max(0, width - dateWidth);
    list_->setColumnWidth(1, rest * 2 / 5);
    list_->setColumnWidth(0, rest - rest * 2 / 5);
    list_->setColumnWidth(2, dateWidth);
}

bool OutgoingView::eventFilter(QObject* watched, QEvent* event) {
    // The body is wrapped to the pane's width: again when that width changes (the page was laid
    // out after the item was filled in, a scroll bar came or went, the window turned).
    if (watched == body_->viewport() && event->type() == QEvent::Resize && itemShown_ &&
        body_->viewport()->width() != bodyWidth_ && Setting(settings::kReformatDisable) == 0) {
        const int position = body_->verticalScrollBar()->value();
        WrapBody();
        body_->verticalScrollBar()->setValue(position);
    }
    if (watched == splitter_ && event->type() == QEvent::Resize)
        SplitterResized();
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        FitListColumns();
    return QWidget::eventFilter(watched, event);
}

void OutgoingView::ShowGroupList(QTreeWidgetItem* node) {
    ClearPane();
    const int g = node->data(0, kGroupIndexRole).toInt();
    // With an index outside the listing, the blank item page that ClearPane set stays up.
    if (g < 0 || g >= static_cast<int>(groups_.size()))
        return;
    for (const shell::OutgoingRow& row : groups_[g].items) {
        auto* line = new QTreeWidgetItem(list_);
        line->setText(0, QString::fromStdU16String(row.key.subject));
        line->setText(1, QString::fromStdU16String(row.fromName));
        line->setText(2, QString::fromStdU16String(row.dateText));
        line->setIcon(0, ImageIcon(row.image));
        // The record ties the line to its tree node when the line is clicked.
        line->setData(0, Qt::UserRole, row.key.record);
    }
    pane_->setCurrentWidget(list_);
}

// ---- Selection ----------------------------------------------------------------------------

int32_t OutgoingView::SelectedRecord() const {
    const shell::OutgoingRow* row = RowOf(tree_->currentItem());
    return row ? row->key.record : -1;
}

// Gives an empty string unless a group node is current. Refill takes an empty string as no group
// to look for.
QString OutgoingView::SelectedGroupNodeText() const {
    const QTreeWidgetItem* node = tree_->currentItem();
    return node && node->parent() == nullptr ? node->text(0) : QString();
}

bool OutgoingView::SelectedItem(outbox::OutgoingItem* item, std::u16string* body) const {
    // The pane can lag behind the selection or show a notice after a failed load, so the shown
    // item must exist and carry the selected record. On false, the outputs are left untouched;
    // either pointer may be null if that part is not wanted.
    if (!itemShown_ || SelectedRecord() != shown_.row.key.record)
        return false;
    if (item)
        *item = shown_.item;
    if (body)
        *body = shown_.body;
    return true;
}

// Counts from 1 across the groups: with two items in the first group, the first item of the second
// is 3. A group node or no selection gives 0.
int OutgoingView::SelectedPosition() const {
    const std::vector<QTreeWidgetItem*> nodes = ItemNodes();
    const auto at = std::find(nodes.begin(), nodes.end(), tree_->currentItem());
    return at == nodes.end() ? 0 : static_cast<int>(at - nodes.begin()) + 1;
}

int OutgoingView::ItemCount() const {
    return static_cast<int>(ItemNodes().size());
}

// Moves to the following item, crossing from one group into the next. It returns false and leaves
// the selection alone at the last item, on a group without items or with nothing selected.
bool OutgoingView::NextItem() {
    const std::vector<QTreeWidgetItem*> nodes = ItemNodes();
    QTreeWidgetItem* current = tree_->currentItem();
    if (current && current->parent() == nullptr) {
        // From a group node: its first item.
        if (current->childCount() == 0)
            return false;
        SelectNode(current->child(0));
        return true;
    }
    const auto at = std::find(nodes.begin(), nodes.end(), current);
    if (at == nodes.end() || at + 1 == nodes.end())
        return false;
    SelectNode(*(at + 1));
    return true;
}

// A group node is not among the item nodes, so unlike NextItem this does not move from a group; it
// returns false there as on the first item.
bool OutgoingView::PreviousItem() {
    const std::vector<QTreeWidgetItem*> nodes = ItemNodes();
    const auto at = std::find(nodes.begin(), nodes.end(), tree_->currentItem());
    if (at == nodes.end() || at == nodes.begin())
        return false;
    SelectNode(*(at - 1));
    return true;
}

void OutgoingView::ScrollLine(int direction) {
    QScrollBar* bar = body_->verticalScrollBar();
    // The vertical bar of a plain text edit counts lines, so a step of 1 is one line, and the bar
    // stops at its ends. A direction of 0 counts as up.
    bar->setValue(bar->value() + (direction > 0 ? 1 : -1));
}

void OutgoingView::ScrollPage(int direction) {
    const int lineHeight = std::max(1, QFontMetrics(body_->font()).lineSpacing());
    // One line less than fits is scrolled, so the reader keeps a line of context: 200 pixels at 16
    // per line hold 12 lines and scroll 11. A very low pane still moves by one.
    const int lines = std::max(1, body_->viewport()->height() / lineHeight - 1);
    // The count is replaced and not added to, so a new request takes over from a scroll still
    // under way.
    pendingLines_ = direction > 0 ? lines : -lines;
    // The first line moves at once; the timer brings the rest, one line per tick.
    ScrollStep();
    scrollTimer_->start();
}

void OutgoingView::ScrollStep() {
    // Reached when a page is a single line: the direct call in ScrollPage uses it up, the timer is
    // started after that, and its first tick stops it here.
    if (pendingLines_ == 0) {
        scrollTimer_->stop();
        return;
    }
    // The sign of pendingLines_ holds the direction, and the count moves towards zero from either
    // side.
    const int direction = pendingLines_ > 0 ? 1 : -1;
    pendingLines_ -= direction;
    ScrollLine(direction);
    if (pendingLines_ == 0)
        scrollTimer_->stop();
}

// ---- Commands -----------------------------------------------------------------------------

bool OutgoingView::Report(const shell::OutgoingStatus& status) {
    // True is returned for kDone alone; the other results tell the user why. Callers should not
    // add a message of their own.
    switch (status.result) {
        case shell::OutgoingResult::kDone:
            return true;
        case shell::OutgoingResult::kBusy:
            host_->questions().Inform(Text(status.text), Text(shell::kOutboxBusyCaption),
                                      MessageIcon::kInformation);
            return false;
        case shell::OutgoingResult::kCannotOpen:
            host_->questions().Inform(Text(status.text), Text(shell::kOutboxErrorCaption),
                                      MessageIcon::kExclamation);
            return false;
        case shell::OutgoingResult::kChanged:
            host_->questions().Inform(Text(status.text), Text(shell::FolderTitle(folder_)),
                                      MessageIcon::kInformation);
            // The rows no longer match the store, so they are listed anew, which deletes the
            // nodes. After a false result, a caller must not go on using nodes it held.
            Refill();
            return false;
    }
    return false;
}

bool OutgoingView::DeleteSelected() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (node == nullptr)
        return false;
    if (!host_->questions().Ask(Text(shell::kDeleteSelectedQuestion),
                                Text(shell::kDeleteSelectedCaption), MessageIcon::kQuestion))
        return false;
    std::vector<shell::OutgoingKey> keys;
    // On a group node the command covers all the group's items, on an item just that one.
    if (node->parent() == nullptr) {
        for (int i = 0; i < node->childCount(); ++i)
            keys.push_back(RowOf(node->child(i))->key);
    } else {
        keys.push_back(RowOf(node)->key);
    }
    // The node that takes the place of the deleted one gets the selection.
    int position = 0;
    // The position counts groups and items alike in display order, and is taken before the
    // deletion because the refill deletes the nodes.
    for (QTreeWidgetItemIterator it(tree_); *it && *it != node; ++it)
        ++position;
    const shell::OutgoingStatus status = shell::DeleteItems(keys);
    // On kChanged the list was already refilled by Report, and the status count still decides the
    // return value below.
    if (!Report(status) && status.result != shell::OutgoingResult::kChanged)
        return false;
    if (status.ok()) {
        // With nothing current, Refill does not search for the deleted item; the node chosen below
        // then replaces its default selection.
        tree_->setCurrentItem(nullptr);
        Refill();
        QTreeWidgetItemIterator it(tree_);
        QTreeWidgetItem* next = nullptr;
        // With a group and items A and B, deleting A (position 1) selects B. Deleting B (position
        // 2) runs off the end, and the last node seen, A, is taken. An emptied tree leaves null,
        // which brings up the empty folder notice.
        for (int i = 0; *it; ++it, ++i) {
            next = *it;
            if (i == position)
                break;
        }
        SelectNode(next);
    }
    return status.count > 0;
}

bool OutgoingView::DeleteAll() {
    if (!host_->questions().Ask(Text(shell::DeleteAllQuestion(folder_)),
                                Text(shell::kDeleteOutgoingCaption), MessageIcon::kQuestion))
        return false;
    const shell::OutgoingStatus status = shell::DeleteAll(folder_, false);
    if (!Report(status))
        return false;
    // If nothing was deleted, the tree and its selection are left alone.
    if (status.count > 0)
        Refill();
    return status.count > 0;
}

bool OutgoingView::DeleteRead() {
    if (!host_->questions().Ask(Text(shell::kDeleteReadQuestion),
                                Text(shell::kDeleteOutgoingCaption), MessageIcon::kQuestion))
        return false;
    // The true flag is what sets this call apart from DeleteAll, which passes false for the same
    // folder.
    const shell::OutgoingStatus status = shell::DeleteAll(folder_, true);
    if (!Report(status))
        return false;
    if (status.count > 0)
        Refill();
    return status.count > 0;
}

// Starts a pack and returns before it has run: true means that it was scheduled, not that it
// succeeded. The outcome is shown later through Report. False means the background owner already
// holds the progress display.
bool OutgoingView::Pack() {
    progress::Progress& display = host_->progressDisplay();
    if (display.OwnerOf() == progress::kOwnerBackground)
        return false;
    display.Claim(progress::kOwnerBackground);
    display.Begin(progress::kOwnerBackground);
    display.SetText(progress::kOwnerBackground, outbox::kPackProgressText);
    display.SetIcon(progress::kOwnerBackground, progress::kIconPack);
    // The delay returns control to the event loop, so the text and icon can be painted before the
    // pack begins.
    QTimer::singleShot(kPackDelayMs, this, [this] {
        progress::Progress& bar = host_->progressDisplay();
        const shell::OutgoingStatus status = shell::PackOutbox(&bar, progress::kOwnerBackground);
        // The display is ended and released before Report, which may put up a message or refill
        // the list, so it is not held during either.
        bar.End(progress::kOwnerBackground);
        bar.Release();  // the frame lists the folder anew
        Report(status);
    });
    return true;
}

// ---- Layout -------------------------------------------------------------------------------

namespace {

// Split positions are kept per orientation of the window: rows when it stands upright,
// columns when it lies on its side.
bool Landscape(const QWidget* view) {
    const QWidget* top = view->window();
    return top->width() > top->height();
}

}  // namespace

void OutgoingView::RestoreLayout() {
    layoutLandscape_ = Landscape(this);
    settings::SettingsStore store;
    int row1 =
        store.Read(layoutLandscape_ ? settings::kOutboxLayoutCol1 : settings::kOutboxLayoutRow1);
    int row2 =
        store.Read(layoutLandscape_ ? settings::kOutboxLayoutCol2 : settings::kOutboxLayoutRow2);
    if (row1 == 0 && row2 == 0) {
        row1 = kDefaultTreeHeight * scale_;
        row2 = kDefaultPaneHeight * scale_;
    }
    splitter_->setSizes({std::max(row1, 0), std::max(row2, 0)});
}

void OutgoingView::SaveLayout() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return;
    settings::SettingsStore store;
    store.Write(layoutLandscape_ ? settings::kOutboxLayoutCol1 : settings::kOutboxLayoutRow1,
                sizes[0]);
    store.Write(layoutLandscape_ ? settings::kOutboxLayoutCol2 : settings::kOutboxLayoutRow2,
                sizes[1]);
}

void OutgoingView::SplitterResized() {
    // The window turned while the view shows: the positions go to the orientation they were set
    // for (the splitter has not spread its new size yet), and once it has, the other
    // orientation's come back.
    if (!isVisible() || Landscape(this) == layoutLandscape_)
        return;
    SaveLayout();
    layoutLandscape_ = Landscape(this);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            RestoreLayout();
    });
}

// ---- For tests and pictures ---------------------------------------------------------------

QString OutgoingView::notice() const {
    // The text is given while the notice page is up, and an empty string otherwise.
    return pane_->currentWidget() == notice_ ? notice_->text() : QString();
}

// Takes an object name given in the constructor, such as "subject" or "sourceCaption"; an unknown
// name gives an empty string.
QString OutgoingView::FieldText(const char* name) const {
    const auto* label = itemPage_->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

bool OutgoingView::showsItem() const {
    // The item page is also what ClearPane leaves up when blank, so the page alone does not prove
    // that an item is shown.
    return pane_->currentWidget() == itemPage_ && itemShown_;
}

bool OutgoingView::showsGroupList() const {
    return pane_->currentWidget() == list_;
}

}  // namespace ui
