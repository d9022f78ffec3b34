#include "app/connect_dlg.h"

CConnectDlg::CConnectDlg(CWnd* pParent) : CDialog(IDD, pParent), m_nPort(0) {}

void CConnectDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ADMIN_PASSWORD, m_strAdminPassword);
    DDX_Text(pDX, IDC_SERVER_NAME, m_strServer);
    DDX_Text(pDX, IDC_PORT, m_nPort);
}
