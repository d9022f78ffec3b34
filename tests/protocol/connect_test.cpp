// Connecting to the server: silent refusals, failures with their two messages, reuse; the
// socket's connection itself: numeric addresses without a lookup, the empty host, the
// connect time-out, and time-outs of 0 or less (no wait at all), the same on every platform.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <netdb.h>

#include <cerrno>
#endif

#include <memory>
#include <vector>

#include "platform/socket.h"
#include "platform/waiter.h"
#include "platform/winsock.h"
#ifndef _WIN32
#include "platform/qt/wsa_errno.h"
#endif
#include "protocol/admin_socket.h"
#include "protocol/error_text.h"
#include "protocol/settings.h"
#include "support/cp932.h"
#include "support/net.h"
#include "support/recording_presenter.h"
#include "support/timeouts.h"

using testing_support::RecordingPresenter;
using testing_support::Sjis;

namespace {

using Listener = testing_support::net::Listener;

const std::string kCannotConnect = "サーバーと接続できません";

// Server, port and password are globals, so SetUp puts them back before each test. Port 0 by
// itself makes ConnectToServer refuse, so a test that wants a connection has to set a port.
class Connect : public ::testing::Test {
protected:
    void SetUp() override {
        g_strServer = "127.0.0.1";
        g_nPort = 0;
        g_strAdminPassword = "";
    }
    RecordingPresenter boxes;
};

// No server or port 0: one message, and no socket, so nothing can be sent. Only the exact
// single blank counts as no server; blanks around a name reach the connection attempt.
TEST_F(Connect, NoServerOrPortZeroSaysSoOnceWithoutASocket) {
    // A live listener, so that the blank server name is refused although its port would answer,
    // and the Accept at the end can tell whether anything tried to connect.
    Listener server;
    const struct {
        const char* server;
        int port;
    } cases[] = {{" ", server.port()}, {"127.0.0.1", 0}, {" ", 0}, {"", 0}};
    // The empty name is refused here only because of its port 0; with port 4000 it gets as far as
    // the connection attempt and shows two messages, as a later test expects.
    for (const auto& c : cases) {
        g_strServer = c.server;
        g_nPort = c.port;
        boxes.texts.clear();
        CAdminSocket s;
        EXPECT_EQ(s.ConnectToServer(), 0) << "'" << c.server << "' " << c.port;
        EXPECT_EQ(s.m_hSocket, INVALID_SOCKET) << "no socket is created";
        EXPECT_EQ(boxes.texts, std::vector<std::string>{Sjis(kCannotConnect.c_str())})
            << "'" << c.server << "' " << c.port;
    }
    EXPECT_EQ(server.Accept(0), testing_support::net::kNone) << "nothing reached the server";
}

TEST_F(Connect, ConnectsToListeningServerWithNoDelay) {
    Listener server;
    g_nPort = server.port();
    // One address that is already numeric and one name that has to be looked up.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        g_strServer = host;
        CAdminSocket s;
        ASSERT_EQ(s.ConnectToServer(), 1) << host;
        EXPECT_TRUE(testing_support::net::NoDelay(s.m_hSocket))
            << "requests are written in two flushes: no Nagle stall";
        // The same object connects again after Close.
        s.Close();
        EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
        EXPECT_EQ(s.ConnectToServer(), 1);
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Connect, FailuresShowTheTableTextThenCannotConnectWithTheSocketClosedBetween) {
    // Taking a port from a listener and closing it gives a port where nobody listens, so the
    // attempt is refused at once instead of timing out.
    Listener closed;
    const int refusedPort = closed.port();
    closed.Close();
    // `first` is the text for the error itself. The last case is the telling one: cut to 16 bits,
    // 65536 + refusedPort is refusedPort again and would show the "refused" text, so the address
    // text proves that the port was checked before it was narrowed.
    const struct {
        const char* server;
        int port;
        const char* first;
    } cases[] = {
        {"127.0.0.1", refusedPort, "接続を試みましたが、リジェクトされました。"},
        {"no-such-host.invalid", 4000, "ホスト アドレスが無効です。"},
        {"", 4000, "ホスト アドレスが無効です。"},
        // A port outside 1..65535 is not truncated into another port.
        {"127.0.0.1", 70000, "指定したアドレスは、ローカル マシンからは利用できません。"},
        {"127.0.0.1", -1, "指定したアドレスは、ローカル マシンからは利用できません。"},
        {"127.0.0.1", 65536 + refusedPort,
         "指定したアドレスは、ローカル マシンからは利用できません。"},
    };
    for (const auto& c : cases) {
        g_strServer = c.server;
        g_nPort = c.port;
        CAdminSocket s;
        std::vector<bool> openWhenShown;
        boxes.texts.clear();
        // Set anew on each pass, because it refers to this pass's socket and vector.
        boxes.onShow = [&](const CString&) {
            openWhenShown.push_back(s.m_hSocket != INVALID_SOCKET);
        };
        EXPECT_EQ(s.ConnectToServer(), 0) << c.server << ":" << c.port;
        EXPECT_EQ(boxes.texts,
                  (std::vector<std::string>{Sjis(c.first), Sjis(kCannotConnect.c_str())}))
            << c.server << ":" << c.port;
        // The first box appears while the failed socket is still open, the second after it is
        // closed.
        EXPECT_EQ(openWhenShown, (std::vector<bool>{true, false}));
        EXPECT_EQ(s.m_hSocket, INVALID_SOCKET);
    }
}

TEST_F(Connect, AnUnansweredAttemptGivesUpAfterTheConnectTimeOut) {
    // A port that neither accepts nor refuses, so only the connect time-out can end the attempt.
    testing_support::net::UnansweredPort silent;
    ASSERT_TRUE(silent.ready());
    testing_support::ScopedTimeouts timeouts;
    timeouts->connectMs = 300;
    g_nPort = silent.port();
    CAdminSocket s;
    EXPECT_EQ(s.ConnectToServer(), 0);
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{
                  Sjis("接続を試みましたが、タイムアウトで接続を確立できませんでした。"),
                  Sjis(kCannotConnect.c_str())}));
}

