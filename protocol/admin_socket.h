// The client's socket to the Tavrel server: every protocol operation is a member.
// Each connection carries one login and at most one request, then the caller closes it.
#pragma once

#include <initializer_list>

#include "platform/cstring.h"
#include "platform/socket.h"
#include "protocol/codes.h"

// True when every one of `fields` can travel as one line (holds no CR, LF or NUL byte);
// otherwise shows "改行文字または NUL 文字を含む項目は送信できません。" and returns false.
// The commands check what was typed with it before they connect; the requests check
// their fields again before sending anything.
bool FieldsSendable(std::initializer_list<const CString*> fields);

class CAdminSocket : public CSocket {
public:
    CAdminSocket() = default;
    ~CAdminSocket() override;

    // Connects to g_strServer:g_nPort. 1 when connected; 0 otherwise, after telling the
    // user why (a server " " or port 0 only with "サーバーと接続できません", before any
    // socket exists; a socket library that fails to start is the one silent refusal).
    int ConnectToServer();
    // Logs in as "admin" with g_strAdminPassword: 1 accepted, 0 refused. Shows nothing.
    // A password that cannot travel as one line is refused without sending anything.
    int Login();
    // Replaces UserList with the server's list; returns 1. Shows nothing.
    int RequestUserList();
    // The account changes: 1 on success; 0 after showing the server's refusal.
    int RequestAddUser(const CString& strUserId, const CString& strPassword,
                       const CString& strUserName, int nShared);
    int RequestModifyUser(const CString& strUserId, const CString& strPassword,
                          const CString& strUserName, int nShared);
    int RequestDeleteUser(const CString& strUserId);
    // On success also makes strNewPassword the password of every later login.
    int RequestChangeAdminPassword(const CString& strNewPassword);
};
