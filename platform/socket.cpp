// CSocket's blocking send and receive over non-blocking sockets, the same on every
// platform: partial transfers, waits and the reply's deadline. One system call per step is
// each platform's (SendSome, ReceiveSome in its socket.cpp).
#include "platform/socket.h"

#include "platform/detail/socket_io.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

namespace platform::detail {

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace platform::detail

namespace {

// Waits for `s` through the current waiter; false (with the last error set: WSAETIMEDOUT
// after `timeoutMs`) when the call must fail. The caller retries its call when ready.
bool WaitReady(SOCKET s, short events, int timeoutMs) {
    const int w = platform::CurrentBlockingWaiter().Wait(s, events, timeoutMs);
    if (w == 0) {
        WSASetLastError(WSAETIMEDOUT);
        return false;
    }
    return w > 0;
}

}  // namespace

using platform::detail::kWouldBlock;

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
            if (waitMs <= 0) {
                WSASetLastError(WSAETIMEDOUT);
                return -1;
            }
            if (!WaitReady(m_hSocket, platform::kWaitRead, waitMs))
                return -1;
            continue;
        }
        return -1;
    }
}
