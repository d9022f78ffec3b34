// CListCtrl over the system's list view (SysListView32), as a virtual list (LVS_OWNERDATA):
// the rows live in the shared cell store (platform/detail/list_cells.h) and the view asks
// for the cells it draws (LVN_GETDISPINFO), converting only those. The focus is the
// system's; what the navigation keys, the mouse buttons and typed letters do to the
// selection is decided here (NavigationKey, LeftPress, RightPress, TypedLetter) over the
// rules every platform shares (platform/detail/list_keys.h).
//
// The selection is kept here as well, as ranges of rows, from the control's notifications
// (LVN_ITEMCHANGED for a row or every row, LVN_ODSTATECHANGED for a range): reading it, or
// clearing it on a refresh, then costs what is selected, never a walk over every row, which
// is what the control does when asked for "the next selected row" or told to change "every
// row" of a virtual list. Compare platform/qt/ui/listctrl.cpp, where a Qt model and view
// play the control's part. One room: the control, its notifications and the selection kept
// from them change together, each answering what the others did to the one window.
#include "platform/ui/listctrl.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/detail/list_cells.h"
#include "platform/detail/list_columns.h"
#include "platform/detail/list_keys.h"
#include "platform/win32/ui/dpi.h"
#include "platform/win32/ui/internal.h"

namespace {

// Rows as disjoint, non-adjacent ranges [first, last], in order.
class RowRanges {
public:
    std::size_t Count() const { return m_count; }
    bool Empty() const { return m_ranges.empty(); }
    void Clear() {
        m_ranges.clear();
        m_count = 0;
    }
    bool Contains(int row) const {
        auto it = m_ranges.upper_bound(row);
        return it != m_ranges.begin() && std::prev(it)->second >= row;
    }
    // The lowest row at or after `row`, -1 for none.
    int NextFrom(int row) const {
        auto it = m_ranges.upper_bound(row);
        if (it != m_ranges.begin() && std::prev(it)->second >= row)
            return row;
        return it == m_ranges.end() ? -1 : it->first;
    }
    void Add(int first, int last) {
        Remove(first, last);
        auto next = m_ranges.upper_bound(last);
        if (next != m_ranges.end() && next->first == last + 1) {
            last = next->second;
            m_count -= Length(*next);
            next = m_ranges.erase(next);
        }
        if (next != m_ranges.begin()) {
            auto before = std::prev(next);
            if (before->second + 1 == first) {
                m_count += static_cast<std::size_t>(last - before->second);
                before->second = last;
                return;
            }
        }
        m_ranges.emplace_hint(next, first, last);
        m_count += static_cast<std::size_t>(last - first) + 1;
    }
    void Remove(int first, int last) {
        auto it = m_ranges.upper_bound(first);
        if (it != m_ranges.begin() && std::prev(it)->second >= first)
            --it;
        while (it != m_ranges.end() && it->first <= last) {
            const int from = it->first, to = it->second;
            m_count -= Length(*it);
            it = m_ranges.erase(it);
            if (from < first) {
                m_ranges.emplace_hint(it, from, first - 1);
                m_count += static_cast<std::size_t>(first - from);
            }
            if (to > last) {
                it = m_ranges.emplace_hint(it, last + 1, to);
                m_count += static_cast<std::size_t>(to - last);
                ++it;
            }
        }
    }
    // The last row of the range that holds `row`, -1 when none does.
    int LastOfRangeAt(int row) const {
        auto it = m_ranges.upper_bound(row);
        if (it == m_ranges.begin() || std::prev(it)->second < row)
            return -1;
        return std::prev(it)->second;
    }
    const std::map<int, int>& Ranges() const { return m_ranges; }

private:
    static std::size_t Length(const std::pair<const int, int>& r) {
        return static_cast<std::size_t>(r.second - r.first) + 1;
    }
    std::map<int, int> m_ranges;  // first -> last
    std::size_t m_count = 0;
};

}  // namespace

