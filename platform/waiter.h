// How a blocking socket call waits. The default waits in poll(); a GUI installs a waiter
// that lets windows repaint meanwhile and dispatches nothing else.
#pragma once

namespace platform {

class BlockingWaiter {
public:
    virtual ~BlockingWaiter() = default;
    // Waits until `fd` is ready for `events` (POLLIN/POLLOUT) or `timeoutMs` has passed.
    // Returns >0 when ready (or in error/hang-up state), 0 on time-out, -1 with errno set.
    virtual int Wait(int fd, short events, int timeoutMs) = 0;
};

// The waiter used by blocking socket calls: the installed one, else the GUI's when a
// QApplication exists, else plain poll().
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
    int writeMs = 30000;    // a send that makes no progress for this long fails
};
SocketTimeouts& Timeouts();

}  // namespace platform
