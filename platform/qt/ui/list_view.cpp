// The Qt view of a list control (list_view.h): its geometry, painting and keys.
#include "platform/qt/ui/list_view.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/detail/list_keys.h"
#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/list_accessible.h"

namespace platform::ui {
namespace {

// The selection marks the first column only, and shows only while the list has the focus.
class ListDelegate : public QStyledItemDelegate {
public:
    ListDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {}

protected:
    // The view's paintEvent hands in plain per-cell state; this cuts it down to the list's marks
    // after the base class has filled in the text and the rest. Without it each cell of a selected
    // row would be drawn selected, and the mark would stay after the list loses the focus.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool focused = m_view->hasFocus();
        if (index.column() != 0 || !focused)
            option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        // Rows are compared, not cells: with the current cell in column 3 of row 7, the focus mark
        // is still drawn in column 0 of row 7.
        if (focused && index.column() == 0 && m_view->currentIndex().row() == index.row())
            option->state |= QStyle::State_HasFocus;
    }

private:
    QAbstractItemView* m_view;
};

// The view's own row panel would mark the whole row; only the first cell is marked.
class ListStyle : public QProxyStyle {
public:
    // The incoming option is const, so the selected bit is cleared on a copy. An option that is
    // not an item view's fails the cast and goes through unchanged, like the other primitives.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelItemViewRow) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                QStyleOptionViewItem plain(*item);
                plain.state &= ~State_Selected;
                QProxyStyle::drawPrimitive(element, &plain, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

// The row height is the font's height plus 4, so a 16 pixel font gives rows of 20. It is held at 1
// or more because rowAt, PageRows and the scroll bar ranges divide by it.
ListView::ListView(QWidget* parent, DWORD style)
    : QAbstractItemView(parent),
      m_model(new ListModel(this)),
      m_header(new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(std::max(1, fontMetrics().height() + 4)) {
    // A widget does not take ownership of the style it is given, so the view is made its parent to
    // have it deleted with the view.
    auto* listStyle = new ListStyle;
    listStyle->setParent(this);
    setStyle(listStyle);
    setModel(m_model);
    setItemDelegate(new ListDelegate(this));
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // NavigationKey reads this mode back: Shift ranges and moving the focus alone with Ctrl work
    // only in ExtendedSelection.
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
    setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    // These two modes fix the units used below: the vertical bar counts rows, so its value is the
    // top row itself, while the horizontal bar counts pixels. TopRow, scrollTo, updateGeometries
    // and scrollContentsBy all depend on that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Opaque, so a rebuild repaints the list alone and never the dialog beneath it.
    setAutoFillBackground(true);
    m_header->setModel(m_model);
    m_header->setSectionsClickable(false);
    m_header->setSectionsMovable(false);
    m_header->setHighlightSections(false);
    m_header->setSortIndicatorShown(false);
    m_header->setStretchLastSection(false);
    // A minimum of 0 lets a column be set to no width at all; paintEvent then skips it.
    m_header->setMinimumSectionSize(0);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    // Columns resized or counted again lay the view out once the changes are over, so the
    // widths set one after another never show a scroll bar that none of them needs.
    connect(m_header, &QHeaderView::sectionResized, this, [this] { scheduleDelayedItemsLayout(); });
    connect(m_header, &QHeaderView::sectionCountChanged, this,
            [this] { scheduleDelayedItemsLayout(); });
    // The header can emit this while updateGeometries is placing it; m_inGeometries stops that
    // from recursing.
    connect(m_header, &QHeaderView::geometriesChanged, this, &ListView::updateGeometries);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this,
            &ListView::resizeColumnToContents);
    // The rows come and go with resets (list_model.h); a change of their number in any
    // other way lays the view out again too.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [this] { scheduleDelayedItemsLayout(); });
    // Connected after both setModel calls, so on a reset the view and the header handle it first,
    // and updateGeometries then works with the new row and section counts.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_hover = QPersistentModelIndex();
        updateGeometries();
    });
}

// The store's columns are those of now, but the header has sections only for the columns of the
// last reset, so this belongs after a reset. Negative widths become 0. Each changed width only
// asks for a delayed layout, so several in a row cost one.
void ListView::ApplyColumnWidths() {
    const ListModel::Store* s = m_model->store();
    for (std::size_t c = 0; c < s->columns.size(); ++c)
        setColumnWidth(static_cast<int>(c), std::max(0, s->columns[c].width));
}

// The count the model gave at its last reset, not the store's current one, so that geometry,
// painting and selection agree with what Qt was told.
int ListView::Rows() const {
    return m_model->rowCount(QModelIndex());
}

int ListView::TopRow() const {
    return verticalScrollBar()->value();
}

// Takes a y in the viewport; with top row 10 and rows of 20 pixels, y = 45 gives 10 + 2 = row 12.
// It returns -1 above the viewport and below the last row, and callers tell these cases apart by
// what they pass. The check for a negative y is needed because the division rounds toward zero: y
// = -5 would otherwise give the top row.
int ListView::rowAt(int y) const {
    if (y < 0)
        return -1;
    const long long row = TopRow() + y / m_rowHeight;
    return row < Rows() ? static_cast<int>(row) : -1;
}

int ListView::rowHeight(int row) const {
    return row >= 0 && row < Rows() ? m_rowHeight : 0;
}

// The result is relative to the top row and negative for rows scrolled past: with top row 10 and
// rows of 20 pixels, row 8 is at -40. The limits also leave room for callers to add a row height.
int ListView::rowViewportPosition(int row) const {
    // Clamped far outside the viewport, so no place overflows an int.
    const long long y = (static_cast<long long>(row) - TopRow()) * m_rowHeight;
    return static_cast<int>(std::clamp<long long>(y, -(1 << 28), 1 << 28));
}

// The column functions leave the work to the header, which takes its own offset into account. They
// are right only while that offset equals the horizontal bar's value, which updateGeometries and
// scrollContentsBy see to. The answer is a logical index, or -1 where there is no column.
int ListView::columnAt(int x) const {
    return m_header->logicalIndexAt(x);
}

int ListView::columnWidth(int column) const {
    return m_header->sectionSize(column);
}

int ListView::columnViewportPosition(int column) const {
    return m_header->sectionViewportPosition(column);
}

void ListView::setColumnWidth(int column, int width) {
    m_header->resizeSection(column, width);
}

// Only the rows on screen are measured, so the cost does not grow with the list; a longer text
// further down may still be cut off.
void ListView::resizeColumnToContents(int column) {
    if (column < 0 || column >= m_model->columnCount(QModelIndex()))
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    const int first = std::max(0, rowAt(0));
    // A -1 here means the rows end above the viewport's bottom edge, so the last row is taken. In
    // an empty list that makes last -1, the loop does not run, and the title alone decides the
    // width.
    const int last =
        rowAt(viewport()->height() - 1) >= 0 ? rowAt(viewport()->height() - 1) : Rows() - 1;
    for (int row = first; row <= last && row < Rows(); ++row) {
        const QModelIndex index = m_model->index(row, column);
        width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    m_header->resizeSection(column, std::max(width, m_header->sectionSizeHint(column)));
}

// The rectangle is in viewport coordinates and is not cut to the viewport, so a scrolled-off cell
// gets a place outside it. An invalid index, one of another model or one with a parent gives an
// empty rectangle.
QRect ListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != m_model || index.parent().isValid())
        return {};
    return QRect(columnViewportPosition(index.column()), rowViewportPosition(index.row()),
                 columnWidth(index.column()), m_rowHeight);
}

void ListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != m_model)
        return;
    // Across: to the cell's left edge, or as little as shows its right edge.
    const int x = m_header->sectionPosition(index.column());
    const int w = columnWidth(index.column());
    const int offset = m_header->offset();
    const int viewWidth = viewport()->width();
    // x counts from the start of the first column, not from the viewport's edge. With x = 300, w =
    // 80, offset 100 and a 200 pixel viewport, the cell ends at 280, so the bar goes to 300 - 200
    // + 80 = 180 and the right edge just fits. A column wider than the viewport is shown from its
    // left edge.
    if (hint == PositionAtCenter)
        horizontalScrollBar()->setValue(x - (viewWidth - w) / 2);
    else if (x < offset || w > viewWidth)
        horizontalScrollBar()->setValue(x);
    else if (x - offset + w > viewWidth)
        horizontalScrollBar()->setValue(x - viewWidth + w);
    // Down: a row at a time.
    const int fit = PageRows();
    const int row = index.row();
    const int top = TopRow();
    // EnsureVisible becomes one of the other hints, or nothing if the row is wholly in view. With
    // top row 10 and 5 rows fitting, rows 10 to 14 stay put, while row 17 is put at the bottom by
    // scrolling to 17 - 5 + 1 = 13. The bar itself limits values beyond its range.
    if (hint == EnsureVisible) {
        if (row < top)
            hint = PositionAtTop;
        else if (row >= top + fit)
            hint = PositionAtBottom;
        else
            return;
    }
    switch (hint) {
        case PositionAtTop:
            verticalScrollBar()->setValue(row);
            break;
        case PositionAtBottom:
            verticalScrollBar()->setValue(row - fit + 1);
            break;
        case PositionAtCenter:
            verticalScrollBar()->setValue(row - (fit - 1) / 2);
            break;
        default:
            break;
    }
}

