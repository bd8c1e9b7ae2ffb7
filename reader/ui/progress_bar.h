// The progress bar under the views: the task icon (a tap asks to stop the task), the status
// text and the gauge; and the progress model's view, which brings calls from the
// synchronization worker to the user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

#include "shared/progress/progress.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace ui {

class ProgressBar : public QWidget {
    Q_OBJECT
  public:
    ProgressBar(int scale, QWidget* parent = nullptr);

    void SetRange(int low, int high);
    void SetPosition(int position);
    void SetText(const QString& text);
    void SetIcon(int bitmap);
    QString text() const;
    int icon() const { return icon_; }
    int position() const;

  signals:
    void iconTapped();

  private:
    int scale_;
    int icon_ = 0;
    QElapsedTimer painted_;  // since the status text was last painted at once
    QToolButton* iconButton_;
    QLabel* text_;
    QProgressBar* gauge_;
};

// Runs each call on the bar's thread: at once when called there, queued from the worker.
class QtProgressView : public progress::ProgressView {
  public:
    // `showBar` shows or hides the bar and lays out the frame; `released` runs when the
    // display's owner became 0. Both run on the user-interface thread.
    QtProgressView(ProgressBar* bar, std::function<void(bool)> showBar,
                   std::function<void()> released);
    void ShowBar(bool shown) override;
    void SetRange(int32_t low, int32_t high) override;
    void SetPosition(int32_t position) override;
    void SetText(const std::u16string& text) override;
    void SetIcon(int32_t bitmap) override;
    void Released() override;

  private:
    void Post(std::function<void()> call);

    ProgressBar* bar_;
    std::function<void(bool)> showBar_;
    std::function<void()> released_;
};

}  // namespace ui
