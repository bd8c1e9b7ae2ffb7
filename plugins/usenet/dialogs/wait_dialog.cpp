/*
 * Shows the state of a long task and lets the user call it off while a worker thread does the
 * work. Progress goes from the worker into fields of WaitProgress under its mutex, and one queued
 * call then carries the latest values to the dialog's setters on the GUI thread. Control flows
 * back through an atomic flag that the worker polls and an optional callback run on the GUI
 * thread. Confirming an abort does not close the dialog; it stays up until Finish reports that the
 * task is over.
 */
#include "plugins/usenet/dialogs/wait_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "reader/ui/assets/finger.h"

namespace usenet {

WaitDialog::WaitDialog(QWidget* parent, const QString& title)
    : PluginDialog(parent, QStringLiteral("CWait"), title) {
    const int s = scale();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6 * s, 6 * s, 6 * s, 6 * s);
    layout->setSpacing(4 * s);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6 * s);
    grid->setVerticalSpacing(4 * s);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    auto addRow = [&](int row, const QString& caption, int captionId, int valueId) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::number(captionId));
        label->setFont(bold);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(valueId));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::NoTextInteraction);
        grid->addWidget(label, row, 0, Qt::AlignTop);
        grid->addWidget(value, row, 1);
        return value;
    };
    server_ = addRow(0, QStringLiteral("Server"), 1010, 1008);
    group_ = addRow(1, QStringLiteral("Group"), 1011, 1012);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    status_ = new QLabel(QStringLiteral("Synchronizing..."), this);
    status_->setObjectName(QStringLiteral("1017"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("1009"));
    bar_->setTextVisible(false);
    bar_->setMinimumHeight(ui::kFingerRowPixels * s / 2);
    layout->addWidget(bar_);
    layout->addStretch(1);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    // Buttons in a QDialog are auto-default, so without this the Enter key could press Cancel.
    cancel->setAutoDefault(false);
    cancel->setMinimumHeight(ui::kFingerRowPixels * s);
    connect(cancel, &QPushButton::clicked, this, &WaitDialog::reject);
    layout->addWidget(cancel);
}

void WaitDialog::SetServer(const QString& host) {
    server_->setText(host);
}

void WaitDialog::SetGroup(const QString& group) {
    group_->setText(group);
}

void WaitDialog::SetStatus(const QString& text) {
    status_->setText(text);
}

void WaitDialog::SetRange(int low, int high) {
    bar_->setRange(low, high);
}

void WaitDialog::SetPosition(int position) {
    bar_->setValue(position);
}

// The flag is set even while the question is open, so that reject() can close the dialog once it
// has the answer.
void WaitDialog::Finish() {
    finished_ = true;
    if (!asking_)
        QDialog::accept();
}

// Stands in for the immediate close of QDialog: after a confirmed abort the dialog stays open, and
// further attempts are ignored until Finish.
void WaitDialog::reject() {
    if (finished_) {
        QDialog::accept();
        return;
    }
    if (asking_ || aborted_.load())
        return;
    // Events are still handled while the question is open, so this flag blocks a second question
    // and makes Finish leave the closing to the code below.
    asking_ = true;
    const bool yes = plugin_ui::Ask(this, QStringLiteral("Are you sure to terminate process?"),
                                    QStringLiteral("Abort"), plugin_ui::Icon::kQuestion);
    asking_ = false;
    // A task that ended during the question can no longer be aborted, so a late "yes" is dropped.
    if (yes && !finished_) {
        // The flag goes up before the callback: a read broken by the callback then finds it set,
        // and DownloadGroupList reports an abort instead of a transport error.
        aborted_.store(true);
        if (onAbort_)
            onAbort_();
    }
    if (finished_)
        QDialog::accept();
}

// ---- WaitProgress -----------------------------------------------------------------------------

void WaitProgress::SetStatus(std::u16string_view text) {
    const std::lock_guard<std::mutex> hold(mutex_);
    status_ = plugin_ui::Text(text);
    statusChanged_ = true;
    Post();
}

void WaitProgress::SetRange(int low, int high) {
    const std::lock_guard<std::mutex> hold(mutex_);
    low_ = low;
    high_ = high;
    rangeChanged_ = true;
    Post();
}

void WaitProgress::SetPosition(int position) {
    const std::lock_guard<std::mutex> hold(mutex_);
    position_ = position;
    positionChanged_ = true;
    Post();
}

// Queues at most one Deliver at a time; updates that arrive before it runs only overwrite the
// stored values.
void WaitProgress::Post() {
    if (queued_)
        return;
    queued_ = true;
    QMetaObject::invokeMethod(
        dialog_, [this] { Deliver(); }, Qt::QueuedConnection);
}

void WaitProgress::Deliver() {
    QString status;
    int low = 0;
    int high = 0;
    int position = 0;
    bool statusChanged = false;
    bool rangeChanged = false;
    bool positionChanged = false;
    {
        // Clearing queued_ under the same lock as the copy means a later update always queues a
        // new call. The lock is released before the widgets are touched, so the worker never waits
        // for them.
        const std::lock_guard<std::mutex> hold(mutex_);
        queued_ = false;
        std::swap(status, status_);
        statusChanged = std::exchange(statusChanged_, false);
        rangeChanged = std::exchange(rangeChanged_, false);
        positionChanged = std::exchange(positionChanged_, false);
        low = low_;
        high = high_;
        position = position_;
    }
    if (statusChanged)
        dialog_->SetStatus(status);
    // The range goes before the position because QProgressBar ignores a value outside its range:
    // 40 would be lost if the bar still ran from 0 to 10.
    if (rangeChanged)
        dialog_->SetRange(low, high);
    if (positionChanged)
        dialog_->SetPosition(position);
}

}  // namespace usenet
