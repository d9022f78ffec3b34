// CListCtrl: a report-style list view (rows of text cells under a column header).
//
// The list keeps its own copy of every text as code page 932 bytes and converts a cell to
// screen text only when it is drawn. Several rows may be selected; rows stay in insertion
// order (no sorting); header clicks do nothing; the selection shows only while the list
// has the focus and marks a row's first column only.
//
// Changes that add or remove rows or columns are collected and reach the view as one
// reset: after the current handler or paint returns, at the next turn of the event loop,
// or before the selection is read or set, whichever comes first. A reset leaves no row
// selected and no row focused. Cell text changes on existing rows show at once.
//
// A list may instead draw its cells from a source the program keeps (SetCellSource): it
// then holds no cells, only a row count, and asks the source for each cell it draws.
#pragma once

#include <functional>
#include <memory>

#include "platform/cstring.h"
#include "platform/types.h"
#include "platform/ui/constants.h"
#include "platform/ui/wnd.h"

using LPSTR = char*;

struct LVCOLUMN {
    UINT mask = 0;  // LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM
    int fmt = LVCFMT_LEFT;
    int cx = 0;  // width in pixels
    LPSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
};
using LPLVCOLUMN = LVCOLUMN*;

struct LVITEM {
    UINT mask = 0;  // LVIF_TEXT | LVIF_STATE
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPSTR pszText = nullptr;  // zero-terminated code page 932 text; copied by the list
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
};
using LPLVITEM = LVITEM*;

class CListCtrl : public CWnd {
public:
    CListCtrl();
    ~CListCtrl() override;

    // Inserts a column at `nCol` (a position beyond the last column appends); uses the
    // fields named by pColumn->mask (without LVCF_WIDTH the width is 0, without LVCF_FMT
    // the column is left aligned). Returns the new column's index, -1 on failure.
    int InsertColumn(int nCol, const LVCOLUMN* pColumn);
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
    int GetColumnCount() const;
    // Fills the fields of pColumn->mask (text copied into pszText up to cchTextMax).
    BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const;
    int GetColumnWidth(int nCol) const;
    CString GetColumnText(int nCol) const;

    BOOL DeleteAllItems();
    // Inserts a row at pItem->iItem (beyond the last row appends) with column 0 text
    // pszText (LVIF_TEXT; iSubItem must be 0). Returns the new row's index, -1 on failure.
    int InsertItem(const LVITEM* pItem);
    int InsertItem(int nItem, LPCTSTR lpszItem);
    // Sets the text (LVIF_TEXT) of cell (iItem, iSubItem) and/or the state (LVIF_STATE).
    // FALSE when the row does not exist or iSubItem is not 0 and has no column.
    BOOL SetItem(const LVITEM* pItem);
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);

    int GetItemCount() const;
    // The cell's text bytes; empty for a cell never set or outside the list.
    CString GetItemText(int nItem, int nSubItem) const;

    // With LVNI_SELECTED: the lowest selected row after `nItem` (-1 = from the start), or
    // -1. LVNI_FOCUSED: the focused row or -1. LVNI_ALL: the next row or -1.
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;
    // Selects/focuses a row: SetItemState(row, LVIS_SELECTED, LVIS_SELECTED) selects it,
    // SetItemState(row, 0, LVIS_SELECTED) deselects it; row -1 applies to every row (so
    // SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED) leaves none selected or focused).
    // FALSE when the row does not exist.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;

    // Cells kept by the program: from now on the list holds no cells of its own but a row
    // count (0 at first, set by SetItemCountEx), and whenever it needs a cell's text (to
    // draw it, for GetItemText) it calls `source` with item.iItem, item.iSubItem and a
    // buffer of item.cchTextMax bytes (at least 260) at item.pszText, which the source fills
    // with zero-terminated code page 932 text. InsertItem and SetItem then fail. An empty
    // `source` returns the list to cells of its own, with no rows.
    using CellSource = std::function<void(LVITEM& item)>;
    void SetCellSource(CellSource source);
    // With a source: the list has `nCount` rows, every cell to be asked for again. The view
    // hears of it once, as of a rebuild (a reset when the count changed), and no row stays
    // selected or focused. FALSE without a source or for a negative count.
    BOOL SetItemCountEx(int nCount);

    // Applies collected row/column changes to the view now (normally automatic).
    void CommitPending() const;

    // Platform internals: the rows and columns as the list keeps them.
    struct Store;
    Store& InternalStore() const { return *m_store; }

protected:
    void OnAttached() override;
    void OnDetaching() override;

private:
    std::unique_ptr<Store> m_store;
};
