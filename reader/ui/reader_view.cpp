/*
 * Joins the thread tree and the article viewer in a vertical splitter and owns the group database
 * both show. Opening a group first closes the previous one, then attaches a transport factory and
 * loads the tree; a selected record is then looked up in the group and, depending on the screen
 * mode, shown. The tree and the group hold plain pointers to objects owned here, so closing
 * detaches them before anything is released. The same splitter serves the single-pane modes by
 * giving one pane no height.
 */
#include "reader/ui/reader_view.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "reader/shell/resources.h"
#include "reader/shell/thread_tree.h"
#include "reader/transport/transport_session_adapter.h"
#include "shared/settings/settings_store.h"

namespace ui {

namespace {
constexpr int kDefaultTreeHeight = 100;
constexpr int kDefaultViewerHeight = 200;
}  // namespace

ReaderView::ReaderView(ReaderHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("readerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    // Collapsible panes with zero minimum sizes let either pane shrink to nothing, as the
    // single-pane layouts need.
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(4 * host->scale());
    tree_ = new ThreadTreeView(this, splitter_);
    tree_->setMinimumSize(0, 0);
    viewer_ = new ArticleViewer(this, splitter_);
    viewer_->setObjectName(QStringLiteral("articleViewer"));
    viewer_->setMinimumSize(0, 0);
    // The tree is pane 0 and the viewer pane 1; the saved and restored sizes rely on this order.
    splitter_->addWidget(tree_);
    splitter_->addWidget(viewer_);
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
    // In other modes, such as the thread list, the record is selected in the group but neither
    // remembered nor shown.
    if (mode == shell::mode::kSplit || mode == shell::mode::kArticle) {
        shell::RememberArticle(group_.baseName(), record);
        viewer_->ShowArticle(group_);
    }
}

// Split leads to the thread list and the thread list to the article; other modes ignore the double
// tap.
void ReaderView::TreeDoubleTapped() {
    const int32_t mode = host_->currentMode();
    if (mode == shell::mode::kSplit)
        host_->RequestMode(shell::mode::kThreadList);
    else if (mode == shell::mode::kThreadList)
        host_->RequestMode(shell::mode::kArticle);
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
    store.Write(settings::kReaderLayoutRow1, sizes[0]);
    store.Write(settings::kReaderLayoutRow2, sizes[1]);
}

void ReaderView::RestoreLayout() {
    settings::SettingsStore store;
    int row1 = store.ReadInt(settings::kReaderLayoutRow1.name);
    int row2 = store.ReadInt(settings::kReaderLayoutRow2.name);
    // Only two zeros count as nothing stored, since a single zero is a collapsed pane. At scale 2
    // the defaults become 200 and 400.
    if (row1 == 0 && row2 == 0) {
        row1 = kDefaultTreeHeight * host_->scale();
        row2 = kDefaultViewerHeight * host_->scale();
    }
    splitter_->setSizes({std::max(row1, 0), std::max(row2, 0)});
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
