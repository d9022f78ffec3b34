// The Qt view of a list control: an item view that imitates the report-view list, with its
// painting (the selection marks the first column only, and shows only while the list has
// the focus) and its keys. Rows are of one height and kept nowhere: a row's place is
// computed from its number, so the view costs the same at ten rows and at a million (a
// table view keeps a record per row in its row header, shown or not). The column header is
// a header view over the model's columns.
#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include "platform/qt/ui/list_model.h"
#include "platform/types.h"

class QFocusEvent;
class QHeaderView;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace platform::ui {

class ListView : public QAbstractItemView {
    Q_OBJECT

public:
    // `style`: the template's LVS_ and WS_ bits (LVS_SINGLESEL, WS_BORDER).
    ListView(QWidget* parent, DWORD style);

    ListModel* listModel() const { return m_model; }

    // The widths the program gave its columns, as the view's.
    void ApplyColumnWidths();

    // The geometry of rows and columns, in the viewport's coordinates, as a table view
    // gives it: -1 for a place outside every row or column, 0 for the height of a row that
    // is not there.
    QHeaderView* horizontalHeader() const { return m_header; }
    int rowAt(int y) const;
    int rowHeight(int row) const;
    int rowViewportPosition(int row) const;
    int columnAt(int x) const;
    int columnWidth(int column) const;
    int columnViewportPosition(int column) const;
    void setColumnWidth(int column, int width);
    // A double click on a column's edge in the header: as wide as its widest visible text.
    void resizeColumnToContents(int column);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Repaints what shows of the changed cells; the item view's own would measure every
    // cell of the range (every row after a rebuild).
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    void focusInEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // Accessibility hears of the current and selected rows from the list (list_accessible.h).
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    // A navigation key of the report-view list, handled; false for any other key.
    bool NavigationKey(QKeyEvent* e);
    // Rows that fit the visible height, at least one.
    int PageRows() const;
    int Rows() const;
    int TopRow() const;
    // The cell under the mouse, marked as the style wants; none outside the rows.
    void SetHover(const QModelIndex& index);

    ListModel* m_model;
    QHeaderView* m_header;
    int m_rowHeight;
    bool m_inGeometries = false;
    QPersistentModelIndex m_anchor;  // where a Shift range starts; gone with a rebuild
    QPersistentModelIndex m_hover;
};

}  // namespace platform::ui
