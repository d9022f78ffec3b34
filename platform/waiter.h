// How a blocking socket call waits. The default waits in the system's poll; a GUI installs
// a waiter that lets windows repaint meanwhile and dispatches nothing else.
#pragma once

#include "platform/native/types.h"

namespace platform {

// What a wait is for.
inline constexpr short kWaitRead = 1;   // data (or the peer's close) to receive
inline constexpr short kWaitWrite = 2;  // room to send; a connection attempt completed

class BlockingWaiter {
public:
    virtual ~BlockingWaiter() = default;
    // Waits until `s` is ready for `events` (kWaitRead/kWaitWrite) or `timeoutMs` has
    // passed. Returns >0 when ready (or in error/hang-up state), 0 on time-out, -1 on
    // failure with WSAGetLastError() set. An interrupted wait counts as ready.
    virtual int Wait(SOCKET s, short events, int timeoutMs) = 0;
};

// The waiter used by blocking socket calls: the installed one, else the GUI's when the
// program has windows, else the system's poll.
BlockingWaiter& CurrentBlockingWaiter();
// Installs `waiter` (nullptr restores the default); returns the previous one.
BlockingWaiter* SetBlockingWaiter(BlockingWaiter* waiter);

// Time-outs of blocking socket calls, in milliseconds. Tests shorten them.
struct SocketTimeouts {
    int connectMs = 20000;  // a connection attempt gives up with WSAETIMEDOUT
    // A read that receives nothing for this long fails. It is also the bound of a reply:
    // a short reply arrives whole within it, and a list brings at least
    // listMinBytesPerSecond bytes per second over each window of this length.
    int readMs = 30000;
    int listMinBytesPerSecond = 4096;
    int writeMs = 30000;  // a send that makes no progress for this long fails
};
SocketTimeouts& Timeouts();

}  // namespace platform
