// The client's copy of the server's accounts.
#pragma once

#include <vector>

#include "platform/cstring.h"

// One account as the client holds it.
struct UserRecord {
    CString m_strUserId;
    CString m_strPassword;  // as the server sends it; never shown
    CString m_strUserName;
    int m_nShared = 0;  // 1 = shared; any other value = not shared
};

// An ordered array of records; an index outside 0..GetSize()-1 raises
// CInvalidArgException and reads nothing.
class CUserArray {
public:
    int GetSize() const { return static_cast<int>(m_records.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_records.empty(); }
    // Removes every record and releases their storage.
    void RemoveAll();
    // Appends a copy of `record`; returns its index.
    int Add(const UserRecord& record);
    int Add(UserRecord&& record);
    const UserRecord& GetAt(int index) const;
    const UserRecord& operator[](int index) const { return GetAt(index); }

private:
    std::vector<UserRecord> m_records;
};

// The process-wide list, replaced only by CAdminSocket::RequestUserList.
extern CUserArray UserList;
