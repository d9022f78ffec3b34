/*
 * Carries the two password entries between the controls and their members.
 */
#include "admin/admin_password_dlg.h"

CAdminPasswordDlg::CAdminPasswordDlg(CWnd* pParent) : CDialog(IDD, pParent) {}

void CAdminPasswordDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Neither entry is checked here: the caller compares the two and refuses an empty one after
    // OK.
    DDX_Text(pDX, IDC_NEW_PASSWORD, m_strNewPassword);
    DDX_Text(pDX, IDC_NEW_PASSWORD_CONFIRM, m_strNewPasswordConfirm);
}

CAdminPasswordDlg::~CAdminPasswordDlg() {
    m_strNewPassword.Wipe();
    m_strNewPasswordConfirm.Wipe();
}
