// The names of a server's group list as the wizard's list page shows them: every name of the
// cached list is kept in memory and the filter only chooses which rows the view sees, so that
// filtering as the user types stays quick for 100,000 names. Rows are a finger's height, all
// the same, so that the view never measures them one by one.
//
// GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <string>
#include <vector>

#include "plugins/usenet/group_list_cache.h"

class QListView;

namespace usenet {

class GroupListModel : public QAbstractListModel {
  public:
    GroupListModel(int rowHeight, QObject* parent = nullptr);

    // Replaces the names (in file order) and the filter, and shows the names that pass it: the
    // names are filtered once.
    void SetNames(std::vector<std::u16string> names, std::u16string_view filter);
    // Shows the names that pass `filter`, in file order.
    void SetFilter(std::u16string_view filter);

    size_t total() const { return names_.size(); }
    // The name shown in `row`.
    const std::u16string& NameAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    void Refilter();

    int rowHeight_;
    std::vector<std::u16string> names_;
    GroupFilter filter_;
    std::vector<int> shown_;
};

// Sets up a list view for the model: one column of uniform rows, full-row selection, no
// editing, dragged by a finger.
void ConfigureGroupListView(QListView* view);

}  // namespace usenet
