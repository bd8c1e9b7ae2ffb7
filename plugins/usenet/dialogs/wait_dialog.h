// The "Wait..." dialog of a long task behind the wizard (the download of a server's group
// list): the server and the group in bold labels, a status line, a progress bar and "Cancel",
// which asks before it marks the task as aborted. The task runs on a worker thread and reaches
// the dialog only through WaitProgress, which queues its updates to the GUI thread.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "plugins/dialogs/plugin_dialogs.h"
#include "plugins/usenet/group_list_cache.h"

class QLabel;
class QProgressBar;

namespace usenet {

// GUI thread only, apart from aborted(), which any thread may read.
class WaitDialog : public plugin_ui::PluginDialog {
  public:
    // Named "CWait", titled `title`; the status starts as "Synchronizing...".
    WaitDialog(QWidget* parent, const QString& title);

    void SetServer(const QString& host);
    void SetGroup(const QString& group);
    void SetStatus(const QString& text);
    void SetRange(int low, int high);
    void SetPosition(int position);

    // Called on the GUI thread once the user confirmed "Cancel" (to break a blocked read).
    void SetOnAbort(std::function<void()> onAbort) { onAbort_ = std::move(onAbort); }
    bool aborted() const { return aborted_.load(); }

    // Closes the dialog when the task is over; while the user is being asked whether to abort,
    // it closes once the question is answered.
    void Finish();

    // "Cancel", Escape and closing the window all ask first.
    void reject() override;

  private:
    QLabel* server_;
    QLabel* group_;
    QLabel* status_;
    QProgressBar* bar_;
    std::atomic<bool> aborted_{false};
    bool asking_ = false;
    bool finished_ = false;
    std::function<void()> onAbort_;
};

// The download's progress handed to a WaitDialog from the worker thread. The download reports
// once per name; the values are kept here and one queued update at a time carries the latest of
// them to the dialog, so that the GUI thread is never flooded.
class WaitProgress : public GroupListProgress {
  public:
    explicit WaitProgress(WaitDialog* dialog) : dialog_(dialog) {}

    void SetStatus(std::u16string_view text) override;
    void SetRange(int low, int high) override;
    void SetPosition(int position) override;
    bool AbortRequested() override { return dialog_->aborted(); }

  private:
    void Post();  // with mutex_ held
    void Deliver();

    WaitDialog* dialog_;
    std::mutex mutex_;
    QString status_;
    bool statusChanged_ = false;
    int low_ = 0;
    int high_ = 0;
    bool rangeChanged_ = false;
    int position_ = 0;
    bool positionChanged_ = false;
    bool queued_ = false;
};

}  // namespace usenet
