// Dialog data exchange, the same on every platform: the exchange's bookkeeping, the text
// fields and attaching controls. Moving the focus back and check boxes are in each
// platform's ui/ddx.cpp.
#include "platform/ui/ddx.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/detail/control_text.h"
#include "platform/msgbox.h"
#include "platform/ui/wnd.h"
#include "platform_ui_texts.h"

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

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd)
        return;  // attached by an earlier exchange
    CWnd* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    if (!control || !control->m_hWnd)
        return;
    pDX->PrepareCtrl(nIDC);
    rControl.Attach(control->m_hWnd);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* control = pDX->PrepareEditCtrl(nIDC);
    if (!control || !control->m_hWnd)
        return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(value);
        return;
    }
    std::optional<std::string> bytes = platform::detail::ControlTextBytes(*control);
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
    const std::optional<int> parsed = platform::detail::ControlInt32(*control);
    if (!parsed) {
        AfxMessageBox(CString(platform::ui::text::kNotAnInteger));
        pDX->Fail();
    }
    value = *parsed;
}
