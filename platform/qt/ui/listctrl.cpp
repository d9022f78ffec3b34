// CListCtrl over an item view that imitates the report-view list control: the program's
// interface, and the collecting of changes that reach the view as one notification. The
// cells are platform/detail/list_cells.h, the model list_model.cpp, the view and its keys
// list_view.cpp. Win32 uses the real list view control, which has the keys and painting
// itself.
#include "platform/ui/listctrl.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/detail/list_columns.h"
#include "platform/qt/ui/internal.h"
#include "platform/qt/ui/list_model.h"
#include "platform/qt/ui/list_store.h"
#include "platform/qt/ui/list_view.h"

namespace platform::ui {
namespace {

using Store = CListCtrl::Store;

// Holds bare pointers, so a store must be taken out through UnscheduleListCommit before it is
// freed, as the destructor does.
std::vector<Store*>& Pending() {
    static std::vector<Store*> pending;
    return pending;
}
// True from posting the zero timer until it fires, so any number of changed lists share one flush.
bool g_flushPosted = false;

// Null when the list has no window or its widget is of another type; callers must test the result.
ListView* ViewOf(const CListCtrl& list) {
    return dynamic_cast<ListView*>(list.m_hWnd);
}

}  // namespace

// Clears the scheduled mark but leaves the queue alone, so a caller must take the store out of
// Pending() first: FlushPendingLists swaps the queue away, CommitPending unschedules.
void CommitList(Store* s) {
    s->scheduled = false;
    s->DropStale();  // a rebuild is over by now
    // Text replaced by edits, or storage left from a far longer list, is given back.
    if (s->garbage > s->arena.bytes() / 2 && s->garbage > platform::detail::TextArena::kChunk)
        s->Compact();
    // Both flags are copied and cleared before the model is told, so a call back into the list
    // during the notification does not handle the same rebuild twice.
    const bool rebuilt = s->rebuilding;
    const bool changed = s->contentChanged;
    s->rebuilding = false;
    s->contentChanged = false;
    if (!s->model)
        return;
    // Equal counts are not enough: a structural change that leaves 500 rows at 500 still needs the
    // full commit, and only the flag tells of it.
    const bool sameShape = !s->structureChanged &&
                           s->committedRows == static_cast<int>(s->RowCount()) &&
                           s->committedColumns == static_cast<int>(s->columns.size());
    if (sameShape) {
        // The same rows again: one notification of the texts that changed, if any, and no
        // reset. A rebuild still leaves no row selected and none focused.
        if (rebuilt)
            s->model->Rebuilt(changed);
        return;
    }
    s->model->Commit();
    // Widths follow the model's commit because the header takes its columns from the model.
    if (s->columnsChanged) {
        s->columnsChanged = false;
        if (auto* view = dynamic_cast<ListView*>(s->model->parent()))
            view->ApplyColumnWidths();
    }
}

// Only the queue entry goes; the change flags stay set, so a later commit still sees what was
// changed.
void UnscheduleListCommit(Store* s) {
    if (!s->scheduled)
        return;
    s->scheduled = false;
    auto& p = Pending();
    p.erase(std::remove(p.begin(), p.end(), s), p.end());
}

// The structural flag is recorded before the early return, so a list that is already queued or has
// no model still remembers it. The scheduled mark keeps a store in the queue once: a thousand
// changes in a row make one entry and one commit.
void ScheduleListCommit(Store* s, bool structural) {
    if (structural)
        s->structureChanged = true;
    if (!s->model || s->scheduled)
        return;
    s->scheduled = true;
    Pending().push_back(s);
    if (!g_flushPosted && QCoreApplication::instance()) {
        g_flushPosted = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            // Cleared before the flush, so a change made while lists are being committed can post
            // a timer of its own.
            g_flushPosted = false;
            FlushPendingLists();
        });
    }
}

void FlushPendingLists() {
    std::vector<Store*> pending;
    // The queue is emptied by the swap, so a list scheduled during a commit joins the new queue
    // and does not disturb this loop.
    pending.swap(Pending());
    for (Store* s : pending)
        CommitList(s);
}

}  // namespace platform::ui

using namespace platform::ui;

namespace platform::detail {

ListCells& ListCellsOf(const CListCtrl& list) {
    return list.InternalStore();
}

void ListColumnInserted(CListCtrl& list, std::size_t) {
    Store& store = list.InternalStore();
    store.columnsChanged = true;
    ScheduleListCommit(&store);
}

void ListRowsChanged(CListCtrl& list, bool structural) {
    ScheduleListCommit(&list.InternalStore(), structural);
}

void ListCellChanged(CListCtrl& list, int row, int column) {
    const Store& s = list.InternalStore();
    // During a rebuild or after a structural change the view's rows may not match the store's, so
    // the cell is not announced singly; the coming commit covers it.
    if (!s.structureChanged && !s.rebuilding && s.model)
        s.model->CellChanged(row, column);
}

}  // namespace platform::detail