struct CListCtrl::Store : platform::detail::ListCells {
    bool pending = false;  // rows or columns changed since the view last heard
    // The view's redraw is off for columns put into it while it is hidden, until the commit
    // that follows (the view would lay itself out and set its scroll bars for each).
    bool quiet = false;
    // What the view shows selected, as its notifications told. (The focused row the view
    // answers at once; it is asked.)
    RowRanges selected;
    // A left press on a row handled here and not yet released, and the row it selects alone
    // when released on it (a press on a selected row), -1 for none.
    bool pressed = false;
    int releaseRow = -1;
    bool lastCtrlSelected = true;  // whether the last Ctrl+click selected its row
    // Type-ahead: the letters of the search going on and when the last came; letters that
    // begin no row's first cell (so neither does any longer text), empty when none are known.
    std::wstring typed;
    W32DWORD typedAt = 0;
    bool typing = false;
    std::wstring unmatched;
};

namespace platform::ui {
namespace {

using Store = CListCtrl::Store;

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

void InsertViewColumn(HWND view, int at, const platform::detail::ListColumn& c) {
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

// Whether the view itself has WS_VISIBLE: only such a view has its redraw turned off and on
// again (turning it on makes a window visible on some systems).
bool ShownItself(HWND view) {
    return (::GetWindowLongPtrW(view, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Turns the view's redraw off while a window around it is hidden (nothing it would draw can
// be seen), until the next commit lays it out once; a caller marks the list pending.
void QuietWhileHidden(HWND view, Store& s) {
    if (!s.quiet && ShownItself(view) && !::IsWindowVisible(view)) {
        ::SendMessageW(view, WM_SETREDRAW, FALSE, 0);
        s.quiet = true;
    }
}

// Whether `cell` (code page 932) begins with `prefix`, ignoring case. Letters of ASCII are
// compared as bytes (in code page 932 a byte below 0x80 at the start or after such bytes
// is a character of its own), others as the system compares them.
bool BeginsWith(std::string_view cell, std::wstring_view prefix, bool ascii) {
    if (ascii) {
        if (cell.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const auto c = static_cast<unsigned char>(cell[i]);
            const wchar_t p = prefix[i];
            const auto lower = [](unsigned v) { return v >= 'A' && v <= 'Z' ? v + 32 : v; };
            if (c >= 0x80 || lower(c) != lower(static_cast<unsigned>(p)))
                return false;
        }
        return true;
    }
    const std::wstring text = ToWide(cell);
    return text.size() >= prefix.size() &&
           ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.data(),
                            static_cast<int>(prefix.size()), prefix.data(),
                            static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// Type-ahead: the first row from `start` whose first cell begins with `prefix`, ignoring
// case, read from the cells themselves; the search stops at the first.
int FindRow(const CListCtrl& list, std::wstring_view prefix, int start, bool wrap) {
    const platform::detail::ListCells& cells = list.InternalStore();
    const int count = static_cast<int>(cells.RowCount());
    if (prefix.empty() || count == 0 || cells.columns.empty())
        return -1;
    const bool ascii =
        std::all_of(prefix.begin(), prefix.end(), [](wchar_t c) { return c < 0x80; });
    start = std::clamp(start, 0, count);
    for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? count : start;
        for (int row = from; row < to; ++row) {
            if (BeginsWith(cells.Cell(static_cast<std::size_t>(row), 0), prefix, ascii))
                return row;
        }
    }
    return -1;
}

// A state change the control reports for rows [from, to] (-1: every row of `rows`).
void StateChanged(Store& s, int from, int to, UINT oldState, UINT newState, int rows) {
    const UINT changed = oldState ^ newState;
    if (from < 0) {
        if (changed & LVIS_SELECTED) {
            s.selected.Clear();
            if ((newState & LVIS_SELECTED) && rows > 0)
                s.selected.Add(0, rows - 1);
        }
        return;
    }
    if (to < from)
        return;
    if (changed & LVIS_SELECTED) {
        if (newState & LVIS_SELECTED)
            s.selected.Add(from, to);
        else
            s.selected.Remove(from, to);
    }
}

// The row with the focus, -1 for none: the view keeps it and answers without walking.
int FocusedRow(HWND view) {
    return static_cast<int>(
        ::SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Takes the focus off the focused row.
void ClearFocus(HWND view) {
    const int focused = FocusedRow(view);
    if (focused < 0)
        return;
    LVITEMW clear{};
    clear.stateMask = LVIS_FOCUSED;
    ::SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(focused),
                   reinterpret_cast<LPARAM>(&clear));
}

void SetRowState(HWND view, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    ::SendMessageW(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
}

// Rows are deselected each alone, so that the cost is what is selected; a selection of most
// of a long list goes in one message, the view's one walk.
bool MostRowsSelected(HWND view, const Store& s) {
    const auto rows = static_cast<std::size_t>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    return s.selected.Count() > 4096 && s.selected.Count() > rows / 4;
}

// Makes rows [first, last] the selection (none when first > last), changing only the rows
// whose state differs.
void SelectOnly(HWND view, Store& s, int first, int last) {
    if (MostRowsSelected(view, s)) {
        SetRowState(view, -1, 0, LVIS_SELECTED);
        s.selected.Clear();  // as the view's notification of it says
    }
    const std::map<int, int> marked = s.selected.Ranges();  // the notifications change it
    for (const auto& [from, to] : marked) {
        for (int row = from; row <= to; ++row) {
            if (row < first || row > last)
                SetRowState(view, row, 0, LVIS_SELECTED);
        }
    }
    for (int row = first; row <= last; ++row) {
        if (const int end = s.selected.LastOfRangeAt(row); end >= 0)
            row = end;
        else
            SetRowState(view, row, LVIS_SELECTED, LVIS_SELECTED);
    }
}

// Deselects every row; with `focus` the focused row loses the focus too.
void ClearMarks(HWND view, Store& s, bool focus) {
    SelectOnly(view, s, 0, -1);
    s.selected.Clear();
    if (focus)
        ClearFocus(view);
}

// The navigation keys, handled here rather than by the view, which on some systems walks
// every row of a virtual list for each key: the row each key reaches is the shared one
// (platform/detail/list_keys.h); it is selected alone, with Shift the rows from the
// selection mark to it; Ctrl with the others than Home/End moves only the focus, and
// Ctrl+Space toggles the focused row. False for any other key.
bool NavigationKey(CListCtrl& list, HWND view, UINT vk) {
    using platform::detail::ListKey;
    ListKey key = ListKey::Up;
    switch (vk) {
        case VK_UP:
            break;
        case VK_DOWN:
            key = ListKey::Down;
            break;
        case VK_PRIOR:
            key = ListKey::PageUp;
            break;
        case VK_NEXT:
            key = ListKey::PageDown;
            break;
        case VK_HOME:
            key = ListKey::Home;
            break;
        case VK_END:
            key = ListKey::End;
            break;
        case VK_SPACE:
            break;
        default:
            return false;
    }
    const bool shift = ::GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    list.CommitPending();
    Store& s = list.InternalStore();
    const bool multiple = !(::GetWindowLongPtrW(view, GWL_STYLE) & LVS_SINGLESEL);
    const int focused = FocusedRow(view);
    if (vk == VK_SPACE) {
        if (!ctrl || shift || focused < 0)
            return false;
        SetRowState(view, focused, s.selected.Contains(focused) ? 0 : LVIS_SELECTED, LVIS_SELECTED);
        ::SendMessageW(view, LVM_SETSELECTIONMARK, 0, focused);
        return true;
    }
    const int rows = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    if (rows <= 0 || list.GetColumnCount() == 0)
        return true;
    platform::detail::ListPage page;
    page.rows = rows;
    page.focused = focused < rows ? focused : -1;
    page.top =
        std::clamp(static_cast<int>(::SendMessageW(view, LVM_GETTOPINDEX, 0, 0)), 0, rows - 1);
    page.pageRows = std::max(1, static_cast<int>(::SendMessageW(view, LVM_GETCOUNTPERPAGE, 0, 0)));
    page.bottom = std::min(rows - 1, page.top + page.pageRows - 1);
    const int target = platform::detail::ListKeyTarget(key, page);
    if (shift && multiple) {
        int anchor = static_cast<int>(::SendMessageW(view, LVM_GETSELECTIONMARK, 0, 0));
        if (anchor < 0 || anchor >= rows) {
            anchor = page.focused >= 0 ? page.focused : target;
            ::SendMessageW(view, LVM_SETSELECTIONMARK, 0, anchor);
        }
        SelectOnly(view, s, std::min(anchor, target), std::max(anchor, target));
    } else if (!(ctrl && multiple && key != ListKey::Home && key != ListKey::End)) {
        SelectOnly(view, s, target, target);
        ::SendMessageW(view, LVM_SETSELECTIONMARK, 0, target);
    }
    SetRowState(view, target, LVIS_FOCUSED, LVIS_FOCUSED);
    ::SendMessageW(view, LVM_ENSUREVISIBLE, static_cast<WPARAM>(target), FALSE);
    return true;
}

// Applies what a press or a letter does (platform/detail/list_keys.h) to the view.
void ApplyPress(HWND view, Store& s, const platform::detail::ListPressEffect& e) {
    using platform::detail::ListSelect;
    switch (e.select) {
        case ListSelect::Keep:
        case ListSelect::OnRelease:
            break;
        case ListSelect::Only:
            SelectOnly(view, s, e.first, e.last);
            break;
        case ListSelect::Add:
            for (int row = e.first; row <= e.last; ++row) {
                if (const int end = s.selected.LastOfRangeAt(row); end >= 0)
                    row = end;
                else
                    SetRowState(view, row, LVIS_SELECTED, LVIS_SELECTED);
            }
            break;
        case ListSelect::Toggle:
            SetRowState(view, e.first, s.selected.Contains(e.first) ? 0 : LVIS_SELECTED,
                        LVIS_SELECTED);
            break;
        case ListSelect::None:
            SelectOnly(view, s, 0, -1);
            break;
    }
    if (e.focus >= 0)
        SetRowState(view, e.focus, LVIS_FOCUSED, LVIS_FOCUSED);
    if (e.mark >= 0)
        ::SendMessageW(view, LVM_SETSELECTIONMARK, 0, e.mark);
}

// A press on `row` with the MK_SHIFT and MK_CONTROL of `keys` held, and what the list holds.
platform::detail::ListPress PressOn(HWND view, const Store& s, int row, WPARAM keys) {
    platform::detail::ListPress press;
    press.row = row;
    press.shift = (keys & MK_SHIFT) != 0;
    press.ctrl = (keys & MK_CONTROL) != 0;
    press.singleSelection = (::GetWindowLongPtrW(view, GWL_STYLE) & LVS_SINGLESEL) != 0;
    press.rowSelected = row >= 0 && s.selected.Contains(row);
    press.mark = static_cast<int>(::SendMessageW(view, LVM_GETSELECTIONMARK, 0, 0));
    press.lastCtrlSelected = s.lastCtrlSelected;
    return press;
}

// The row and column under `at` (what a click's notification names), and in `row` the row
// whose first column holds it (where a press selects), -1 for none.
LVHITTESTINFO HitTest(HWND view, LPARAM at, int& row) {
    LVHITTESTINFO hit{};
    hit.pt.x = static_cast<short>(LOWORD(at));
    hit.pt.y = static_cast<short>(HIWORD(at));
    ::SendMessageW(view, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    row = -1;
    if (hit.iItem >= 0) {
        W32RECT icon{}, label{}, both{};
        icon.left = LVIR_ICON;
        label.left = LVIR_LABEL;
        ::SendMessageW(view, LVM_GETITEMRECT, static_cast<WPARAM>(hit.iItem),
                       reinterpret_cast<LPARAM>(&icon));
        ::SendMessageW(view, LVM_GETITEMRECT, static_cast<WPARAM>(hit.iItem),
                       reinterpret_cast<LPARAM>(&label));
        ::UnionRect(&both, &icon, &label);
        if (::PtInRect(&both, hit.pt))
            row = hit.iItem;
    }
    return hit;
}

void Notify(HWND view, NMHDR& header, UINT code) {
    header.hwndFrom = view;
    header.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(view));
    header.code = code;
    ::SendMessageW(::GetParent(view), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// A press of the left button, handled here when it is on a row (the view's own selection
// would walk every row of a virtual list): the row selected as the shared rule says, the
// list focused, NM_CLICK when released. A press on no row clears the selection here and
// goes on to the view, which then has none to clear, for its drag of a selection frame.
bool LeftPress(CListCtrl& list, HWND view, WPARAM keys, LPARAM at) {
    list.CommitPending();
    Store& s = list.InternalStore();
    int row = -1;
    HitTest(view, at, row);
    const platform::detail::ListPress press = PressOn(view, s, row, keys);
    if (row < 0 || row >= static_cast<int>(s.RowCount())) {
        ApplyPress(view, s, platform::detail::ListPressTarget(press));
        s.pressed = false;
        return false;
    }
    NMHDR released{};
    Notify(view, released, NM_RELEASEDCAPTURE);
    const platform::detail::ListPressEffect effect = platform::detail::ListPressTarget(press);
    if (effect.select == platform::detail::ListSelect::Toggle)
        s.lastCtrlSelected = !press.rowSelected;
    ApplyPress(view, s, effect);
    s.pressed = true;
    s.releaseRow = effect.select == platform::detail::ListSelect::OnRelease ? row : -1;
    if (::GetFocus() != view)
        ::SetFocus(view);
    return true;
}

// The release of a press handled here: NM_CLICK for the row and column under it, and a
// press on a selected row selects it alone when released on it. False for another release.
bool LeftRelease(CListCtrl& list, HWND view, WPARAM keys, LPARAM at) {
    Store& s = list.InternalStore();
    if (!s.pressed)
        return false;
    s.pressed = false;
    int row = -1;
    NMITEMACTIVATE click{};
    const LVHITTESTINFO hit = HitTest(view, at, row);
    click.iItem = hit.iItem;
    click.iSubItem = hit.iSubItem;
    click.ptAction = hit.pt;
    click.uKeyFlags =
        ((keys & MK_SHIFT) ? LVKF_SHIFT : 0) | ((keys & MK_CONTROL) ? LVKF_CONTROL : 0);
    Notify(view, click.hdr, NM_CLICK);
    if (!::IsWindow(view))
        return true;
    const int pressedRow = s.releaseRow;
    s.releaseRow = -1;
    list.CommitPending();
    if (pressedRow >= 0 && pressedRow == hit.iItem && pressedRow < static_cast<int>(s.RowCount()))
        ApplyPress(
            view, s,
            {platform::detail::ListSelect::Only, pressedRow, pressedRow, pressedRow, pressedRow});
    return true;
}

// A press of the right button: the selection changed here as the shared rule says; the
// view, finding the row selected (or nothing to clear), then only tracks the button and
// sends NM_RCLICK and WM_CONTEXTMENU.
void RightPress(CListCtrl& list, HWND view, WPARAM keys, LPARAM at) {
    list.CommitPending();
    Store& s = list.InternalStore();
    int row = -1;
    HitTest(view, at, row);
    if (row >= static_cast<int>(s.RowCount()))
        row = -1;
    platform::detail::ListPress press = PressOn(view, s, row, keys);
    press.right = true;
    ApplyPress(view, s, platform::detail::ListPressTarget(press));
}

// Type-ahead, handled here rather than by the view, whose selection of the row found walks
// every row of a virtual list: letters typed within kTypeAheadMs of each other make one
// search of the rows' first cells (FindRow) from where the shared rule says, wrapping; the
// row found is selected as a navigation key selects (with Shift the rows from the mark,
// with Ctrl only the focus). Letters after ones that begin no row search nothing. False for
// characters that search nothing (the view's own list of them).
bool TypedLetter(CListCtrl& list, HWND view, wchar_t c, LPARAM data) {
    const bool searched = std::iswalnum(static_cast<wint_t>(c)) ||
                          std::wcschr(L".`!@#$%^&*()-_+=\\]}[{/?><,~", c) != nullptr;
    if (c == 0 || data == 0 || !searched)
        return false;
    list.CommitPending();
    Store& s = list.InternalStore();
    const int rows = static_cast<int>(s.RowCount());
    if (rows == 0)
        return true;
    const W32DWORD now = ::GetTickCount();
    if (s.typing && now - s.typedAt < platform::detail::kTypeAheadMs) {
        if (s.typed.size() < MAX_PATH - 1)
            s.typed.push_back(c);
    } else {
        s.typed.assign(1, c);
    }
    s.typing = true;
    s.typedAt = now;
    // Text that extends letters no row begins with is begun by none either.
    const bool hopeless = !s.unmatched.empty() && s.typed.size() >= s.unmatched.size() &&
                          s.typed.compare(0, s.unmatched.size(), s.unmatched) == 0;
    const int start = platform::detail::TypeAheadStart(rows, FocusedRow(view), s.typed.size());
    const int found = hopeless ? -1 : FindRow(list, s.typed, start, true);
    if (found < 0) {
        if (!hopeless)
            s.unmatched = s.typed;
        return true;
    }
    s.unmatched.clear();
    const platform::detail::ListPress press =
        PressOn(view, s, found, ::GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    platform::detail::ListPressEffect effect{platform::detail::ListSelect::Only, found, found,
                                             found, found};
    if (!press.singleSelection && press.shift)
        effect = platform::detail::ListPressTarget(press);
    else if (!press.singleSelection && ctrl)
        effect = {platform::detail::ListSelect::Keep, -1, -1, found, -1};
    ApplyPress(view, s, effect);
    ::SendMessageW(view, LVM_ENSUREVISIBLE, static_cast<WPARAM>(found), FALSE);
    ::UpdateWindow(view);
    return true;
}

LRESULT CALLBACK ListViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data) {
    try {
        auto& list = *reinterpret_cast<CListCtrl*>(data);
        switch (message) {
            case WM_KEYDOWN:
                if (NavigationKey(list, view, static_cast<UINT>(wParam)))
                    return 0;
                break;
            case WM_CHAR:
                if (TypedLetter(list, view, static_cast<wchar_t>(wParam), lParam))
                    return 0;
                break;
            case WM_LBUTTONDOWN:
                if (LeftPress(list, view, wParam, lParam))
                    return 0;
                break;
            case WM_LBUTTONUP:
                if (LeftRelease(list, view, wParam, lParam))
                    return 0;
                break;
            case WM_RBUTTONDOWN:
                RightPress(list, view, wParam, lParam);
                break;
            default:
                break;
        }
    } catch (...) {
        return 0;  // nothing may leave into the system's message loop
    }
    return ::DefSubclassProc(view, message, wParam, lParam);
}

constexpr UINT_PTR kInputSubclass = 1;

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
        Store& s = list->InternalStore();
        switch (header->code) {
            case LVN_GETDISPINFOW: {
                LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
                if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
                    std::wstring text;
                    if (item.iItem >= 0 && static_cast<std::size_t>(item.iItem) < s.RowCount() &&
                        item.iSubItem >= 0)
                        text = ToWide(s.Cell(static_cast<std::size_t>(item.iItem),
                                             static_cast<std::size_t>(item.iSubItem)));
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
            case LVN_ITEMCHANGED: {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
                if (change->uChanged & LVIF_STATE)
                    StateChanged(s, change->iItem, change->iItem, change->uOldState,
                                 change->uNewState, list->GetItemCount());
                return false;
            }
            case LVN_ODSTATECHANGED: {
                const auto* change = reinterpret_cast<const NMLVODSTATECHANGE*>(header);
                StateChanged(s, change->iFrom, change->iTo, change->uOldState, change->uNewState,
                             list->GetItemCount());
                return false;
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
    for (int c = std::max(shown, 0); c < GetColumnCount(); ++c) {
        QuietWhileHidden(m_hWnd, *m_store);
        InsertViewColumn(m_hWnd, c, m_store->columns[static_cast<std::size_t>(c)]);
    }
    // What the view has selected (a view newly made has nothing) is read on first use.
    m_store->selected.Clear();
    m_store->pending = true;
    MarkListPending(this);
    ::SetWindowSubclass(m_hWnd, &ListViewProc, kInputSubclass, reinterpret_cast<DWORD_PTR>(this));
}

void CListCtrl::OnDetaching() {
    ::RemoveWindowSubclass(m_hWnd, &ListViewProc, kInputSubclass);
    UnmarkList(this);
    if (m_store->quiet)
        ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    m_store->quiet = false;
    m_store->pending = false;
    m_store->selected.Clear();
}

void CListCtrl::CommitPending() const {
    UnmarkList(const_cast<CListCtrl*>(this));
    Store& s = *m_store;
    if (!s.pending)
        return;
    s.pending = false;
    s.DropStale();  // a rebuild is over by now
    // Text replaced by edits, or storage left from a far longer list, is given back.
    if (s.garbage > s.arena.bytes() / 2 && s.garbage > platform::detail::TextArena::kChunk)
        s.Compact();
    s.rebuilding = false;
    s.contentChanged = false;
    s.unmatched.clear();
    s.releaseRow = -1;
    if (!m_hWnd)
        return;
    // The marks go while their rows are still the view's, then the view takes the new count
    // and draws every row again. Its redraw is off meanwhile, so that it lays itself out and
    // sets its scroll bars once, when the redraw is back on; a view on the screen has the
    // window's redraw off as well (the view's own may leave it on), so that its frame is not
    // painted for each scroll bar that comes or goes, only once after.
    const bool quiet = s.quiet || ShownItself(m_hWnd);
    const bool onScreen = !s.quiet && ::IsWindowVisible(m_hWnd);
    if (quiet && !s.quiet)
        ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    if (onScreen)
        ::DefWindowProcW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    s.quiet = false;
    ClearMarks(m_hWnd, s, true);
    ::SendMessageW(m_hWnd, LVM_SETSELECTIONMARK, 0, -1);
    ::SendMessageW(m_hWnd, LVM_SETITEMCOUNT, s.RowCount(), 0);
    if (quiet)
        ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    if (onScreen)
        ::DefWindowProcW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    // What changed while the redraw was off (the scroll bars in the frame, the header) is
    // drawn anew.
    if (quiet)
        ::RedrawWindow(m_hWnd, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    else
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

ListCells& ListCellsOf(const CListCtrl& list) {
    return list.InternalStore();
}

void ListColumnInserted(CListCtrl& list, std::size_t at) {
    Store& store = list.InternalStore();
    if (HWND view = list.GetSafeHwnd()) {
        QuietWhileHidden(view, store);
        InsertViewColumn(view, static_cast<int>(at), store.columns[at]);
    }
    Changed(&list);
}

void ListRowsChanged(CListCtrl& list, bool) {
    // The next flush sets the view's count, clears the selection and redraws every row.
    Changed(&list);
}

void ListCellChanged(CListCtrl& list, int row, int) {
    list.InternalStore().unmatched.clear();
    if (HWND view = list.GetSafeHwnd(); view && !list.InternalStore().pending)
        ::SendMessageW(view, LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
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

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    CommitPending();
    const int count = GetItemCount();
    const int from = std::max(nItem + 1, 0);
    if (nFlags & (LVNI_SELECTED | LVNI_FOCUSED)) {
        if (!m_hWnd)
            return -1;
        if (nFlags & LVNI_FOCUSED) {
            const int focused = FocusedRow(m_hWnd);
            const bool match = focused >= from && focused < count &&
                               (!(nFlags & LVNI_SELECTED) || m_store->selected.Contains(focused));
            return match ? focused : -1;
        }
        const int row = m_store->selected.NextFrom(from);
        return row >= 0 && row < count ? row : -1;
    }
    return nItem + 1 < count ? nItem + 1 : -1;
}

UINT CListCtrl::GetSelectedCount() const {
    CommitPending();
    if (!m_hWnd)
        return 0;
    return static_cast<UINT>(m_store->selected.Count());
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    CommitPending();
    if (!m_hWnd || nItem < -1 || nItem >= GetItemCount() || GetColumnCount() == 0)
        return FALSE;
    LVITEMW item{};
    item.state = nState;
    item.stateMask = nMask & (LVIS_SELECTED | LVIS_FOCUSED);
    if (nItem == -1) {
        // Every row: clearing touches only the rows marked; selecting every row is the
        // view's own walk; no row can take the focus of every row.
        const bool select = (item.stateMask & LVIS_SELECTED) && (nState & LVIS_SELECTED);
        const bool unfocus = (item.stateMask & LVIS_FOCUSED) && !(nState & LVIS_FOCUSED);
        if ((item.stateMask & LVIS_FOCUSED) && !unfocus)
            return FALSE;
        if (select) {
            item.stateMask = LVIS_SELECTED;
            ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(&item));
        }
        if ((item.stateMask & LVIS_SELECTED) && !select)
            ClearMarks(m_hWnd, *m_store, unfocus);
        else if (unfocus)
            ClearFocus(m_hWnd);
        return TRUE;
    }
    return ::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem),
                          reinterpret_cast<LPARAM>(&item))
               ? TRUE
               : FALSE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    CommitPending();
    if (!m_hWnd || nItem < 0 || nItem >= GetItemCount() || GetColumnCount() == 0)
        return 0;
    UINT state = 0;
    if ((nMask & LVIS_SELECTED) && m_store->selected.Contains(nItem))
        state |= LVIS_SELECTED;
    if ((nMask & LVIS_FOCUSED) && FocusedRow(m_hWnd) == nItem)
        state |= LVIS_FOCUSED;
    return state;
}
