// CListCtrl over the system's list view (SysListView32), as a virtual list (LVS_OWNERDATA):
// the rows live in the control's own store as code page 932 bytes and the view asks for
// the cells it draws (LVN_GETDISPINFO), converting only those. Selection, focus and the
// keys (arrows, Home, End, Page Up/Down, type-ahead) are the system's. Compare
// platform/qt/ui/listctrl.cpp, where a Qt model plays the part of the notification.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/detail/list_columns.h"
#include "platform/win32/ui/dpi.h"
#include "platform/win32/ui/internal.h"

struct CListCtrl::Store {
    using Column = platform::detail::ListColumn;
    struct CellRef {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    std::vector<Column> columns;
    // cells[c][r]: the cell of row r in column c; every column holds one ref per row. The
    // texts sit one after another in `arena`; a rebuild after DeleteAllItems reuses it.
    std::vector<std::vector<CellRef>> cells{1};
    std::string arena;
    std::size_t garbage = 0;
    std::size_t rows = 0;
    bool pending = false;
    // Cells kept by the program instead (SetCellSource): `cells` and `arena` stay empty.
    CListCtrl::CellSource source;
    std::size_t sourceRows = 0;

    std::size_t RowCount() const { return source ? sourceRows : rows; }

    std::string_view Cell(std::size_t row, std::size_t column) const {
        if (column >= cells.size() || row >= rows)
            return {};
        const CellRef ref = cells[column][row];
        return std::string_view(arena).substr(ref.offset, ref.length);
    }
    CellRef Append(std::string_view text) {
        if (garbage > (1u << 20) && garbage > arena.size() / 2)
            Compact();
        CellRef ref{static_cast<std::uint32_t>(arena.size()),
                    static_cast<std::uint32_t>(text.size())};
        arena.append(text);
        return ref;
    }
    void SetCell(std::size_t row, std::size_t column, std::string_view text) {
        while (cells.size() <= column)
            cells.emplace_back(rows);
        garbage += cells[column][row].length;
        cells[column][row] = Append(text);
    }
    void InsertRow(std::size_t at, std::string_view text) {
        for (auto& column : cells)
            column.insert(column.begin() + static_cast<std::ptrdiff_t>(at), CellRef{});
        ++rows;
        cells[0][at] = Append(text);
    }
    void InsertEmptyColumn(std::size_t at) {
        if (at < cells.size())
            cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at),
                         std::vector<CellRef>(rows));
    }
    void ClearRows() {
        for (auto& column : cells)
            column.clear();
        arena.clear();
        garbage = 0;
        rows = 0;
    }
    void Compact() {
        std::string packed;
        packed.reserve(arena.size() - garbage);
        for (auto& column : cells)
            for (CellRef& ref : column) {
                const std::uint32_t offset = static_cast<std::uint32_t>(packed.size());
                packed.append(arena, ref.offset, ref.length);
                ref.offset = offset;
            }
        arena.swap(packed);
        garbage = 0;
    }
};

namespace platform::ui {
namespace {

std::vector<CListCtrl*>& Pending() {
    static std::vector<CListCtrl*> lists;
    return lists;
}

// The view's pixels for the program's width (given at 96 dpi) and back.
int Scaled(HWND view, int width) {
    return ::MulDiv(width, view ? static_cast<int>(WindowDpi(view)) : 96, 96);
}
int Unscaled(HWND view, int pixels) {
    return ::MulDiv(pixels, 96, view ? static_cast<int>(WindowDpi(view)) : 96);
}

void InsertViewColumn(HWND view, int at, const CListCtrl::Store::Column& c) {
    std::wstring text = ToWide(c.header);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = c.fmt;
    column.cx = Scaled(view, c.width);
    column.pszText = text.data();
    column.iSubItem = at;
    ::SendMessageW(view, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at),
                   reinterpret_cast<LPARAM>(&column));
}

// Type-ahead: the first row from `start` whose first cell begins with `prefix`, ignoring case.
int FindRow(const CListCtrl& list, const wchar_t* prefix, int start, bool wrap) {
    const std::size_t length = std::wcslen(prefix);
    const int count = list.GetItemCount();
    if (length == 0 || count == 0)
        return -1;
    start = std::clamp(start, 0, count);
    for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? count : start;
        for (int row = from; row < to; ++row) {
            const std::wstring text = ToWide(list.GetItemText(row, 0).view());
            if (text.size() >= length &&
                ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.data(),
                                 static_cast<int>(length), prefix,
                                 static_cast<int>(length)) == CSTR_EQUAL)
                return row;
        }
    }
    return -1;
}

}  // namespace

