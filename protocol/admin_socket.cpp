#include "protocol/admin_socket.h"

#include <initializer_list>

#include "app/settings.h"
#include "platform/archive.h"
#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/winsock.h"
#include "protocol/error_text.h"
#include "protocol/user_list.h"
#include "protocol/wire.h"
#include "protocol_texts.h"

using protocol::ReadInt32;
using protocol::WriteInt32;
using protocol::WriteLine;
namespace text = protocol::text;

namespace {

// One exchange: the socket stream with its reading and writing archives. Members are
// destroyed in reverse order: writing archive, reading archive, stream.
struct Exchange {
    explicit Exchange(CSocket* socket) : file(socket, TRUE) {}
    void Close() {
        in.Close();
        out.Close();
    }
    CSocketFile file;
    CArchive in{&file, CArchive::load, 4096};
    CArchive out{&file, CArchive::store, 4096};
};

// Refuses, before anything is sent, a field that would split into further lines.
bool FieldsSendable(std::initializer_list<const CString*> fields) {
    for (const CString* f : fields) {
        if (!protocol::IsSendableLine(*f)) {
            AfxMessageBox(CString(text::kFieldNotSendable));
            return false;
        }
    }
    return true;
}

// Sends `code` alone, then the lines and the optional shared flag in one flush, and
// returns the int32 reply.
int Change(CSocket* socket, int code, std::initializer_list<const CString*> lines,
           const int* shared) {
    Exchange ex(socket);
    WriteInt32(ex.out, code);
    ex.out.Flush();
    for (const CString* line : lines)
        WriteLine(ex.out, *line);
    if (shared)
        WriteInt32(ex.out, *shared);
    ex.out.Flush();
    int reply = ReadInt32(ex.in);
    ex.Close();
    return reply;
}

// Where the line starting at `from` ends: the offset of its CR LF, or npos when the
// buffered bytes do not hold the whole line (or it exceeds the line limit).
std::size_t LineEnd(std::string_view bytes, std::size_t from) {
    std::size_t pos = from;
    for (;;) {
        const std::size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos || lf - from > CArchive::kMaxLine + 1)
            return lf;
        if (lf > from && bytes[lf - 1] == '\r') {
            return lf - 1 - from > CArchive::kMaxLine ? std::string_view::npos : lf - 1;
        }
        pos = lf + 1;  // a bare LF is text
    }
}

// Takes one whole record from the bytes the archive has buffered and appends it, or
// returns false (having read nothing) when the record is not wholly buffered.
bool AppendBufferedRecord(CArchive& in) {
    const std::string_view b = in.Buffered();
    const std::size_t e1 = LineEnd(b, 0);
    if (e1 == std::string_view::npos)
        return false;
    const std::size_t e2 = LineEnd(b, e1 + 2);
    if (e2 == std::string_view::npos)
        return false;
    const std::size_t e3 = LineEnd(b, e2 + 2);
    if (e3 == std::string_view::npos || b.size() < e3 + 2 + 4)
        return false;
    const auto* f = reinterpret_cast<const unsigned char*>(b.data() + e3 + 2);
    const auto shared = static_cast<std::int32_t>(f[0] | (f[1] << 8) | (f[2] << 16) |
                                                  (static_cast<std::uint32_t>(f[3]) << 24));
    UserList.Add(b.substr(0, e1), b.substr(e1 + 2, e2 - e1 - 2), b.substr(e2 + 2, e3 - e2 - 2),
                 shared);
    in.Consume(e3 + 2 + 4);
    return true;
}

int Refuse(const char* literal) {
    AfxMessageBox(CString(literal) + g_strServer);
    return 0;
}

}  // namespace

CAdminSocket::~CAdminSocket() {
    Close();
}

int CAdminSocket::ConnectToServer() {
    if (g_strServer == " ")
        return 0;
    if (g_nPort == 0)
        return 0;
    if (!AfxSocketInit())
        return 0;
    if (!Create(0, SOCK_STREAM, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                nullptr)) {
        const int code = WSAGetLastError();
        AfxMessageBox(protocol::CreateErrorText(code));
        AfxMessageBox(CString(text::kCannotConnect));
        return 0;
    }
    if (Connect(g_strServer.GetString(), static_cast<UINT>(g_nPort)))
        return 1;
    const int code = WSAGetLastError();
    AfxMessageBox(protocol::ConnectErrorText(code));
    Close();
    AfxMessageBox(CString(text::kCannotConnect));
    return 0;
}

int CAdminSocket::Login() {
    unsigned char serverClock[12] = {};  // date 0.0 and status 0 until the reply arrives
    Exchange ex(this);
    WriteLine(ex.out, CString("admin"));
    WriteLine(ex.out, g_strAdminPassword);
    ex.out.Flush();
    const int status = ReadInt32(ex.in);
    try {
        ex.in.Read(serverClock, sizeof serverClock);
    } catch (const CArchiveException&) {
        // The clock is never used: a status that arrived whole decides the login.
    }
    ex.Close();
    return status < 0 ? 0 : 1;
}

int CAdminSocket::RequestUserList() {
    Exchange ex(this);
    WriteInt32(ex.out, REQ_LIST_USERS);
    ex.out.Flush();
    const int count = ReadInt32(ex.in);
    UserList.RemoveAll();
    // Records are read one by one and appended only when whole; nothing is reserved by
    // the count, which may be larger than the data.
    UserRecord record;
    for (int i = 0; i < count; ++i) {
        if (AppendBufferedRecord(ex.in))
            continue;  // the common case: no copies between
        ex.in.ReadString(record.m_strUserId);
        ex.in.ReadString(record.m_strPassword);
        ex.in.ReadString(record.m_strUserName);
        record.m_nShared = ReadInt32(ex.in);
        UserList.Add(record);
    }
    ex.Close();
    return 1;
}

int CAdminSocket::RequestAddUser(const CString& strUserId, const CString& strPassword,
                                 const CString& strUserName, int nShared) {
    if (!FieldsSendable({&strUserId, &strPassword, &strUserName}))
        return 0;
    const int reply =
        Change(this, REQ_ADD_USER, {&strUserId, &strPassword, &strUserName}, &nShared);
    if (reply == -3)
        return Refuse(text::kAddRegisteredOrReserved);
    if (reply < 0)
        return Refuse(text::kServerProcessingFailed);
    return 1;
}

int CAdminSocket::RequestModifyUser(const CString& strUserId, const CString& strPassword,
                                    const CString& strUserName, int nShared) {
    if (!FieldsSendable({&strUserId, &strPassword, &strUserName}))
        return 0;
    const int reply =
        Change(this, REQ_MODIFY_USER, {&strUserId, &strPassword, &strUserName}, &nShared);
    return reply == 1 ? 1 : Refuse(text::kServerProcessingFailed);
}

int CAdminSocket::RequestDeleteUser(const CString& strUserId) {
    if (!FieldsSendable({&strUserId}))
        return 0;
    const int reply = Change(this, REQ_DELETE_USER, {&strUserId}, nullptr);
    return reply == 1 ? 1 : Refuse(text::kServerProcessingFailed);
}

int CAdminSocket::RequestChangeAdminPassword(const CString& strNewPassword) {
    if (!FieldsSendable({&strNewPassword}))
        return 0;
    const int reply = Change(this, REQ_CHANGE_ADMIN_PASSWORD, {&strNewPassword}, nullptr);
    if (reply != 1)
        return Refuse(text::kServerProcessingFailed);
    g_strAdminPassword = strNewPassword;
    return 1;
}
