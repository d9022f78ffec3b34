// CDialog's defaults and the modal stack, the same on every platform; making and running
// the dialog (DoModal, EndDialog, closing) is in each platform's ui/dialog.cpp.
#include "platform/ui/dialog.h"

#include "platform/detail/modal_stack.h"

namespace platform::ui {

std::vector<CDialog*>& ModalStack() {
    static std::vector<CDialog*> stack;
    return stack;
}

}  // namespace platform::ui

using platform::ui::ModalStack;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog* CDialog::GetActiveModal() {
    return ModalStack().empty() ? nullptr : ModalStack().back();
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnUnhandledCommand(UINT nID) {
    if (nID == static_cast<UINT>(IDOK))
        OnOK();
    else if (nID == static_cast<UINT>(IDCANCEL))
        OnCancel();
}

void CDialog::InternalCommand(UINT nID) {
    DispatchMessage(WM_COMMAND, platform::ui::CommandWParam(nID), 0);
}
