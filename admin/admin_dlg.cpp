#include "admin/admin_dlg.h"

#include <algorithm>
#include <string_view>

#include "admin/about_dlg.h"
#include "admin/admin_password_dlg.h"
#include "admin/user_info_dlg.h"
#include "admin_texts.h"
#include "platform/msgbox.h"
#include "protocol/admin_socket.h"
#include "protocol/user_list.h"

namespace text = admin::text;

static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX, "the low four bits are the system's");
static_assert(IDM_ABOUTBOX < 0xF000, "below the system's own commands");

namespace {

// Every cell text reaches the list view through a buffer of this size, terminator
// included; a longer text is cut without splitting a double-byte character.
constexpr std::size_t kCellBufferSize = 260;

// True when `userId` is the user ID of an element of UserList (exact bytes).
bool UserIdListed(const CString& userId) {
    const int count = UserList.GetSize();
    for (int i = 0; i < count; ++i) {
        if (UserList.View(i).userId == userId.view())
            return true;
    }
    return false;
}

// A cell as the list view draws it: row i is UserList's element i (a row beyond UserList
// reads empty), its text cut to the cell buffer.
void FillCell(LVITEM& item) {
    std::string_view textOfCell;
    if (item.iItem >= 0 && item.iItem < UserList.GetSize()) {
        const UserRecordView record = UserList.View(item.iItem);
        switch (item.iSubItem) {
            case 0:
                textOfCell = record.userId;
                break;
            case 1:
                textOfCell = record.userName;
                break;
            case 2:
                textOfCell = protocol::IsShared(record.shared) ? text::kShared : "";
                break;
            default:
                break;
        }
    }
    const auto size = std::min(static_cast<std::size_t>(item.cchTextMax), kCellBufferSize);
    platform::CopyCp932Text(item.pszText, size, textOfCell);
}

}  // namespace

CAdminDlg::CAdminDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_hIcon(platform::LoadIconResource(IDR_MAINFRAME)) {
    // The rows are UserList itself: the list view copies no cell, it reads each one it
    // draws from UserList through the cell buffer.
    m_listUsers.SetCellSource(FillCell);
}

void CAdminDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_USER_LIST, m_listUsers);
}

BEGIN_MESSAGE_MAP(CAdminDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_ADD_USER, &CAdminDlg::OnBnClickedAddUser)
ON_BN_CLICKED(IDC_MODIFY_USER, &CAdminDlg::OnBnClickedModifyUser)
ON_BN_CLICKED(IDC_DELETE_USER, &CAdminDlg::OnBnClickedDeleteUser)
ON_BN_CLICKED(IDC_CHANGE_PASSWORD, &CAdminDlg::OnBnClickedChangePassword)
END_MESSAGE_MAP()

BOOL CAdminDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu.GetString());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    CAdminSocket socket;
    if (!socket.ConnectToServer())
        return FALSE;
    if (!socket.Login()) {
        AfxMessageBox(CString(text::kLoginRefused));
        return FALSE;
    }
    // A list reply that breaks off still leaves a window that shows lists: the columns
    // go in, the records that arrived whole show at the first paint, and the failure
    // reaches the dispatch, which reports it.
    try {
        socket.RequestUserList();
    } catch (...) {
        InsertColumns();
        throw;
    }
    socket.Close();
    InsertColumns();
    return TRUE;
}

void CAdminDlg::InsertColumns() {
    // The list has no column yet: each position lies beyond the last and is appended.
    const struct {
        const char* header;
        int width;
    } columns[] = {
        {text::kColumnUserId, 120},
        {text::kColumnUserName, 240},
        {text::kColumnShared, 40},
    };
    char header[kCellBufferSize];
    int position = 1;
    for (const auto& c : columns) {
        LVCOLUMN column;
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = c.width;
        platform::CopyCp932Text(header, sizeof header, c.header);
        column.pszText = header;
        m_listUsers.InsertColumn(position++, &column);
    }
}

void CAdminDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CAdminDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Signed, truncating toward zero: a client narrower than the icon gives x < 0.
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;

        dc.DrawIcon(x, y, m_hIcon);
    } else {
        RefreshUserListView();
        CDialog::OnPaint();
    }
}

