// CAsyncSocket/CSocket over Winsock 2: non-blocking sockets underneath, waited on through
// the current waiter (select() without windows), the codes straight from WSAGetLastError().
// Qt/POSIX has the same flow over BSD sockets with errno mapped onto the same codes.
#include "platform/socket.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/detail/socket_io.h"
#include "platform/detail/system_waiter.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform {

using detail::RemainingMs;

namespace {

using Clock = std::chrono::steady_clock;

// The system's wait: select(), which (unlike WSAPoll on older Windows) also reports a
// connection attempt that failed, through the exception set.
class SelectWaiter : public BlockingWaiter {
public:
    int Wait(SOCKET s, short events, int timeoutMs) override {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        if (events & kWaitRead)
            FD_SET(s, &readable);
        if (events & kWaitWrite) {
            FD_SET(s, &writable);
            FD_SET(s, &failed);
        }
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        const int r = ::select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &tv);
        return r == SOCKET_ERROR ? -1 : r;  // the error is WSAGetLastError()'s
    }
};

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

SOCKET NewSocket(int family, int type) {
    return ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// Name resolution runs on a worker thread so the caller can wait like any socket call: the
// worker wakes the waiting call with a datagram to a loopback socket of its own.
struct Resolution {
    std::mutex mutex;
    bool done = false;
    addrinfo* result = nullptr;
    int error = 0;
    SOCKET wake = INVALID_SOCKET;
    sockaddr_in wakeAddress{};
    ~Resolution() {
        if (result)
            ::freeaddrinfo(result);
        if (wake != INVALID_SOCKET)
            ::closesocket(wake);
    }
};

addrinfo* Resolve(const std::string& host, int port, Clock::time_point deadline,
                  std::shared_ptr<Resolution>& holder) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string service = std::to_string(port);

    if (host.empty()) {  // Winsock would read it as this machine; no name is no address
        ::WSASetLastError(WSAEINVAL);
        return nullptr;
    }
    auto res = std::make_shared<Resolution>();
    // A dotted address needs no lookup, so no thread.
    addrinfo numericHints = hints;
    numericHints.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(host.c_str(), service.c_str(), &numericHints, &res->result) == 0) {
        holder = res;
        return res->result;
    }
    res->result = nullptr;

    res->wake = NewSocket(AF_INET, SOCK_DGRAM);
    int len = sizeof res->wakeAddress;
    res->wakeAddress.sin_family = AF_INET;
    res->wakeAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (res->wake == INVALID_SOCKET ||
        ::bind(res->wake, reinterpret_cast<sockaddr*>(&res->wakeAddress),
               sizeof res->wakeAddress) != 0 ||
        ::getsockname(res->wake, reinterpret_cast<sockaddr*>(&res->wakeAddress), &len) != 0 ||
        !SetNonBlocking(res->wake))
        return nullptr;
    std::thread([res, host, service, hints] {
        addrinfo* list = nullptr;
        const int err = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);  // a WSA code
        std::lock_guard lock(res->mutex);
        res->result = list;
        res->error = err;
        res->done = true;
        const char one = 1;
        ::sendto(res->wake, &one, 1, 0, reinterpret_cast<const sockaddr*>(&res->wakeAddress),
                 sizeof res->wakeAddress);
    }).detach();

    for (;;) {
        {
            std::lock_guard lock(res->mutex);
            if (res->done)
                break;
        }
        int left = RemainingMs(deadline);
        if (left == 0) {
            ::WSASetLastError(WSAETIMEDOUT);
            return nullptr;
        }
        if (CurrentBlockingWaiter().Wait(res->wake, kWaitRead, left) < 0)
            return nullptr;
        char c;
        ::recv(res->wake, &c, 1, 0);  // the wake-up itself (or nothing yet)
    }
    std::lock_guard lock(res->mutex);
    if (res->error != 0) {
        // The resolver's "no such host" codes read as an address that is not valid, as on
        // every platform; its other failures keep their own codes.
        const int e = res->error;
        ::WSASetLastError(e == WSAHOST_NOT_FOUND || e == WSATRY_AGAIN || e == WSANO_RECOVERY ||
                                  e == WSANO_DATA
                              ? WSAEINVAL
                              : e);
        return nullptr;
    }
    holder = res;
    return res->result;
}

}  // namespace

