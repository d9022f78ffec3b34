#include "app/connect_dlg.h"

#include "protocol/admin_socket.h"

CConnectDlg::CConnectDlg(CWnd* pParent) : CDialog(IDD, pParent), m_nPort(0) {}

void CConnectDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ADMIN_PASSWORD, m_strAdminPassword);
    // A password pasted with its line end would log in with part of it and send the rest
    // as a request: refused here as an unusable character is, and the dialog stays open.
    if (pDX->m_bSaveAndValidate && !FieldsSendable({&m_strAdminPassword}))
        pDX->Fail();
    DDX_Text(pDX, IDC_SERVER_NAME, m_strServer);
    DDX_Text(pDX, IDC_PORT, m_nPort);
}
