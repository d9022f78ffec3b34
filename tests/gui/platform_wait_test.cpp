// The GUI's blocking wait: windows repaint while a socket call waits, nothing else of the
// program runs, close requests come after, and the wait cursor shows meanwhile.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <thread>

#include "gui_test.h"
#include "platform/detail/gui_hooks.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/socket.h"
#include "platform/ui/ui.h"
#include "platform/ui/wait_observer.h"
#include "platform/waiter.h"
#include "platform/winsock.h"
#include "support/timeouts.h"
#include "test_templates.h"

using gui_test::DialogHandle;
using namespace gui_test;

namespace {

// A dialog whose button handler blocks in a socket read and whose paint handler sends the byte
// that ends it. Receive can return 1 only if OnPaint runs inside the wait, so a wait that does not
// repaint fails the test instead of passing by luck.
class CWaitDlg : public CDialog {
public:
    CWaitDlg() : CDialog(kIddWait) {}

    int peer = -1;         // the test's end of the socket pair
    CSocket socket;        // attached to the other end
    bool waiting = false;  // inside Receive
    int paintsWhileWaiting = 0;
    // Neither a byte count, 0 for a closed peer nor -1 for an error, so a handler that never ran
    // can be told from each of them.
    int received = -2;
    char byte = 0;
    int otherClicks = 0;
    std::vector<UINT> sysCommands;
    // Starts away from the expected 0, so the check cannot pass unless the handler really ran.
    std::size_t sysCommandsWhenReceived = 99;

protected:
    afx_msg void OnBnClickedReceive() {
        waiting = true;
        received = socket.Receive(&byte, 1);
        waiting = false;
        // Taken before control goes back to the event loop, so a close request delivered after the
        // wait is not counted here.
        sysCommandsWhenReceived = sysCommands.size();
    }
    afx_msg void OnBnClickedOther() { ++otherClicks; }
    afx_msg void OnPaint() {
        if (waiting) {
            // The peer answers only once the window has painted during the wait.
            if (paintsWhileWaiting++ == 0) {
                const char reply = 'R';
                // MSG_NOSIGNAL turns a closed other end into a failed expectation; otherwise
                // SIGPIPE would kill the whole test program.
                EXPECT_EQ(::send(peer, &reply, 1, MSG_NOSIGNAL), 1);
            }
        }
        CDialog::OnPaint();
    }
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
        // Recorded before the base class acts on it, since handling SC_CLOSE ends the dialog.
        sysCommands.push_back(nID);
        CDialog::OnSysCommand(nID, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWaitDlg, CDialog)
ON_WM_PAINT()
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(kIdcReceive, &CWaitDlg::OnBnClickedReceive)
ON_BN_CLICKED(kIdcOther, &CWaitDlg::OnBnClickedOther)
END_MESSAGE_MAP()

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        dlg.peer = fds[0];
        ASSERT_TRUE(dlg.socket.Attach(fds[1]));
        timeouts->readMs = 10000;  // a safety net: the test ends by handshake
    }
    void TearDown() override {
        // The observers capture locals of the test body by reference, and those are gone by now,
        // so the observer must not stay installed.
        platform::SetWaitObserver({});
        ::close(dlg.peer);
    }
    testing_support::ScopedTimeouts timeouts;
    UseTestResources resources;
    testing_support::RecordingPresenter messages;
    ModalDriver driver;
    // Declared last and so destroyed first, while the resources, presenter and driver above still
    // exist.
    CWaitDlg dlg;
};

