#include "app/admin_app.h"

#include "admin/admin_dlg.h"
#include "app/connect_dlg.h"
#include "protocol/settings.h"

BEGIN_MESSAGE_MAP(CAdminApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CAdminApp::CAdminApp() = default;

// The one application object.
CAdminApp theApp;

BOOL CAdminApp::InitInstance() {
    CConnectDlg dlgConnect;
    if (dlgConnect.DoModal() != IDOK)
        return FALSE;

    g_strServer = dlgConnect.m_strServer;
    g_nPort = dlgConnect.m_nPort;
    g_strAdminPassword = dlgConnect.m_strAdminPassword;
    // The settings hold the one copy of the password from here on; a change replaces it.
    dlgConnect.m_strAdminPassword.Wipe();

    CAdminDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The window object goes with this scope; no pointer to it may outlive it.
    m_pMainWnd = nullptr;
    return FALSE;
}
