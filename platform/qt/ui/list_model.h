// The Qt model of a list control: it reads the store of the attached CListCtrl, or an empty
// one of its own. Row and column counts are those of the last reset; texts are decoded when
// the view asks.
#pragma once

#include <QAbstractTableModel>

#include "platform/qt/ui/list_store.h"

namespace platform::ui {

class ListModel : public QAbstractTableModel {
public:
    using Store = CListCtrl::Store;

    explicit ListModel(QObject* parent);
    ~ListModel() override;

    Store* store() const { return m_store; }

    // Shows `store` (nullptr: none), as a reset.
    void SetStore(Store* store);
    // A reset to the store's rows and columns now.
    void Commit();
    // After a rebuild of as many rows and columns as the view shows: no row stays selected,
    // and with `textsChanged` every cell shown may read differently.
    void Rebuilt(bool textsChanged);
    // The text of a cell the view shows changed.
    void CellChanged(int row, int column);

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    Store m_empty;
    Store* m_store;
};

}  // namespace platform::ui
