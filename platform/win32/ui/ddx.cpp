// Dialog data exchange over Win32 controls. Same rules as platform/qt/ui/ddx.cpp; the
// controls are asked through their messages (BM_GETCHECK, EM_SETSEL).
#include "platform/ui/ddx.h"

#include <optional>
#include <string>

#include "platform/detail/control_text.h"
#include "platform/exception.h"
#include "platform/ui/wnd.h"
#include "platform/win32/ui/internal.h"

namespace {

// Exchanges check box states with program variables, reads a control's text as bytes or as a
// number, and ends an exchange that fails. m_bSaveAndValidate sets the direction: true copies from
// control to variable, false from variable to control. A missing dialog or control gives a null
// handle, on which DDX_Check returns with the variable untouched.
HWND ControlWindow(CDataExchange* pDX, int nIDC) {
    CWnd* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return control ? control->m_hWnd : nullptr;
}

bool IsEdit(HWND hwnd) {
    wchar_t name[16];
    return ::GetClassNameW(hwnd, name, 16) > 0 && ::lstrcmpiW(name, L"Edit") == 0;
}

}  // namespace

namespace platform::detail {

std::optional<std::string> ControlTextBytes(const CWnd& control) {
    return platform::ui::WindowTextBytes(control.m_hWnd);
}

// Text that ParseInt32 rejects gives nullopt, so a caller can tell it from a real 0.
std::optional<int> ControlInt32(const CWnd& control) {
    const std::wstring digits = platform::ui::WindowTextW(control.m_hWnd);
    int value = 0;
    if (!ParseInt32(std::wstring_view(digits), value))
        return std::nullopt;
    return value;
}

}  // namespace platform::detail

// Focus moves only while saving and only if the last control exists; the exception is thrown in
// either direction.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_pDlgWnd && m_pDlgWnd->m_hWnd) {
        if (HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl)) {
            // The dialog manager's way of moving the focus (the default button follows).
            ::SendMessageW(m_pDlgWnd->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control),
                           TRUE);
            // 0 to -1 selects the whole text, so typing replaces the rejected entry.
            if (m_bEditLastControl && IsEdit(control))
                ::SendMessageW(control, EM_SETSEL, 0, -1);
        }
    }
    AfxThrowUserException();
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareCtrl(nIDC);
    HWND box = ControlWindow(pDX, nIDC);
    if (!box)
        return;
    // The button type is a number in the low style bits, not a set of flags, hence the mask and
    // the comparison by equality.
    const LONG_PTR type = ::GetWindowLongPtrW(box, GWL_STYLE) & BS_TYPEMASK;
    const bool threeState = type == BS_3STATE || type == BS_AUTO3STATE;
    if (!pDX->m_bSaveAndValidate) {
        // Any value the box cannot show leaves it unchecked: 2 on a two-state box, or 7 on any
        // box, and a later save then stores 0.
        WPARAM state = BST_UNCHECKED;
        if (value == BST_CHECKED)
            state = BST_CHECKED;
        else if (value == BST_INDETERMINATE && threeState)
            state = BST_INDETERMINATE;
        ::SendMessageW(box, BM_SETCHECK, state, 0);
        return;
    }
    switch (::SendMessageW(box, BM_GETCHECK, 0, 0)) {
        case BST_CHECKED:
            value = BST_CHECKED;
            break;
        case BST_INDETERMINATE:
            value = BST_INDETERMINATE;
            break;
        default:
            value = BST_UNCHECKED;
            break;
    }
}
