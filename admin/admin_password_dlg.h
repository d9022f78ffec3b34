// The administrator password dialog: the new password, typed twice.
#pragma once

#include "platform/cstring.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

class CAdminPasswordDlg : public CDialog {
public:
    explicit CAdminPasswordDlg(CWnd* pParent = nullptr);
    // Wipes the passwords typed: once replaced, the password must not stay in memory.
    ~CAdminPasswordDlg() override;

    enum { IDD = IDD_ADMIN_PASSWORD };

    CString m_strNewPassword;
    CString m_strNewPasswordConfirm;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
