// The thread tree of the open group: threads or a flat list, an icon per article, the
// per-article commands. A model over the tree the core builds, so that a big group opens
// without one widget item per article; texts are read from the group when a row is drawn.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>
#include <cstdint>
#include <vector>

#include "reader/shell/article_rules.h"
#include "reader/shell/thread_tree.h"
#include "shared/rules/rules.h"

class QMenu;

namespace groupdb {
class GroupDatabase;
}
namespace progress {
class Progress;
}

namespace ui {

class Questions;

// What the tree needs of the window.
class ThreadTreeHost {
  public:
    virtual ~ThreadTreeHost() = default;
    virtual progress::Progress& progressDisplay() = 0;
    virtual Questions& questions() = 0;
    virtual int scale() const = 0;
    virtual int32_t taskTimeoutMs() const = 0;
    virtual int32_t currentMode() const = 0;
    // The group's transport is structured (channel records hold the items).
    virtual bool structuredTransport() const = 0;
    // A build has ended: the frame's after-load step (select, counter, layout).
    virtual void TreeBuilt() = 0;
    // The selection moved to `record` (selected in the group); -1 when nothing is selected.
    virtual void ArticleSelected(int32_t record) = 0;
    // A double tap: in the split screen the thread list, in the thread list the article.
    virtual void TreeDoubleTapped() = 0;
    virtual void ArticlePopupRequested(const QPoint& globalPos) = 0;
};

class ThreadModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit ThreadModel(int scale, QObject* parent = nullptr);
    // Takes a new tree of `db` (borrowed; null clears the model).
    void Reset(groupdb::GroupDatabase* db, shell::ThreadTree tree, bool flat);
    const shell::ThreadTree& tree() const { return tree_; }
    int32_t ItemOf(const QModelIndex& index) const;  // -1 for the root
    QModelIndex IndexOf(int32_t item) const;
    void SetIcon(int32_t item, shell::ArticleIcon icon);

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    groupdb::GroupDatabase* db_ = nullptr;
    shell::ThreadTree tree_;
    bool flat_ = false;
    int scale_;
    std::vector<std::vector<int32_t>> children_;  // by item; the last entry is the root's
    std::vector<int32_t> row_;                    // an item's row under its parent
    mutable std::vector<QString> texts_;          // read when first drawn
    QIcon icons_[6];
};

class ThreadTreeView : public QTreeView {
    Q_OBJECT
  public:
    ThreadTreeView(ThreadTreeHost* host, QWidget* parent = nullptr);

    // A group was opened (null: closed). Reads the view settings and builds after the delay.
    void LoadGroup(groupdb::GroupDatabase* db);
    void RequestRebuild();
    void Rebuild();
    bool building() const { return buildPending_; }
    // Selects the item of `record` (-1: the remembered article, or the first unlocked one).
    void SelectInitialArticle(int32_t record);
    bool NextArticle();
    bool PreviousArticle();
    bool NextCollapsed();
    bool PreviousCollapsed() { return PreviousArticle(); }
    int SelectedPosition() const;  // 1-based pre-order position; the item count without one
    int ItemCount() const;
    int32_t SelectedRecord() const;
    int32_t ThreadPositionBitmap() const;
    void MarkSelectedShownRead();
    void SelectItem();  // puts the caret back on the selected item
    // The per-article commands of the pop-up; false when the command is not the tree's.
    bool RunCommand(int32_t command);
    // Gives the kill and watch entries of the article pop-up the texts and check marks of the
    // selected article ("Ignore this Thread" or "Stop Ignoring this Thread", ...).
    void UpdateRuleEntries(QMenu* popup);
    bool ignoredView() const { return options_.ignoredView; }
    void ToggleStructuredView();
    void ToggleLockedView();
    void SetFilter(const QString& filter);
    QString filter() const { return filter_; }
    bool listReady() const { return listReady_; }
    ThreadModel* threadModel() const { return model_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    // Opens the replies the build marked open, below a thread start that is expanded for the
    // first time since the build.
    void OpenThread(const QModelIndex& start);
    void SelectIndex(const QModelIndex& index);
    void RefreshIcon(int32_t item);
    // The items of the selected item's thread, replies first, then its start.
    std::vector<int32_t> ThreadItems(int32_t item) const;
    // The article the pop-up's rule commands work on: the selected item's; false when none.
    bool SelectedRuleTarget(shell::RuleTarget* target);
    bool RunRuleCommand(int32_t command);

    ThreadTreeHost* host_;
    ThreadModel* model_;
    groupdb::GroupDatabase* db_ = nullptr;
    shell::ThreadTreeOptions options_;
    rules::RuleSet rules_;  // the rules in force for the open group, as of the last build
    QString filter_;
    std::vector<bool> threadOpened_;  // by item: a thread start whose replies were opened
    bool listReady_ = false;
    bool buildPending_ = false;
    bool busy_ = false;
    bool greyed_ = false;  // the ignored view's ground is shown
};

}  // namespace ui
