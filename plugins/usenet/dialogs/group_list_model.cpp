/*
 * Holds the full list of names beside a vector of indices into it, and answers the view from the
 * indices alone. SetNames and SetFilter both rebuild the indices through Refilter, between
 * beginResetModel and endResetModel, so that the view drops its old rows before it asks for new
 * ones. NameAt turns a view row into a name, for data as well as for the wizard's picks.
 */
#include "plugins/usenet/dialogs/group_list_model.h"

#include <QListView>
#include <QScroller>
#include <QSize>

namespace usenet {

GroupListModel::GroupListModel(int rowHeight, QObject* parent)
    : QAbstractListModel(parent), rowHeight_(rowHeight) {}

void GroupListModel::SetNames(std::vector<std::u16string> names, std::u16string_view filter) {
    beginResetModel();
    names_ = std::move(names);
    filter_ = GroupFilter(filter);
    Refilter();
    endResetModel();
}

void GroupListModel::SetFilter(std::u16string_view filter) {
    beginResetModel();
    filter_ = GroupFilter(filter);
    Refilter();
    endResetModel();
}

void GroupListModel::Refilter() {
    shown_.clear();
    // A guess that one name in eight passes: 100,000 names reserve 12,500 entries, and the vector
    // still grows when more pass.
    shown_.reserve(filter_.passesAll() ? names_.size() : names_.size() / 8);
    for (size_t i = 0; i < names_.size(); ++i) {
        if (filter_.Passes(names_[i]))
            shown_.push_back(static_cast<int>(i));
    }
}

// A row out of range gives a static empty string, so the reference is valid there too. A reference
// to a stored name lasts only until SetNames replaces the list.
const std::u16string& GroupListModel::NameAt(int row) const {
    static const std::u16string kNone;
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return kNone;
    return names_[static_cast<size_t>(shown_[static_cast<size_t>(row)])];
}

int GroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant GroupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(shown_.size()))
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: {
            const std::u16string& name = NameAt(index.row());
            return QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
        }
        case Qt::SizeHintRole:
            return QSize(0, rowHeight_);
        default:
            return {};
    }
}

void ConfigureGroupListView(QListView* view) {
    view->setUniformItemSizes(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setLayoutMode(QListView::SinglePass);
    QScroller::grabGesture(view->viewport(), QScroller::TouchGesture);
}

}  // namespace usenet
