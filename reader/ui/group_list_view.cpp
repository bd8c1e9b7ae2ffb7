#include "reader/ui/group_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "reader/keymap/key_map.h"
#include "reader/shell/resources.h"
#include "reader/ui/after_paint.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/pictures.h"
#include "reader/ui/questions.h"
#include "reader/ui/text.h"
#include "reader/ui/touch.h"
#include "shared/groupdb/group_list.h"
#include "shared/groupdb/maintenance.h"
#include "shared/progress/progress.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {

constexpr int kNameWidth = 122;
constexpr int kCountWidth = 33;
constexpr int kLockWidth = 35;
constexpr int kCellMargin = 4;  // beside a cell's text, per scale
constexpr int kFontPixels = 13;
constexpr int kStateRole = Qt::UserRole + 1;

// Bitmaps of the state icons at scale 1 and 2, by icon index.
int StateBitmap(shell::GroupIcon icon, int scale) {
    // Both tables are indexed by the numeric value of GroupIcon, so their order must follow that
    // enum and its values must stay within 0 to 4, as for icons_. Value 1 gives bitmap 146 at
    // scale 1 and 240 at scale 2.
    static const int small[] = {147, 146, 148, 173, 189};
    static const int large[] = {237, 240, 241, 238, 239};
    const int index = static_cast<int>(icon);
    return scale >= 2 ? large[index] : small[index];
}

}  // namespace

GroupListView::GroupListView(GroupListHost* host, QWidget* parent)
    : QTreeWidget(parent), host_(host) {
    setObjectName(QStringLiteral("groupList"));
    GrabTapAndHold(this);
    // The position arrives in viewport coordinates, which is what itemAt expects and why the
    // viewport does the mapping to global ones. The row under it is selected first because
    // RunCommand works on the current row; over empty space the earlier selection stays.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = itemAt(pos))
            SelectRow(item);
        host_->GroupPopupRequested(viewport()->mapToGlobal(pos));
    });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem*, QTreeWidgetItem*) { host_->RefreshCounter(); });
}

void GroupListView::Setup() {
    const int scale = host_->scale();
    for (QIcon& icon : icons_)
        icon = QIcon();  // drawn again for the scale at first use
    setColumnCount(4);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16 * scale, 16 * scale));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font = this->font();
    font.setPixelSize(kFontPixels * scale);
    setFont(font);
    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSectionResizeMode(QHeaderView::Fixed);
    // The counts grow with the numbers they show (five digits are not cut); the name takes
    // what the row has left (or twice its width, moved sideways, when widened).
    setColumnWidth(1, kCountWidth * scale);
    setColumnWidth(2, kCountWidth * scale);
    setColumnWidth(3, kLockWidth * scale);
    SizeNameColumn();
    if (!setUp_) {
        // A new user's empty list says what to do.
        SetEmptyHint(this, QStringLiteral("No subscribed groups.\nTap Subscribe to add one."),
                     [this] { return !loading(); });
        connect(head, &QHeaderView::sectionClicked, this, [this](int section) {
            if (section == 0)
                ToggleWidth();
        });
        setUp_ = true;
    }
}

void GroupListView::ToggleWidth() {
    widened_ = !widened_;
    SizeNameColumn();
}

void GroupListView::SizeNameColumn() {
    header()->setSectionResizeMode(0, widened_ ? QHeaderView::Fixed : QHeaderView::Stretch);
    if (widened_)
        setColumnWidth(0, 2 * kNameWidth * host_->scale());
}

LoadedGroupRows GroupListView::ReadRows(int32_t signature) {
    LoadedGroupRows loaded;
    loaded.signature = signature;
    loaded.rows = shell::LoadGroupRows(
        signature, [] { return true; },
        [&loaded](const shell::GroupRow& row) {
            loaded.totals.Add(row.state != shell::GroupState::kDamaged ? &row.counts : nullptr);
        });
    return loaded;
}

void GroupListView::Reload() {
    QTreeWidgetItem* heading = headerItem();
    heading->setText(0, host_->CurrentTransportTitle());
    heading->setText(1, QStringLiteral("All"));
    heading->setText(2, QStringLiteral("New"));
    heading->setText(3, QStringLiteral("Lock"));
    for (int c = 1; c < 4; ++c)
        heading->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    host_->RefreshCommandBar();
    host_->SetTitle(Text(shell::StringResource(shell::str::kSubscribedGroups)));
    if (loaded_ && loaded_->signature == host_->CurrentSignature()) {
        Load();  // read already: shown at once
        return;
    }
    loaded_.reset();
    host_->progressDisplay().Begin(progress::kOwnerInterface);
    clear();
    loadPending_ = true;
    // The empty list and the progress bar are painted first; the rows are read right after.
    RunAfterPaint(viewport(), loadDelayMs_, [this] {
        if (!loadPending_)
            return;
        Load();
        host_->progressDisplay().End(progress::kOwnerInterface);
    });
}