namespace detail {

BlockingWaiter& SystemWaiter() {
    static SelectWaiter waiter;
    return waiter;
}

}  // namespace detail

}  // namespace platform

using platform::CurrentBlockingWaiter;

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET)
        ::closesocket(m_hSocket);
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long, LPCTSTR lpszSocketAddress) {
    if (m_hSocket != INVALID_SOCKET) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    if (!AfxSocketInit())
        return FALSE;
    SOCKET s = platform::NewSocket(AF_INET, nSocketType);
    if (s == INVALID_SOCKET)
        return FALSE;
    m_hSocket = s;
    m_family = AF_INET;
    m_type = nSocketType;
    if (nSocketPort != 0 || (lpszSocketAddress && *lpszSocketAddress)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<u_short>(nSocketPort));
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (nSocketPort > 65535) {
            ::WSASetLastError(WSAEINVAL);
            return FALSE;
        }
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Connect(LPCTSTR lpszHostAddress, UINT nHostPort) {
    if (m_hSocket == INVALID_SOCKET) {
        ::WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    // The port is not truncated into another one: outside 1..65535 no address is valid.
    if (nHostPort == 0 || nHostPort > 65535) {
        ::WSASetLastError(WSAEADDRNOTAVAIL);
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
            SOCKET s = platform::NewSocket(ai->ai_family, m_type);
            if (s == INVALID_SOCKET) {
                lastError = ::WSAGetLastError();
                continue;
            }
            ::closesocket(m_hSocket);
            m_hSocket = s;
            m_family = ai->ai_family;
        }
        if (!platform::SetNonBlocking(m_hSocket)) {
            lastError = ::WSAGetLastError();
            continue;
        }
        int r = ::connect(m_hSocket, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
        int err = r == 0 ? 0 : ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK) {
            int left = platform::RemainingMs(deadline);
            int w =
                left > 0 ? CurrentBlockingWaiter().Wait(m_hSocket, platform::kWaitWrite, left) : 0;
            if (w == 0) {
                lastError = WSAETIMEDOUT;
                break;  // the whole attempt has used its time
            }
            if (w < 0) {
                lastError = ::WSAGetLastError();
                continue;
            }
            int soError = 0;
            int len = sizeof soError;
            if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
                             &len) != 0)
                soError = ::WSAGetLastError();
            err = soError;
        }
        if (err == 0) {
            BOOL one = TRUE;
            ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                         sizeof one);
            return TRUE;
        }
        lastError = err;
        // A socket whose attempt failed cannot be reused for the next address.
        SOCKET s = platform::NewSocket(m_family, m_type);
        if (s != INVALID_SOCKET) {
            ::closesocket(m_hSocket);
            m_hSocket = s;
        }
    }
    ::WSASetLastError(lastError);
    return FALSE;
}

void CAsyncSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        ::closesocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CAsyncSocket::Attach(SOCKET s) {
    if (m_hSocket != INVALID_SOCKET || s == INVALID_SOCKET || !platform::SetNonBlocking(s)) {
        ::WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = s;
    sockaddr_storage ss{};
    int len = sizeof ss;
    m_family = ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? ss.ss_family : 0;
    return TRUE;
}

namespace platform::detail {

// Winsock's non-blocking calls are not interrupted: one call is one attempt.
int SendSome(SOCKET s, const char* data, int len) {
    const int n = ::send(s, data, len, 0);
    if (n > 0)
        return n;
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK)
        return kWouldBlock;
    if (n == 0)
        ::WSASetLastError(WSAECONNRESET);
    return kFailed;
}

int ReceiveSome(SOCKET s, char* data, int len) {
    const int n = ::recv(s, data, len, 0);
    if (n >= 0)
        return n;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

}  // namespace platform::detail
