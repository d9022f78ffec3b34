// The Qt view of a list control: a QTableView that imitates the report-view list, with its
// painting (the selection marks the first column only, and shows only while the list has
// the focus) and its keys.
#pragma once

#include <QPersistentModelIndex>
#include <QTableView>

#include "platform/qt/ui/list_model.h"
#include "platform/types.h"

class QFocusEvent;
class QKeyEvent;
class QMouseEvent;

namespace platform::ui {

class ListView : public QTableView {
public:
    // `style`: the template's LVS_ and WS_ bits (LVS_SINGLESEL, WS_BORDER).
    ListView(QWidget* parent, DWORD style);

    ListModel* listModel() const { return m_model; }

    // The widths the program gave its columns, as the view's.
    void ApplyColumnWidths();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Accessibility hears of the current and selected rows from the list (list_accessible.h),
    // not from QTableView, whose numbering of cells counts every row as a child.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    // A navigation key of the report-view list, handled; false for any other key.
    bool NavigationKey(QKeyEvent* e);
    // Rows that fit the visible height, at least one.
    int PageRows() const;

    ListModel* m_model;
    QPersistentModelIndex m_anchor;  // where a Shift range starts; gone with a rebuild
};

}  // namespace platform::ui