void GroupListView::Load() {
    loadPending_ = false;
    progress::Progress& display = host_->progressDisplay();
    settings::SettingsStore store;
    const std::u16string last = store.Read(settings::kLastOpenedGroup);
    store.Write(settings::kLastOpenedGroup, u"");
    const int32_t signature = host_->CurrentSignature();

    clear();
    QTreeWidgetItem* remembered = nullptr;
    int position = 0;
    synchronization::TodayGroupTotals totals;
    std::vector<shell::GroupRow> rows;
    bool complete = true;
    if (loaded_ && loaded_->signature == signature) {
        rows = std::move(loaded_->rows);
        totals = loaded_->totals;
    } else {
        display.SetIcon(progress::kOwnerInterface, progress::kIconConnect);
        rows = shell::LoadGroupRows(
            signature, [&] { return display.Continues(progress::kOwnerInterface); },
            [&](size_t groups) {
                display.SetRange(progress::kOwnerInterface, 0, static_cast<int32_t>(groups));
            },
            [&](const shell::GroupRow& row) {
                // Busy and restore-waiting rows hold the counts last cached.
                totals.Add(row.state != shell::GroupState::kDamaged ? &row.counts : nullptr);
                if (!shell::RowBelongsTo(row, signature))
                    return;
                display.SetText(progress::kOwnerInterface, row.baseName);
                display.SetPosition(progress::kOwnerInterface, ++position);
            });
        complete = display.Continues(progress::kOwnerInterface);
    }
    loaded_.reset();
    for (const shell::GroupRow& row : rows) {
        auto* item = new QTreeWidgetItem(this);
        FillRow(item, row);
        if (row.baseName == last)
            remembered = item;
    }
    if (!remembered && topLevelItemCount() > 0)
        remembered = topLevelItem(0);
    if (remembered)
        SelectRow(remembered);
    if (topLevelItemCount() > 0)
        host_->ListLoaded();
    if (complete)
        host_->WriteTodayCounters(totals);
    else
        host_->WriteTodayCounters();  // the load was stopped: not every group was counted
    host_->RefreshCounter();

    // Groups left in the middle of an update: restore or discard, as the user says.
    const int32_t handled =
        groupdb::Autorestore([this](const std::u16string& question, const std::u16string&) {
            return host_->questions().Ask(QString::fromStdU16String(question),
                                          Text(groupdb::kAutorestoreCaption),
                                          MessageIcon::kExclamation);
        });
    if (handled > 0) {
        if (remembered)
            store.Write(settings::kLastOpenedGroup, remembered->text(0).toStdU16String());
        Load();
    }
}

void GroupListView::FillRow(QTreeWidgetItem* item, const shell::GroupRow& row) {
    const int scale = host_->scale();
    item->setText(0, QString::fromStdU16String(row.baseName));
    QIcon& icon = icons_[static_cast<int>(row.icon)];
    if (icon.isNull())
        icon = QIcon(Picture(StateBitmap(row.icon, scale), scale));
    item->setIcon(0, icon);
    item->setData(0, kStateRole, static_cast<int>(row.state));
    const bool counted = row.state != shell::GroupState::kDamaged;
    const int values[] = {counted ? row.counts.total : 0, counted ? row.counts.unread : 0,
                          counted ? row.counts.locked : 0};
    for (int c = 0; c < 3; ++c) {
        const QString text = QString::asprintf("%d", values[c]);
        item->setText(c + 1, text);
        item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
        const int needed = fontMetrics().horizontalAdvance(text) + 2 * kCellMargin * scale;
        if (needed > columnWidth(c + 1))
            setColumnWidth(c + 1, needed);
    }
}

QTreeWidgetItem* GroupListView::FindRow(const QString& baseName) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == baseName)
            return topLevelItem(i);
    }
    return nullptr;
}

// Also makes the row current and scrolls to it, which UpdateGroup does not, so a refresh from
// outside leaves the user's selection alone.
void GroupListView::RefreshRow(QTreeWidgetItem* item) {
    FillRow(item, shell::ReadGroupRow(item->text(0).toStdU16String()));
    SelectRow(item);
}

// Making another row current emits currentItemChanged, through which the host refreshes its
// counter.
void GroupListView::SelectRow(QTreeWidgetItem* item) {
    setCurrentItem(item);
    item->setSelected(true);
    scrollToItem(item);
}

void GroupListView::UpdateGroup(const QString& baseName) {
    if (QTreeWidgetItem* item = FindRow(baseName))
        FillRow(item, shell::ReadGroupRow(baseName.toStdU16String()));
}

// A name that is not in the list is reported as damaged.
shell::GroupState GroupListView::StateOf(const QString& baseName) const {
    QTreeWidgetItem* item = FindRow(baseName);
    return item ? static_cast<shell::GroupState>(item->data(0, kStateRole).toInt())
                : shell::GroupState::kDamaged;
}

QString GroupListView::SelectedGroup() const {
    QTreeWidgetItem* item = currentItem();
    return item ? item->text(0) : QString();
}

