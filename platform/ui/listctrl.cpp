// CListCtrl's columns and its convenience overloads, the same on every platform; the rows,
// the cells' store and the view are in each platform's ui/listctrl.cpp.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/cstring.h"
#include "platform/detail/list_columns.h"

using platform::detail::ListColumn;
using platform::detail::ListColumnsOf;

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
    const std::size_t at = std::min(static_cast<std::size_t>(nCol), columns.size());
    columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
    platform::detail::ListColumnInserted(*this, at);
    return static_cast<int>(at);
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT;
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

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    if (!pColumn || nCol < 0 || nCol >= GetColumnCount())
        return FALSE;
    const ListColumn& c = ListColumnsOf(*this)[static_cast<std::size_t>(nCol)];
    if (pColumn->mask & LVCF_FMT)
        pColumn->fmt = c.fmt;
    if (pColumn->mask & LVCF_WIDTH)
        pColumn->cx = GetColumnWidth(nCol);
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
