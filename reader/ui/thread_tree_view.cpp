#include "reader/ui/thread_tree_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "reader/shell/resources.h"
#include "reader/ui/after_paint.h"
#include "reader/ui/assets/finger.h"
#include "reader/ui/assets/pictures.h"
#include "reader/ui/questions.h"
#include "reader/ui/touch.h"
#include "shared/groupdb/group_database.h"
#include "shared/progress/progress.h"
#include "shared/rules/group_rules.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {

constexpr int kFontPixels = 13;
// A level of nesting, and the expand arrow's room: two thirds of a finger.
constexpr int kIndentPixels = kFingerRowPixels * 2 / 3;
constexpr char16_t kLoadingText[] = u"Loading list...";

// Bitmaps of the article icons at scale 1 and 2, by ArticleIcon.
int IconBitmap(int icon, int scale) {
    // The icon's number indexes these tables without a range check. A new ArticleIcon value needs
    // an entry in both, and the icons_ array and the loop that fills it must grow with them.
    static const int small[] = {135, 136, 137, 139, 163, 257};
    static const int large[] = {244, 246, 245, 249, 247, 258};
    return scale >= 2 ? large[icon] : small[icon];
}

}  // namespace

// ---- Model --------------------------------------------------------------------------------------

ThreadModel::ThreadModel(int scale, QObject* parent) : QAbstractItemModel(parent), scale_(scale) {
    for (int i = 0; i < 6; ++i)
        icons_[i] = QIcon(Picture(IconBitmap(i, scale), scale));
    // A single empty list stands for the root's children, so that rowCount() and index() can use
    // children_.back() before the first Reset.
    children_.resize(1);
}

// The reset signals enclose the whole change because all indexes handed out before carry item
// numbers of the old tree.
void ThreadModel::Reset(groupdb::GroupDatabase* db, shell::ThreadTree tree, bool flat) {
    beginResetModel();
    db_ = db;
    tree_ = std::move(tree);
    flat_ = flat;
    const size_t n = tree_.items.size();
    // One list per item plus a last one for the root. Parents -1, 0, 0, -1 give children_[0] = {1,
    // 2}, children_[4] = {0, 3} and row_ = {0, 0, 1, 1}.
    children_.assign(n + 1, {});
    row_.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const int32_t parent = tree_.items[i].parent;
        std::vector<int32_t>& siblings = parent < 0 ? children_[n] : children_[parent];
        row_[i] = static_cast<int32_t>(siblings.size());
        siblings.push_back(static_cast<int32_t>(i));
    }
    // Null strings mark texts not read yet; data() fills them one at a time.
    texts_.assign(n, QString());
    endResetModel();
}

// The item number travels in the index's internal id. An invalid index, which Qt uses for the
// root, gives -1.
int32_t ThreadModel::ItemOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<int32_t>(index.internalId()) : -1;
}

// The range check also turns -1 into the invalid index. parent() relies on this for thread starts,
// whose parent is negative.
QModelIndex ThreadModel::IndexOf(int32_t item) const {
    if (item < 0 || item >= static_cast<int32_t>(tree_.items.size()))
        return QModelIndex();
    return createIndex(row_[item], 0, static_cast<quintptr>(item));
}

// Changes the icon in the model's tree only; the group is not written. The row keeps its cached
// text and its place, so a single decoration change is enough and the view keeps its selection and
// open threads.
void ThreadModel::SetIcon(int32_t item, shell::ArticleIcon icon) {
    if (item < 0 || item >= static_cast<int32_t>(tree_.items.size()))
        return;
    tree_.items[item].icon = icon;
    const QModelIndex at = IndexOf(item);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

QModelIndex ThreadModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return QModelIndex();
    const int32_t p = ItemOf(parent);
    const std::vector<int32_t>& siblings = p < 0 ? children_.back() : children_[p];
    if (row >= static_cast<int>(siblings.size()))
        return QModelIndex();
    return createIndex(row, 0, static_cast<quintptr>(siblings[row]));
}

QModelIndex ThreadModel::parent(const QModelIndex& index) const {
    const int32_t item = ItemOf(index);
    if (item < 0)
        return QModelIndex();
    return IndexOf(tree_.items[item].parent);
}

int ThreadModel::rowCount(const QModelIndex& parent) const {
    // Follows Qt's rule for tree models that only column 0 has children.
    if (parent.column() > 0)
        return 0;
    const int32_t p = ItemOf(parent);
    return static_cast<int>(p < 0 ? children_.back().size() : children_[p].size());
}

int ThreadModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant ThreadModel::data(const QModelIndex& index, int role) const {
    const int32_t item = ItemOf(index);
    if (item < 0)
        return QVariant();
    const shell::ThreadItem& entry = tree_.items[item];
    if (role == Qt::DecorationRole)
        return icons_[static_cast<int>(entry.icon)];
    // Watched threads in bold, highlighted articles on a marked ground.
    if (role == Qt::FontRole && (entry.verdict & rules::kWatched) != 0) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::BackgroundRole && (entry.verdict & rules::kHighlighted) != 0)
        return QColor(255, 236, 140);
    if (role == Qt::ForegroundRole && (entry.verdict & rules::kHighlighted) != 0)
        return QColor(Qt::black);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    QString& text = texts_[item];
    if (text.isNull() && db_ != nullptr) {
        // Reading a row's text moves the group's current record: put it back.
        const int32_t current = db_->currentNumber();
        text = QString::fromStdU16String(shell::ItemText(*db_, entry.record, flat_));
        if (current >= 0)
            db_->SelectByNumber(current);
    }
    return text;
}

// ---- View ---------------------------------------------------------------------------------------

ThreadTreeView::ThreadTreeView(ThreadTreeHost* host, QWidget* parent)
    : QTreeView(parent), host_(host), model_(new ThreadModel(host->scale(), this)) {
    setObjectName(QStringLiteral("threadTree"));
    setModel(model_);
    const int scale = host->scale();
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(kIndentPixels * scale);
    setIconSize(QSize(16 * scale, 16 * scale));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideRight);
    QFont font = this->font();
    font.setPixelSize(kFontPixels * scale);
    setFont(font);
    GrabTapAndHold(this);
    // The view of ignored articles says so when it has none (tap and hold goes back).
    SetEmptyHint(
        this, QStringLiteral("No ignored articles.\nTap and hold, Ignored Articles, to go back."),
        [this] { return options_.ignoredView && listReady_ && !buildPending_; });
    connect(this, &QTreeView::expanded, this, &ThreadTreeView::OpenThread);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = indexAt(pos);
        if (at.isValid())
            SelectIndex(at);
        host_->ArticlePopupRequested(viewport()->mapToGlobal(pos));
    });
}

void ThreadTreeView::LoadGroup(groupdb::GroupDatabase* db) {
    db_ = db;
    settings::SettingsStore store;
    options_.unreadOnly = store.Read(settings::kShowUnreadOnly) != 0;
    options_.flat = store.Read(settings::kArtListViewMode) != 0;
    listReady_ = false;
    if (db == nullptr) {
        model_->Reset(nullptr, shell::ThreadTree(), options_.flat);
        return;
    }
    // Articles that a "mark read" rule made since they arrived are read from now on.
    if (db->IsOpen())
        rules::MarkReadByRules(*db, rules::RulesForGroup(*db, rules::LoadRules(), rules::Today()));
    RequestRebuild();
}

void ThreadTreeView::RequestRebuild() {
    if (busy_ || db_ == nullptr)
        return;
    settings::SettingsStore store;
    options_.lockedView = store.Read(settings::kHideLocked);
    setRootIsDecorated(!options_.flat);
    progress::Progress& display = host_->progressDisplay();
    display.Begin(progress::kOwnerInterface);
    display.SetText(progress::kOwnerInterface, kLoadingText);
    display.SetRange(progress::kOwnerInterface, 0, db_->RecordCount());
    buildPending_ = true;
    // The build waits only for the screen change (and the progress bar) to be painted; the
    // tree itself may be hidden (the article screen).
    RunAfterPaint(window(), host_->taskTimeoutMs(), [this] {
        if (buildPending_)
            Rebuild();
    });
}

