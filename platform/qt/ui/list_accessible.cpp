// The list view's accessible table (list_accessible.h). Qt's own table interface hands out
// every cell of every row as a child: at a million rows one "all children" request made
// three million objects and the program fell off the accessibility bus. Here the children
// are the header's cells and the cells of the visible rows; cellAt() reaches the rest.
#include "platform/qt/ui/list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <map>
#include <utility>

#include "platform/qt/ui/list_view.h"

namespace platform::ui {
namespace {

// Answers assistive technology's questions about a ListView by turning them into reads of the
// view, its model and its selection model at the time of asking. Qt calls the factory at the end
// for a view and gets a table object, which makes cell objects on demand, registers them with Qt
// and keeps their ids for reuse. A cell knows just its view and coordinates, so it goes stale when
// rows move and the table drops it then. Changes go the other way: the two notify functions look
// up the view's table, take cells from it and send events on them. Selection goes by whole rows
// throughout, with column 0 standing for the row.
class ListAccessible;

ListAccessible* TableOf(ListView* view);

// One cell; row -1 is the header's cell of the column.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(ListView* view, int row, int column)
        : m_view(view), m_row(row), m_column(column) {}

    int row() const { return m_row; }
    int column() const { return m_column; }

    // A cell can outlive its row or the view, so the methods that read the model check this first.
    // With 10 rows and 3 columns, rows -1 to 9 and columns 0 to 2 are valid.
    bool isValid() const override {
        if (!m_view || !m_view->model())
            return false;
        const QAbstractItemModel* m = m_view->model();
        return m_column >= 0 && m_column < m->columnCount() && m_row >= -1 && m_row < m->rowCount();
    }
    // With no QObject behind it, Qt can't drop the cell when some object dies. The table has to
    // delete it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // Qt caches the interface of a widget, so this gives the same table object on each call.
    // indexOfChild() relies on that when it compares pointers.
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        const QAbstractItemModel* m = m_view->model();
        if (m_row < 0)
            return m->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
        return m->data(m->index(m_row, m_column), Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        if (m_row < 0) {
            const QHeaderView* h = m_view->horizontalHeader();
            // The section position already takes horizontal scrolling into account, so it is
            // negative for a column scrolled off to the left.
            const QRect r(h->sectionViewportPosition(m_column), 0, h->sectionSize(m_column),
                          h->height());
            return QRect(h->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = m_view->visualRect(m_view->model()->index(m_row, m_column));
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect visible = m_view->viewport()->rect();
        if (m_row < 0) {
            // A header cell stops here: it can be neither selected nor focused.
            s.invisible = m_view->horizontalHeader()->isHidden();
            return s;
        }
        const QModelIndex index = m_view->model()->index(m_row, m_column);
        // Cells scrolled out of view still exist when a client reached them through cellAt(), so
        // they must say that they are off screen.
        if (!visible.intersects(m_view->visualRect(index)))
            s.offscreen = true;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        // Focus is judged by row, so each cell of the current row reports it while the list has
        // the keyboard. The table's focusChild() narrows this to the one cell at the current
        // column.
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        if (m_view->selectionMode() == QAbstractItemView::ExtendedSelection)
            s.multiSelectable = s.extSelectable = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // Header cells don't offer the cell interface, so a client never sees a row index of -1.
        // The cast matters: with two base classes, the void pointer must point at the part that
        // was asked for.
        if (t == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // A cell is selected with its row (the list selects rows).
    bool isSelected() const override {
        const QItemSelectionModel* s = m_view ? m_view->selectionModel() : nullptr;
        return s && m_row >= 0 && s->isSelected(m_view->model()->index(m_row, 0));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the view is destroyed, which turns a leftover cell invalid instead of
    // leaving it with a dangling pointer.
    QPointer<ListView> m_view;
    int m_row;
    int m_column;
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(ListView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The cells are registered with Qt on their own and would otherwise stay there after the table
    // is gone.
    ~ListAccessible() override { Forget(); }

    // The cast holds because ListFactory builds this class for a ListView and nothing else.
    ListView* view() const { return static_cast<ListView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The interface of cell (row, column), made when first asked for; row -1: the header's.
    QAccessibleInterface* Cell(int row, int column) {
        const QAbstractItemModel* m = view()->model();
        // Out-of-range requests give nullptr, which callers pass on or Send() ignores. This covers
        // rows that were removed before their deselection is reported.
        if (!m || column < 0 || column >= m->columnCount() || row < -1 || row >= m->rowCount())
            return nullptr;
        const auto key = std::make_pair(row, column);
        // Qt may have deleted the interface behind a kept id. The lookup then gives nullptr, and a
        // new cell takes over the entry below.
        if (auto it = m_cells.find(key); it != m_cells.end())
            if (QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second))
                return iface;
        // The limit triggers a sweep and is not a hard cap: header cells and cells of visible rows
        // survive it. A pointer to an off-screen cell may therefore not be held across another
        // call of this method.
        if (m_cells.size() >= kMaxKept)
            ForgetOffscreen();
        auto* cell = new CellAccessible(view(), row, column);
        // Registering hands the object to Qt, so it must be deleted through its id and never
        // directly.
        m_cells[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }

    // Children: the header's cells (when it shows), then the cells of the visible rows.
    int childCount() const override {
        // With a visible header, 3 columns and 20 rows on screen this gives 3 + 20 * 3 = 63,
        // however many rows the model has.
        const auto [first, count] = VisibleRows();
        return HeaderCells() + count * Columns();
        (void)first;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0)
            return nullptr;
        // Cell() may add to the map, while Qt declares this query const.
        auto* self = const_cast<ListAccessible*>(this);
        const int header = HeaderCells();
        if (index < header)
            return self->Cell(-1, index);
        const auto [first, count] = VisibleRows();
        const int columns = Columns();
        const int i = index - header;
        if (columns == 0 || i >= count * columns)
            return nullptr;
        // Children run row by row. With a visible header, 3 columns and row 10 first on screen,
        // child 7 leaves i = 4, which is row 10 + 4 / 3 = 11, column 4 % 3 = 1.
        return self->Cell(first + i / columns, i % columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const CellAccessible*>(child);
        // Rejects interfaces of other kinds, cells of another table and cells whose row or column
        // no longer exists.
        if (!cell || cell->parent() != this || !cell->isValid())
            return -1;
        if (cell->row() < 0)
            return HeaderCells() > 0 ? cell->column() : -1;
        const auto [first, count] = VisibleRows();
        if (cell->row() < first || cell->row() >= first + count)
            return -1;
        // The exact reverse of child(): row 11, column 1 in the same list gives 3 + (11 - 10) * 3
        // + 1 = 7. The two must change together, and both shift when the list scrolls.
        return HeaderCells() + (cell->row() - first) * Columns() + cell->column();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        ListView* v = view();
        const QPoint inViewport = v->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = v->indexAt(inViewport);
        auto* self = const_cast<ListAccessible*>(this);
        // The rectangle test keeps a point over the header or past an edge from hitting a row that
        // is scrolled out of sight there.
        if (index.isValid() && v->viewport()->rect().contains(inViewport))
            return self->Cell(index.row(), index.column());
        const QHeaderView* h = v->horizontalHeader();
        const QPoint inHeader = h->viewport()->mapFromGlobal(QPoint(x, y));
        if (!h->isHidden() && h->viewport()->rect().contains(inHeader)) {
            const int column = h->logicalIndexAt(inHeader);
            // The section lookup gives -1 to the right of the last column.
            if (column >= 0)
                return self->Cell(-1, column);
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        ListView* v = view();
        const QModelIndex current = v->currentIndex();
        if (!v->hasFocus() || !current.isValid())
            return nullptr;
        return const_cast<ListAccessible*>(this)->Cell(current.row(), current.column());
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (view()->selectionMode() == QAbstractItemView::ExtendedSelection)
            s.multiSelectable = s.extSelectable = true;
        return s;
    }

    // ---- The table interface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    int columnCount() const override { return Columns(); }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        // Cell() would take -1 as the header, which is not a row of the table. Clients get header
        // cells as children or through columnHeaderCells().
        if (row < 0)
            return nullptr;
        return const_cast<ListAccessible*>(this)->Cell(row, column);
    }
    QString columnDescription(int column) const override {
        const QAbstractItemModel* m = view()->model();
        return m ? m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedRowCount() const override {
        int n = 0;
        // A selected row's range starts at column 0, so other ranges are skipped and no row counts
        // twice for its columns. Rows 2 to 5 add 4 without a visit to each row.
        for (const QItemSelectionRange& r : Selection())
            if (r.left() == 0)
                n += r.height();
        return n;
    }
    int selectedCellCount() const override { return selectedRowCount() * Columns(); }
    int selectedColumnCount() const override { return 0; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QItemSelectionRange& r : Selection())
            if (r.left() == 0)
                for (int row = r.top(); row <= r.bottom(); ++row)
                    rows.append(row);
        // Ranges need not come in row order: 7 to 8 followed by 2 to 3 must come out as 2, 3, 7,
        // 8.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }
    QList<int> selectedColumns() const override { return {}; }
    // The selected rows' cells on screen: a screenful at most, whatever is selected.
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        const auto [first, count] = VisibleRows();
        auto* self = const_cast<ListAccessible*>(this);
        // Staying within the visible rows also protects the result: a sweep started by a later
        // Cell() call spares the cells already in the list.
        for (int row = first; row < first + count; ++row)
            if (isRowSelected(row))
                for (int c = 0; c < Columns(); ++c)
                    cells.append(self->Cell(row, c));
        return cells;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* s = view()->selectionModel();
        // rowCount() is 0 without a model, so the bounds test also guards the use of model() after
        // it.
        return s && row >= 0 && row < rowCount() && s->isSelected(view()->model()->index(row, 0));
    }
    bool selectRow(int row) override {
        QItemSelectionModel* s = view()->selectionModel();
        if (!s || row < 0 || row >= rowCount())
            return false;
        // The selection model doesn't know the view's selection mode, so single selection has to
        // be kept here by replacing the old row. In other modes the row is added to what is
        // selected.
        const QItemSelectionModel::SelectionFlags how =
            view()->selectionMode() == QAbstractItemView::SingleSelection
                ? QItemSelectionModel::ClearAndSelect
                : QItemSelectionModel::Select;
        // The Rows flag widens the one index to the full row, which the column 0 tests elsewhere
        // depend on.
        s->select(view()->model()->index(row, 0), how | QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        QItemSelectionModel* s = view()->selectionModel();
        if (!s || row < 0 || row >= rowCount())
            return false;
        s->select(view()->model()->index(row, 0),
                  QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Rows came or went, or the list was rebuilt: the cells handed out are stale.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // Changed data leaves coordinates as they were, and cells read their text afresh, so they
        // can stay. After other changes clients must ask for their cells again.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            Forget();
    }

private:
    // Cells kept at most before those off screen are let go.
    static constexpr std::size_t kMaxKept = 4096;

    int Columns() const { return view()->model() ? view()->model()->columnCount() : 0; }
    int HeaderCells() const { return view()->horizontalHeader()->isHidden() ? 0 : Columns(); }

    // The first row on screen and how many rows show, whole or in part.
    std::pair<int, int> VisibleRows() const {
        ListView* v = view();
        const int rows = rowCount();
        if (rows == 0 || Columns() == 0)
            return {0, 0};
        // rowAt() gives -1 where there is no row, hence the lower bound.
        const int first = std::max(0, v->rowAt(0));
        int last = v->rowAt(v->viewport()->height() - 1);
        // The rows end above the bottom edge, so the last one is the model's last: 5 rows in a
        // space for 8 give {0, 5}.
        if (last < 0)
            last = rows - 1;
        return {first, std::max(0, last - first + 1)};
    }

    QItemSelection Selection() const {
        const QItemSelectionModel* s = view()->selectionModel();
        return s ? s->selection() : QItemSelection();
    }

    void Forget() {
        for (const auto& [key, id] : m_cells)
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }
    void ForgetOffscreen() {
        const auto [first, count] = VisibleRows();
        for (auto it = m_cells.begin(); it != m_cells.end();) {
            const int row = it->first.first;
            // Header cells, with row -1, are kept whatever the scroll position; there is at most
            // one for each column.
            if (row >= 0 && (row < first || row >= first + count)) {
                if (QAccessible::accessibleInterface(it->second))
                    QAccessible::deleteAccessibleInterface(it->second);
                // erase() returns the next entry, which keeps the loop valid while it removes.
                it = m_cells.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Keyed by (row, column). Ids are kept instead of pointers because Qt owns the objects, and an
    // id can be checked after its object is gone.
    std::map<std::pair<int, int>, QAccessible::Id> m_cells;
};

// Goes through the table so that a client gets the same header object here as among the table's
// children. The body stands here because it needs the full ListAccessible class.
QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
    ListAccessible* table = m_view ? TableOf(m_view) : nullptr;
    QAccessibleInterface* header = table ? table->Cell(-1, m_column) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// Makes the table if the view has none yet. The result is nullptr when Qt's interface for the view
// is of another class.
ListAccessible* TableOf(ListView* view) {
    return dynamic_cast<ListAccessible*>(QAccessible::queryAccessibleInterface(view));
}

QAccessibleInterface* ListFactory(const QString& className, QObject* object) {
    // Qt offers an object's class name and then those of its base classes, so nullptr here lets
    // the search go on to the next factory or name.
    if (className != QLatin1String(ListView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<ListView*>(object);
    return view ? new ListAccessible(view) : nullptr;
}

void Send(QAccessibleInterface* cell, QAccessible::Event type) {
    if (!cell)
        return;
    QAccessibleEvent event(cell, type);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

void InstallListAccessibility() {
    // Needed before the first query for a list view: Qt keeps the interface it made first and
    // would not ask this factory afterwards.
    QAccessible::installFactory(&ListFactory);
}

void NotifyListCurrent(ListView* view, const QModelIndex& current) {
    // The activity test comes first so that no table or cells are built while no assistive client
    // is listening. A list without the keyboard stays silent about its current cell.
    if (!QAccessible::isActive() || !current.isValid() || !view->hasFocus())
        return;
    if (ListAccessible* table = TableOf(view))
        Send(table->Cell(current.row(), current.column()), QAccessible::Focus);
}

void NotifyListSelection(ListView* view, const QItemSelection& selected,
                         const QItemSelection& deselected) {
    if (!QAccessible::isActive())
        return;
    ListAccessible* table = TableOf(view);
    if (!table)
        return;
    // Bounds the events when very many rows change at once. A viewport 400 high with rows of 20
    // gives 21 rows, so selecting a million rows with 3 columns sends 63 events. The inner minimum
    // prevents a division by zero when there is no row 0 to measure.
    const int limit = std::max(1, view->viewport()->height() / std::max(1, view->rowHeight(0)) + 1);
    const auto report = [&](const QItemSelection& rows, QAccessible::Event type) {
        int sent = 0;
        for (const QItemSelectionRange& r : rows) {
            if (r.left() != 0)
                continue;
            // The count runs on across ranges, so the limit holds for the whole selection and not
            // for each range.
            for (int row = r.top(); row <= r.bottom() && sent < limit; ++row, ++sent)
                for (int c = 0; c < table->columnCount(); ++c)
                    Send(table->Cell(row, c), type);
        }
    };
    // Each direction has its own limit, so a large deselection can't use up the events for the
    // newly selected rows, which follow it.
    report(deselected, QAccessible::SelectionRemove);
    report(selected, QAccessible::SelectionAdd);
}

}  // namespace platform::ui
