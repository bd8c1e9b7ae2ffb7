#include "reader/ui/search_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/codepage.h"
#include "reader/ui/assets/finger.h"
#include "shared/search/search_query.h"

namespace ui {
namespace {

constexpr size_t kShownHits = 200;
constexpr char kHighlight[] = "#ffe680";
constexpr int kListMargins = 24;  // the dialog's and the list's margins and its scroll bar

QString Text(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// `text` as rich text with the words searched for marked (letter case ignored).
QString Marked(const QString& text, const QStringList& words) {
    QString html = text.toHtmlEscaped();
    for (const QString& word : words) {
        if (word.trimmed().isEmpty())
            continue;
        const QRegularExpression at(
            QStringLiteral("(%1)").arg(QRegularExpression::escape(word.toHtmlEscaped())),
            QRegularExpression::CaseInsensitiveOption);
        html.replace(at, QStringLiteral("<span style=\"background:%1\">\\1</span>")
                             .arg(QLatin1String(kHighlight)));
    }
    return html;
}

}  // namespace

// The search of one query on its own thread; `stop` ends it early (its answer is dropped).
struct SearchDialog::Worker {
    std::thread thread;
    std::atomic<bool> stop{false};
    ~Worker() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

SearchDialog::SearchDialog(const QString& query, std::vector<search::SearchHit> hits, int scale,
                           QWidget* parent)
    : QDialog(parent), scale_(scale), hits_(std::move(hits)) {
    setObjectName(QStringLiteral("SearchDialog"));
    setWindowTitle(QStringLiteral("Search"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2 * scale, 2 * scale, 2 * scale, 2 * scale);
    layout->setSpacing(2 * scale);
    auto* row = new QHBoxLayout;
    query_ = new QLineEdit(query, this);
    query_->setObjectName(QStringLiteral("searchQuery"));
    query_->setPlaceholderText(QStringLiteral("Words, \"phrases\", from:, group:, unread"));
    query_->setMinimumHeight(kFingerRowPixels * scale);
    run_ = new QPushButton(QStringLiteral("Search"), this);
    run_->setObjectName(QStringLiteral("searchRun"));
    run_->setMinimumHeight(kFingerRowPixels * scale);
    run_->setDefault(true);  // Return in the query field searches
    row->addWidget(query_, 1);
    row->addWidget(run_);
    layout->addLayout(row);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("searchStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("searchResults"));
    results_->setWordWrap(true);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(results_, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("searchClose"));
    close->setMinimumHeight(kFingerRowPixels * scale);
    layout->addWidget(close);

    connect(run_, &QPushButton::clicked, this, &SearchDialog::RunSearch);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A tap on a match, or Return on the one the keys moved to.
    const auto choose = [this](QListWidgetItem* item) {
        if (searching_)
            return;
        chosen_ = results_->row(item);
        accept();
    };
    connect(results_, &QListWidget::itemClicked, this, choose);
    connect(results_, &QListWidget::itemActivated, this, choose);
    // It covers the window as a screen of its own does.
    if (parent != nullptr)
        setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
    ShowHits(std::move(hits_), hits_.empty() ? QString() : QStringLiteral("Last search"));
    query_->setFocus();
}

SearchDialog::~SearchDialog() = default;

QString SearchDialog::query() const {
    return query_->text();
}

QString SearchDialog::status() const {
    return status_->text();
}

void SearchDialog::RunSearch() {
    const std::string text = query_->text().toStdString();
    const search::ParsedQuery parsed = search::ParseQuery(text);
    if (!parsed.error.empty()) {
        status_->setText(Text(parsed.error));
        return;
    }
    worker_.reset();  // a search still at work is dropped
    worker_ = std::make_shared<Worker>();
    searching_ = true;
    run_->setEnabled(false);
    status_->setText(QStringLiteral("Searching..."));
    QPointer<SearchDialog> self(this);
    Worker* worker = worker_.get();
    worker->thread = std::thread([self, worker, text] {
        search::SearchIndex index;
        std::u16string error;
        std::vector<search::SearchHit> hits;
        QString status;
        if (!index.Open(&error)) {
            status = Text(error);
        } else {
            // The groups whose files changed first, with their progress.
            const search::RefreshReport refreshed =
                index.Refresh({}, [self, worker](size_t done, size_t total) {
                    const QString note =
                        QStringLiteral("Bringing the search index up to date: %1 of %2 groups")
                            .arg(done)
                            .arg(total);
                    QMetaObject::invokeMethod(
                        self,
                        [self, note] {
                            if (self && self->searching_)
                                self->status_->setText(note);
                        },
                        Qt::QueuedConnection);
                    return !worker->stop;
                });
            search::SearchOptions options;
            options.limit = kShownHits;
            if (!worker->stop && !index.Search(text, options, &hits, &error)) {
                status = Text(error);
            } else {
                status = hits.empty()
                             ? QStringLiteral("Nothing found.")
                             : QStringLiteral("%1 found, the newest first.")
                                   .arg(hits.size() < kShownHits
                                            ? QString::number(hits.size())
                                            : QStringLiteral("%1 or more").arg(kShownHits));
                if (refreshed.rebuilt)
                    status += QStringLiteral(
                        " The search index was damaged or missing and has "
                        "been made anew.");
                for (const std::u16string& busy : refreshed.busy)
                    status += QStringLiteral(" %1 is in use: its articles are as last indexed.")
                                  .arg(Text(busy));
            }
        }
        if (worker->stop)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, hits = std::move(hits), status]() mutable {
                if (self)
                    self->ShowHits(std::move(hits), status);
            },
            Qt::QueuedConnection);
    });
}

void SearchDialog::ShowHits(std::vector<search::SearchHit> hits, const QString& status) {
    searching_ = false;
    run_->setEnabled(true);
    hits_ = std::move(hits);
    status_->setText(status);
    results_->clear();
    QStringList words;
    for (const std::string& word : search::ParseQuery(query_->text().toStdString()).words)
        words << QString::fromStdString(word);
    for (const search::SearchHit& hit : hits_) {
        auto* item = new QListWidgetItem(results_);
        auto* label = new QLabel(results_);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setContentsMargins(2 * scale_, 2 * scale_, 2 * scale_, 2 * scale_);
        const QString when = QDateTime::fromSecsSinceEpoch(hit.time).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd hh:mm"));
        label->setText(QStringLiteral("<b>%1</b><br>%2 &middot; %3 &middot; %4")
                           .arg(Marked(Text(hit.subject), words), Marked(Text(hit.sender), words),
                                Text(hit.groupName).toHtmlEscaped(),
                                // The date and its time on one line.
                                QString(when).replace(QLatin1Char(' '), QStringLiteral("&nbsp;"))));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The list may not be laid out yet: as wide as the dialog lets it be, at least.
        const int width =
            std::max({1, results_->viewport()->width(), this->width() - kListMargins * scale_});
        QTextDocument measure;
        measure.setDefaultFont(label->font());
        measure.setHtml(label->text());
        measure.setTextWidth(width - 4 * scale_);
        const int height = static_cast<int>(std::ceil(measure.size().height())) + 4 * scale_;
        item->setSizeHint(QSize(width, std::max(height, kFingerRowPixels * scale_)));
        results_->setItemWidget(item, label);
    }
}

}  // namespace ui
