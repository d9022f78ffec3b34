// The connection dialog: server name, port and administrator password, asked at start.
#pragma once

#include "platform/ui/ui.h"
#include "res/resource.h"

class CConnectDlg : public CDialog {
public:
    explicit CConnectDlg(CWnd* pParent = nullptr);

    enum { IDD = IDD_CONNECT };

    CString m_strAdminPassword;
    CString m_strServer;
    int m_nPort;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
