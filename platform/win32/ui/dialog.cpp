// CDialog over the Win32 dialog manager: the template becomes an in-memory DLGTEMPLATEEX
// for DialogBoxIndirectParamW, so layout (dialog units of the template's font), tab order,
// Enter/Escape, the default button and the modal loop are the system's. Where Qt imitates
// these (platform/qt/ui/dialog.cpp), here the window procedure only routes messages to the
// message maps.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>

#include "platform/detail/modal_stack.h"
#include "platform/dispatch.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/resources.h"
#include "platform/win32/ui/internal.h"

namespace platform::ui {
namespace {

// Appends to a template under construction.
class TemplateWriter {
public:
    void Word(unsigned v) { m_words.push_back(static_cast<WORD>(v)); }
    void Dword(unsigned long v) {
        Word(v & 0xFFFF);
        Word((v >> 16) & 0xFFFF);
    }
    void Short(int v) { Word(static_cast<WORD>(static_cast<short>(v))); }
    void Text(std::string_view utf8) {
        for (wchar_t c : WideFromUtf8(utf8))
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void Ordinal(unsigned v) {
        Word(0xFFFF);
        Word(v);
    }
    void AlignDword() {
        if (m_words.size() % 2)
            Word(0);
    }
    std::vector<WORD> Take() { return std::move(m_words); }

private:
    std::vector<WORD> m_words;
};

// Window class (ordinal of a predefined class, or a name) and style of a control.
struct ControlClass {
    unsigned ordinal;  // 0x80 Button, 0x81 Edit, 0x82 Static; 0 for `name`
    const wchar_t* name;
    DWORD style;
};

ControlClass ClassOf(const ControlTemplate& c) {
    switch (c.kind) {
        case ControlKind::PushButton:
            return {0x80, nullptr, c.style};
        case ControlKind::DefPushButton:
            return {0x80, nullptr, c.style | BS_DEFPUSHBUTTON};
        case ControlKind::AutoCheckBox:
            return {0x80, nullptr, (c.style & 0xF) ? c.style : (c.style | BS_AUTOCHECKBOX)};
        case ControlKind::StaticText:
            return {0x82, nullptr, c.style};
        case ControlKind::StaticIcon:
            return {0x82, nullptr, (c.style & ~0x1Fu) | SS_ICON};
        case ControlKind::Edit:
            return {0x81, nullptr, c.style};
        case ControlKind::ListView:
            // The list keeps its rows itself (CListCtrl's store): the view asks for the cells
            // it shows, so a million rows cost no more to show than a screenful.
            return {0, WC_LISTVIEWW, c.style | LVS_OWNERDATA};
    }
    return {0x82, nullptr, c.style};
}

// The system menu's entries enabled as the window's state allows, as the system sets them
// when it opens the menu itself.
void InitSystemMenu(HWND hwnd, HMENU menu) {
    const auto style = static_cast<W32DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    const bool zoomed = style & WS_MAXIMIZE, iconic = style & WS_MINIMIZE;
    auto enable = [menu](UINT command, bool on) {
        ::EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    enable(SC_SIZE, (style & WS_THICKFRAME) && !zoomed && !iconic);
    enable(SC_MOVE, !zoomed);
    enable(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !iconic);
    enable(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoomed);
    enable(SC_RESTORE, zoomed || iconic);
}

// WM_CONTEXTMENU that reached the dialog: the menu keys (Shift+F10, the Menu key) where the
// focused control has no menu of its own open the system menu as Alt+Space does; a right
// click on the dialog's own background opens it where the mouse is. True when it opened.
bool SystemMenuFromContextMenu(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    if (!(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_SYSMENU))
        return false;
    if (lParam == -1) {
        ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return true;
    }
    if (reinterpret_cast<HWND>(wParam) != hwnd)
        return false;  // a control's, which has none
    HMENU menu = ::GetSystemMenu(hwnd, FALSE);
    if (!menu)
        return false;
    InitSystemMenu(hwnd, menu);
    const auto command = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_LEFTBUTTON | TPM_RIGHTBUTTON, static_cast<short>(LOWORD(lParam)),
        static_cast<short>(HIWORD(lParam)), 0, hwnd, nullptr));
    if (command != 0)
        ::SendMessageW(hwnd, WM_SYSCOMMAND, command, lParam);
    return true;
}

// The dialog's window procedure, in front of the dialog manager's own.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    WNDPROC previous = wnd ? wnd->Internal().previousProc : nullptr;
    if (!previous)
        return ::DefDlgProcW(hwnd, message, wParam, lParam);
    try {
        switch (message) {
            case WM_PAINT:
            case WM_SYSCOMMAND:
            case WM_QUERYDRAGICON:
                return wnd->DispatchMessage(message, wParam, lParam);
            case WM_COMMAND:
                // Clicks, menu commands and accelerators; a control's other notifications
                // (an edit's changes, focus) have no handlers in the program.
                if (HIWORD(wParam) <= 1)
                    return wnd->DispatchMessage(message, wParam, lParam);
                break;
            case WM_CONTEXTMENU:
                if (SystemMenuFromContextMenu(hwnd, wParam, lParam))
                    return 0;
                break;
            case WM_NOTIFY: {
                auto* header = reinterpret_cast<NMHDR*>(lParam);
                auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandlePermanent(header->hwndFrom));
                LRESULT result = 0;
                if (list && ListNotify(list, header, result))
                    return result;
                break;
            }
            case WM_DESTROY:
                ForgetWindowTree(hwnd);
                break;
            case WM_NCDESTROY: {
                const LRESULT result = ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
                ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
                wnd->Internal().previousProc = nullptr;
                wnd->Internal().systemMenu.reset();
                wnd->Detach();
                return result;
            }
            default:
                break;
        }
    } catch (...) {
        // Nothing may leave into the system's message loop (handlers are already guarded).
    }
    return ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

// Centres the dialog on the window below it, or on the work area of its monitor.
void CentreDialog(HWND dialog, HWND owner) {
    W32RECT mine{};
    ::GetWindowRect(dialog, &mine);
    W32RECT area{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = ::MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST);
    ::GetMonitorInfoW(monitor, &info);
    if (owner && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);
    else
        area = info.rcWork;
    const int w = mine.right - mine.left;
    const int h = mine.bottom - mine.top;
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    // Whole on the monitor's work area where it fits.
    x = std::max<int>(info.rcWork.left, std::min<int>(x, info.rcWork.right - w));
    y = std::max<int>(info.rcWork.top, std::min<int>(y, info.rcWork.bottom - h));
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The rectangle of `control` in its dialog's client coordinates.
W32RECT ChildRect(HWND dialog, HWND control) {
    W32RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<W32POINT*>(&r), 2);
    return r;
}

// The size `text` takes in `control`'s font when wrapped at `width` (0: on one line).
SIZE TextSize(HWND control, const std::wstring& text, int width, UINT prefix) {
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    W32RECT r{0, 0, width > 0 ? width : 1 << 20, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_EXPANDTABS | prefix | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// A left-aligned static whose text the dialog's font draws wider than the template's font
// would (a substitute font of other metrics, as IPAPGothic under Wine) and so would be
// cut, is given room to its right instead: the least width at which the text fits, as far
// as no other control or the dialog's edge is in the way. Text that fits is left alone, so
// with the template's own font nothing moves.
void FitStaticTexts(HWND dialog) {
    std::vector<HWND> controls;
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        controls.push_back(c);
    W32RECT client{};
    ::GetClientRect(dialog, &client);
    for (HWND c : controls) {
        wchar_t cls[16] = {};
        ::GetClassNameW(c, cls, 16);
        const LONG_PTR style = ::GetWindowLongPtrW(c, GWL_STYLE);
        if (::lstrcmpiW(cls, L"Static") != 0 || (style & 0x1F) != SS_LEFT)
            continue;
        const std::wstring text = WindowTextW(c);
        if (text.empty())
            continue;
        const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        const W32RECT box = ChildRect(dialog, c);
        const int height = box.bottom - box.top;
        auto fits = [&](int width) {
            const SIZE need = TextSize(c, text, width, prefix);
            return need.cx <= width && need.cy <= height;
        };
        if (fits(box.right - box.left))
            continue;
        // Free room: up to the nearest control to the right on the same lines.
        int room = client.right;
        for (HWND other : controls) {
            if (other == c)
                continue;
            const W32RECT o = ChildRect(dialog, other);
            if (o.left >= box.right && o.top < box.bottom && o.bottom > box.top)
                room = std::min<int>(room, o.left - 1);
        }
        const int widest = std::min<int>(room - box.left, TextSize(c, text, 0, prefix).cx + 1);
        for (int width = box.right - box.left + 1; width <= widest; ++width) {
            if (fits(width)) {
                ::SetWindowPos(c, nullptr, 0, 0, width, height,
                               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                break;
            }
        }
    }
}

// An icon static keeps the template's ordinal of its icon (0xFFFF, id) as its window text,
// which accessibility reads as its name. The text is emptied through the default window
// procedure, since the static's own would take the empty text for an icon to load.
void ClearIconTexts(HWND dialog) {
    for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        ::GetClassNameW(c, cls, 16);
        if (::lstrcmpiW(cls, L"Static") == 0 &&
            (::GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            ::DefWindowProcW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    }
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;  // the dialog manager's default; our window procedure routes the rest
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    BOOL focusFirst = TRUE;
    try {
        dialog->Attach(hwnd);
        dialog->Internal().previousProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogWindowProc)));
        CDialog* below = ModalStack().size() >= 2 ? ModalStack()[ModalStack().size() - 2] : nullptr;
        CentreDialog(hwnd, below ? below->m_hWnd : nullptr);
        FitStaticTexts(hwnd);
        ClearIconTexts(hwnd);
        dialog->Internal().current.push_back({WM_INITDIALOG, 0, 0});
        platform::Guarded([&] { focusFirst = dialog->OnInitDialog(); });
        dialog->Internal().current.pop_back();
        FlushPendingLists();
    } catch (...) {
    }
    return focusFirst;
}

}  // namespace

std::vector<WORD> BuildDialogTemplate(const DialogTemplate& t) {
    TemplateWriter w;
    // WS_CLIPCHILDREN: the dialog's own painting (its background) never covers its
    // controls, so a paint of the dialog alone leaves the list's rows as they are.
    const DWORD style = t.style | (t.fontName ? DS_SETFONT : 0) | WS_CLIPCHILDREN;
    if (t.extended) {
        w.Word(1);  // dlgVer
        w.Word(0xFFFF);
        w.Dword(0);  // helpID
        w.Dword(t.exStyle);
        w.Dword(style);
    } else {
        w.Dword(style);
        w.Dword(t.exStyle);
    }
    w.Word(static_cast<unsigned>(t.controls.size()));
    w.Short(0);
    w.Short(0);
    w.Short(t.cx);
    w.Short(t.cy);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(t.caption ? t.caption : "");
    if (style & DS_SETFONT) {
        w.Word(static_cast<unsigned>(t.pointSize));
        if (t.extended) {
            w.Word(FW_NORMAL);
            w.Word(DEFAULT_CHARSET << 8);  // italic = 0, charset
        }
        w.Text(t.fontName);
    }
    for (const ControlTemplate& c : t.controls) {
        w.AlignDword();
        const ControlClass cls = ClassOf(c);
        const DWORD controlStyle = cls.style | WS_CHILD | WS_VISIBLE;
        if (t.extended) {
            w.Dword(0);  // helpID
            w.Dword(c.exStyle);
            w.Dword(controlStyle);
        } else {
            w.Dword(controlStyle);
            w.Dword(c.exStyle);
        }
        w.Short(c.x);
        w.Short(c.y);
        w.Short(c.cx);
        w.Short(c.cy);
        if (t.extended)
            w.Dword(static_cast<unsigned long>(c.id));
        else
            w.Word(static_cast<unsigned>(c.id));
        if (cls.ordinal) {
            w.Ordinal(cls.ordinal);
        } else {
            for (const wchar_t* p = cls.name; *p; ++p)
                w.Word(static_cast<WORD>(*p));
            w.Word(0);
        }
        if (c.kind == ControlKind::StaticIcon)
            w.Ordinal(c.iconId);
        else
            w.Text(c.text ? c.text : "");
        w.Word(0);  // no creation data
    }
    return w.Take();
}

}  // namespace platform::ui

using namespace platform::ui;

struct CDialog::Run {};

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    const platform::DialogTemplate* t = platform::FindDialogTemplate(m_nIDTemplate);
    if (!t || m_hWnd)
        return -1;
    InitializeControls();
    const std::vector<WORD> bytes = BuildDialogTemplate(*t);
    CDialog* below = GetActiveModal();
    HWND owner = below ? below->m_hWnd : nullptr;
    ModalStack().push_back(this);
    const INT_PTR result =
        ::DialogBoxIndirectParamW(ResourceModule(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                  owner, &DialogProc, reinterpret_cast<LPARAM>(this));
    ModalStack().erase(std::remove(ModalStack().begin(), ModalStack().end(), this),
                       ModalStack().end());
    if (m_hWnd)  // the dialog manager could not make the window
        Detach();
    return result;
}

void CDialog::EndDialog(int nResult) {
    if (m_hWnd)
        ::EndDialog(m_hWnd, nResult);
}

void CDialog::InternalCloseRequest() {
    HWND cancel = m_hWnd ? ::GetDlgItem(m_hWnd, IDCANCEL) : nullptr;
    if (!cancel || ::IsWindowEnabled(cancel))
        InternalCommand(IDCANCEL);
}