int GroupListView::SelectedPosition() const {
    QTreeWidgetItem* item = currentItem();
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

void GroupListView::NextGroup() {
    // The position is the row's index plus 1. Of four rows, index 2 gives 3, the next index; the
    // last gives 4, which fails the bound, and no selection gives 0, so both stay put.
    const int row = SelectedPosition();  // the next row's index
    if (row > 0 && row < topLevelItemCount())
        SelectRow(topLevelItem(row));
}

void GroupListView::PreviousGroup() {
    // Taking 2 from the position gives the index before: index 2 has position 3 and leads to 1.
    // The first row yields -1 and no selection -2, and neither moves.
    const int row = SelectedPosition() - 2;
    if (row >= 0)
        SelectRow(topLevelItem(row));
}

void GroupListView::HandOverSelection() {
    const QString name = SelectedGroup();
    // With no row selected the stored name is left as it is.
    if (!name.isEmpty()) {
        settings::SettingsStore store;
        store.Write(settings::kLastOpenedGroup, name.toStdU16String());
    }
}

// Returns true only for a busy group, after telling the user; the caller then stops.
bool GroupListView::RefuseBusy(shell::GroupCommandResult result) {
    if (result != shell::GroupCommandResult::kBusy)
        return false;
    host_->questions().Inform(Text(shell::kGroupBusyMessage), Text(shell::kGroupBusyCaption),
                              MessageIcon::kInformation);
    return true;
}

void GroupListView::RunCommand(int32_t command) {
    QTreeWidgetItem* item = currentItem();
    if (!item || item->text(0).isEmpty())
        return;
    const QString name = item->text(0);
    const std::u16string base = name.toStdU16String();
    shell::GroupCommandResult result = shell::GroupCommandResult::kDone;
    switch (command) {
        case shell::cmd::kDeleteAllArticles:
            // Asked before the question, so the user does not confirm something that is then
            // refused.
            if (groupdb::GroupDatabase::IsBusy(base)) {
                result = shell::GroupCommandResult::kBusy;
                break;
            }
            if (!host_->questions().Ask(Text(shell::kDeleteAllQuestion),
                                        Text(shell::kDeleteAllCaption), MessageIcon::kExclamation))
                return;
            result = shell::DeleteAllArticles(base);
            break;
        case shell::cmd::kUnsubscribe:
            if (groupdb::GroupDatabase::IsBusy(base)) {
                result = shell::GroupCommandResult::kBusy;
                break;
            }
            if (!host_->questions().Ask(QString::fromStdU16String(shell::UnsubscribeQuestion(base)),
                                        Text(shell::kUnsubscribeCaption), MessageIcon::kQuestion))
                return;
            result = shell::UnsubscribeGroup(base);
            if (result == shell::GroupCommandResult::kDone) {
                // Deleting the item takes its row out of the tree. The return below is needed
                // because RefreshRow would otherwise use the deleted item.
                delete item;
                host_->WriteTodayCounters();
                host_->RefreshCounter();
                return;
            }
            break;
        case shell::cmd::kMarkAllRead:
            result = shell::MarkAllArticles(base, true);
            break;
        case shell::cmd::kMarkAllUnread:
            result = shell::MarkAllArticles(base, false);
            break;
        case shell::cmd::kTogglePassive:
            result = shell::TogglePassive(base);
            break;
        default:
            return;
    }
    if (RefuseBusy(result))
        return;
    // Results other than done and busy end here silently, with the row unchanged.
    if (result == shell::GroupCommandResult::kDone) {
        RefreshRow(item);
        host_->WriteTodayCounters();
    }
}

bool GroupListView::event(QEvent* event) {
    if (TakeTapAndHold(this, event, [this](const QPoint& local, const QPoint& global) {
            if (QTreeWidgetItem* item = itemAt(local))
                SelectRow(item);
            // Set before the pop-up is requested, so that the release ending the hold does not
            // also open the group; mouseReleaseEvent uses it up once.
            suppressClick_ = true;
            host_->GroupPopupRequested(global);
        }))
        return true;
    return QTreeWidget::event(event);
}

void GroupListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (suppressClick_) {
        suppressClick_ = false;
        return;
    }
    if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
        SelectRow(item);
        host_->OpenGroupRequested(item->text(0));
    }
}

void GroupListView::keyReleaseEvent(QKeyEvent* event) {
    // The keys the list acts on when pressed are not dispatched again when released.
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Accepted so that the release does not travel on to the parent widget.
            event->accept();
            return;
        default:
            QTreeWidget::keyReleaseEvent(event);
    }
}

void GroupListView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            host_->DispatchKey(keymap::key::kLeft);
            return;
        case Qt::Key_Right:
            host_->DispatchKey(keymap::key::kRight);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!SelectedGroup().isEmpty())
                host_->OpenGroupRequested(SelectedGroup());
            return;
        // Up and Down come here too: the tree moves the current row itself, and the change signal
        // refreshes the counter.
        default:
            QTreeWidget::keyPressEvent(event);
    }
}

}  // namespace ui
