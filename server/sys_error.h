// The one place where errno values become the server's own error values.
#pragma once

#include <string>

namespace tavrel::server {

enum class SysError {
    kNone,
    kInterrupted,  // EINTR: retry the call
    kWouldBlock,   // EAGAIN/EWOULDBLOCK: wait for readiness
    kPeerGone,     // the connection was reset or closed under us
    kNoResources,  // descriptors, buffers or memory exhausted (transient)
    kAborted,      // a pending connection went away before accept
    kFailed,       // anything else
};

SysError SysErrorFromErrno(int err);

// errno's text, for log lines and start-up errors.
std::string ErrnoText(int err);

}  // namespace tavrel::server
