// The GUI's blocking wait: while a socket call waits, windows repaint and nothing else of
// the program runs.
// Qt implementation. Win32 waits in MsgWaitForMultipleObjects and dispatches paint and timers.
#include <poll.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/detail/gui_hooks.h"
#include "platform/qt/wsa_errno.h"

namespace platform {
namespace {

// Active during every GUI wait: lets painting, exposure, resizing and layout through and
// holds back what could run the program's code: input, close requests (re-posted after
// the wait) and the timers of buttons (auto-repeat and animated clicks emit clicked).
class WaitFilter : public QObject {
public:
    // Installed on the application object, so it sees an event before the target does: true ends
    // the event there, false lets it go on. Types not listed must pass, because Wait's loop is
    // ended by its own socket notifier events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::TabletMove:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                return true;
            case QEvent::Close:
                Defer(watched);
                return true;
            case QEvent::Timer:
                // A QTimer receives its timer event itself and is no button, so Wait's expiry
                // timer still fires. Holding back all timers would leave a timed wait without its
                // end.
                return qobject_cast<QAbstractButton*>(watched) != nullptr;
            default:
                return false;
        }
    }

    // Delivers the close requests that arrived during the wait.
    void RepostDeferred() {
        std::vector<QPointer<QWidget>> deferred;
        // Swapping empties the member before anything is posted. Posting only queues the event, so
        // the close handlers run from a later pass of an event loop, not inside this call.
        deferred.swap(m_deferred);
        for (const QPointer<QWidget>& w : deferred)
            if (w)
                QCoreApplication::postEvent(w, new QCloseEvent);
    }

private:
    // A close from the window system arrives at the QWindow, so it is traced back to the top-level
    // widget shown in it. An object that leads to no widget is ignored.
    void Defer(QObject* watched) {
        QWidget* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowHandle() == window)
                        widget = top;
            }
        }
        if (!widget)
            return;
        // One entry per widget: three clicks on the close button during a wait give one close
        // request after it.
        for (const QPointer<QWidget>& w : m_deferred)
            if (w == widget)
                return;
        m_deferred.emplace_back(widget);
    }

    // A widget may be deleted before the wait ends; its QPointer is then null and RepostDeferred
    // skips it.
    std::vector<QPointer<QWidget>> m_deferred;
};

// One wait, possibly nested in another (a paint handler that waits).
class WaitSession {
public:
    WaitSession() {
        // Depth 0 to 1 installs the filter; a nested wait goes 1 to 2 and shares it. The counter
        // needs no lock because GuiWaiter hands out the waiter on the GUI thread only.
        if (s_depth++ == 0) {
            s_filter = new WaitFilter;
            QCoreApplication::instance()->installEventFilter(s_filter);
        }
        // Override cursors form a stack, so each session pushes one and its destructor must pop
        // exactly one.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitSession() {
        QGuiApplication::restoreOverrideCursor();
        if (--s_depth == 0) {
            // The filter goes before the reposting, so that the close events meet no filter when
            // they are delivered. If another wait starts first, its own filter defers them again.
            QCoreApplication::instance()->removeEventFilter(s_filter);
            s_filter->RepostDeferred();
            delete s_filter;
            s_filter = nullptr;
        }
    }
    WaitSession(const WaitSession&) = delete;
    WaitSession& operator=(const WaitSession&) = delete;

private:
    static inline int s_depth = 0;
    static inline WaitFilter* s_filter = nullptr;
};

// Whether `fd` is ready now: >0 ready, 0 not yet, -1 with the socket error set.
int PollNow(int fd, short events) {
    pollfd p{fd, PollEvents(events), 0};
    for (;;) {
        // A zero timeout makes poll return at once. It also counts an error or hang-up on the
        // socket as ready, so a broken connection ends the wait too.
        int r = ::poll(&p, 1, 0);
        if (r >= 0)
            return r;
        // A signal that interrupts the call is no socket failure, so the poll is repeated.
        if (errno != EINTR) {
            WSASetLastError(WsaErrorFromErrno(errno));
            return -1;
        }
    }
}

class QtWaiter : public BlockingWaiter {
public:
    int Wait(SOCKET fd, short events, int timeoutMs) override {
        // Checked before the session exists: a socket that is already ready, or a zero timeout,
        // costs no wait cursor, filter or event loop.
        if (int r = PollNow(fd, events); r != 0)
            return r;
        if (timeoutMs == 0)
            return 0;
        WaitSession session;
        detail::NotifyWaitObserver();
        // One deadline covers all rounds. With 500 ms, a wake after 200 ms that finds nothing
        // ready starts the next timer with about 300.
        QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(timeoutMs));
        for (;;) {
            QEventLoop loop;
            QSocketNotifier readable(static_cast<qintptr>(fd), QSocketNotifier::Read);
            QSocketNotifier writable(static_cast<qintptr>(fd), QSocketNotifier::Write);
            // A notifier starts out enabled, so the direction not asked for is switched off;
            // otherwise a writable socket would keep waking a wait for reading.
            readable.setEnabled((events & kWaitRead) != 0);
            writable.setEnabled((events & kWaitWrite) != 0);
            QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            QObject::connect(&writable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            QTimer expiry;
            expiry.setSingleShot(true);
            QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
            if (!deadline.isForever())
                expiry.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            // The notifiers and the timer merely end the loop; this poll decides. Asking it before
            // the deadline lets data that arrives at the last moment count as ready.
            if (int r = PollNow(fd, events); r != 0)
                return r;
            if (deadline.hasExpired())
                return 0;
        }
    }
};

}  // namespace

namespace detail {

BlockingWaiter* GuiWaiter() {
    static QtWaiter waiter;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication, or on another thread, there is no GUI to keep painted from here, and
    // the caller gets nullptr.
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return &waiter;
}

}  // namespace detail
}  // namespace platform
