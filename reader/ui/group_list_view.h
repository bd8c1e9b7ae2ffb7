// The group list screen: the subscribed groups of the current transport with their counts and
// state icons; a tap opens a group, tap-and-hold opens the group pop-up.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reader/shell/group_rows.h"
#include "reader/sync/sync_driver.h"

namespace progress {
class Progress;
}

namespace ui {

class Questions;

// What the list needs of the frame.
class GroupListHost {
  public:
    virtual ~GroupListHost() = default;
    virtual progress::Progress& progressDisplay() = 0;
    virtual Questions& questions() = 0;
    // The current transport: its signature (-1 when none is loaded) and title.
    virtual int32_t CurrentSignature() const = 0;
    virtual QString CurrentTransportTitle() const = 0;
    virtual void SetTitle(const QString& title) = 0;
    virtual void RefreshCommandBar() = 0;
    virtual void RefreshCounter() = 0;
    virtual void WriteTodayCounters() = 0;
    // The same with the groups' part summed by the list while it loaded.
    virtual void WriteTodayCounters(const synchronization::TodayGroupTotals& groups) = 0;
    // The list has rows: the frame's after-load step.
    virtual void ListLoaded() = 0;
    // A tap on a row (or Return): open the group.
    virtual void OpenGroupRequested(const QString& baseName) = 0;
    // The group pop-up at a global position.
    virtual void GroupPopupRequested(const QPoint& globalPos) = 0;
    // A key the list hands to the key map (the left and right arrows).
    virtual bool DispatchKey(uint32_t key) = 0;
    virtual int scale() const = 0;
};

// The rows of one transport's groups, read before the list is first shown.
struct LoadedGroupRows {
    int32_t signature = -1;  // the transport they were read for
    std::vector<shell::GroupRow> rows;
    synchronization::TodayGroupTotals totals;  // of every group, listed or not
};

class GroupListView : public QTreeWidget {
    Q_OBJECT
  public:
    // Reads the rows of the transport with `signature` now, without a widget or the progress
    // display (the frame does so behind the start page).
    static LoadedGroupRows ReadRows(int32_t signature);
    GroupListView(GroupListHost* host, QWidget* parent = nullptr);

    // Columns, icons and font; once, before the first load.
    void Setup();
    // Title, command bar, progress; the rows are loaded once the emptied list has been painted
    // (100 ms later at the longest). Rows handed over with
    // TakeLoadedRows for the current transport are shown at once instead (once).
    void Reload();
    void TakeLoadedRows(LoadedGroupRows rows) { loaded_ = std::move(rows); }
    void SetLoadDelay(int ms) { loadDelayMs_ = ms; }
    // Loads the rows now (the timer's work).
    void Load();
    // Refreshes the row of one group (after a synchronization of it).
    void UpdateGroup(const QString& baseName);
    // The selected row's group name; empty when none.
    QString SelectedGroup() const;
    int SelectedPosition() const;  // selected row plus 1; 0 when none
    int RowCount() const { return topLevelItemCount(); }
    void NextGroup();
    void PreviousGroup();
    // Stores the selected row as LastOpenedGroup (leaving for a reader screen).
    void HandOverSelection();
    // Runs a command of the group pop-up on the selected row.
    void RunCommand(int32_t command);
    bool loading() const { return loadPending_; }
    bool widened() const { return widened_; }
    // The row's state as shown (for tests and pictures).
    shell::GroupState StateOf(const QString& baseName) const;

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void FillRow(QTreeWidgetItem* item, const shell::GroupRow& row);
    QTreeWidgetItem* FindRow(const QString& baseName) const;
    void RefreshRow(QTreeWidgetItem* item);
    void SelectRow(QTreeWidgetItem* item);
    void ToggleWidth();
    void SizeNameColumn();  // the rest of the row, or twice its own width when widened
    bool RefuseBusy(shell::GroupCommandResult result);

    GroupListHost* host_;
    std::optional<LoadedGroupRows> loaded_;
    int loadDelayMs_ = 100;
    QIcon icons_[5];  // the state icons, by GroupIcon
    bool setUp_ = false;
    bool widened_ = false;
    bool loadPending_ = false;
    bool suppressClick_ = false;
};

}  // namespace ui
