// Dialog data exchange over Win32 controls. Same rules as platform/qt/ui/ddx.cpp; the
// controls are asked through their messages (BM_GETCHECK, EM_SETSEL).
#include "platform/ui/ddx.h"

#include <climits>
#include <string>

#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/ui/wnd.h"
#include "platform/win32/ui/internal.h"
#include "platform_ui_texts.h"

namespace {

// An optional sign and decimal digits that fit a signed 32-bit value; nothing else.
bool ParseInt32(const std::wstring& text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9')
            return false;
        magnitude = magnitude * 10 + (c - L'0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

HWND ControlWindow(CDataExchange* pDX, int nIDC) {
    CWnd* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return control ? control->m_hWnd : nullptr;
}

bool IsEdit(HWND hwnd) {
    wchar_t name[16];
    return ::GetClassNameW(hwnd, name, 16) > 0 && ::lstrcmpiW(name, L"Edit") == 0;
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
    return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* control = PrepareCtrl(nIDC);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_pDlgWnd && m_pDlgWnd->m_hWnd) {
        if (HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl)) {
            // The dialog manager's way of moving the focus (the default button follows).
            ::SendMessageW(m_pDlgWnd->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control),
                           TRUE);
            if (m_bEditLastControl && IsEdit(control))
                ::SendMessageW(control, EM_SETSEL, 0, -1);
        }
    }
    AfxThrowUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* control = pDX->PrepareEditCtrl(nIDC);
    if (!control || !control->m_hWnd)
        return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(value);
        return;
    }
    std::optional<std::string> bytes = platform::ui::WindowTextBytes(control->m_hWnd);
    if (!bytes) {
        // Never '?' in place of a character: the field is refused instead.
        AfxMessageBox(CString(platform::ui::text::kUnusableCharacter));
        pDX->Fail();
    }
    value = CString(std::move(*bytes));
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* control = pDX->PrepareEditCtrl(nIDC);
    if (!control || !control->m_hWnd)
        return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(CString(std::to_string(value)));
        return;
    }
    int parsed = 0;
    if (!ParseInt32(platform::ui::WindowTextW(control->m_hWnd), parsed)) {
        AfxMessageBox(CString(platform::ui::text::kNotAnInteger));
        pDX->Fail();
    }
    value = parsed;
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareCtrl(nIDC);
    HWND box = ControlWindow(pDX, nIDC);
    if (!box)
        return;
    const LONG_PTR type = ::GetWindowLongPtrW(box, GWL_STYLE) & BS_TYPEMASK;
    const bool threeState = type == BS_3STATE || type == BS_AUTO3STATE;
    if (!pDX->m_bSaveAndValidate) {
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

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd)
        return;  // attached by an earlier exchange
    HWND control = ControlWindow(pDX, nIDC);
    if (!control)
        return;
    pDX->PrepareCtrl(nIDC);
    rControl.Attach(control);
}
