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
    // Waits until `s` is ready for `events` (kWaitRead/kWaitWrite) or `timeoutMs` (always
    // more than 0: the sockets wait not at all rather than ask for less) has passed.
    // Returns >0 when ready (or in error/hang-up state), 0 on time-out, -1 on failure with
    // WSAGetLastError() set. An interrupted wait counts as ready.
    virtual int Wait(SOCKET s, short events, int timeoutMs) = 0;
};

// The waiter used by blocking socket calls: the installed one, else the GUI's when the
// program has windows, else the system's poll.
BlockingWaiter& CurrentBlockingWaiter();
// Installs `waiter` (nullptr restores the default); returns the previous one.
BlockingWaiter* SetBlockingWaiter(BlockingWaiter* waiter);

}  // namespace platform
