// What the shared core of the platform asks of each platform's sockets. Defined by each
// platform (socket.cpp).
#pragma once

#include "platform/waiter.h"

namespace platform::detail {

// The wait without windows: the system's poll (poll() on POSIX, select() on Winsock).
BlockingWaiter& SystemWaiter();

}  // namespace platform::detail