void ThreadTreeView::Rebuild() {
    buildPending_ = false;
    if (db_ == nullptr || !db_->IsOpen() || busy_)
        return;
    busy_ = true;
    progress::Progress& display = host_->progressDisplay();
    options_.structured = host_->structuredTransport();
    options_.filter = filter_.toStdU16String();
    rules_ = rules::RulesForGroup(*db_, rules::LoadRules(), rules::Today());
    options_.rules = &rules_;
    shell::ThreadTree tree;
    if (display.Continues(progress::kOwnerInterface)) {
        shell::BuildThreadTree(
            *db_, options_,
            [&display](int32_t visited) {
                if (visited % 256 == 0)
                    display.SetPosition(progress::kOwnerInterface, visited);
                return display.Continues(progress::kOwnerInterface);
            },
            &tree);
    }
    model_->Reset(db_, std::move(tree), options_.flat);
    // The view of ignored articles on a grey ground, so that it is not taken for the group.
    if (options_.ignoredView != greyed_) {
        greyed_ = options_.ignoredView;
        setStyleSheet(greyed_ ? QStringLiteral("QTreeView { background: rgb(226, 226, 226); }")
                              : QString());
    }
    // Replies are shown open below their thread start; thread starts stay closed, so the
    // replies of a thread are opened when its start is first expanded (OpenThread).
    threadOpened_.assign(model_->tree().items.size(), false);
    display.End(progress::kOwnerInterface);
    busy_ = false;
    host_->TreeBuilt();
}

void ThreadTreeView::OpenThread(const QModelIndex& start) {
    const int32_t first = model_->ItemOf(start);
    const std::vector<shell::ThreadItem>& items = model_->tree().items;
    if (first < 0 || items[first].parent >= 0 || threadOpened_.size() != items.size() ||
        threadOpened_[first])
        return;
    threadOpened_[first] = true;
    // The thread's items follow its start in pre-order, deeper than it.
    for (size_t i = first + 1; i < items.size() && items[i].depth > items[first].depth; ++i) {
        if (items[i].expanded)
            setExpanded(model_->IndexOf(static_cast<int32_t>(i)), true);
    }
}

void ThreadTreeView::SelectInitialArticle(int32_t record) {
    // Set before anything is selected, so that the first selection already reaches the host.
    listReady_ = true;
    if (db_ == nullptr)
        return;
    // Without a wanted record and with read articles shown, the remembered article is taken, or
    // else record 0. With unread articles only, record stays negative and the search below looks
    // for the first item that is not locked.
    if (record < 0 && !options_.unreadOnly) {
        record = shell::RememberedArticle(db_->baseName());
        if (record < 0)
            record = 0;
    }
    const std::vector<shell::ThreadItem>& items = model_->tree().items;
    QModelIndex found;
    if (record >= 0) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].record == record) {
                found = model_->IndexOf(static_cast<int32_t>(i));
                break;
            }
        }
    } else if (!items.empty()) {
        QModelIndex at = model_->index(0, 0, QModelIndex());
        // indexBelow() sees visible rows only, so each locked row is opened before moving on. With
        // a locked start and an unlocked reply, the start is opened and the reply is chosen. If
        // all items are locked, `at` becomes invalid and the first row is taken below.
        while (at.isValid() && items[model_->ItemOf(at)].icon == shell::ArticleIcon::kLocked) {
            setExpanded(at, true);
            at = indexBelow(at);
        }
        found = at;
    }
    if (!found.isValid())
        found = model_->index(0, 0, QModelIndex());
    if (found.isValid()) {
        SelectIndex(found);
    } else {
        // An empty list causes no change of the current index, so the host is told directly.
        host_->ArticleSelected(-1);
    }
}

void ThreadTreeView::SelectIndex(const QModelIndex& index) {
    // Setting a different current index calls currentChanged() and through it the host before the
    // scrolling is done.
    setCurrentIndex(index);
    scrollTo(index);
}

void ThreadTreeView::SelectItem() {
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void ThreadTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (!listReady_ || busy_)
        return;
    // While the host handles the selection, further changes of the current row are not reported,
    // and rebuild requests are ignored.
    busy_ = true;
    host_->ArticleSelected(SelectedRecord());
    busy_ = false;
}

int32_t ThreadTreeView::SelectedRecord() const {
    const int32_t item = model_->ItemOf(currentIndex());
    return item < 0 ? -1 : model_->tree().items[item].record;
}

// Opens the current row first, so the step enters its replies. On a closed thread start this
// selects the first reply, where NextCollapsed() goes on to the next thread. At the last row it
// returns false and the selection stays.
bool ThreadTreeView::NextArticle() {
    const QModelIndex at = currentIndex();
    if (!at.isValid())
        return false;
    setExpanded(at, true);
    const QModelIndex next = indexBelow(at);
    if (!next.isValid())
        return false;
    SelectIndex(next);
    return true;
}

bool ThreadTreeView::NextCollapsed() {
    const QModelIndex at = currentIndex();
    const QModelIndex next = at.isValid() ? indexBelow(at) : QModelIndex();
    if (!next.isValid())
        return false;
    SelectIndex(next);
    return true;
}