TEST_F(WaitTest, WindowsRepaintWhileACallWaitsAndNothingElseOfTheProgramRuns) {
    int waitsBegun = 0;
    bool waitCursor = false;
    // Runs as the wait begins. Everything it triggers therefore falls inside Receive, where clicks
    // and keys must have no effect and the close must be held back.
    platform::SetWaitObserver([&] {
        ++waitsBegun;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
        QWidget* w = dlg.m_hWnd;
        // What the user does meanwhile: a click, a key, a close request.
        QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("IDC_OTHER")), Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_Escape);
        // postEvent only queues the event and takes ownership of it, hence the plain new.
        QCoreApplication::postEvent(w, new QCloseEvent);
        // This repaint closes the loop: OnPaint sends 'R', the socket becomes readable and Receive
        // returns 1.
        dlg.Invalidate();  // and something uncovers the window
    });
    // Registered before DoModal, which does not return until the dialog ends.
    driver.OnNextDialog("IDD_WAIT", [&](DialogHandle& h) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(h.widget()));
        h.Click("IDC_RECEIVE");
        EXPECT_EQ(dlg.received, 1);
        EXPECT_EQ(dlg.byte, 'R');
        EXPECT_GE(dlg.paintsWhileWaiting, 1);
        EXPECT_EQ(dlg.otherClicks, 0);
        EXPECT_EQ(dlg.sysCommandsWhenReceived, 0u);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // The close request held back during the wait arrives now.
    });
    // The callback never presses Cancel, so IDCANCEL can come only from the postponed close
    // request.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(waitsBegun, 1);
    EXPECT_TRUE(waitCursor);
    // Exactly one entry: the close was neither lost nor delivered twice.
    EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{SC_CLOSE});
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(WaitTest, AReadyCallDoesNotWaitAndATimeOutIsReported) {
    int waitsBegun = 0;
    platform::SetWaitObserver([&] { ++waitsBegun; });
    platform::BlockingWaiter* waiter = platform::detail::GuiWaiter();
    ASSERT_NE(waiter, nullptr);
    const int fd = dlg.socket.m_hSocket;
    EXPECT_GT(waiter->Wait(fd, platform::kWaitWrite, 1000), 0);  // writable at once
    EXPECT_EQ(waitsBegun, 0);
    // A zero timeout only polls, so it returns 0 without counting as a wait.
    EXPECT_EQ(waiter->Wait(fd, platform::kWaitRead, 0), 0);
    EXPECT_EQ(waiter->Wait(fd, platform::kWaitRead, 20), 0);  // nothing arrives
    // Of the three calls so far only the one with 20 ms had to wait.
    EXPECT_EQ(waitsBegun, 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ::shutdown(dlg.peer, SHUT_WR);  // hang-up counts as ready
    EXPECT_GT(waiter->Wait(fd, platform::kWaitRead, 1000), 0);
}

TEST_F(WaitTest, OnlyTheGuiThreadWaitsThroughTheEventLoop) {
    EXPECT_NE(platform::detail::GuiWaiter(), nullptr);
    // A non-null marker that is never dereferenced; the null found later proves that the thread
    // stored its result.
    platform::BlockingWaiter* other = reinterpret_cast<platform::BlockingWaiter*>(1);
    std::thread([&] { other = platform::detail::GuiWaiter(); }).join();
    EXPECT_EQ(other, nullptr);
}

}  // namespace

namespace {

// A loopback TCP peer on its own thread: accepts one connection, reads `expect` bytes,
// answers `reply`, then waits for the client to close.
class EchoPeer {
public:
    // Binds and listens before starting the thread, so the port is known and a client can connect
    // as soon as the constructor returns, even if accept4 has not run yet.
    EchoPeer(std::size_t expect, std::string reply) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which lets the kernel pick a free one; getsockname then reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_listen, 1), 0);
        EXPECT_EQ(::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len), 0);
        m_port = ntohs(a.sin_port);
        // The parameters are copied because they end with the constructor, while the thread goes
        // on using this until the destructor joins it.
        m_thread = std::thread([this, expect, reply] {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string seen;
            char buf[256];
            // TCP keeps no message boundaries: "ping" may arrive as 2 + 2 bytes, so reading goes
            // on until the count is reached.
            while (seen.size() < expect) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                seen.append(buf, static_cast<std::size_t>(n));
            }
            m_seen = seen;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            ::close(fd);
        });
    }
    // The shutdown wakes an accept4 that never got a client, so join can return. The descriptor is
    // closed only after the thread has finished with it.
    ~EchoPeer() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    std::string seen() const { return m_seen; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::string m_seen;
    std::thread m_thread;
};

TEST(GuiWait, ConnectSendAndReceiveOverTcpWaitThroughTheEventLoop) {
    int waits = 0;
    platform::SetWaitObserver([&] { ++waits; });
    std::string reply(5000, 'r');  // more than one read's worth
    {
        EchoPeer peer(4, reply);
        CSocket socket;
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect("127.0.0.1", static_cast<UINT>(peer.port())));
        ASSERT_EQ(socket.Send("ping", 4), 4);
        std::string got;
        char buf[1024];
        // With a 1024-byte buffer, 5000 bytes take at least five calls.
        while (got.size() < reply.size()) {
            int n = socket.Receive(buf, sizeof buf);
            ASSERT_GT(n, 0) << WSAGetLastError();
            got.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, reply);
        // The peer's thread reads until the client closes, so this has to come before the peer's
        // destructor joins it.
        socket.Close();
    }
    platform::SetWaitObserver({});
    // Only a lower bound, because timing decides how many calls find data already there.
    EXPECT_GE(waits, 1);  // the reply was waited for
}

}  // namespace
