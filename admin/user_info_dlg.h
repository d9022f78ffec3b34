// The user information dialog: the values of one account, for adding and modifying.
#pragma once

#include "platform/cstring.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

class CUserInfoDlg : public CDialog {
public:
    explicit CUserInfoDlg(CWnd* pParent = nullptr);
    ~CUserInfoDlg() override;

    enum { IDD = IDD_USERINFO };

    CString m_strPassword;
    CString m_strPasswordConfirm;
    CString m_strUserId;
    CString m_strUserName;
    int m_nShared;  // 1 when the box is ticked, 0 when clear

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    // The box toggles itself; its state reaches m_nShared through the exchange at OK.
    afx_msg void OnBnClickedShared();

    DECLARE_MESSAGE_MAP()
};
