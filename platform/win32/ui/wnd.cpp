// CWnd, CDC and CMenu over Win32 windows, device contexts and menus. Unlike Qt, the system
// does the work: messages come from the window procedure, the default handling is the
// window's own procedure (DefDlgProc for a dialog), the system menu is the system's.
#include "platform/ui/wnd.h"

#include <algorithm>
#include <unordered_map>

#include "platform/detail/menu_items.h"
#include "platform/detail/window_steps.h"
#include "platform/dispatch.h"
#include "platform/exception.h"
#include "platform/ui/ddx.h"
#include "platform/ui/dialog.h"
#include "platform/ui/listctrl.h"
#include "platform/win32/ui/internal.h"

namespace platform::ui {
namespace {

// Wrappers for the windows without a permanent CWnd (Attach).
std::unordered_map<HWND, std::unique_ptr<CWnd>>& Wrappers() {
    // Each wrapper is owned here, so a pointer given out by WndFor holds until ForgetWindowTree
    // erases the entry.
    static std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

// A text set through SetWindowText, and the screen text it gave.
struct RememberedText {
    // The bytes exactly as the caller gave them, kept because a trip through wide text and back
    // need not reproduce them.
    std::string bytes;
    std::wstring shown;
};
std::unordered_map<HWND, RememberedText>& Texts() {
    static std::unordered_map<HWND, RememberedText> map;
    return map;
}

}  // namespace

// The length leaves out the terminator, so the buffer has one character more and is then cut to
// what was really copied: for "abc" the length is 3, the buffer 4 and the result 3. A window
// without text, or a failed call, gives an empty string.
std::wstring WindowTextW(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

// While the window still shows what SetWindowTextBytes read back, the answer is the remembered
// bytes. Once the text differs, for instance after typing, the shown text is converted instead,
// and the result is empty when FromWide gives none.
std::optional<std::string> WindowTextBytes(HWND hwnd) {
    std::wstring shown = WindowTextW(hwnd);
    if (auto it = Texts().find(hwnd); it != Texts().end() && it->second.shown == shown)
        return it->second.bytes;
    return FromWide(shown);
}

void SetWindowTextBytes(HWND hwnd, std::string_view cp932) {
    std::wstring shown = ToWide(cp932);
    ::SetWindowTextW(hwnd, shown.c_str());
    // What the control holds may differ from what it was given (an edit's limit).
    Texts()[hwnd] = RememberedText{std::string(cp932), WindowTextW(hwnd)};
}

// Drops what is remembered for a window and all its descendants. The system may reuse a handle
// value, so an entry left behind could be taken for that of a later window.
void ForgetWindowTree(HWND hwnd) {
    std::vector<HWND> windows{hwnd};
    ::EnumChildWindows(
        hwnd,
        [](HWND child, LPARAM param) -> BOOL {
            // The lambda captures nothing, as a system callback requires, so the vector's address
            // travels in the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND w : windows) {
        Texts().erase(w);
        // This destroys the wrapper: CWnd pointers that WndFor gave for this window are invalid
        // from here on.
        Wrappers().erase(w);
        // Permanent objects of the descendants are detached here; the one of hwnd itself stays
        // attached and is left to the caller.
        if (w != hwnd)
            if (CWnd* permanent = CWnd::FromHandlePermanent(w))
                permanent->Detach();
    }
}

// A permanent CWnd comes first, so callers get the program's own object where there is one. Any
// other window gets one wrapper, and repeated calls return the same pointer.
CWnd* WndFor(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (CWnd* permanent = CWnd::FromHandlePermanent(hwnd))
        return permanent;
    // The lookup inserts an empty pointer for a new handle, which the next lines fill.
    auto& wrapper = Wrappers()[hwnd];
    if (!wrapper) {
        wrapper = std::make_unique<CWnd>();
        // The handle is set directly, without Attach, so the wrapper does not become the window's
        // permanent CWnd.
        wrapper->m_hWnd = hwnd;
    }
    return wrapper.get();
}

HINSTANCE ResourceModule() {
    return ::GetModuleHandleW(nullptr);
}

}  // namespace platform::ui

using namespace platform::ui;

CWnd::CWnd() : m_private(std::make_unique<Private>()) {}

CWnd::~CWnd() {
    // A wrapper from WndFor also has a handle but is not the permanent object, so its destruction
    // must not detach anything.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this)
        Detach();
}

// The window procedure finds a window's CWnd through the shared map: nothing else to do.
void platform::detail::NativeAttached(CWnd&) {}
void platform::detail::NativeDetaching(CWnd&) {}

CWnd* CWnd::GetDlgItem(int nID) const {
    if (!m_hWnd)
        return nullptr;
    return WndFor(::GetDlgItem(m_hWnd, nID));
}

int CWnd::GetDlgCtrlID() const {
    // Only a child window has a control ID; for a top-level window the system's answer would be
    // meaningless.
    if (!m_hWnd || !(::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_CHILD))
        return 0;
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const {
    // For an owned top-level window the system returns the owner here, not a parent.
    return m_hWnd ? WndFor(::GetParent(m_hWnd)) : nullptr;
}

void CWnd::SetWindowText(const CString& text) {
    if (m_hWnd)
        SetWindowTextBytes(m_hWnd, text.view());
}

void CWnd::GetWindowText(CString& rString) const {
    // Both a missing window and text that cannot be converted end as an empty string.
    std::optional<std::string> bytes = m_hWnd ? WindowTextBytes(m_hWnd) : std::string();
    rString = bytes ? CString(std::move(*bytes)) : CString();
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return m_hWnd ? ::EnableWindow(m_hWnd, bEnable) : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_hWnd ? ::IsWindowEnabled(m_hWnd) : FALSE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return m_hWnd ? ::ShowWindow(m_hWnd, nCmdShow) : FALSE;
}

BOOL CWnd::IsWindowVisible() const {
    return m_hWnd ? ::IsWindowVisible(m_hWnd) : FALSE;
}

CWnd* CWnd::SetFocus() {
    // The result is the window that had the focus before, or null if there was none.
    return m_hWnd ? WndFor(::SetFocus(m_hWnd)) : nullptr;
}

CWnd* CWnd::GetFocus() {
    return WndFor(::GetFocus());
}

BOOL CWnd::IsIconic() const {
    return m_hWnd ? ::IsIconic(m_hWnd) : FALSE;
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    // Stays all zero without a window. The system's RECT has long members, so it is copied field
    // by field into the platform's own type.
    W32RECT r{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &r);
    *lpRect = RECT{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                   static_cast<int>(r.bottom)};
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    W32RECT r{};
    if (m_hWnd)
        ::GetWindowRect(m_hWnd, &r);
    *lpRect = RECT{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                   static_cast<int>(r.bottom)};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? ::SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return m_hWnd ? reinterpret_cast<HICON>(
                        ::SendMessageW(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0))
                  : nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) {
    if (!m_hWnd || !(::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_SYSMENU))
        return nullptr;
    // Reverting discards the changed menu, so the CMenu over it goes too, and pointers returned
    // earlier become invalid.
    if (bRevert) {
        ::GetSystemMenu(m_hWnd, TRUE);
        m_private->systemMenu.reset();
        return nullptr;
    }
    HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return nullptr;
    // The same CMenu is returned as long as the system reports the same handle; a new handle gets
    // a new object.
    if (!m_private->systemMenu || m_private->systemMenu->m_hMenu != menu) {
        m_private->systemMenu = std::make_unique<CMenu>();
        m_private->systemMenu->m_hMenu = menu;
    }
    return m_private->systemMenu.get();
}

void CWnd::Invalidate(BOOL bErase) {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::UpdateWindow() {
    if (m_hWnd)
        ::UpdateWindow(m_hWnd);
}

void CWnd::OnPaint() {
    // The window's own painting, when it is the paint message being handled (a handler
    // may also be called from elsewhere, where there is nothing to paint).
    if (!m_private->current.empty() && m_private->current.back().message == WM_PAINT)
        Default();
}

namespace platform::detail {

// Used as a stack: OnPaint looks at the last entry to see which message is being handled.
std::vector<HandledMessage>& HandledMessages(CWnd& wnd) {
    return wnd.Internal().current;
}

void MessageHandled(CWnd& wnd, UINT message, bool ok) {
    // A paint handler that failed must not leave the window invalid, or the system would
    // ask again at once, forever.
    if (!ok && message == WM_PAINT && wnd.m_hWnd)
        ::ValidateRect(wnd.m_hWnd, nullptr);
    // Runs whether or not the handler succeeded.
    FlushPendingLists();
}

}  // namespace platform::detail

LRESULT CWnd::DefaultMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd)
        return 0;
    // A stored window procedure must be called through CallWindowProcW, since the value may be a
    // special handle and not a plain function address.
    if (m_private->previousProc)
        return ::CallWindowProcW(m_private->previousProc, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// ---- CDC ----

CDC::CDC(CWnd* pWnd) : CDC(pWnd, Kind::Window) {}

CDC::CDC(CWnd* pWnd, Kind kind) : m_pWnd(pWnd), m_native(std::make_unique<Native>()) {
    m_native->kind = kind;
    HWND h = pWnd ? pWnd->m_hWnd : nullptr;
    if (!h)
        return;
    // BeginPaint must be matched by EndPaint and GetDC by ReleaseDC, so the kind decides which
    // destructor gives the context back. Without a window the context stays null and DrawIcon
    // returns FALSE.
    m_native->dc = kind == Kind::Paint ? ::BeginPaint(h, &m_native->paint) : ::GetDC(h);
}

CDC::~CDC() {
    // A paint context is excluded because ~CPaintDC, which runs before this, has already ended it.
    if (m_native->dc && m_native->kind == Kind::Window && m_pWnd && m_pWnd->m_hWnd)
        ::ReleaseDC(m_pWnd->m_hWnd, m_native->dc);
}

HDC CDC::GetSafeHdc() {
    return m_native->dc;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!hIcon || !m_native->dc)
        return FALSE;
    return ::DrawIcon(m_native->dc, x, y, hIcon);
}

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(pWnd, Kind::Paint) {}

CPaintDC::~CPaintDC() {
    CWnd* w = GetWindow();
    if (Internal().dc && w && w->m_hWnd)
        ::EndPaint(w->m_hWnd, &Internal().paint);
    Internal().dc = nullptr;
}

// ---- CMenu ----

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    if (nFlags & MF_SEPARATOR) {
        // The system's menu is changed first, so an item it refuses is not recorded in m_items
        // either.
        if (m_hMenu && !::AppendMenuW(m_hMenu, nFlags, 0, nullptr))
            return FALSE;
        m_items.push_back(Item{nFlags, 0, CString()});
        return TRUE;
    }
    if (!lpszNewItem)
        return FALSE;
    if (m_hMenu) {
        const std::wstring text = ToWide(lpszNewItem);
        if (!::AppendMenuW(m_hMenu, nFlags, nIDNewItem, text.c_str()))
            return FALSE;
    }
    // Recorded with or without a system menu; without one, this list alone answers the queries
    // below.
    m_items.push_back(Item{nFlags, static_cast<UINT>(nIDNewItem), CString(lpszNewItem)});
    return TRUE;
}

int CMenu::GetMenuItemCount() const {
    return m_hMenu ? ::GetMenuItemCount(m_hMenu) : static_cast<int>(m_items.size());
}

UINT CMenu::GetMenuItemID(int nPos) const {
    if (m_hMenu)
        return ::GetMenuItemID(m_hMenu, nPos);
    // An invalid position gives 0xFFFFFFFF, the same value the system's function returns for one.
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return 0xFFFFFFFFu;
    return m_items[static_cast<std::size_t>(nPos)].id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    rString.Empty();
    if (m_hMenu) {
        // Holds up to 255 characters and the terminator; the system cuts a longer text to fit.
        wchar_t text[256];
        const int n = ::GetMenuStringW(m_hMenu, nIDItem, text, 256, nFlags);
        if (n <= 0)
            return 0;
        std::optional<std::string> bytes = FromWide(std::wstring_view(text, n));
        rString = bytes ? CString(std::move(*bytes)) : CString();
        // The length of the converted string, which can differ from n, the count of wide
        // characters.
        return rString.GetLength();
    }
    return platform::detail::MenuItemString(m_items, nIDItem, rString, nFlags);
}

void CMenu::RemoveAll() {
    if (m_hMenu)
        while (::GetMenuItemCount(m_hMenu) > 0)
            ::DeleteMenu(m_hMenu, 0, MF_BYPOSITION);
    m_items.clear();
}
