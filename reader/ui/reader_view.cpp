#include "reader/ui/reader_view.h"

#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "reader/keymap/screen_modes.h"
#include "reader/shell/resources.h"
#include "reader/shell/thread_tree.h"
#include "reader/transport/transport_session_adapter.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {
constexpr int kDefaultTreeHeight = 100;
constexpr int kDefaultViewerHeight = 200;

// Split positions are kept per orientation of the window: rows when it stands upright,
// columns when it lies on its side.
bool Landscape(const QWidget* view) {
    const QWidget* top = view->window();
    return top->width() > top->height();
}
}  // namespace

ReaderView::ReaderView(ReaderHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("readerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(4 * host->scale());
    tree_ = new ThreadTreeView(this, splitter_);
    tree_->setMinimumSize(0, 0);
    viewer_ = new ArticleViewer(this, splitter_);
    viewer_->setObjectName(QStringLiteral("articleViewer"));
    viewer_->setMinimumSize(0, 0);
    splitter_->addWidget(tree_);
    splitter_->addWidget(viewer_);
    splitter_->installEventFilter(this);
    layout->addWidget(splitter_);
}

ReaderView::~ReaderView() {
    // Must run here, while the members still exist: the child widgets are deleted later, by the
    // base destructor, and the tree would then still point to a destroyed group.
    CloseGroup();
}

// Returns false with *failed false when no last group is stored, and with *failed true when it is
// busy or cannot be opened. In both cases the previous group is already closed and the view empty.
bool ReaderView::OpenGroup(bool* failed) {
    *failed = false;
    settings::SettingsStore store;
    const std::u16string name = store.Read(settings::kLastOpenedGroup);
    CloseGroup();
    if (name.empty())
        return false;
    // A group that a run (of this program or another) works on is not opened here: its
    // marker stays its holder's.
    if (groupdb::GroupDatabase::IsBusy(name) || !group_.Open(name)) {
        *failed = true;
        return false;
    }
    const std::u16string file = host_->transportFile();
    if (!file.empty())
        factory_ =
            std::make_unique<transport::LibraryTransportFactory>(file, host_->transportFolder());
    // With no transport file, factory_ is still null from CloseGroup(), and the group gets no
    // factory.
    group_.SetTransportFactory(factory_.get());
    // The setting is the inverse of the group's flag: flag set writes 0, flag clear writes 1.
    store.Write(settings::kReformatDisable, group_.HasGroupFlag(groupdb::kGroupReformat) ? 0 : 1);
    viewer_->Clear();
    tree_->LoadGroup(&group_);
    return true;
}

// The order matters: the tree lets go of the group before it closes, and the group lets go of the
// factory before reset() destroys it. Also runs when no group was opened.
void ReaderView::CloseGroup() {
    tree_->LoadGroup(nullptr);
    viewer_->Clear();
    group_.SetTransportFactory(nullptr);
    group_.Close();
    factory_.reset();
}

void ReaderView::ArticleSelected(int32_t record) {
    host_->RefreshCounter();
    if (record < 0 || !group_.SelectByNumber(record)) {
        viewer_->Clear();
        return;
    }
    const int32_t mode = host_->currentMode();
    if (mode == keymap::mode::kSplit || mode == keymap::mode::kArticle) {
        shell::RememberArticle(group_.baseName(), record);
        viewer_->ShowArticle(group_);
    }
}

void ReaderView::TreeDoubleTapped() {
    const int32_t mode = host_->currentMode();
    if (mode == keymap::mode::kSplit)
        host_->RequestMode(keymap::mode::kThreadList);
    else if (mode == keymap::mode::kThreadList)
        host_->RequestMode(keymap::mode::kArticle);
}

void ReaderView::ArticleMarkedRead(int32_t record) {
    // The selection may have moved on meanwhile; without this test another article's row would be
    // marked.
    if (tree_->SelectedRecord() == record)
        tree_->MarkSelectedShownRead();
}

void ReaderView::SaveLayout() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() != 2)
        return;
    settings::SettingsStore store;
    store.Write(layoutLandscape_ ? settings::kReaderLayoutCol1 : settings::kReaderLayoutRow1,
                sizes[0]);
    store.Write(layoutLandscape_ ? settings::kReaderLayoutCol2 : settings::kReaderLayoutRow2,
                sizes[1]);
}

void ReaderView::RestoreLayout() {
    layoutLandscape_ = Landscape(this);
    settings::SettingsStore store;
    int row1 =
        store.Read(layoutLandscape_ ? settings::kReaderLayoutCol1 : settings::kReaderLayoutRow1);
    int row2 =
        store.Read(layoutLandscape_ ? settings::kReaderLayoutCol2 : settings::kReaderLayoutRow2);
    if (row1 == 0 && row2 == 0) {
        row1 = kDefaultTreeHeight * host_->scale();
        row2 = kDefaultViewerHeight * host_->scale();
    }
    splitter_->setSizes({std::max(row1, 0), std::max(row2, 0)});
}

bool ReaderView::eventFilter(QObject* watched, QEvent* event) {
    // The window turned while the split screen shows: its positions go to the orientation they
    // were set for (the splitter has not spread its new size yet), and once it has, the other
    // orientation's come back.
    if (watched == splitter_ && event->type() == QEvent::Resize &&
        host_->currentMode() == keymap::mode::kSplit && isVisible() &&
        Landscape(this) != layoutLandscape_) {
        SaveLayout();
        layoutLandscape_ = Landscape(this);
        QTimer::singleShot(0, this, [this] {
            if (host_->currentMode() == keymap::mode::kSplit && isVisible())
                RestoreLayout();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderView::ShowViewerOnly() {
    // The splitter shares out its real height in proportion, so before layout, at height 0, the
    // sizes 0 and 1 still favour the viewer.
    splitter_->setSizes({0, std::max(1, height())});
}

void ReaderView::ShowTreeOnly() {
    splitter_->setSizes({std::max(1, height()), 0});
}

PlaceholderView::PlaceholderView(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(text, this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    layout->addWidget(label_);
}

void PlaceholderView::SetText(const QString& text) {
    label_->setText(text);
}

}  // namespace ui
