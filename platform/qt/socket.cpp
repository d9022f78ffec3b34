// CAsyncSocket/CSocket over POSIX sockets, non-blocking underneath and waited on with poll().
// Winsock needs WSAStartup and reports its own codes; here errno is mapped onto those codes.
// <sys/socket.h> (through <netdb.h>) defines SOCK_STREAM: the system headers come first.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "platform/socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/detail/socket_io.h"
#include "platform/detail/system_waiter.h"
#include "platform/qt/wsa_errno.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

namespace platform {

using detail::RemainingMs;

namespace {

using Clock = std::chrono::steady_clock;

// The system's wait: poll().
class PollWaiter : public BlockingWaiter {
public:
    int Wait(SOCKET fd, short events, int timeoutMs) override {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{fd, PollEvents(events), 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            int r = ::poll(&p, 1, left < 0 ? 0 : left);
            if (r >= 0)
                return r;
            if (errno != EINTR) {
                WSASetLastError(WsaErrorFromErrno(errno));
                return -1;
            }
        }
    }
};

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SetLastFromErrno(int err) {
    WSASetLastError(WsaErrorFromErrno(err));
}

// Name resolution runs on a worker thread so the caller can wait like any socket call.
struct Resolution {
    std::mutex mutex;
    int pipe[2] = {-1, -1};
    addrinfo* result = nullptr;
    int error = 0;
    int sysErrno = 0;
    ~Resolution() {
        if (result)
            ::freeaddrinfo(result);
        for (int fd : pipe)
            if (fd >= 0)
                ::close(fd);
    }
};

// Resolves `host`; on success returns the list (owned by the caller through `holder`).
addrinfo* Resolve(const std::string& host, int port, Clock::time_point deadline,
                  std::shared_ptr<Resolution>& holder) {
    auto res = std::make_shared<Resolution>();
    if (::pipe2(res->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        SetLastFromErrno(errno);
        return nullptr;
    }
    std::string service = std::to_string(port);
    std::thread([res, host, service] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        int err = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(res->mutex);
        res->result = list;
        res->error = err;
        res->sysErrno = errno;
        char done = 1;
        [[maybe_unused]] ssize_t w = ::write(res->pipe[1], &done, 1);
    }).detach();

    for (;;) {
        {
            std::lock_guard lock(res->mutex);
            char c;
            if (::read(res->pipe[0], &c, 1) == 1)
                break;
        }
        int left = RemainingMs(deadline);
        if (left == 0) {
            WSASetLastError(WSAETIMEDOUT);
            return nullptr;
        }
        if (CurrentBlockingWaiter().Wait(res->pipe[0], kWaitRead, left) < 0)
            return nullptr;
    }
    std::lock_guard lock(res->mutex);
    if (res->error != 0) {
        WSASetLastError(WsaErrorFromResolver(res->error, res->sysErrno));
        return nullptr;
    }
    holder = res;
    return res->result;
}

}  // namespace

namespace detail {

BlockingWaiter& SystemWaiter() {
    static PollWaiter waiter;
    return waiter;
}

}  // namespace detail

}  // namespace platform

using platform::CurrentBlockingWaiter;
using platform::SetLastFromErrno;

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET)
        ::close(m_hSocket);
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long, LPCTSTR lpszSocketAddress) {
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    int fd = ::socket(AF_INET, nSocketType | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastFromErrno(errno);
        return FALSE;
    }
    m_hSocket = fd;
    m_family = AF_INET;
    m_type = nSocketType;
    if (nSocketPort != 0 || (lpszSocketAddress && *lpszSocketAddress)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(nSocketPort));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (nSocketPort > 65535 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            WSASetLastError(nSocketPort > 65535 ? WSAEINVAL : platform::WsaErrorFromErrno(errno));
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCTSTR lpszHostAddress, UINT nHostPort) {
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // The port is not truncated into another one: outside 1..65535 no address is valid.
    if (nHostPort == 0 || nHostPort > 65535) {
        WSASetLastError(WSAEADDRNOTAVAIL);
        return FALSE;
    }
    const auto deadline =
        platform::Clock::now() + std::chrono::milliseconds(platform::Timeouts().connectMs);
    std::shared_ptr<platform::Resolution> holder;
    addrinfo* list = platform::Resolve(lpszHostAddress ? lpszHostAddress : "",
                                       static_cast<int>(nHostPort), deadline, holder);
    if (!list)
        return FALSE;

    int lastError = WSAECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != m_family) {
            int fd = ::socket(ai->ai_family, m_type | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                lastError = platform::WsaErrorFromErrno(errno);
                continue;
            }
            ::close(m_hSocket);
            m_hSocket = fd;
            m_family = ai->ai_family;
        }
        if (!platform::SetNonBlocking(m_hSocket)) {
            lastError = platform::WsaErrorFromErrno(errno);
            continue;
        }
        int r;
        do {
            r = ::connect(m_hSocket, ai->ai_addr, ai->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r != 0 && errno == EINPROGRESS) {
            int left = platform::RemainingMs(deadline);
            int w =
                left > 0 ? CurrentBlockingWaiter().Wait(m_hSocket, platform::kWaitWrite, left) : 0;
            if (w == 0) {
                lastError = WSAETIMEDOUT;
                break;  // the whole attempt has used its time
            }
            if (w < 0) {
                lastError = WSAGetLastError();
                continue;
            }
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            r = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (r == 0) {
            int one = 1;
            ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return TRUE;
        }
        lastError = platform::WsaErrorFromErrno(errno);
        // A socket whose attempt failed cannot be reused for the next address.
        int fd = ::socket(m_family, m_type | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            ::close(m_hSocket);
            m_hSocket = fd;
        }
    }
    WSASetLastError(lastError);
    return FALSE;
}

void CAsyncSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        ::close(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CAsyncSocket::Attach(SOCKET fd) {
    if (m_hSocket != INVALID_SOCKET || fd < 0 || !platform::SetNonBlocking(fd)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = fd;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    m_family = ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? ss.ss_family : 0;
    return TRUE;
}

namespace platform::detail {

int SendSome(SOCKET s, const char* data, int len) {
    for (;;) {
        const ssize_t n = ::send(s, data, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kWouldBlock;
        SetLastFromErrno(n < 0 ? errno : EPIPE);
        return kFailed;
    }
}

int ReceiveSome(SOCKET s, char* data, int len) {
    for (;;) {
        const ssize_t n = ::recv(s, data, static_cast<size_t>(len), 0);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        SetLastFromErrno(errno);
        return kFailed;
    }
}

}  // namespace platform::detail
