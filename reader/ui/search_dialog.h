// The search over every group and feed (shared/search): a query field and the newest matches
// with their subject, sender, group and date, the words searched for marked. It covers the
// reader's window, as its screens do. The search runs on a worker thread of its own, which
// first brings the groups whose files changed up to date in the index; its progress shows
// meanwhile, and nothing blocks the window. A tap on a match closes the dialog with it chosen.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "shared/search/search_index.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

class SearchDialog : public QDialog {
    Q_OBJECT
  public:
    // Opens with the last query and its matches (empty: none yet).
    SearchDialog(const QString& query, std::vector<search::SearchHit> hits, int scale,
                 QWidget* parent);
    ~SearchDialog() override;

    const std::vector<search::SearchHit>& hits() const { return hits_; }
    int chosen() const { return chosen_; }  // the match tapped; -1 when none
    QString query() const;

    // Searches for the query field's text (as the Search button does).
    void RunSearch();
    bool searching() const { return searching_; }

    // For tests and pictures.
    QLineEdit* queryField() const { return query_; }
    QListWidget* results() const { return results_; }
    QString status() const;

  private:
    struct Worker;
    void ShowHits(std::vector<search::SearchHit> hits, const QString& status);

    int scale_;
    QLineEdit* query_;
    QPushButton* run_;
    QLabel* status_;
    QListWidget* results_;
    std::vector<search::SearchHit> hits_;
    int chosen_ = -1;
    bool searching_ = false;
    std::shared_ptr<Worker> worker_;
};

}  // namespace ui
