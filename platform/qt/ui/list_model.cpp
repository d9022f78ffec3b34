// The Qt model of a list control (list_model.h).
#include "platform/qt/ui/list_model.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "platform/qt/qt_codec.h"

using platform::codec::ToQString;

namespace platform::ui {
namespace {

// Only the low two bits of `fmt` choose the side, so other format bits do not disturb it. The
// value 3, which is neither right nor center, falls to the default and reads as left.
Qt::Alignment Alignment(int fmt) {
    switch (fmt & 0x3) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent), m_store(&m_empty) {}

// The store may outlive the model. Clearing its back pointer keeps a later CommitList or
// ListCellChanged from calling into a destroyed model.
ListModel::~ListModel() {
    if (m_store)
        m_store->model = nullptr;
}

// The old store loses its back pointer before the new one gets its own, so passing the same store
// again still leaves it attached. With nullptr the model goes back to `m_empty`, which keeps
// `m_store` non-null for the other methods.
void ListModel::SetStore(Store* store) {
    beginResetModel();
    if (m_store)
        m_store->model = nullptr;
    m_store = store ? store : &m_empty;
    m_store->model = this;
    // The counts must change between beginResetModel and endResetModel, because the view asks for
    // them again when the reset ends. This reset also covers any structural change made earlier.
    m_store->committedRows = static_cast<int>(m_store->RowCount());
    m_store->committedColumns = static_cast<int>(m_store->columns.size());
    m_store->structureChanged = false;
    endResetModel();
}

void ListModel::Commit() {
    beginResetModel();
    m_store->committedRows = static_cast<int>(m_store->RowCount());
    m_store->committedColumns = static_cast<int>(m_store->columns.size());
    m_store->structureChanged = false;
    endResetModel();
}

// clear() drops the current index along with the selection, which a reset would otherwise have
// done.
void ListModel::Rebuilt(bool textsChanged) {
    if (auto* view = qobject_cast<QAbstractItemView*>(parent()); view && view->selectionModel())
        view->selectionModel()->clear();
    // With no committed row or column, the last index would be built from -1. For 3 rows and 2
    // columns the range runs from (0, 0) to (2, 1).
    if (textsChanged && m_store->committedRows > 0 && m_store->committedColumns > 0) {
        emit dataChanged(index(0, 0),
                         index(m_store->committedRows - 1, m_store->committedColumns - 1),
                         {Qt::DisplayRole});
    }
}

// A cell outside the committed counts is still unknown to the view. It is skipped here and gets
// read after the next reset.
void ListModel::CellChanged(int row, int column) {
    if (row < m_store->committedRows && column < m_store->committedColumns) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

// Returns the committed count, not the store's own, since Qt must not see the number of rows
// change outside a reset. A valid parent is a cell, and cells of a table have no children.
int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_store->committedRows;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_store->committedColumns;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole) {
        // Bounds against the store itself: it may have moved on since the last reset.
        if (row >= m_store->RowCount())
            return {};
        return ToQString(m_store->Cell(row, column));
    }
    if (role == Qt::TextAlignmentRole && column < m_store->columns.size())
        return QVariant::fromValue(Alignment(m_store->columns[column].fmt));
    return {};
}

// Columns are checked against the store as it is now, which may differ from the committed count.
// Vertical headers get no data.
QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0)
        return {};
    const auto column = static_cast<std::size_t>(section);
    if (column >= m_store->columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return ToQString(m_store->columns[column].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Alignment(m_store->columns[column].fmt));
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace platform::ui
