// The reader's split view: the thread tree above, the article below. It owns the open group
// while a reader screen shows it, and answers the tree and the viewer for the window.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "reader/ui/article_viewer.h"
#include "reader/ui/thread_tree_view.h"
#include "shared/groupdb/group_database.h"

class QSplitter;
class QLabel;

namespace ui {

class Questions;

// What the split view needs of the window.
class ReaderHost {
  public:
    virtual ~ReaderHost() = default;
    virtual progress::Progress& progressDisplay() = 0;
    virtual Questions& questions() = 0;
    virtual int scale() const = 0;
    virtual int32_t taskTimeoutMs() const = 0;
    virtual int32_t currentMode() const = 0;
    // The current transport: structured, and the file that loads it (empty: none loaded).
    virtual bool structuredTransport() const = 0;
    virtual std::u16string transportFile() const = 0;
    virtual std::string transportFolder() const = 0;
    // No synchronization run holds the transport plug-ins.
    virtual bool TransportIdle() const = 0;
    virtual void TreeBuilt() = 0;  // the after-load step
    virtual void RefreshCounter() = 0;
    virtual void RequestMode(int32_t mode) = 0;  // after the timer period
    virtual void ArticlePopupRequested(const QPoint& globalPos) = 0;
    virtual void ToggleLockRequested() = 0;
};

class ReaderView : public QWidget, private ThreadTreeHost, private ViewerHost {
    Q_OBJECT
  public:
    ReaderView(ReaderHost* host, QWidget* parent = nullptr);
    ~ReaderView() override;

    // Opens the group named by LastOpenedGroup. False when the name is empty or the group
    // cannot be opened or is busy (`*failed` tells these from an empty name).
    [[nodiscard]] bool OpenGroup(bool* failed);
    void CloseGroup();
    groupdb::GroupDatabase& group() { return group_; }
    bool groupOpen() const { return group_.IsOpen(); }
    ThreadTreeView* tree() const { return tree_; }
    ArticleViewer* viewer() const { return viewer_; }

    // The split positions of mode 128, kept per orientation of the window: ReaderLayoutRow1/2
    // upright, ReaderLayoutCol1/2 on its side (100 and 200 times the scale when both are 0).
    void SaveLayout();
    void RestoreLayout();
    void ShowViewerOnly();
    void ShowTreeOnly();
    QSplitter* splitter() const { return splitter_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // ThreadTreeHost and ViewerHost.
    progress::Progress& progressDisplay() override { return host_->progressDisplay(); }
    Questions& questions() override { return host_->questions(); }
    int scale() const override { return host_->scale(); }
    int32_t taskTimeoutMs() const override { return host_->taskTimeoutMs(); }
    int32_t currentMode() const override { return host_->currentMode(); }
    bool structuredTransport() const override { return host_->structuredTransport(); }
    void TreeBuilt() override { host_->TreeBuilt(); }
    void ArticleSelected(int32_t record) override;
    void TreeDoubleTapped() override;
    void ArticlePopupRequested(const QPoint& globalPos) override {
        host_->ArticlePopupRequested(globalPos);
    }
    bool TransportIdle() const override { return host_->TransportIdle(); }
    groupdb::TransportFactory* transportFactory() override { return factory_.get(); }
    void ArticleMarkedRead(int32_t record) override;
    void ToggleLockRequested() override { host_->ToggleLockRequested(); }
    int32_t ThreadPositionBitmap() override { return tree_->ThreadPositionBitmap(); }

    ReaderHost* host_;
    bool layoutLandscape_ = false;  // the orientation the split positions were set for
    QSplitter* splitter_;
    ThreadTreeView* tree_;
    ArticleViewer* viewer_;
    groupdb::GroupDatabase group_;
    std::unique_ptr<groupdb::TransportFactory> factory_;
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