TEST_F(Connect, DestroyingAnUnconnectedSocketShowsNothing) {
    { CAdminSocket never; }
    {
        // This one had a socket and gave it up before the destructor ran; `never` did not have one
        // at all.
        CAdminSocket closed;
        closed.Create();
        closed.Close();
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// Records every wait a socket asks for, and passes it on to the waiter that was in use;
// with `refuseReads`, a wait for reading (during Connect, only a lookup's) fails with
// kLookupWait.
class RecordingWaiter : public platform::BlockingWaiter {
public:
    static constexpr int kLookupWait = 10101;
    struct Request {
        SOCKET s;
        short events;
        int timeoutMs;
    };

    // m_inner is bound before the body installs this object. The other way round it would refer to
    // this object, and Wait would call itself without end.
    RecordingWaiter() : m_inner(platform::CurrentBlockingWaiter()) {
        m_previous = platform::SetBlockingWaiter(this);
    }
    // Puts back what was in use at construction, so nested recorders have to end in reverse order
    // of their creation.
    ~RecordingWaiter() override { platform::SetBlockingWaiter(m_previous); }
    int Wait(SOCKET s, short events, int timeoutMs) override {
        // Recorded before the refusal below, so a refused wait is in the list too.
        requests.push_back({s, events, timeoutMs});
        // `events` is a set of bits: a wait for reading together with something else is refused as
        // well.
        if (refuseReads && (events & platform::kWaitRead)) {
            WSASetLastError(kLookupWait);
            return -1;
        }
        return m_inner.Wait(s, events, timeoutMs);
    }

    std::vector<Request> requests;
    bool refuseReads = false;

private:
    // A reference, not owned: the earlier waiter has to outlive this object.
    platform::BlockingWaiter& m_inner;
    platform::BlockingWaiter* m_previous = nullptr;
};

TEST(SocketConnect, NumericAddressesNeedNoLookup) {
    testing_support::net::Listener server;
    for (const char* host : {"127.0.0.1", "::1"}) {
        RecordingWaiter waiter;
        // A lookup would now fail with kLookupWait, so a connection made, or a failure with
        // another code, shows that none was started.
        waiter.refuseReads = true;
        CAsyncSocket s;
        ASSERT_TRUE(s.Create());
        const BOOL connected = s.Connect(host, static_cast<UINT>(server.port()));
        if (std::string(host) == "127.0.0.1")
            EXPECT_TRUE(connected) << WSAGetLastError();
        else  // the listener is IPv4 only: refused, or no IPv6 here
            EXPECT_FALSE(connected);
        if (!connected) {
            EXPECT_NE(WSAGetLastError(), RecordingWaiter::kLookupWait) << host;
        }
        // Connecting waits for the socket to become writable. The list may also be empty, when the
        // attempt is settled at once.
        for (const auto& r : waiter.requests)
            EXPECT_EQ(r.events, platform::kWaitWrite) << host;
    }
}

TEST(SocketConnect, NoHostIsAnInvalidAddressWithoutALookup) {
    // The cast gives both elements one type; the list's type cannot be deduced from a literal and
    // a bare nullptr.
    for (const char* host : {"", static_cast<const char*>(nullptr)}) {
        RecordingWaiter waiter;
        CAsyncSocket s;
        ASSERT_TRUE(s.Create());
        // Cleared first, so that WSAEINVAL can only come from this Connect.
        WSASetLastError(0);
        EXPECT_FALSE(s.Connect(host, 4000));
        EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
        EXPECT_TRUE(waiter.requests.empty());
    }
}

TEST(SocketConnect, TheConnectTimeOutEndsAnUnansweredAttempt) {
    testing_support::net::UnansweredPort silent;
    ASSERT_TRUE(silent.ready());
    RecordingWaiter waiter;
    testing_support::ScopedTimeouts timeouts;
    timeouts->connectMs = 300;
    CAsyncSocket s;
    ASSERT_TRUE(s.Create());
    EXPECT_FALSE(s.Connect("127.0.0.1", static_cast<UINT>(silent.port())));
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // Without a recorded wait the loop below would check nothing.
    ASSERT_FALSE(waiter.requests.empty());
    for (const auto& r : waiter.requests) {
        // A wait may be asked for less than 300 ms, but not for more, and not for 0 or a negative
        // time.
        EXPECT_GT(r.timeoutMs, 0);
        EXPECT_LE(r.timeoutMs, 300);
    }
}

// A time-out of 0 or less waits not at all: what would have to wait fails at once with
// WSAETIMEDOUT, and no waiter is asked for a wait without end.
TEST(SocketConnect, TimeOutsOfZeroOrLessFailWhatWouldWaitAtOnce) {
    testing_support::net::UnansweredPort silent;
    ASSERT_TRUE(silent.ready());
    for (const int timeoutMs : {0, -1, -30000}) {
        {  // a connection under way, and a name's lookup
            RecordingWaiter waiter;
            testing_support::ScopedTimeouts timeouts;
            timeouts->connectMs = timeoutMs;
            // The address gets as far as waiting for the connection, the name already has to wait
            // for its lookup; both end with the same code.
            for (const char* host : {"127.0.0.1", "localhost"}) {
                CAsyncSocket s;
                ASSERT_TRUE(s.Create());
                EXPECT_FALSE(s.Connect(host, static_cast<UINT>(silent.port())))
                    << host << " " << timeoutMs;
                EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT) << host << " " << timeoutMs;
            }
            EXPECT_TRUE(waiter.requests.empty()) << timeoutMs;
        }
        testing_support::net::Listener server;
        // The connection is made and accepted under the normal time-outs. The recorder and the new
        // time-outs come after it, or this preparation itself would fail.
        CSocket s;
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.Connect("127.0.0.1", static_cast<UINT>(server.port())));
        const testing_support::net::Handle peer = server.Accept(5000);
        ASSERT_NE(peer, testing_support::net::kNone);
        RecordingWaiter waiter;
        testing_support::ScopedTimeouts timeouts;
        timeouts->readMs = timeoutMs;
        timeouts->writeMs = timeoutMs;
        char byte = 0;
        EXPECT_EQ(s.Receive(&byte, 1), -1) << "nothing has arrived";
        EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
        // The peer reads nothing: the buffers fill and the send would have to wait.
        const std::vector<char> block(1 << 20);
        // At most 64 blocks of 1 MiB are offered. If the buffers took all of them, `sent` would
        // stay at 0 or more and the check below would fail, instead of the loop running on.
        int sent = 0;
        for (int i = 0; i < 64 && sent >= 0; ++i)
            sent = s.Send(block.data(), static_cast<int>(block.size()));
        EXPECT_EQ(sent, -1);
        EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
        EXPECT_TRUE(waiter.requests.empty()) << timeoutMs;
        // Closed only now: with the peer gone earlier, Receive and Send would meet a closed
        // connection instead of having to wait. The handle has no owner that would close it.
        testing_support::net::Close(peer);
    }
}