QModelIndex ListView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = columnAt(point.x());
    return row >= 0 && column >= 0 ? m_model->index(row, column) : QModelIndex();
}

// A single cell or an invalid range is left to the base class. A larger range is handled here, so
// that only its rows on screen are repainted, however many it covers.
void ListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    if (topLeft == bottomRight || !topLeft.isValid() || !bottomRight.isValid()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const int top = std::max(topLeft.row(), TopRow());
    // The row cut off at the bottom edge is included: 110 pixels of 20 pixel rows from top row 10
    // give 10 + 5, and row 15 is the half-visible one.
    const int bottom = std::min(bottomRight.row(), TopRow() + viewport()->height() / m_rowHeight);
    if (isVisible() && top <= bottom) {
        // One span from the first column's left edge to the last one's right edge covers the range
        // because the sections cannot be moved out of order.
        const int left = columnViewportPosition(topLeft.column());
        const int right =
            columnViewportPosition(bottomRight.column()) + columnWidth(bottomRight.column());
        viewport()->update(
            QRect(left, rowViewportPosition(top), right - left, (bottom - top + 1) * m_rowHeight));
    }
    // The base class is not called for a range, so the event it would have sent is sent here. It
    // names the whole changed range, not just the part on screen.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
}

// Serves the moves the base class asks for; NavigationKey has already taken the arrow and page
// keys pressed plain or with Shift or Ctrl. Steps may leave the table and are brought back at the
// end: up from row 0 gives -1, then 0. Returning early for an empty table also keeps the upper
// limits of those clamps from falling below 0.
QModelIndex ListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = Rows();
    const int columns = m_model->columnCount(QModelIndex());
    if (rows == 0 || columns == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return m_model->index(0, 0);
    int row = current.row();
    int column = current.column();
    switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MoveLeft:
            --column;
            break;
        case MoveRight:
            ++column;
            break;
        case MovePageUp:
            row -= PageRows();
            break;
        case MovePageDown:
            row += PageRows();
            break;
        case MoveHome:
            column = 0;
            if (modifiers & Qt::ControlModifier)
                row = 0;
            break;
        case MoveEnd:
            column = columns - 1;
            if (modifiers & Qt::ControlModifier)
                row = rows - 1;
            break;
    }
    return m_model->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1));
}

int ListView::horizontalOffset() const {
    return m_header->offset();
}

// Qt wants pixels here although the bar counts rows.
int ListView::verticalOffset() const {
    return TopRow() * m_rowHeight;
}

// The rectangle is in viewport coordinates, and its horizontal extent is ignored: the selection
// spans all columns, so that isSelected holds for each cell of a row.
void ListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelectionModel* selection = selectionModel();
    const int rows = Rows();
    const int columns = m_model->columnCount(QModelIndex());
    if (!selection || rows == 0 || columns == 0)
        return;
    // A drag upward or to the left gives a rectangle of negative size, which would put top below
    // bottom.
    const QRect r = rect.normalized();
    // After the clamp, -1 can only mean that the rectangle starts below the last row; the
    // selection is then left as it is.
    const int top = rowAt(std::max(0, r.top()));
    if (top < 0)
        return;
    const int bottom = rowAt(r.bottom()) >= 0 ? rowAt(r.bottom()) : rows - 1;
    selection->select(QItemSelection(m_model->index(top, 0), m_model->index(bottom, columns - 1)),
                      command);
}

