// Fuzz target: the client's operations against arbitrary server bytes.
// Input: one byte choosing the operation, then the bytes the server sends.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive.h"
#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/waiter.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "protocol/wire.h"
#include "tests/support/piece_file.h"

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

// The list's records, read the plain way: a line ends at the first CR LF whose CR is
// not before the line's first byte. `complete` is false when the bytes ran out first or a
// line was too long.
struct Expected {
    std::vector<UserRecordView> records;
    bool complete = false;
};

Expected ReadPlainly(std::string_view b, int count) {
    Expected out;
    if (count > ListBounds{}.records)  // refused before any record is read
        return out;
    std::size_t p = 0;
    for (int i = 0; i < count; ++i) {
        std::string_view f[3];
        for (std::string_view& field : f) {
            std::size_t q = p + 1;
            while (q < b.size() && !(b[q] == '\n' && b[q - 1] == '\r'))
                ++q;
            if (q >= b.size() || q - 1 - p > CArchive::kMaxLine)
                return out;
            field = b.substr(p, q - 1 - p);
            p = q + 1;
        }
        if (b.size() - p < 4)
            return out;
        const std::int32_t flag = protocol::DecodeInt32(b.data() + p);
        p += 4;
        out.records.push_back({f[0], f[1], f[2], flag});
    }
    out.complete = true;
    return out;
}

bool Same(const UserRecordView& a, const UserRecordView& b) {
    return a.userId == b.userId && a.password == b.password && a.userName == b.userName &&
           a.shared == b.shared;
}

// The list taken from `bytes` read in pieces of `step` must be what the plain reading
// finds, record for record, and fail exactly when that reading does.
void CheckList(std::string_view bytes, std::size_t step) {
    if (bytes.size() < 4)
        return;
    const std::int32_t count = protocol::DecodeInt32(bytes.data());
    const Expected expected = ReadPlainly(bytes.substr(4), count);
    testing_support::PieceFile file(bytes.substr(4), step);
    CArchive in(&file, CArchive::load, 4096);
    static CUserArray list;  // kept, so its blocks are reused rather than mapped anew
    list.RemoveAll();
    bool failed = false;
    try {
        list.ReceiveRecords(in, count);
    } catch (const CArchiveException&) {
        failed = true;
    }
    if (failed == expected.complete || list.GetSize() != static_cast<int>(expected.records.size()))
        std::abort();
    for (int i = 0; i < list.GetSize(); ++i)
        if (!Same(list.View(i), expected.records[static_cast<std::size_t>(i)]))
            std::abort();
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
    if (data[0] % 6 == 1) {
        // Against the plain reading, whole and in pieces of 1 to 43 bytes.
        const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        CheckList(bytes, bytes.size());
        CheckList(bytes, 1 + data[0] / 6);
    }
    // Whatever arrived, the list holds only whole records and every one is readable.
    for (int i = 0; i < UserList.GetSize(); ++i)
        (void)UserList[i].m_strUserId.GetLength();
    socket.Close();
    ::close(fds[0]);
    return 0;
}