HCURSOR CAdminDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CAdminDlg::RefreshUserListView() {
    const int count = UserList.GetSize();
    // Rows built from this very UserList, under the same columns, are exactly what a rebuild
    // would make again (nothing else changes them): only what a rebuild does beyond its rows
    // is done, so that no row is selected or focused afterwards. Every paint so costs no work
    // for rows that did not change.
    if (m_rowsGeneration == UserList.Generation() &&
        m_rowsColumns == m_listUsers.GetColumnCount() && m_listUsers.GetItemCount() == count) {
        m_listUsers.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    // Every row is drawn again from UserList; the view hears of it once and keeps no row
    // selected or focused.
    m_listUsers.SetItemCountEx(count);
    m_rowsGeneration = UserList.Generation();
    m_rowsColumns = m_listUsers.GetColumnCount();
}

bool CAdminDlg::OpenSession(CAdminSocket& socket) {
    if (!socket.ConnectToServer())
        return false;
    if (!socket.Login()) {
        AfxMessageBox(CString(text::kLoginRefused));
        return false;
    }
    return true;
}

void CAdminDlg::FetchAndShowList(CAdminSocket& socket) {
    if (!OpenSession(socket))
        return;
    // UserList may change from the count on; however the fetch ends, the rows follow it
    // before the window takes input again, so a row never stands for another record.
    try {
        socket.RequestUserList();
    } catch (...) {
        RefreshUserListView();
        throw;
    }
    socket.Close();

    OnPaint();
}

int CAdminDlg::SelectedRecord() {
    const int nItem = m_listUsers.GetNextItem(-1, LVNI_SELECTED);
    return nItem >= 0 && nItem < UserList.GetSize() ? nItem : -1;
}

void CAdminDlg::OnBnClickedAddUser() {
    CUserInfoDlg dlg;
    if (dlg.DoModal() != IDOK) {
        OnPaint();
        return;
    }
    if (dlg.m_strPassword.Compare(dlg.m_strPasswordConfirm) != 0) {
        AfxMessageBox(CString(text::kPasswordMismatch));
        return;
    }
    if (dlg.m_strUserId.IsEmpty()) {
        AfxMessageBox(CString(text::kSpecifyUserId));
        return;
    }
    if (UserIdListed(dlg.m_strUserId)) {
        AfxMessageBox(CString(text::kUserExists));
        return;
    }
    if (!FieldsSendable({&dlg.m_strUserId, &dlg.m_strPassword, &dlg.m_strUserName}))
        return;

    CAdminSocket socket;
    if (!OpenSession(socket))
        return;
    socket.RequestAddUser(dlg.m_strUserId, dlg.m_strPassword, dlg.m_strUserName,
                          protocol::SharedFlag(dlg.m_nShared == BST_CHECKED));
    socket.Close();

    FetchAndShowList(socket);
}

void CAdminDlg::OnBnClickedModifyUser() {
    CUserInfoDlg dlg;
    const int nItem = SelectedRecord();
    if (nItem == -1) {
        AfxMessageBox(CString(text::kSelectUser));
        return;
    }

    const UserRecord record = UserList.GetAt(nItem);
    dlg.m_strUserId = record.m_strUserId;
    dlg.m_strPassword = record.m_strPassword;
    dlg.m_strPasswordConfirm = record.m_strPassword;
    dlg.m_strUserName = record.m_strUserName;
    dlg.m_nShared = protocol::IsShared(record.m_nShared) ? BST_CHECKED : BST_UNCHECKED;

    if (dlg.DoModal() != IDOK) {
        OnPaint();
        return;
    }
    if (dlg.m_strPassword.IsEmpty()) {
        AfxMessageBox(CString(text::kPasswordEmpty));
        return;
    }
    if (dlg.m_strPassword.Compare(dlg.m_strPasswordConfirm) != 0) {
        AfxMessageBox(CString(text::kPasswordMismatch));
        return;
    }
    // The request names the account by the user ID the dialog holds; it must be one the
    // list knows, since the protocol has no way to rename an account.
    if (!UserIdListed(dlg.m_strUserId)) {
        AfxMessageBox(CString(text::kCannotChangeUserId));
        return;
    }
    if (!FieldsSendable({&dlg.m_strUserId, &dlg.m_strPassword, &dlg.m_strUserName}))
        return;

    CAdminSocket socket;
    if (!OpenSession(socket))
        return;
    socket.RequestModifyUser(dlg.m_strUserId, dlg.m_strPassword, dlg.m_strUserName,
                             protocol::SharedFlag(dlg.m_nShared == BST_CHECKED));
    socket.Close();

    FetchAndShowList(socket);
}

void CAdminDlg::OnBnClickedDeleteUser() {
    const int nItem = SelectedRecord();
    if (nItem == -1) {
        AfxMessageBox(CString(text::kSelectUser));
        return;
    }

    const CString strUserId = UserList.GetAt(nItem).m_strUserId;
    if (!FieldsSendable({&strUserId}))
        return;

    CAdminSocket socket;
    if (!OpenSession(socket))
        return;
    socket.RequestDeleteUser(strUserId);
    socket.Close();

    FetchAndShowList(socket);
}

void CAdminDlg::OnBnClickedChangePassword() {
    CAdminPasswordDlg dlg;
    if (dlg.DoModal() != IDOK)
        return;
    if (dlg.m_strNewPassword.Compare(dlg.m_strNewPasswordConfirm) != 0) {
        AfxMessageBox(CString(text::kPasswordMismatch));
        return;
    }
    if (dlg.m_strNewPassword.IsEmpty()) {
        AfxMessageBox(CString(text::kSpecifyPassword));
        return;
    }
    if (!FieldsSendable({&dlg.m_strNewPassword}))
        return;

    CAdminSocket socket;
    if (!OpenSession(socket))
        return;
    socket.RequestChangeAdminPassword(dlg.m_strNewPassword);
    socket.Close();
}