QRegion ListView::visualRegionForSelection(const QItemSelection& selection) const {
    // The visible part of each range: rows far off screen would overflow a rectangle.
    const int first = TopRow();
    // One row more than strictly needed, to cover a partly visible one. With first = 500 and 10
    // rows in the viewport, a range of rows 0 to 99999 is cut to 500 to 511.
    const int last = first + viewport()->height() / m_rowHeight + 1;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.model() != m_model)
            continue;
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom)
            continue;
        const int left = columnViewportPosition(range.left());
        const int right = columnViewportPosition(range.right()) + columnWidth(range.right());
        region +=
            QRect(left, rowViewportPosition(top), right - left, (bottom - top + 1) * m_rowHeight);
    }
    return region;
}

void ListView::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    option->showDecorationSelected = true;  // a cell is marked whole, as a table's
}

// Setting the margins, the header's place or a bar's range can resize the viewport or make the
// header signal, and either leads back here; the flag makes such nested calls return at once.
void ListView::updateGeometries() {
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    // The header above the rows.
    const int headerHeight =
        m_header->isHidden() ? 0
                             : std::max(m_header->minimumHeight(), m_header->sizeHint().height());
    // The margins come first because the viewport's geometry, read next, depends on them. The
    // header then fills the strip left free above the viewport.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect vg = viewport()->geometry();
    m_header->setGeometry(vg.left(), vg.top() - headerHeight, vg.width(), headerHeight);
    // Down a row at a time, so that the last page ends on the last row.
    const int rows = Rows();
    // With 100 rows of 20 pixels in a viewport of 210, fit is 10 and the bar runs from 0 to 90,
    // where rows 90 to 99 show. A viewport lower than one row still counts as fitting one.
    const int fit = std::min(rows, std::max(1, viewport()->height() / m_rowHeight));
    verticalScrollBar()->setRange(0, std::max(0, rows - fit));
    verticalScrollBar()->setPageStep(std::max(1, fit));
    verticalScrollBar()->setSingleStep(1);
    // Across in pixels.
    const int width = viewport()->width();
    const int length = m_header->length();
    int columnsInView = 0;
    // Counts the columns that fit whole when scrolled to the far right; the sideways step is the
    // width divided by one more than that. At width 400 with columns of 150, the rest goes 250,
    // 100, -50, so two fit and a step is 400 / 3 = 133 pixels.
    for (int c = m_header->count() - 1, left = width; c >= 0; --c) {
        left -= m_header->sectionSize(m_header->logicalIndex(c));
        if (left < 0)
            break;
        ++columnsInView;
    }
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setRange(0, std::max(0, length - width));
    horizontalScrollBar()->setSingleStep(std::max(width / (columnsInView + 1), 2));
    // A new range may have lowered the bar's value; the header has to follow it, or the titles
    // would stand beside their cells.
    m_header->setOffset(horizontalScrollBar()->value());
    m_inGeometries = false;
    QAbstractItemView::updateGeometries();
}

// dx arrives in pixels but dy in rows, as the bars count. Scrolling down three rows of 20 pixels
// gives dy = -3, and the contents move by -60.
void ListView::scrollContentsBy(int dx, int dy) {
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    // Far moves repaint the whole viewport anyway.
    const long long pixels = static_cast<long long>(dy) * m_rowHeight;
    // Beyond a viewport's height nothing on screen can be reused. The test also makes the later
    // cast to int lossless, since what gets past it is no larger than the viewport.
    if (pixels > viewport()->height() || -pixels > viewport()->height()) {
        if (dx != 0)
            QAbstractItemView::scrollContentsBy(dx, 0);
        viewport()->update();
        return;
    }
    QAbstractItemView::scrollContentsBy(dx, static_cast<int>(pixels));
}

