// The main window: the server's accounts in a list view and the four commands.
#pragma once

#include <cstdint>

#include "platform/ui/ui.h"
#include "res/resource.h"

class CAdminSocket;

class CAdminDlg : public CDialog {
public:
    explicit CAdminDlg(CWnd* pParent = nullptr);

    enum { IDD = IDD_ADMIN_DIALOG };

    CListCtrl m_listUsers;

    // Makes the list view's rows UserList's elements again, row i showing element i (each
    // row is read from UserList whenever it is drawn), with no row selected or focused.
    void RefreshUserListView();

protected:
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnBnClickedAddUser();
    afx_msg void OnBnClickedModifyUser();
    afx_msg void OnBnClickedDeleteUser();
    afx_msg void OnBnClickedChangePassword();

    DECLARE_MESSAGE_MAP()

private:
    // Inserts the list view's three columns.
    void InsertColumns();
    // The lowest selected row, or -1 when none is selected or the row lies outside
    // UserList (it then stands for no record).
    int SelectedRecord();
    // Connects `socket` and logs in; false when either failed (a refused login is
    // reported here, a failed connection by the socket itself).
    static bool OpenSession(CAdminSocket& socket);
    // The second connection of add, modify and delete on the same socket: fetches UserList
    // again and rebuilds the rows; stops silently as OpenSession does.
    void FetchAndShowList(CAdminSocket& socket);

    // What the rows were last built from: UserList's generation and the column count.
    std::uint64_t m_rowsGeneration = UINT64_MAX;
    int m_rowsColumns = -1;
};
