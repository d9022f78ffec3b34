// Fuzz target: the client's operations against arbitrary server bytes.
// Input: one byte choosing the operation, then the bytes the server sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/waiter.h"
#include "protocol/admin_socket.h"
#include "protocol/user_list.h"

namespace {

struct QuietPresenter : IMessagePresenter {
    int Show(const CString&, const CString&, UINT, UINT) override { return 1; }
};

void Setup() {
    static QuietPresenter presenter;
    SetMessagePresenter(&presenter);
    platform::Timeouts().readMs = 1000;
    g_strServer = "fuzz";
    g_strAdminPassword = "pw";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size < 1 || size > 60000)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    int big = 1 << 20;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    const char* reply = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    while (left > 0) {
        ssize_t n = ::send(fds[0], reply, left, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        reply += n;
        left -= static_cast<std::size_t>(n);
    }
    ::shutdown(fds[0], SHUT_WR);

    CAdminSocket socket;
    socket.Attach(fds[1]);
    try {
        switch (data[0] % 6) {
            case 0:
                socket.Login();
                break;
            case 1:
                socket.RequestUserList();
                break;
            case 2:
                socket.RequestAddUser("u1", "pw", "name", 1);
                break;
            case 3:
                socket.RequestModifyUser("u1", "pw", "name", 0);
                break;
            case 4:
                socket.RequestDeleteUser("u1");
                break;
            case 5:
                socket.RequestChangeAdminPassword("new");
                break;
        }
    } catch (const CArchiveException&) {
        // A reply cut short or malformed: the operation fails, nothing else happens.
    }
    // Whatever arrived, the list holds only whole records and every one is readable.
    for (int i = 0; i < UserList.GetSize(); ++i)
        (void)UserList[i].m_strUserId.GetLength();
    socket.Close();
    ::close(fds[0]);
    return 0;
}
