// CAsyncSocket and CSocket, the same on every platform: the socket's life, the connection
// (the host's lookup, each address in turn, the time-out), and the blocking send and
// receive over non-blocking sockets with partial transfers, waits and the reply's deadline.
// Each platform's socket.cpp supplies the system calls (platform/detail/socket_io.h).
#include "platform/socket.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/detail/socket_io.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

namespace platform {

SocketTimeouts& Timeouts() {
    static SocketTimeouts timeouts;
    return timeouts;
}

}  // namespace platform

namespace {

using Clock = std::chrono::steady_clock;
using platform::detail::kFailed;
using platform::detail::kNotNumeric;
using platform::detail::kWouldBlock;
using platform::detail::SocketAddress;

// The end of a wait of `timeoutMs` from now; a time-out of 0 or less ends it now.
Clock::time_point DeadlineIn(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
}

// Milliseconds left until `deadline`; 0 once it has passed.
int RemainingMs(Clock::time_point deadline) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

// Waits for `s` through the current waiter; false (with the last error set: WSAETIMEDOUT
// after `timeoutMs`, or at once when it is 0 or less) when the call must fail. The caller
// retries its call when ready. Waiters are never asked for a wait of no length or without end.
bool WaitReady(SOCKET s, short events, int timeoutMs) {
    const int w = timeoutMs > 0 ? platform::CurrentBlockingWaiter().Wait(s, events, timeoutMs) : 0;
    if (w == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    return w > 0;
}

// A name's lookup on a thread of its own, which wakes the waiting call when it is done. The
// thread cannot be stopped inside the resolver: it owns its half of this and finishes alone.
struct PendingLookUp {
    std::mutex mutex;
    bool done = false;
    int error = 0;
    std::vector<SocketAddress> found;
    SOCKET wake = INVALID_SOCKET;
    ~PendingLookUp() {
        if (wake != INVALID_SOCKET)
            platform::detail::CloseWake(wake);
    }
};

// The addresses of `host` by `deadline`; false with the last error set. An address needs no
// lookup, so it takes no thread.
bool Resolve(const std::string& host, unsigned short port, Clock::time_point deadline,
             std::vector<SocketAddress>& found) {
    const int numeric = platform::detail::LookUp(host, port, true, found);
    if (numeric != kNotNumeric)
        return numeric == 0;
    if (RemainingMs(deadline) == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    auto pending = std::make_shared<PendingLookUp>();
    pending->wake = platform::detail::OpenWake();
    if (pending->wake == INVALID_SOCKET)
        return false;
    std::thread([pending, host, port] {
        std::vector<SocketAddress> addresses;
        const int error =
            platform::detail::LookUp(host, port, false, addresses) == 0 ? 0 : WSAGetLastError();
        std::lock_guard lock(pending->mutex);
        pending->found = std::move(addresses);
        pending->error = error;
        pending->done = true;
        platform::detail::RaiseWake(pending->wake);
    }).detach();

    for (;;) {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->done)
                break;
        }
        if (!WaitReady(pending->wake, platform::kWaitRead, RemainingMs(deadline)))
            return false;
    }
    std::lock_guard lock(pending->mutex);
    if (pending->error != 0) {
        WSASetLastError(pending->error);
        return false;
    }
    found = std::move(pending->found);
    return true;
}

}  // namespace

