// The Windows Sockets error state on POSIX: errno and resolver errors mapped onto WSA codes.
// On Win32 WSAGetLastError() is the system's own and nothing is mapped.
#include "platform/winsock.h"

#include "platform/qt/wsa_errno.h"
#include "platform/waiter.h"

#include <netdb.h>
#include <poll.h>

#include <cerrno>

namespace platform {

// Translates errno values, resolver results and wait flags between the platform's terms and POSIX,
// and keeps the last socket error. Several errno values can share one code, so the mapping cannot
// be reversed. WsaErrorFromResolver comes back to this function when the resolver blames a system
// call. None of the mapping functions stores its result: a caller that wants WSAGetLastError() to
// report it must pass it to WSASetLastError().
int WsaErrorFromErrno(int err) {
    switch (err) {
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        // On Linux EWOULDBLOCK has the same value, so a second case label for it would not
        // compile.
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEINPROGRESS;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        // A send on a connection the peer has closed is reported like a reset.
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            return WSASYSCALLFAILURE;  // listed in no message table
    }
}

// Both flags together give POLLIN | POLLOUT, and neither gives 0, for which poll() still reports
// errors and hang-ups.
short PollEvents(short waitEvents) {
    return static_cast<short>(((waitEvents & kWaitRead) ? POLLIN : 0) |
                              ((waitEvents & kWaitWrite) ? POLLOUT : 0));
}

int WsaErrorFromResolver(int err, int sysErrno) {
    switch (err) {
        case 0:
            return 0;
        case EAI_SYSTEM:
            // sysErrno must be saved right after getaddrinfo(), before another call changes errno.
            // A 0 here would otherwise map to WSASYSCALLFAILURE.
            return sysErrno ? WsaErrorFromErrno(sysErrno) : WSAEINVAL;
        case EAI_MEMORY:
            return WSAENOBUFS;
        case EAI_FAMILY:
            return WSAEAFNOSUPPORT;
        case EAI_SOCKTYPE:
            return WSAESOCKTNOSUPPORT;
        default:
            return WSAEINVAL;  // the name does not resolve
    }
}

}  // namespace platform

namespace {
// Each thread has its own value, starting at 0, so an error must be read on the thread that stored
// it.
thread_local int t_lastError = 0;
}

// Reading does not reset the value; it stays until the next WSASetLastError().
int WSAGetLastError() {
    return t_lastError;
}
void WSASetLastError(int code) {
    t_lastError = code;
}

// POSIX sockets need no start-up; sends use MSG_NOSIGNAL, so a closed peer gives EPIPE.
BOOL AfxSocketInit(void*) {
    return TRUE;
}
