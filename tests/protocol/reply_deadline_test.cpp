// A reply has a deadline that only a real transfer rate meets: a server that trickles bytes
// gets the read time-out's message, whatever its pace, while a long list over a slow but
// honest link still arrives whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/deadline.h"
#include "platform/dispatch.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"
#include "protocol/user_list.h"
#include "support/cp932.h"
#include "support/fake_server.h"
#include "support/packet_peer.h"
#include "support/recording_presenter.h"
#include "support/timeouts.h"

using platform::ReplyDeadline;
using testing_support::Conn;
using testing_support::FakeServer;
using testing_support::Int32;
using testing_support::Line;
using testing_support::LoginReply;
using testing_support::RecordingPresenter;
using testing_support::Sjis;
using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

TEST(ReplyDeadline, WholeEndsAtItsLimitPacedOnlyWhenAWindowFallsShort) {
    const auto t0 = Clock::now();
    ReplyDeadline none;
    none.Start(t0);
    EXPECT_EQ(none.WaitMs(t0 + Ms(100000), 300), 300) << "no bound: the idle time-out alone";

    auto whole = ReplyDeadline::Whole(Ms(1000));
    whole.Start(t0);
    EXPECT_EQ(whole.WaitMs(t0, 30000), 1000);
    whole.Arrived(1, t0 + Ms(900));  // bytes do not extend it
    EXPECT_EQ(whole.WaitMs(t0 + Ms(900), 30000), 100);
    EXPECT_EQ(whole.WaitMs(t0 + Ms(1000), 30000), 0);
    EXPECT_EQ(whole.WaitMs(t0 + Ms(200), 50), 50) << "never longer than the idle time-out";

    auto paced = ReplyDeadline::Paced(Ms(1000), 100);
    paced.Start(t0);
    paced.Arrived(99, t0 + Ms(500));
    EXPECT_EQ(paced.WaitMs(t0 + Ms(500), 30000), 500) << "one byte short: the window stands";
    paced.Arrived(1, t0 + Ms(800));
    EXPECT_EQ(paced.WaitMs(t0 + Ms(800), 30000), 1000) << "quota met: a new window from now";
    paced.Arrived(50, t0 + Ms(1700));
    EXPECT_EQ(paced.WaitMs(t0 + Ms(1800), 30000), 0) << "half the quota in a window fails";
}

class ReplyDeadlines : public ::testing::Test {
protected:
    testing_support::ScopedTimeouts timeouts;  // put back after each test

    void SetUp() override {
        g_strServer = "127.0.0.1";
        g_nPort = server.port();
        g_strAdminPassword = "pw";
        timeouts->readMs = 300;
        UserList.RemoveAll();
    }

    // Runs `op` on a connection as the platform runs a handler; true when it completed.
    static bool Run(const std::function<void(CAdminSocket&)>& op) {
        return platform::Guarded([&] {
            CAdminSocket s;
            if (s.ConnectToServer())
                op(s);
        });
    }

    FakeServer server;
    RecordingPresenter boxes;
};

// Sends `bytes` one at a time, `gap` apart, until done or the client has gone.
void Trickle(const Conn& c, const std::string& bytes, Ms gap) {
    for (char b : bytes) {
        if (!c.Send(std::string(1, b)))
            return;
        std::this_thread::sleep_for(gap);
    }
}