// Goes to the visible row above and opens nothing, so a closed thread above is entered at its
// start and not at its last reply.
bool ThreadTreeView::PreviousArticle() {
    const QModelIndex at = currentIndex();
    const QModelIndex previous = at.isValid() ? indexAbove(at) : QModelIndex();
    if (!previous.isValid())
        return false;
    SelectIndex(previous);
    return true;
}

int ThreadTreeView::ItemCount() const {
    return static_cast<int>(model_->tree().items.size());
}

int ThreadTreeView::SelectedPosition() const {
    const int32_t item = model_->ItemOf(currentIndex());
    return item < 0 ? ItemCount() : item + 1;  // the items are in pre-order
}

int32_t ThreadTreeView::ThreadPositionBitmap() const {
    const int32_t item = model_->ItemOf(currentIndex());
    // `next` is the item of the visible row below, so the result can change when a thread is
    // opened or closed. It is -1 at the last row.
    const int32_t next = item < 0 ? -1 : model_->ItemOf(indexBelow(currentIndex()));
    return shell::ThreadPositionBitmap(model_->tree(), item, next, host_->scale());
}

void ThreadTreeView::MarkSelectedShownRead() {
    const int32_t item = model_->ItemOf(currentIndex());
    if (item >= 0)
        model_->SetIcon(item, shell::ArticleIcon::kRead);
}

// Leaves the group's current record on this item, so the caller has to select the wanted one
// again. `item` must be a valid item number.
void ThreadTreeView::RefreshIcon(int32_t item) {
    if (db_ != nullptr && db_->SelectByNumber(model_->tree().items[item].record))
        model_->SetIcon(item, shell::IconOf(db_->current()));
}

std::vector<int32_t> ThreadTreeView::ThreadItems(int32_t item) const {
    const std::vector<shell::ThreadItem>& items = model_->tree().items;
    int32_t start = item;
    while (items[start].parent >= 0)
        start = items[start].parent;
    std::vector<int32_t> thread;
    // In pre-order a thread is the run of deeper items after its start. With depths 0, 1, 2, 1, 0
    // and item 2, the climb ends at 0 and the result is {1, 2, 3, 0}.
    for (size_t i = start + 1; i < items.size() && items[i].depth > items[start].depth; ++i)
        thread.push_back(static_cast<int32_t>(i));
    thread.push_back(start);
    return thread;
}

bool ThreadTreeView::SelectedRuleTarget(shell::RuleTarget* target) {
    const int32_t item = model_->ItemOf(currentIndex());
    if (db_ == nullptr || !db_->IsOpen() || item < 0)
        return false;
    const std::vector<shell::ThreadItem>& items = model_->tree().items;
    int32_t start = item;
    while (items[start].parent >= 0)
        start = items[start].parent;
    const bool ok = shell::RuleTargetOf(*db_, items[item].record, items[start].record, target);
    db_->SelectByNumber(items[item].record);  // the selected article stays the current one
    return ok;
}

void ThreadTreeView::UpdateRuleEntries(QMenu* popup) {
    shell::RuleTarget target;
    const bool selected = SelectedRuleTarget(&target);
    const std::vector<rules::Rule> list =
        selected ? rules::LoadRules() : std::vector<rules::Rule>();
    for (QAction* action : popup->actions()) {
        if (!action->data().isValid())
            continue;
        const int32_t command = action->data().toInt();
        if (!shell::IsArticleRuleCommand(command))
            continue;
        if (command == shell::cmd::kIgnoredView) {
            action->setCheckable(true);
            action->setChecked(options_.ignoredView);
            continue;
        }
        const bool inForce = selected && shell::FindRule(list, command, target) >= 0;
        action->setText(
            QString::fromStdU16String(std::u16string(shell::RuleCommandText(command, inForce))));
        action->setEnabled(action->isEnabled() && selected);
    }
}

bool ThreadTreeView::RunRuleCommand(int32_t command) {
    if (command == shell::cmd::kIgnoredView) {
        options_.ignoredView = !options_.ignoredView;
        RequestRebuild();
        return true;
    }
    shell::RuleTarget target;
    if (!SelectedRuleTarget(&target))
        return true;  // the tree's command, with nothing to work on
    std::u16string error;
    if (!shell::ToggleArticleRule(command, target, &error)) {
        host_->questions().Inform(QString::fromStdU16String(error), QStringLiteral("Error"),
                                  MessageIcon::kExclamation);
        return true;
    }
    RequestRebuild();
    return true;
}

