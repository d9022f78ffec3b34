// CWnd's defaults and its data exchange, the same on every platform; the windows, painting
// and the message dispatch are in each platform's ui/wnd.cpp.
#include "platform/ui/wnd.h"

#include "platform/exception.h"
#include "platform/ui/ddx.h"

int CWnd::GetWindowTextLength() const {
    CString text;
    GetWindowText(text);
    return text.GetLength();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;  // the field was refused and the user told why
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    DefaultMessage(WM_SYSCOMMAND, nID, lParam);
}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(DefaultMessage(WM_QUERYDRAGICON, 0, 0));
}

void CWnd::OnUnhandledCommand(UINT) {}
