// The socket steps over Winsock 2 (platform/detail/socket_io.h): non-blocking sockets,
// select() as the system's wait, getaddrinfo, a loopback datagram socket as the lookup's
// wake-up; the codes are WSAGetLastError()'s own.
#include "platform/socket.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/detail/socket_io.h"
#include "platform/detail/system_waiter.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

static_assert(detail::kFamilyIPv4 == AF_INET);
static_assert(sizeof(sockaddr_storage) <= sizeof(detail::SocketAddress::bytes));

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
        const int r = ::select(0, &readable, &writable, &failed, &tv);
        return r == SOCKET_ERROR ? -1 : r;  // the error is WSAGetLastError()'s
    }
};

}  // namespace

namespace detail {

BlockingWaiter& SystemWaiter() {
    static SelectWaiter waiter;
    return waiter;
}

SOCKET OpenSocket(int family, int type) {
    const SOCKET s = ::WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET && !SetNonBlocking(s)) {
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        ::WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return s;
}

void CloseSocket(SOCKET s) {
    ::closesocket(s);
}

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

int SocketFamily(SOCKET s) {
    sockaddr_storage ss{};
    int len = sizeof ss;
    return ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? ss.ss_family : 0;
}

bool BindAnyIPv4(SOCKET s, unsigned short port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

int LookUp(const std::string& host, unsigned short port, bool numericOnly,
           std::vector<SocketAddress>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    const int err = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (err != 0) {  // a Windows Sockets code
        if (numericOnly)
            return kNotNumeric;
        // The resolver's "no such host" codes read as an address that is not valid, as on
        // every platform; its other failures keep their own codes.
        ::WSASetLastError(err == WSAHOST_NOT_FOUND || err == WSATRY_AGAIN ||
                                  err == WSANO_RECOVERY || err == WSANO_DATA
                              ? WSAEINVAL
                              : err);
        return kFailed;
    }
    found.clear();
    for (const addrinfo* ai = list; ai; ai = ai->ai_next)
        found.push_back(MakeAddress(ai->ai_family, ai->ai_addr, ai->ai_addrlen));
    ::freeaddrinfo(list);
    return 0;
}

int StartConnect(SOCKET s, const SocketAddress& address) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0)
        return 0;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

int ConnectOutcome(SOCKET s) {
    int soError = 0;
    int len = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0)
        return kFailed;
    if (soError == 0)
        return 0;
    ::WSASetLastError(soError);
    return kFailed;
}

void SetNoDelay(SOCKET s) {
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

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

// A datagram socket bound to a port of 127.0.0.1; a raise sends it a byte from itself.
SOCKET OpenWake() {
    const SOCKET wake = OpenSocket(AF_INET, SOCK_DGRAM);
    if (wake == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = ::WSAGetLastError();
        ::closesocket(wake);
        ::WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return wake;
}

void RaiseWake(SOCKET wake) {
    sockaddr_in address{};
    int len = sizeof address;
    if (::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &len) == 0) {
        const char one = 1;
        ::sendto(wake, &one, 1, 0, reinterpret_cast<const sockaddr*>(&address), len);
    }
}

void CloseWake(SOCKET wake) {
    ::closesocket(wake);
}

}  // namespace detail

}  // namespace platform
