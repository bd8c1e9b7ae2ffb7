// The reader's split view: the thread tree above, the article below. It owns the open group
// while a reader screen shows it.
#pragma once

#include <QWidget>

#include "shared/groupdb/group_database.h"

class QSplitter;
class QLabel;

namespace ui {

class ReaderView : public QWidget {
    Q_OBJECT
  public:
    ReaderView(int scale, QWidget* parent = nullptr);
    ~ReaderView() override;

    // Opens the group named by LastOpenedGroup. False when the name is empty or the group
    // cannot be opened (`*failed` tells the second case).
    bool OpenGroup(bool* failed);
    void CloseGroup();
    groupdb::GroupDatabase& group() { return group_; }
    bool groupOpen() const { return group_.IsOpen(); }

    void SaveLayout();
    void RestoreLayout();
    void ShowViewerOnly();
    void ShowTreeOnly();
    QSplitter* splitter() const { return splitter_; }

  private:
    int scale_;
    QSplitter* splitter_;
    QLabel* tree_;
    QLabel* viewer_;
    groupdb::GroupDatabase group_;
};

// A screen whose content comes later: it says what the screen is for.
class PlaceholderView : public QWidget {
    Q_OBJECT
  public:
    PlaceholderView(const QString& text, QWidget* parent = nullptr);
    void SetText(const QString& text);

  private:
    QLabel* label_;
};

}  // namespace ui