// The codes cover one known to both tables with different texts (10047), one with the same text
// (10024), one known only to Create (10044), one only to Connect (10035), and codes that fall to
// each table's default. -10061 shows that the sign is not dropped. The comparison is by bytes, so
// the blank at the end of one text and the missing full stop of another count.
TEST(ErrorTexts, EachTableHasItsOwnTextsAndDefault) {
    const struct {
        int code;
        const char* create;
        const char* connect;
    } cases[] = {
        {10047, "指定したアドレス ファミリはサポートしていません。",
         "指定したアドレス ファミリは、このソケットではサポートしていません。"},
        {10055, "利用できるバッファ領域がありません。ソケットは作成できません。",
         "利用できるバッファ領域がありません。ソケットは接続できません。"},
        {10024, "利用できるファイル ディスクリプタがありません。",
         "利用できるファイル ディスクリプタがありません。"},
        {10044, "指定したソケットの型は、このアドレス ファミリではサポートしていません",
         "エラーが特定できません。(Connect)"},
        {10035, "エラーが特定できません。(Create)",
         "ソケットが非ブロッキングになっていて、接続が完了できません。 "},
        {10065, "エラーが特定できません。(Create)", "エラーが特定できません。(Connect)"},
        {0, "エラーが特定できません。(Create)", "エラーが特定できません。(Connect)"},
        {10013, "エラーが特定できません。(Create)", "エラーが特定できません。(Connect)"},
        {10094, "エラーが特定できません。(Create)", "エラーが特定できません。(Connect)"},
        {-10061, "エラーが特定できません。(Create)", "エラーが特定できません。(Connect)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protocol::CreateErrorText(c.code).bytes(), Sjis(c.create)) << c.code;
        EXPECT_EQ(protocol::ConnectErrorText(c.code).bytes(), Sjis(c.connect)) << c.code;
    }
}

#ifndef _WIN32  // Winsock reports these codes itself
TEST(ErrorTexts, ErrnoMapsOntoWindowsSocketsCodes) {
    const struct {
        int err;
        int wsa;
    } cases[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},     {ENETUNREACH, 10051},
                 {EHOSTUNREACH, 10065}, {EMFILE, 10024},        {ENOBUFS, 10055},
                 {EAFNOSUPPORT, 10047}, {EADDRNOTAVAIL, 10049}, {ECONNRESET, 10054}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::WsaErrorFromErrno(c.err), c.wsa) << c.err;
    // Both resolver failures become WSAEINVAL, the code an empty host gives too, so a caller
    // cannot tell an unknown name from a missing one.
    EXPECT_EQ(platform::WsaErrorFromResolver(EAI_NONAME, 0), WSAEINVAL);
    EXPECT_EQ(platform::WsaErrorFromResolver(EAI_AGAIN, 0), WSAEINVAL);
}
#endif

}  // namespace