bool ThreadTreeView::RunCommand(int32_t command) {
    namespace cmd = shell::cmd;
    if (shell::IsArticleRuleCommand(command))
        return RunRuleCommand(command);
    if (command == cmd::kToggleStructured) {
        ToggleStructuredView();
        return true;
    }
    switch (command) {
        case cmd::kToggleLocking:
        case cmd::kToggleReadMark:
        case cmd::kMarkThreadRead:
        case cmd::kMarkThreadUnread:
        case cmd::kDeleteArticle:
        case cmd::kDeleteThread:
            break;
        default:
            return false;
    }
    const int32_t item = model_->ItemOf(currentIndex());
    if (db_ == nullptr || item < 0)
        return true;  // the tree's command, with nothing to work on
    const int32_t record = model_->tree().items[item].record;
    // Toggles the deleted mark of one article; a locked article is left as it is.
    const auto toggleDeleted = [this](int32_t n) {
        if (!db_->SelectByNumber(n) || db_->IsLocked())
            return;
        if (db_->IsDeleted())
            db_->Undelete(n);
        else
            db_->Delete(n);
    };
    switch (command) {
        case cmd::kToggleLocking:
            if (db_->SelectByNumber(record))
                db_->SetLocked(record, db_->IsLocked() ? 0 : 1);
            RefreshIcon(item);
            break;
        case cmd::kToggleReadMark:
            if (db_->SelectByNumber(record))
                db_->SetRead(record, !db_->IsRead());
            RefreshIcon(item);
            break;
        case cmd::kMarkThreadRead:
        case cmd::kMarkThreadUnread:
            for (int32_t i : ThreadItems(item)) {
                db_->SetRead(model_->tree().items[i].record, command == cmd::kMarkThreadRead);
                RefreshIcon(i);
            }
            break;
        case cmd::kDeleteArticle:
            toggleDeleted(record);
            RefreshIcon(item);
            break;
        case cmd::kDeleteThread:
            for (int32_t i : ThreadItems(item)) {
                toggleDeleted(model_->tree().items[i].record);
                RefreshIcon(i);
            }
            break;
    }
    db_->SelectByNumber(record);  // the selected article stays the group's current one
    return true;
}

void ThreadTreeView::ToggleStructuredView() {
    options_.flat = !options_.flat;
    settings::SettingsStore store;
    // LoadGroup reads this setting back, so the choice also holds for groups opened later.
    store.Write(settings::kArtListViewMode, options_.flat ? 1 : 0);
    RequestRebuild();
}

void ThreadTreeView::ToggleLockedView() {
    settings::SettingsStore store;
    int32_t locked = store.Read(settings::kHideLocked);
    // Only 0 and -1 are exchanged; another value is written back as it was.
    if (locked == 0)
        locked = -1;
    else if (locked == -1)
        locked = 0;
    store.Write(settings::kHideLocked, locked);
    RequestRebuild();
}

void ThreadTreeView::SetFilter(const QString& filter) {
    // Takes effect at the next Rebuild, which copies it into the options; no build is requested
    // here. A filter of blanks becomes empty.
    filter_ = filter.trimmed();
}

void ThreadTreeView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Left and Right walk through the articles. The base class is not called, so its own
        // opening and closing by these keys does not happen.
        case Qt::Key_Left:
            PreviousArticle();
            return;
        case Qt::Key_Right:
            NextArticle();
            return;
        default:
            // Every other key goes to the key map through the window when it is released.
            event->ignore();
    }
}

void ThreadTreeView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // Keeps the release from travelling on to the window, which would act on a key already
        // used here.
        event->accept();  // handled when pressed
        return;
    }
    event->ignore();
}

void ThreadTreeView::mouseDoubleClickEvent(QMouseEvent*) {
    // No expand or collapse on a double tap: it changes the screen.
    host_->TreeDoubleTapped();
}

bool ThreadTreeView::event(QEvent* event) {
    // The hold gets the first look at each event, and what it takes does not reach the tree.
    if (TakeTapAndHold(this, event, [this](const QPoint& local, const QPoint& global) {
            const QModelIndex at = indexAt(local);
            if (at.isValid())
                SelectIndex(at);
            host_->ArticlePopupRequested(global);
        }))
        return true;
    return QTreeView::event(event);
}

}  // namespace ui
