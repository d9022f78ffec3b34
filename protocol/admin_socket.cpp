#include "protocol/admin_socket.h"

#include <chrono>
#include <cstddef>
#include <initializer_list>

#include "platform/archive.h"
#include "platform/deadline.h"
#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/waiter.h"
#include "platform/winsock.h"
#include "protocol/error_text.h"
#include "protocol/settings.h"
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

// A login or change reply arrives whole within the read time-out, however its bytes are
// paced; a list, however long, brings at least the floor rate over each window of that length.
// So a server that trickles bytes cannot hold the window, and a slow honest link still can.
platform::ReplyDeadline ShortReply() {
    return platform::ReplyDeadline::Whole(std::chrono::milliseconds(platform::Timeouts().readMs));
}

platform::ReplyDeadline ListReply() {
    const platform::SocketTimeouts& t = platform::Timeouts();
    const auto perWindow = static_cast<std::size_t>(t.listMinBytesPerSecond) *
                           static_cast<std::size_t>(t.readMs) / 1000;
    return platform::ReplyDeadline::Paced(std::chrono::milliseconds(t.readMs), perWindow);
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
    socket->ExpectReply(ShortReply());
    int reply = ReadInt32(ex.in);
    ex.Close();
    return reply;
}

int Refuse(const char* literal) {
    AfxMessageBox(CString(literal) + g_strServer);
    return 0;
}

}  // namespace

bool FieldsSendable(std::initializer_list<const CString*> fields) {
    for (const CString* f : fields) {
        if (!protocol::IsSendableLine(*f)) {
            AfxMessageBox(CString(text::kFieldNotSendable));
            return false;
        }
    }
    return true;
}

CAdminSocket::~CAdminSocket() {
    Close();
}

int CAdminSocket::ConnectToServer() {
    // No server (a single blank) or port 0, as the untouched connection dialog leaves them:
    // nothing to connect to. Said once, and nothing is sent.
    if (g_strServer == " " || g_nPort == 0) {
        AfxMessageBox(CString(text::kCannotConnect));
        return 0;
    }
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
    // Its CR or LF would end the password early and make the rest the start of a request.
    if (!protocol::IsSendableLine(g_strAdminPassword))
        return 0;
    // Date 0.0 and status 0 until the reply arrives.
    unsigned char serverClock[protocol::kServerClockBytes] = {};
    Exchange ex(this);
    WriteLine(ex.out, CString(protocol::kLoginUser));
    WriteLine(ex.out, g_strAdminPassword);
    ex.out.Flush();
    ExpectReply(ShortReply());
    const int status = ReadInt32(ex.in);
    try {
        ex.in.Read(serverClock, sizeof serverClock);
    } catch (const CArchiveException&) {
        // The clock is never used: a status that arrived whole decides the login.
    }
    ex.Close();
    return protocol::LoginAccepted(status) ? 1 : 0;
}

int CAdminSocket::RequestUserList() {
    Exchange ex(this);
    WriteInt32(ex.out, REQ_LIST_USERS);
    ex.out.Flush();
    ExpectReply(ListReply());
    const int count = ReadInt32(ex.in);
    UserList.RemoveAll();
    // Records are appended one by one, each once it has arrived whole; nothing is
    // reserved by the count, which may be larger than the data, and a list that never
    // ends stops at the bounds.
    UserList.ReceiveRecords(ex.in, count, ListReplyBounds());
    ex.Close();
    return 1;
}

int CAdminSocket::RequestAddUser(const CString& strUserId, const CString& strPassword,
                                 const CString& strUserName, int nShared) {
    if (!FieldsSendable({&strUserId, &strPassword, &strUserName}))
        return 0;
    const int reply =
        Change(this, REQ_ADD_USER, {&strUserId, &strPassword, &strUserName}, &nShared);
    if (reply == protocol::kAddTaken)
        return Refuse(text::kAddRegisteredOrReserved);
    if (!protocol::UserAdded(reply))
        return Refuse(text::kServerProcessingFailed);
    return 1;
}

int CAdminSocket::RequestModifyUser(const CString& strUserId, const CString& strPassword,
                                    const CString& strUserName, int nShared) {
    if (!FieldsSendable({&strUserId, &strPassword, &strUserName}))
        return 0;
    const int reply =
        Change(this, REQ_MODIFY_USER, {&strUserId, &strPassword, &strUserName}, &nShared);
    return reply == protocol::kChanged ? 1 : Refuse(text::kServerProcessingFailed);
}

int CAdminSocket::RequestDeleteUser(const CString& strUserId) {
    if (!FieldsSendable({&strUserId}))
        return 0;
    const int reply = Change(this, REQ_DELETE_USER, {&strUserId}, nullptr);
    return reply == protocol::kChanged ? 1 : Refuse(text::kServerProcessingFailed);
}

int CAdminSocket::RequestChangeAdminPassword(const CString& strNewPassword) {
    if (!FieldsSendable({&strNewPassword}))
        return 0;
    const int reply = Change(this, REQ_CHANGE_ADMIN_PASSWORD, {&strNewPassword}, nullptr);
    if (reply != protocol::kChanged)
        return Refuse(text::kServerProcessingFailed);
    // The previous password goes without a trace: its bytes are overwritten, not freed.
    g_strAdminPassword.Wipe();
    g_strAdminPassword = strNewPassword;
    return 1;
}