void MarkListPending(CListCtrl* list) {
    if (std::find(Pending().begin(), Pending().end(), list) == Pending().end())
        Pending().push_back(list);
}

void UnmarkList(CListCtrl* list) {
    Pending().erase(std::remove(Pending().begin(), Pending().end(), list), Pending().end());
}

void FlushPendingLists() {
    while (!Pending().empty()) {
        CListCtrl* list = Pending().back();
        list->CommitPending();  // takes it off the list
    }
}

bool ListNotify(CListCtrl* list, NMHDR* header, LRESULT& result) noexcept {
    try {
        switch (header->code) {
            case LVN_GETDISPINFOW: {
                LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
                if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
                    CString cell = list->GetItemText(item.iItem, item.iSubItem);
                    std::wstring text = ToWide(cell.view());
                    const std::size_t n =
                        std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
                    std::copy_n(text.data(), n, item.pszText);
                    item.pszText[n] = L'\0';
                }
                result = 0;
                return true;
            }
            case LVN_ODFINDITEMW: {
                auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
                result = -1;
                if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) && find->lvfi.psz)
                    result = FindRow(*list, find->lvfi.psz, find->iStart,
                                     (find->lvfi.flags & LVFI_WRAP) != 0);
                return true;
            }
            default:
                return false;
        }
    } catch (...) {
        result = 0;
        return true;
    }
}

}  // namespace platform::ui

using namespace platform::ui;

CListCtrl::CListCtrl() : m_store(std::make_unique<Store>()) {}

CListCtrl::~CListCtrl() {
    if (m_hWnd)
        Detach();
    UnmarkList(this);
}

void CListCtrl::OnAttached() {
    // The view shows what the store holds: the columns inserted before, and the rows.
    const int shown = static_cast<int>(
        ::SendMessageW(reinterpret_cast<HWND>(::SendMessageW(m_hWnd, LVM_GETHEADER, 0, 0)),
                       HDM_GETITEMCOUNT, 0, 0));
    for (int c = std::max(shown, 0); c < GetColumnCount(); ++c)
        InsertViewColumn(m_hWnd, c, m_store->columns[static_cast<std::size_t>(c)]);
    m_store->pending = true;
    MarkListPending(this);
}

void CListCtrl::OnDetaching() {
    UnmarkList(this);
    m_store->pending = false;
}

void CListCtrl::CommitPending() const {
    UnmarkList(const_cast<CListCtrl*>(this));
    if (!m_store->pending)
        return;
    m_store->pending = false;
    if (!m_hWnd)
        return;
    ::SendMessageW(m_hWnd, LVM_SETITEMCOUNT, m_store->RowCount(), 0);
    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&clear));
    ::SendMessageW(m_hWnd, LVM_SETSELECTIONMARK, 0, -1);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

namespace {
// Rows or columns were added or removed: the view learns it at the next flush.
void Changed(CListCtrl* list) {
    list->InternalStore().pending = true;
    MarkListPending(list);
}
}  // namespace

namespace platform::detail {

std::vector<ListColumn>& ListColumnsOf(const CListCtrl& list) {
    return list.InternalStore().columns;
}

void ListColumnInserted(CListCtrl& list, std::size_t at) {
    CListCtrl::Store& store = list.InternalStore();
    store.InsertEmptyColumn(at);
    if (HWND view = list.GetSafeHwnd())
        InsertViewColumn(view, static_cast<int>(at), store.columns[at]);
    Changed(&list);
}

}  // namespace platform::detail

