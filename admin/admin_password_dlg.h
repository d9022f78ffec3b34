// The administrator password dialog: the new password, typed twice.
#pragma once

#include "platform/cstring.h"
#include "platform/ui/ui.h"
#include "res/resource.h"

class CAdminPasswordDlg : public CDialog {
public:
    explicit CAdminPasswordDlg(CWnd* pParent = nullptr);

    enum { IDD = IDD_ADMIN_PASSWORD };

    CString m_strNewPassword;
    CString m_strNewPasswordConfirm;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
