// The outgoing folders screen (Outbox, Sent Items, Drafts, Carbon Copies): a tree of the shown
// folder's items grouped by group name above an item pane, which shows either one item (its
// header fields and body) or, for a group node, the list of that group's items.
//
// The view never keeps the outbox open: it lists the folder once (the tree then holds what was
// listed) and opens the store again for each item shown and each command, through the core
// (shell/outgoing_folders.h), so that a synchronization may work on the store meanwhile.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "reader/shell/outgoing_folders.h"

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace progress {
class Progress;
}

namespace ui {

class Questions;

// What the outgoing view needs of the window.
class OutgoingHost {
  public:
    virtual ~OutgoingHost() = default;
    virtual int scale() const = 0;
    virtual Questions& questions() = 0;
    virtual progress::Progress& progressDisplay() = 0;
    virtual void SetTitle(const QString& title) = 0;
    virtual void RefreshCounter() = 0;
    // No synchronization, sending or pack is running: the view may write to the outbox (a
    // carbon copy shown is marked read only then).
    virtual bool TransportIdle() const = 0;
    // Tap-and-hold on the tree, at a global position.
    virtual void OutgoingPopupRequested(const QPoint& globalPos) = 0;
    // A key the tree hands to the key map (the left and right arrows, when pressed).
    virtual bool DispatchKey(uint32_t key) = 0;
    // A carbon copy was marked read as it was shown: the home screen's count of unread carbon
    // copies changed.
    virtual void WriteTodayCounters() = 0;
};

// The tree of the folder: root nodes are group names, child nodes items.
class OutgoingTree : public QTreeWidget {
    Q_OBJECT
  public:
    OutgoingTree(OutgoingHost* host, QWidget* parent);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    OutgoingHost* host_;
};

class OutgoingView : public QWidget {
    Q_OBJECT
  public:
    // Roles of the tree's items: the record number (Qt::UserRole, -1 on group nodes) and the
    // position of the row in the listing (group index, item index; -1 on group nodes).
    static constexpr int kGroupIndexRole = Qt::UserRole + 1;
    static constexpr int kItemIndexRole = Qt::UserRole + 2;

    OutgoingView(OutgoingHost* host, QWidget* parent = nullptr);
    ~OutgoingView() override;

    // Shows the folder of a screen mode (161, 162, 175, 176; -1 keeps the folder): the caption
    // title, the tree listed anew with its first group node selected, the focus.
    void ShowFolder(int32_t mode);
    // Lists the folder anew, keeping the selected item or group where it still is.
    void Refill();
    // Shows the selected item again (font or autoformat changed).
    void RefreshItem();

    int16_t folder() const { return folder_; }
    // The record of the selected item; -1 when a group node or nothing is selected.
    int32_t SelectedRecord() const;
    // The text of the selected group node; empty when an item or nothing is selected.
    QString SelectedGroupNodeText() const;
    // The selected item as shown: its fields (group name, references, from, ...) and its body
    // as stored. False when no item is shown. A reply from Carbon Copies answers this item.
    bool SelectedItem(outbox::OutgoingItem* item, std::u16string* body = nullptr) const;
    // The caption counter: the selected item's 1-based position among the items (0 for a group
    // node or none) and the number of items.
    int SelectedPosition() const;
    int ItemCount() const;

    // Key actions: the next or previous item (false when there is none), scrolling the body.
    bool NextItem();
    bool PreviousItem();
    void ScrollLine(int direction);
    void ScrollPage(int direction);

    // Commands, each with its question. False when nothing was done.
    bool DeleteSelected();
    bool DeleteAll();
    bool DeleteRead();
    // Begins progress operation 7 and packs the store 100 ms later; the frame refreshes the
    // view when the display is released.
    bool Pack();

    // Split positions, kept per orientation of the window: OutboxLayoutRow1/2 upright,
    // OutboxLayoutCol1/2 on its side (100 and 200 times the scale when both are 0).
    void RestoreLayout();
    void SaveLayout();

    // For tests and pictures.
    OutgoingTree* tree() const { return tree_; }
    QTreeWidget* groupList() const { return list_; }
    QPlainTextEdit* body() const { return body_; }
    QSplitter* splitter() const { return splitter_; }
    QString notice() const;                     // the pane's note when it shows one, else empty
    QString FieldText(const char* name) const;  // "subject", "source", "date", "sourceCaption"
    bool showsItem() const;
    bool showsGroupList() const;
    // The image index of a tree node (for tests).
    static int ImageOf(const QTreeWidgetItem* item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // The selected node changed (the frame refreshes its command bar and counter).
    void selectionChanged();

  private:
    void SplitterResized();
    class Measurer;

    void Fill(const std::vector<shell::OutgoingGroup>& groups);
    void SelectNode(QTreeWidgetItem* node);
    void NodeSelected(QTreeWidgetItem* node);
    void ShowItem(QTreeWidgetItem* node);
    void ShowGroupList(QTreeWidgetItem* node);
    // The group list's columns: their own widths where they fit, else the date at the right
    // edge (at most half the width) and the rest shared.
    void FitListColumns();
    void ShowNotice(const QString& text);
    void ClearPane();
    void ApplyFonts();
    void WrapBody();
    void ScrollStep();
    // Tells the user why an operation did nothing; lists anew when the folder changed.
    bool Report(const shell::OutgoingStatus& status);
    const shell::OutgoingRow* RowOf(const QTreeWidgetItem* node) const;
    std::vector<QTreeWidgetItem*> ItemNodes() const;
    QIcon ImageIcon(shell::OutgoingImage image);

    OutgoingHost* host_;
    int scale_;
    bool layoutLandscape_ = false;  // the orientation the split positions were set for
    int16_t folder_ = 0;
    std::vector<shell::OutgoingGroup> groups_;
    shell::LoadedItem shown_;
    bool itemShown_ = false;
    bool filling_ = false;
    int pendingLines_ = 0;
    int bodyWidth_ = -1;  // the viewport width the body was wrapped to
    QIcon images_[6];

    QSplitter* splitter_;
    OutgoingTree* tree_;
    QStackedWidget* pane_;
    QWidget* itemPage_;
    QLabel* subjectValue_;
    QLabel* sourceCaption_;
    QLabel* sourceValue_;
    QLabel* dateValue_;
    QPlainTextEdit* body_;
    QTreeWidget* list_;
    QLabel* notice_;
    QTimer* scrollTimer_;
    std::unique_ptr<Measurer> measurer_;
};

}  // namespace ui