TEST_F(ReplyDeadlines, TrickledRepliesTimeOutWhateverThePace) {
    const std::string timedOut = Sjis("サーバーからの応答がありません。タイムアウトしました。");
    // Three seconds of trickle at most: a list whose floor it meets ends with the
    // connection's end instead of the time-out.
    std::string endlessList = Int32(1000000);
    for (int i = 0; endlessList.size() < 150; ++i)
        endlessList += Line("u" + std::to_string(i)) + Line("p") + Line("n") + Int32(0);
    const struct {
        const char* what;
        FakeServer::Script script;
        std::function<void(CAdminSocket&)> op;
    } cases[] = {
        // The status's four bytes whole after 450 ms, well past the 300 ms deadline (at a
        // byte every 100 ms they came right at it, and the login was sometimes accepted).
        {"login reply, a byte every 150 ms",
         [](const Conn& c) {
             c.ReadLine();
             c.ReadLine();
             Trickle(c, LoginReply(0), Ms(150));
         },
         [](CAdminSocket& s) { s.Login(); }},
        {"change reply, a byte every 200 ms",
         [](const Conn& c) {
             c.ReadLine();
             c.ReadLine();
             c.Send(LoginReply(0));
             c.Read(4);
             c.ReadLine();
             Trickle(c, Int32(1), Ms(200));
         },
         [](CAdminSocket& s) {
             if (s.Login())
                 s.RequestDeleteUser(CString("u1"));
         }},
        {"list, a byte every 20 ms",
         [endlessList](const Conn& c) {
             c.ReadLine();
             c.ReadLine();
             c.Send(LoginReply(0));
             c.Read(4);
             Trickle(c, endlessList, Ms(20));
         },
         [](CAdminSocket& s) {
             if (s.Login())
                 s.RequestUserList();
         }},
    };
    for (const auto& c : cases) {
        // A server of its own: the one of the case before may still be trickling, and a
        // case must meet its own deadline, not a login delayed behind that one.
        FakeServer own;
        g_nPort = own.port();
        own.Expect(c.script);
        boxes.texts.clear();
        const auto t0 = Clock::now();
        EXPECT_FALSE(Run(c.op)) << c.what;
        const auto took = Clock::now() - t0;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{timedOut}) << c.what;
        // The deadline runs from the request (a wait may end a millisecond early).
        EXPECT_GE(took, Ms(290)) << c.what;
    }
}

int CountFromEnv(const char* name, int fallback) {
    const char* v = std::getenv(name);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

// A list longer than a short reply's bound, over a link eight times faster than the floor,
// arrives whole.
// TAVREL_SLOW_LIST_RECORDS and TAVREL_SLOW_LIST_FLOOR_KIBS set its size (scripts/reliability.sh
// sends a million records).
TEST_F(ReplyDeadlines, LongListOverASlowHonestLinkArrives) {
    const int records = CountFromEnv("TAVREL_SLOW_LIST_RECORDS", 5000);
    const int floorBytes = CountFromEnv("TAVREL_SLOW_LIST_FLOOR_KIBS", 8) * 1024;
    // A window long enough that a busy machine's pauses in the sender cannot fail it.
    timeouts->readMs = 2000;
    timeouts->listMinBytesPerSecond = floorBytes;
    std::string reply = Int32(records);
    for (int i = 0; i < records; ++i) {
        reply += Line("user" + std::to_string(i)) + Line("Pl4ceH0lder12345") +
                 Line("name" + std::to_string(i)) + Int32(i % 2);
    }
    constexpr Ms kTick(20);
    constexpr int kFaster = 8;
    const std::size_t perTick =
        static_cast<std::size_t>(floorBytes) * kFaster * kTick.count() / 1000;
    server.Expect([reply, perTick, kTick](const Conn& c) {
        c.ReadLine();
        c.ReadLine();
        c.Send(LoginReply(0));
        c.Read(4);
        auto next = Clock::now();
        for (std::size_t at = 0; at < reply.size(); at += perTick) {
            if (!c.Send(reply.substr(at, perTick)))
                return;
            next += kTick;
            std::this_thread::sleep_until(next);
        }
        c.WaitForClose();
    });
    const auto t0 = Clock::now();
    EXPECT_TRUE(Run([](CAdminSocket& s) {
        ASSERT_EQ(s.Login(), 1);
        s.RequestUserList();
    }));
    const auto took = std::chrono::duration_cast<Ms>(Clock::now() - t0);
    EXPECT_TRUE(boxes.texts.empty());
    ASSERT_EQ(UserList.GetSize(), records);
    EXPECT_EQ(UserList[records - 1].m_strUserId.bytes(), "user" + std::to_string(records - 1));
    EXPECT_GT(took, Ms(2000)) << "the list must outlast the bound of a short reply";
    std::printf("figure: client slow list: %d records, %zu bytes at %d x %d KiB/s in %lld ms\n",
                records, reply.size(), kFaster, floorBytes / 1024,
                static_cast<long long>(took.count()));
}

}  // namespace