// The old cell is repainted before m_hover is replaced, as its place is still needed. Moves within
// one cell return at once and repaint nothing.
void ListView::SetHover(const QModelIndex& index) {
    if (index == m_hover)
        return;
    if (m_hover.isValid())
        viewport()->update(visualRect(m_hover));
    m_hover = index;
    if (m_hover.isValid())
        viewport()->update(visualRect(m_hover));
}

// Only keeps track of the cell under the pointer for paintEvent; the events still go on to the
// base class.
bool ListView::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            SetHover(indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()));
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            SetHover({});
            break;
        default:
            break;
    }
    return QAbstractItemView::viewportEvent(e);
}

// Each cell as a table view draws it: the row's panel, then the cell by the delegate.
void ListView::paintEvent(QPaintEvent* e) {
    const int rows = Rows();
    const int columns = m_model->columnCount(QModelIndex());
    if (rows == 0 || columns == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QItemSelectionModel* selection = selectionModel();
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus() || viewport()->hasFocus();
    const QRect area = e->rect();
    const int first = rowAt(std::max(0, area.top()));
    // The area to repaint lies wholly below the last row, where there is only background.
    if (first < 0)
        return;
    const int bottom = rowAt(area.bottom());
    const int last = bottom >= 0 ? bottom : rows - 1;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        const int x = columnViewportPosition(column);
        const int w = columnWidth(column);
        // Skipped once per column rather than per cell, which is why columns are the outer loop.
        if (m_header->isSectionHidden(column) || w <= 0 || x > area.right() || x + w <= area.left())
            continue;
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = m_model->index(row, column);
            QStyleOptionViewItem option = base;
            option.rect = QRect(x, rowViewportPosition(row), w, m_rowHeight);
            // This is the plain state of the cell. ListStyle drops it for the panel, and
            // ListDelegate keeps it only in column 0 while the list has the focus.
            if (selection && selection->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (index == m_hover)
                option.state |= QStyle::State_MouseOver;
            if (option.state & QStyle::State_Enabled) {
                if (!(m_model->flags(index) & Qt::ItemIsEnabled)) {
                    option.state &= ~QStyle::State_Enabled;
                    option.palette.setCurrentColorGroup(QPalette::Disabled);
                } else {
                    option.palette.setCurrentColorGroup(QPalette::Normal);
                }
            }
            if (focused && index == current)
                option.state |= QStyle::State_HasFocus;
            // The panel goes first, since the delegate paints the cell on top of it.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

void ListView::focusInEvent(QFocusEvent* e) {
    // Qt makes the first cell current when a view without one gains the focus; a list
    // view gets no focused row that way, so its first key starts from row 0.
    const bool hadCurrent = currentIndex().isValid();
    QAbstractItemView::focusInEvent(e);
    // NoUpdate takes away only the current cell; rows already selected stay selected.
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // The selection and focus marks depend on the focus, so each selected row on screen changes
    // its look, not just the current one. The same holds in focusOutEvent.
    viewport()->update();
}

void ListView::keyPressEvent(QKeyEvent* e) {
    if (!NavigationKey(e))
        QAbstractItemView::keyPressEvent(e);
}

void ListView::mousePressEvent(QMouseEvent* e) {
    // The base class has to run first: it makes the clicked cell current, and the anchor is taken
    // from that.
    QAbstractItemView::mousePressEvent(e);
    // A click without Shift sets where a Shift range starts.
    if (!(e->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
        m_anchor = currentIndex();
}

void ListView::focusOutEvent(QFocusEvent* e) {
    QAbstractItemView::focusOutEvent(e);
    viewport()->update();
}

// The keys of a report-view list (the row each reaches: platform/detail/list_keys.h); each
// selects the row it reaches alone, with Shift the rows from the anchor to it; Ctrl with the
// others than Home/End moves only the focus (Ctrl+Space toggles the focused row).
// Left/Right scroll sideways.
bool ListView::NavigationKey(QKeyEvent* e) {
    // The keypad flag is dropped so that arrows on the keypad act like the others. With Alt or
    // another modifier the key is left to the base class.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const int rows = model()->rowCount();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    using platform::detail::ListKey;
    ListKey key;
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Handled before the check for an empty list, so a wide header can be scrolled even
            // with no rows. The distance is the single step set in updateGeometries.
            horizontalScrollBar()->triggerAction(e->key() == Qt::Key_Left
                                                     ? QAbstractSlider::SliderSingleStepSub
                                                     : QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Up:
            key = ListKey::Up;
            break;
        case Qt::Key_Down:
            key = ListKey::Down;
            break;
        case Qt::Key_Home:
            key = ListKey::Home;
            break;
        case Qt::Key_End:
            key = ListKey::End;
            break;
        case Qt::Key_PageUp:
            key = ListKey::PageUp;
            break;
        case Qt::Key_PageDown:
            key = ListKey::PageDown;
            break;
        case Qt::Key_Space:
            // Other uses of Space, or Ctrl+Space with no current row, are passed on to the base
            // class.
            if (!ctrl || shift || current < 0)
                return false;
            selectionModel()->select(currentIndex(),
                                     QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            m_anchor = currentIndex();
            return true;
        default:
            return false;
    }
    // The key counts as handled, so the base class does not act on it in an empty list.
    if (rows == 0 || model()->columnCount() == 0)
        return true;
    // The rows wholly visible: the first and the last.
    platform::detail::ListPage page;
    page.rows = rows;
    page.focused = current;
    page.top = std::max(0, rowAt(0));
    if (rowViewportPosition(page.top) < 0 && page.top + 1 < rows)
        ++page.top;  // only partly visible
    // In a viewport of 210 pixels with rows of 20 and top row 10, y = 209 gives row 20, which
    // would end at 220; the last whole row is therefore 19. A -1 means the list ends above the
    // bottom edge, and its last row is taken.
    page.bottom = rowAt(viewport()->height() - 1);
    if (page.bottom < 0)
        page.bottom = rows - 1;
    else if (rowViewportPosition(page.bottom) + rowHeight(page.bottom) > viewport()->height())
        page.bottom = std::max(0, page.bottom - 1);  // only partly visible
    page.pageRows = PageRows();
    const int target = platform::detail::ListKeyTarget(key, page);
    const QModelIndex index = model()->index(target, 0);
    QItemSelectionModel* selection = selectionModel();
    const bool extend = shift && selectionMode() == QAbstractItemView::ExtendedSelection;
    if (extend) {
        // With no anchor yet, the range starts at the focused row, or at the target if no row is
        // focused.
        if (!m_anchor.isValid())
            m_anchor = current >= 0 ? model()->index(current, 0) : index;
        // The range is built anew from the anchor each time, so it can shrink as well as grow:
        // from anchor 5, Shift+Down twice selects 5 to 7, and Shift+Up then leaves 5 to 6. The
        // anchor itself does not move.
        selection->select(QItemSelection(model()->index(std::min(m_anchor.row(), target), 0),
                                         model()->index(std::max(m_anchor.row(), target), 0)),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate, because the range just selected would otherwise be replaced by the current row
        // alone.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (ctrl && e->key() != Qt::Key_Home && e->key() != Qt::Key_End &&
               selectionMode() == QAbstractItemView::ExtendedSelection) {
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        // Also reached with Shift or Ctrl in a single-selection list, where the row is simply
        // selected.
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_anchor = index;
    }
    scrollTo(index);
    // The row left behind may have had its current cell in another column while its mark was drawn
    // in column 0, so repainting just the two current cells would not be enough.
    viewport()->update();
    return true;
}

// Called for changes made through the selection model too, not only for keys and clicks, so the
// report to accessibility sits here. The same goes for selectionChanged.
void ListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    NotifyListCurrent(this, current);
}

void ListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    NotifyListSelection(this, selected, deselected);
}

// Counts whole rows only, 210 pixels of 20 giving 10, and at least 1, so that paging still moves
// in a very low viewport. It is not limited by the number of rows in the list.
int ListView::PageRows() const {
    return std::max(1, viewport()->height() / m_rowHeight);
}

// The parent owns the new view; without one, the caller has to delete it.
QWidget* CreateListView(QWidget* parent, DWORD style) {
    return new ListView(parent, style);
}

}  // namespace platform::ui