CAsyncSocket::~CAsyncSocket() {
    if (m_hSocket != INVALID_SOCKET)
        platform::detail::CloseSocket(m_hSocket);
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long, LPCTSTR lpszSocketAddress) {
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    if (!AfxSocketInit())
        return FALSE;
    const SOCKET s = platform::detail::OpenSocket(platform::detail::kFamilyIPv4, nSocketType);
    if (s == INVALID_SOCKET)
        return FALSE;
    m_hSocket = s;
    m_family = platform::detail::kFamilyIPv4;
    m_type = nSocketType;
    if (nSocketPort != 0 || (lpszSocketAddress && *lpszSocketAddress)) {
        if (nSocketPort > 65535) {
            WSASetLastError(WSAEINVAL);
            return FALSE;
        }
        if (!platform::detail::BindAnyIPv4(s, static_cast<unsigned short>(nSocketPort)))
            return FALSE;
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
    // No name is no address (a resolver may read an empty one as this machine).
    if (!lpszHostAddress || !*lpszHostAddress) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    const auto deadline = DeadlineIn(platform::Timeouts().connectMs);
    std::vector<SocketAddress> addresses;
    if (!Resolve(lpszHostAddress, static_cast<unsigned short>(nHostPort), deadline, addresses))
        return FALSE;

    int lastError = WSAECONNREFUSED;
    for (const SocketAddress& address : addresses) {
        if (address.family != m_family) {
            const SOCKET s = platform::detail::OpenSocket(address.family, m_type);
            if (s == INVALID_SOCKET) {
                lastError = WSAGetLastError();
                continue;
            }
            platform::detail::CloseSocket(m_hSocket);
            m_hSocket = s;
            m_family = address.family;
        }
        int r = platform::detail::StartConnect(m_hSocket, address);
        if (r == kWouldBlock) {
            const int left = RemainingMs(deadline);
            const int w = left > 0 ? platform::CurrentBlockingWaiter().Wait(
                                         m_hSocket, platform::kWaitWrite, left)
                                   : 0;
            if (w == 0) {
                lastError = WSAETIMEDOUT;
                break;  // the whole attempt has used its time
            }
            r = w > 0 ? platform::detail::ConnectOutcome(m_hSocket) : kFailed;
        }
        if (r == 0) {
            platform::detail::SetNoDelay(m_hSocket);
            return TRUE;
        }
        lastError = WSAGetLastError();
        // A socket whose attempt failed cannot be reused for the next address.
        const SOCKET s = platform::detail::OpenSocket(m_family, m_type);
        if (s != INVALID_SOCKET) {
            platform::detail::CloseSocket(m_hSocket);
            m_hSocket = s;
        }
    }
    WSASetLastError(lastError);
    return FALSE;
}

void CAsyncSocket::Close() {
    if (m_hSocket != INVALID_SOCKET) {
        platform::detail::CloseSocket(m_hSocket);
        m_hSocket = INVALID_SOCKET;
    }
}

BOOL CAsyncSocket::Attach(SOCKET s) {
    if (m_hSocket != INVALID_SOCKET || s == INVALID_SOCKET ||
        !platform::detail::SetNonBlocking(s)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = s;
    m_family = platform::detail::SocketFamily(s);
    return TRUE;
}

CSocket::~CSocket() {
    CSocket::Close();
}

void CSocket::Close() {
    CAsyncSocket::Close();
}

int CSocket::Send(const void* buffer, int len) {
    const char* p = static_cast<const char*>(buffer);
    int sent = 0;
    while (sent < len) {
        const int n = platform::detail::SendSome(m_hSocket, p + sent, len - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == kWouldBlock) {
            if (!WaitReady(m_hSocket, platform::kWaitWrite, platform::Timeouts().writeMs))
                return -1;
            continue;
        }
        return -1;
    }
    return sent;
}

int CSocket::Receive(void* buffer, int len) {
    for (;;) {
        const int n = platform::detail::ReceiveSome(m_hSocket, static_cast<char*>(buffer), len);
        if (n >= 0) {
            m_replyDeadline.Arrived(static_cast<std::size_t>(n),
                                    platform::ReplyDeadline::Clock::now());
            return n;
        }
        if (n == kWouldBlock) {
            const int waitMs = m_replyDeadline.WaitMs(platform::ReplyDeadline::Clock::now(),
                                                      platform::Timeouts().readMs);
            if (!WaitReady(m_hSocket, platform::kWaitRead, waitMs))
                return -1;
            continue;
        }
        return -1;
    }
}
