/*
 * Exchanges one account's values with the controls, so a caller can fill the members before
 * DoModal and read them after OK.
 */
#include "admin/user_info_dlg.h"

// The box starts clear when adding; modifying overwrites this from the selected record before the
// dialog opens.
CUserInfoDlg::CUserInfoDlg(CWnd* pParent) : CDialog(IDD, pParent), m_nShared(0) {}

CUserInfoDlg::~CUserInfoDlg() = default;

void CUserInfoDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDX_Text(pDX, IDC_PASSWORD_CONFIRM, m_strPasswordConfirm);
    DDX_Text(pDX, IDC_USER_ID, m_strUserId);
    DDX_Text(pDX, IDC_USER_NAME, m_strUserName);
    DDX_Check(pDX, IDC_SHARED, m_nShared);
}

BEGIN_MESSAGE_MAP(CUserInfoDlg, CDialog)
ON_BN_CLICKED(IDC_SHARED, &CUserInfoDlg::OnBnClickedShared)
END_MESSAGE_MAP()

void CUserInfoDlg::OnBnClickedShared() {}
