// The GUI's blocking wait on Win32: while a socket call waits, windows repaint (WM_PAINT and
// WM_TIMER are dispatched) and answer messages other threads and programs send them, and
// nothing else runs. Input stays in the queue, as Windows holds it for a busy program, and
// is handled after the call; the cursor shows the wait. The queue is looked at at least once
// a second, so the system never takes the waiting window for one that stopped responding.
// Qt has no queue to hold input in, so there the waiter filters it (platform/qt/ui/gui_waiter.cpp).
#include <algorithm>
#include <functional>

#include "platform/detail/gui_hooks.h"
#include "platform/win32/ui/internal.h"

namespace platform {
namespace {

// The socket's state now: >0 ready (or failed), 0 not yet, -1 with the error set.
int PollNow(SOCKET s, short events) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = static_cast<short>(((events & kWaitRead) ? POLLRDNORM : 0) |
                                  ((events & kWaitWrite) ? POLLWRNORM : 0));
    const int r = ::WSAPoll(&p, 1, 0);
    return r == SOCKET_ERROR ? -1 : r;
}

// At most this long between two looks at the queue: the system calls a window whose thread
// has not read its queue for 5 s hung, and paints it over with "not responding".
constexpr W32DWORD kQueueLookMs = 1000;

// Messages sent to the thread's windows (SendMessage from another thread or program) are
// answered; posted messages and input stay where they are.
void AnswerSentMessages() {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Paints and timers only; everything else waits in the queue.
void DispatchPaintAndTimers() {
    MSG msg;
    for (int i = 0; i < 256 && ::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        ::DispatchMessageW(&msg);
    for (int i = 0; i < 256 && ::PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE); ++i)
        ::DispatchMessageW(&msg);
}

class WaitCursor {
public:
    // 32514: IDC_WAIT, whose macro here is the ANSI form.
    WaitCursor() : m_previous(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)))) {}
    ~WaitCursor() { ::SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

class Win32Waiter : public BlockingWaiter {
public:
    int Wait(SOCKET s, short events, int timeoutMs) override {
        if (int r = PollNow(s, events); r != 0)
            return r;
        if (timeoutMs == 0)
            return 0;
        WSAEVENT ready = ::WSACreateEvent();
        if (ready == WSA_INVALID_EVENT)
            return -1;
        const long network = ((events & kWaitRead) ? FD_READ | FD_ACCEPT : 0) |
                             ((events & kWaitWrite) ? FD_WRITE | FD_CONNECT : 0) | FD_CLOSE;
        if (::WSAEventSelect(s, ready, network) == SOCKET_ERROR) {
            const int error = ::WSAGetLastError();
            ::WSACloseEvent(ready);
            ::WSASetLastError(error);
            return -1;
        }
        WaitCursor cursor;
        detail::NotifyWaitObserver();
        const ULONGLONG deadline =
            ::GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
        int result = 0;
        for (;;) {
            W32DWORD remaining = kQueueLookMs;
            if (timeoutMs >= 0) {
                const ULONGLONG now = ::GetTickCount64();
                remaining =
                    now >= deadline
                        ? 0
                        : static_cast<W32DWORD>(std::min<ULONGLONG>(deadline - now, kQueueLookMs));
            }
            const W32DWORD woke = ::MsgWaitForMultipleObjectsEx(
                1, &ready, remaining, QS_PAINT | QS_TIMER | QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
            AnswerSentMessages();
            if (woke == WAIT_OBJECT_0 + 1)
                DispatchPaintAndTimers();
            else if (woke == WAIT_OBJECT_0)
                ::WSAResetEvent(ready);
            if ((result = PollNow(s, events)) != 0)
                break;
            if (woke == WAIT_FAILED || (timeoutMs >= 0 && ::GetTickCount64() >= deadline)) {
                result = 0;
                break;
            }
        }
        const int error = ::WSAGetLastError();
        ::WSAEventSelect(s, nullptr, 0);
        ::WSACloseEvent(ready);
        ::WSASetLastError(error);
        return result;
    }
};

}  // namespace

namespace detail {

BlockingWaiter* GuiWaiter() {
    // Only a thread with windows has anything to repaint.
    static Win32Waiter waiter;
    return ::IsGUIThread(FALSE) ? &waiter : nullptr;
}

}  // namespace detail
}  // namespace platform