int CListCtrl::GetColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= GetColumnCount())
        return 0;
    // The user may have dragged the header; the view knows the width shown.
    if (m_hWnd)
        return Unscaled(m_hWnd,
                        static_cast<int>(::SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, nCol, 0)));
    return m_store->columns[static_cast<std::size_t>(nCol)].width;
}

BOOL CListCtrl::DeleteAllItems() {
    m_store->ClearRows();
    m_store->sourceRows = 0;
    Changed(this);
    return TRUE;
}

void CListCtrl::SetCellSource(CellSource source) {
    m_store->ClearRows();
    m_store->source = std::move(source);
    m_store->sourceRows = 0;
    Changed(this);
}

BOOL CListCtrl::SetItemCountEx(int nCount) {
    if (!m_store->source || nCount < 0)
        return FALSE;
    // The next flush sets the view's count, clears the selection and redraws every row.
    m_store->sourceRows = static_cast<std::size_t>(nCount);
    Changed(this);
    return TRUE;
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    if (!pItem || pItem->iSubItem != 0 || pItem->iItem < 0 || m_store->source)
        return -1;
    const std::size_t at = std::min(static_cast<std::size_t>(pItem->iItem), m_store->rows);
    m_store->InsertRow(at, (pItem->mask & LVIF_TEXT) && pItem->pszText ? pItem->pszText : "");
    Changed(this);
    if (pItem->mask & LVIF_STATE)
        SetItemState(static_cast<int>(at), pItem->state, pItem->stateMask);
    return static_cast<int>(at);
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    if (!pItem || pItem->iItem < 0 || pItem->iItem >= GetItemCount())
        return FALSE;
    if (pItem->iSubItem < 0 || (pItem->iSubItem > 0 && pItem->iSubItem >= GetColumnCount()))
        return FALSE;
    if ((pItem->mask & LVIF_TEXT) && m_store->source)
        return FALSE;
    if (pItem->mask & LVIF_TEXT) {
        // The list keeps a copy of the text; the caller's buffer may change after.
        m_store->SetCell(static_cast<std::size_t>(pItem->iItem),
                         static_cast<std::size_t>(pItem->iSubItem),
                         pItem->pszText ? pItem->pszText : "");
        if (m_hWnd && !m_store->pending)
            ::SendMessageW(m_hWnd, LVM_REDRAWITEMS, pItem->iItem, pItem->iItem);
    }
    if (pItem->mask & LVIF_STATE)
        return SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(m_store->RowCount());
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    if (nItem < 0 || nItem >= GetItemCount() || nSubItem < 0)
        return CString();
    if (m_store->source) {
        if (nSubItem >= GetColumnCount())
            return CString();
        char buffer[1024] = {};
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = nItem;
        item.iSubItem = nSubItem;
        item.pszText = buffer;
        item.cchTextMax = static_cast<int>(sizeof buffer);
        m_store->source(item);
        buffer[sizeof buffer - 1] = '\0';
        return CString(buffer);
    }
    return CString(
        m_store->Cell(static_cast<std::size_t>(nItem), static_cast<std::size_t>(nSubItem)));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    CommitPending();
    const int count = GetItemCount();
    if (nFlags & (LVNI_SELECTED | LVNI_FOCUSED)) {
        if (!m_hWnd)
            return -1;
        return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem),
                                               MAKELPARAM(nFlags, 0)));
    }
    return nItem + 1 < count ? nItem + 1 : -1;
}

UINT CListCtrl::GetSelectedCount() const {
    CommitPending();
    return m_hWnd ? static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    CommitPending();
    // -1: every row (the list view's own meaning of it).
    if (!m_hWnd || nItem < -1 || nItem >= GetItemCount() || GetColumnCount() == 0)
        return FALSE;
    LVITEMW item{};
    item.state = nState;
    item.stateMask = nMask & (LVIS_SELECTED | LVIS_FOCUSED);
    return ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem),
                          reinterpret_cast<LPARAM>(&item))
               ? TRUE
               : FALSE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    CommitPending();
    if (!m_hWnd || nItem < 0 || nItem >= GetItemCount() || GetColumnCount() == 0)
        return 0;
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem),
                                            nMask & (LVIS_SELECTED | LVIS_FOCUSED)));
}
