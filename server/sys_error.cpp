/*
 * Sorts errno values into the few outcomes a caller acts on, and separately turns an errno into
 * text; both work only from the number passed in, so errno must be saved before another call
 * overwrites it.
 */
#include "sys_error.h"

#include <cerrno>
#include <cstring>

namespace tavrel::server {

SysError SysErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return SysError::kNone;
        case EINTR:
            return SysError::kInterrupted;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ, since equal ones would be a duplicate case
        // label.
        case EWOULDBLOCK:
#endif
            return SysError::kWouldBlock;
        // Timeouts and unreachable networks count as a lost peer too, not just resets.
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
            return SysError::kPeerGone;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return SysError::kNoResources;
        case ECONNABORTED:
        case EPROTO:
            return SysError::kAborted;
        default:
            return SysError::kFailed;
    }
}

std::string ErrnoText(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The returned string copies the text before buf goes out of scope.
    return text;
}

}  // namespace tavrel::server
