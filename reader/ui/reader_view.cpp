#include "reader/ui/reader_view.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "shared/settings/settings_store.h"

namespace ui {

namespace {
constexpr int kDefaultTreeHeight = 100;
constexpr int kDefaultViewerHeight = 200;
}  // namespace

ReaderView::ReaderView(int scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setObjectName(QStringLiteral("readerView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(4 * scale);
    tree_ = new QLabel(splitter_);
    tree_->setObjectName(QStringLiteral("threadTree"));
    tree_->setAlignment(Qt::AlignCenter);
    tree_->setWordWrap(true);
    tree_->setMinimumSize(0, 0);
    viewer_ = new QLabel(splitter_);
    viewer_->setObjectName(QStringLiteral("articleViewer"));
    viewer_->setAlignment(Qt::AlignCenter);
    viewer_->setWordWrap(true);
    viewer_->setMinimumSize(0, 0);
    splitter_->addWidget(tree_);
    splitter_->addWidget(viewer_);
    layout->addWidget(splitter_);
}

ReaderView::~ReaderView() {
    CloseGroup();
}

bool ReaderView::OpenGroup(bool* failed) {
    *failed = false;
    settings::SettingsStore store;
    const std::u16string name = store.Read(settings::kLastOpenedGroup);
    CloseGroup();
    if (name.empty())
        return false;
    if (!group_.Open(name)) {
        *failed = true;
        return false;
    }
    const QString count = QString::number(group_.ArticleCount());
    tree_->setText(QString::fromStdU16String(name) + QStringLiteral("\n") + count +
                   QStringLiteral(" articles"));
    viewer_->setText(QString());
    store.Write(settings::kReformatDisable, group_.HasGroupFlag(groupdb::kGroupReformat) ? 0 : 1);
    return true;
}

void ReaderView::CloseGroup() {
    group_.Close();
    tree_->setText(QString());
    viewer_->setText(QString());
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
    if (row1 == 0 && row2 == 0) {
        row1 = kDefaultTreeHeight * scale_;
        row2 = kDefaultViewerHeight * scale_;
    }
    splitter_->setSizes({std::max(row1, 0), std::max(row2, 0)});
}

void ReaderView::ShowViewerOnly() {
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
