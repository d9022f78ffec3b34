// CListCtrl's columns, rows and cells and its convenience overloads, the same on every
// platform (the cells themselves: platform/detail/list_cells.h); the selection and the view
// are each platform's ui/listctrl.cpp.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/cstring.h"
#include "platform/detail/list_cells.h"
#include "platform/detail/list_columns.h"

using platform::detail::ListCells;
using platform::detail::ListCellsOf;
using platform::detail::ListColumn;

namespace {
// The columns live in the same store as the cells. Even a const list hands them out for change.
std::vector<ListColumn>& ListColumnsOf(const CListCtrl& list) {
    return ListCellsOf(list).columns;
}
}  // namespace

// Adds the column, shifts the cells of the existing rows to match, and only then tells the view,
// so headers and cells agree when it looks. Fields not named by the mask keep ListColumn's
// defaults.
int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    if (!pColumn || nCol < 0)
        return -1;
    ListColumn column;
    if (pColumn->mask & LVCF_TEXT)
        column.header = pColumn->pszText ? pColumn->pszText : "";
    if (pColumn->mask & LVCF_WIDTH)
        column.width = pColumn->cx;
    if (pColumn->mask & LVCF_FMT)
        column.fmt = pColumn->fmt;
    auto& columns = ListColumnsOf(*this);
    // A position past the end appends: 9 with 3 columns becomes 3, which is also the index
    // returned.
    const std::size_t at = std::min(static_cast<std::size_t>(nCol), columns.size());
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    ListCellsOf(*this).InsertEmptyColumn(at);
    platform::detail::ListColumnInserted(*this, at);
    return static_cast<int>(at);
}

// Packs the arguments into an LVCOLUMN for the overload above. A width or sub item of -1 means not
// given and leaves its mask bit unset.
int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT;
    // The cast is only to fit the field's type, since the other overload just reads the text.
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

int CListCtrl::GetColumnCount() const {
    return static_cast<int>(ListColumnsOf(*this).size());
}

// The mask is input here: it picks the fields to fill, and the others are left as the caller had
// them.
BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    if (!pColumn || nCol < 0 || nCol >= GetColumnCount())
        return FALSE;
    const ListColumn& c = ListColumnsOf(*this)[static_cast<std::size_t>(nCol)];
    if (pColumn->mask & LVCF_FMT)
        pColumn->fmt = c.fmt;
    if (pColumn->mask & LVCF_WIDTH)
        pColumn->cx = GetColumnWidth(nCol);
    // A column's sub item is its own index, whatever was passed when it was inserted.
    if (pColumn->mask & LVCF_SUBITEM)
        pColumn->iSubItem = nCol;
    if ((pColumn->mask & LVCF_TEXT) && pColumn->pszText && pColumn->cchTextMax > 0)
        platform::CopyCp932Text(pColumn->pszText, static_cast<std::size_t>(pColumn->cchTextMax),
                                c.header);
    return TRUE;
}

CString CListCtrl::GetColumnText(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return CString();
    return CString(ListColumnsOf(*this)[static_cast<std::size_t>(nCol)].header);
}

// Only the text bit is set, so the new row's state is not touched.
int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return SetItem(&item);
}

// Works for both kinds of list: own rows are set aside for reuse and a source's row count goes to
// 0. The source itself stays, so SetItemCountEx can set a new count afterwards.
BOOL CListCtrl::DeleteAllItems() {
    // The storage is kept for the rebuild that usually follows.
    ListCells& cells = ListCellsOf(*this);
    cells.ClearRows();
    cells.sourceRows = 0;
    platform::detail::ListRowsChanged(*this, false);
    return TRUE;
}

// ClearRows has to come first, because DropStale frees the whole storage only when no row is live.
// The count starts at 0 for the new source, so nothing is asked of it until SetItemCountEx.
void CListCtrl::SetCellSource(CellSource source) {
    ListCells& cells = ListCellsOf(*this);
    cells.ClearRows();
    cells.DropStale();  // no rows left: every cell and the arena go
    cells.source = std::move(source);
    cells.sourceRows = 0;
    cells.contentChanged = true;
    platform::detail::ListRowsChanged(*this, true);
}

BOOL CListCtrl::SetItemCountEx(int nCount) {
    ListCells& cells = ListCellsOf(*this);
    if (!cells.source || nCount < 0)
        return FALSE;
    // As a rebuild: a count the view does not show yet resets it at the commit, the same
    // count is one notification that every cell may read differently now.
    cells.sourceRows = static_cast<std::size_t>(nCount);
    cells.rebuilding = true;
    cells.contentChanged = true;
    platform::detail::ListRowsChanged(*this, false);
    return TRUE;
}

// Refused while a source is set, since the list then holds no cells. The row position is limited
// to the current count, so a larger one appends.
int CListCtrl::InsertItem(const LVITEM* pItem) {
    ListCells& cells = ListCellsOf(*this);
    if (!pItem || pItem->iSubItem != 0 || pItem->iItem < 0 || cells.source)
        return -1;
    const std::size_t at = std::min(static_cast<std::size_t>(pItem->iItem), cells.RowCount());
    // A row without text still gets an empty first cell. The result tells whether a row left from
    // before DeleteAllItems was taken over.
    const bool recycled =
        cells.InsertRow(at, (pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    // A recycled row is reported with false, as DeleteAllItems does, and a newly stored one with
    // true.
    platform::detail::ListRowsChanged(*this, !recycled);
    // The state comes last, as SetItemState needs the row to exist. It is given the limited
    // position, not the caller's.
    if (pItem->mask & LVIF_STATE)
        SetItemState(static_cast<int>(at), pItem->state, pItem->stateMask);
    return static_cast<int>(at);
}

// Checks everything before changing anything, so a refused call leaves the row as it was.
BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount())
        return FALSE;
    // Sub item 0 is accepted even in a list without columns, while the others need an existing
    // column.
    if (pItem->iSubItem < 0 || (pItem->iSubItem > 0 && pItem->iSubItem >= GetColumnCount()))
        return FALSE;
    ListCells& cells = ListCellsOf(*this);
    // With a source, a text change fails as a whole, including any state asked for with it. A call
    // for the state alone still goes through.
    if ((pItem->mask & LVIF_TEXT) && cells.source)
        return FALSE;
    if (pItem->mask & LVIF_TEXT) {
        // The list keeps a copy of the text; the caller's buffer may change after.
        cells.SetCell(static_cast<std::size_t>(pItem->iItem),
                      static_cast<std::size_t>(pItem->iSubItem),
                      pItem->pszText ? pItem->pszText : "");
        platform::detail::ListCellChanged(*this, pItem->iItem, pItem->iSubItem);
    }
    // The result is then that of SetItemState, even if the text was already set.
    if (pItem->mask & LVIF_STATE)
        return SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(ListCellsOf(*this).RowCount());
}

// Only the row is checked against the list here. A sub item past the last column goes on to the
// cell lookup.
CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0)
        return CString();
    return CString(ListCellsOf(*this).Cell(static_cast<std::size_t>(nItem),
                                           static_cast<std::size_t>(nSubItem)));
}