CListCtrl::CListCtrl() : m_store(std::make_unique<Store>()) {}

// The store is freed after this body, so the window, the queue and the model must all have let go
// of it here.
CListCtrl::~CListCtrl() {
    if (m_hWnd)
        Detach();
    UnscheduleListCommit(m_store.get());
    if (m_store->model)
        m_store->model->SetStore(nullptr);
}

void CListCtrl::OnAttached() {
    if (ListView* view = ViewOf(*this)) {
        view->listModel()->SetStore(m_store.get());
        view->ApplyColumnWidths();
    }
}

void CListCtrl::OnDetaching() {
    UnscheduleListCommit(m_store.get());
    if (ListView* view = ViewOf(*this)) {
        // A model that has since been given another list's store keeps it.
        if (view->listModel()->store() == m_store.get())
            view->listModel()->SetStore(nullptr);
    }
    m_store->model = nullptr;
}

// Brings the view up to date at once, so that the selection and focus calls below work on the rows
// the program has just set, without waiting for the event loop.
void CListCtrl::CommitPending() const {
    UnscheduleListCommit(m_store.get());
    CommitList(m_store.get());
}

int CListCtrl::GetColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return 0;
    // The user may have dragged the header; the view knows the width shown.
    if (ListView* view = ViewOf(*this); view && nCol < view->model()->columnCount())
        return view->columnWidth(nCol);
    return m_store->columns[static_cast<std::size_t>(nCol)].width;
}

// The search starts after nItem, so -1 starts at the first row, and -1 is also the answer when
// nothing is found.
int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    CommitPending();
    const int count = GetItemCount();
    if (nFlags & LVNI_SELECTED) {
        ListView* view = ViewOf(*this);
        if (!view || !view->selectionModel())
            return -1;
        // Selection ranges come in no fixed order, so the smallest candidate wins. With rows 2-6
        // and 9-10 selected, nItem 4 gives candidates 5 and 9, hence 5; nItem 6 gives 7, past the
        // first range, hence 9.
        int best = -1;
        for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
            int candidate = std::max(range.top(), nItem + 1);
            if (candidate <= range.bottom() && candidate < count && (best < 0 || candidate < best))
                best = candidate;
        }
        if (best >= 0 && (nFlags & LVNI_FOCUSED) && view->currentIndex().row() != best)
            return -1;
        return best;
    }
    if (nFlags & LVNI_FOCUSED) {
        ListView* view = ViewOf(*this);
        if (!view)
            return -1;
        const int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        return current > nItem ? current : -1;
    }
    return nItem + 1 < count ? nItem + 1 : -1;
}

UINT CListCtrl::GetSelectedCount() const {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (!view || !view->selectionModel())
        return 0;
    UINT n = 0;
    // Heights add up to rows as long as no two ranges share a row: 2-6 and 9-10 give 5 + 2 = 7.
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        n += static_cast<UINT>(range.height());
    return n;
}

// Only states named in nMask are touched; nItem -1 stands for all rows.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (nItem == -1 && view && view->selectionModel()) {
        QItemSelectionModel* selection = view->selectionModel();
        if (nMask & LVIS_SELECTED) {
            if (nState & LVIS_SELECTED)
                view->selectAll();
            else
                selection->clearSelection();
        }
        // Every row focused is no row; none focused clears the focus.
        if ((nMask & LVIS_FOCUSED) && !(nState & LVIS_FOCUSED))
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return TRUE;
    }
    if (!view || !view->selectionModel() || nItem < 0 || nItem >= GetItemCount() ||
        GetColumnCount() == 0)
        return FALSE;
    const QModelIndex index = view->model()->index(nItem, 0);
    QItemSelectionModel* selection = view->selectionModel();
    if (nMask & LVIS_SELECTED) {
        selection->select(index, ((nState & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
    }
    // NoUpdate moves the focus and leaves the selection as it is.
    if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED))
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    CommitPending();
    ListView* view = ViewOf(*this);
    if (!view || !view->selectionModel() || nItem < 0 || nItem >= GetItemCount() ||
        GetColumnCount() == 0)
        return 0;
    UINT state = 0;
    const QModelIndex index = view->model()->index(nItem, 0);
    if ((nMask & LVIS_SELECTED) && view->selectionModel()->isSelected(index))
        state |= LVIS_SELECTED;
    // Without a current row the index gives -1, which cannot match, since nItem was checked to be
    // 0 or more.
    if ((nMask & LVIS_FOCUSED) && view->currentIndex().row() == nItem)
        state |= LVIS_FOCUSED;
    return state;
}
