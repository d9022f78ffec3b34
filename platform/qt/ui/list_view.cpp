// The Qt view of a list control (list_view.h): its painting and its keys.
#include "platform/qt/ui/list_view.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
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
    // The base call fills the option first, then the states are corrected. The focus frame is
    // cleared everywhere and put back on column 0 of the current row, so a click in column 3 still
    // frames the first cell of that row.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool focused = m_view->hasFocus();
        if (index.column() != 0 || !focused)
            option->state &= ~QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
        if (focused && index.column() == 0 && m_view->currentIndex().row() == index.row())
            option->state |= QStyle::State_HasFocus;
    }

private:
    QAbstractItemView* m_view;
};

// The view's own row panel would mark the whole row; only the first cell is marked.
class ListStyle : public QProxyStyle {
public:
    // The option is const, so the selected state is removed from a copy. Other primitives pass
    // through unchanged, among them the item panel that marks the first cell with the state
    // ListDelegate left.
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

// QWidget::setStyle does not take ownership, so the style is made a child of the view and goes
// away with it.
ListView::ListView(QWidget* parent, DWORD style) : QTableView(parent) {
    auto* listStyle = new ListStyle;
    listStyle->setParent(this);
    setStyle(listStyle);
    // The view must be the model's parent: ListModel::Rebuilt and CommitList both find the view
    // through `parent()`.
    m_model = new ListModel(this);
    setModel(m_model);
    setItemDelegate(new ListDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    // Tab then moves to the next control instead of the next cell.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setDragEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // NavigationKey reads this mode back: Shift ranges and moving the focus alone with Ctrl work
    // only with ExtendedSelection.
    setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                             : QAbstractItemView::ExtendedSelection);
    setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Opaque, so a rebuild repaints the list alone and never the dialog beneath it.
    setAutoFillBackground(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The low minimum lets the default height below take effect whatever minimum the style has. A
    // font 16 pixels high gives rows of 20.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    // Lets a column be given width 0, which hides its content.
    header->setMinimumSectionSize(0);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The user can drag the columns, which is why CListCtrl::GetColumnWidth asks the view first.
    header->setSectionResizeMode(QHeaderView::Interactive);
}

// Call it after the model's reset, as OnAttached and CommitList do, so that the header already has
// a section for each new column. Negative widths become 0.
void ListView::ApplyColumnWidths() {
    const ListModel::Store* s = m_model->store();
    for (std::size_t c = 0; c < s->columns.size(); ++c)
        setColumnWidth(static_cast<int>(c), std::max(0, s->columns[c].width));
}

void ListView::focusInEvent(QFocusEvent* e) {
    // Qt makes the first cell current when a view without one gains the focus; a list
    // view gets no focused row that way, so its first key starts from row 0.
    const bool hadCurrent = currentIndex().isValid();
    // `hadCurrent` has to be read before this call, which may set a current cell. Undoing that
    // with NoUpdate leaves the selection as it was.
    QTableView::focusInEvent(e);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // The delegate shows the selection only with the focus, so gaining or losing it changes how
    // the selected rows look.
    viewport()->update();
}

void ListView::keyPressEvent(QKeyEvent* e) {
    if (!NavigationKey(e))
        QTableView::keyPressEvent(e);
}

// The base call comes first so that currentIndex() is already the clicked cell. After a click on
// row 2 and a Shift click on row 5 the anchor is still 2, and a Shift key that reaches row 6
// selects rows 2 to 6.
void ListView::mousePressEvent(QMouseEvent* e) {
    QTableView::mousePressEvent(e);
    // A click without Shift sets where a Shift range starts.
    if (!(e->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
        m_anchor = currentIndex();
}

void ListView::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}

// The keys of a report-view list (the row each reaches: platform/detail/list_keys.h); each
// selects the row it reaches alone, with Shift the rows from the anchor to it; Ctrl with the
// others than Home/End moves only the focus (Ctrl+Space toggles the focused row).
// Left/Right scroll sideways.
bool ListView::NavigationKey(QKeyEvent* e) {
    // Arrows on the numeric keypad carry KeypadModifier; without removing it they would be refused
    // below. Alt or Meta leaves the key to QTableView.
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
            // Scrolling needs no row, so it is handled before the check for an empty list and
            // touches neither focus nor selection.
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
            // Space without Ctrl, with Shift or without a current row is not handled here and goes
            // on to QTableView.
            if (!ctrl || shift || current < 0)
                return false;
            selectionModel()->select(currentIndex(),
                                     QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            m_anchor = currentIndex();
            return true;
        default:
            return false;
    }
    // An empty list has no row to reach, but the key still counts as handled and does not go to
    // QTableView.
    if (rows == 0 || model()->columnCount() == 0)
        return true;
    // The rows wholly visible: the first and the last.
    platform::detail::ListPage page;
    page.rows = rows;
    page.focused = current;
    // rowAt gives -1 where there is no row, which becomes row 0 here.
    page.top = std::max(0, rowAt(0));
    if (rowViewportPosition(page.top) < 0 && page.top + 1 < rows)
        ++page.top;  // only partly visible
    // In a viewport 105 pixels high with rows of 20, scrolled to the top, rowAt(104) is row 5. It
    // ends at 120, past the edge, so `bottom` becomes 4. A result of -1 means the rows end above
    // the lower edge, so the last row is the bottom one.
    page.bottom = rowAt(viewport()->height() - 1);
    if (page.bottom < 0)
        page.bottom = rows - 1;
    else if (rowViewportPosition(page.bottom) + rowHeight(page.bottom) > viewport()->height())
        page.bottom = std::max(0, page.bottom - 1);  // only partly visible
    page.pageRows = PageRows();
    const int target = platform::detail::ListKeyTarget(key, page);
    const QModelIndex index = model()->index(target, 0);
    QItemSelectionModel* selection = selectionModel();
    // In a single selection list Shift is ignored and the key selects its row like a plain one.
    const bool extend = shift && selectionMode() == QAbstractItemView::ExtendedSelection;
    if (extend) {
        // The anchor is a persistent index and turns invalid with a model reset. The range then
        // starts at the focused row, or at the target if there is none.
        if (!m_anchor.isValid())
            m_anchor = current >= 0 ? model()->index(current, 0) : index;
        // The target may lie above the anchor: anchor 5 and target 2 select rows 2 to 5.
        // ClearAndSelect replaces the former range, so it shrinks when the keys go back towards
        // the anchor, which stays where it is.
        selection->select(QItemSelection(model()->index(std::min(m_anchor.row(), target), 0),
                                         model()->index(std::max(m_anchor.row(), target), 0)),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate keeps the range just selected; the default of selecting the current row alone
        // would undo it.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if (ctrl && e->key() != Qt::Key_Home && e->key() != Qt::Key_End &&
               selectionMode() == QAbstractItemView::ExtendedSelection) {
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        // Also reached by Ctrl+Home and Ctrl+End, and by Ctrl with any other row key in a single
        // selection list.
        selection->setCurrentIndex(index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_anchor = index;
    }
    scrollTo(index);
    // The delegate frames column 0 even when the former current cell was in another column, so the
    // whole viewport is repainted.
    viewport()->update();
    return true;
}

// Names QAbstractItemView to skip QTableView's override: the base work is still done, and the
// focus event comes from NotifyListCurrent alone. selectionChanged does the same for the
// selection.
void ListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    NotifyListCurrent(this, current);
}

void ListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    NotifyListSelection(this, selected, deselected);
}

// Without rows rowHeight(0) is 0, so the header's default height is used, and the inner max
// prevents a division by zero. A viewport of 105 pixels with rows of 20 gives 5; one lower than a
// row gives 1.
int ListView::PageRows() const {
    const int h = rowHeight(0) > 0 ? rowHeight(0) : verticalHeader()->defaultSectionSize();
    return std::max(1, viewport()->height() / std::max(1, h));
}

// Returned as a plain QWidget; ViewOf in listctrl.cpp gets the ListView back with a dynamic_cast.
QWidget* CreateListView(QWidget* parent, DWORD style) {
    return new ListView(parent, style);
}

}  // namespace platform::ui
