// Turns at the login gate as a client sees them: every login waits for its turn, the
// remembered password included; an accepted login gives its turn back, one that gives up
// counts as a failure; a refusal tells the time it leaves; a request has time of its own after
// a login that waited.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "server_fixture.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

class LoginTurns : public ServerTest {
protected:
    // One turn a second, none saved beyond it.
    void SetUp() override {
        config_.login_failures_per_second = 1;
        Start();
    }
    void Restart(const Config& config) {
        Stop();
        config_ = config;
        Start();
    }
};

TEST_F(LoginTurns, RememberedPasswordWaitsForItsTurn) {
    ASSERT_EQ(LoginStatus("admin", kAdminPassword), 0);  // remembered from here on
    ASSERT_EQ(LoginStatus("admin", "wrong"), -1);        // takes the only turn there is
    const auto t0 = SteadyClock::now();
    ASSERT_EQ(LoginStatus("admin", kAdminPassword), 0);
    EXPECT_GE(SteadyClock::now() - t0, milliseconds(500))
        << "the remembered password was let in before its turn came";
}

TEST_F(LoginTurns, AcceptedLoginsGiveTheirTurnBack) {
    const auto t0 = SteadyClock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(LoginStatus("admin", kAdminPassword), 0) << i;
    // Each would wait a second for the next turn if it kept its own.
    EXPECT_LT(SteadyClock::now() - t0, milliseconds(1500));
}

TEST_F(LoginTurns, LoginThatGivesUpBeforeItsTurnCountsAsAFailure) {
    Config c = config_;
    c.login_delay = milliseconds(50);
    Restart(c);
    ASSERT_EQ(LoginStatus("admin", "wrong"), -1);  // first failure; the turn is gone
    {
        TestClient quitter(port());
        ASSERT_TRUE(quitter.Send(LoginBytes("admin", kAdminPassword)));
        std::this_thread::sleep_for(milliseconds(100));  // waiting for its turn, then gone
    }
    ASSERT_EQ(LoginStatus("admin", "wrong"), -1);  // third failure of this origin
    Stop();
    const auto log = LogLines();
    const auto refused = std::count_if(log.begin(), log.end(), [](const std::string& l) {
        return l.find("delay=200ms") != std::string::npos;
    });
    EXPECT_EQ(refused, 1) << "the login that gave up was not counted";
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("ended=closed by peer(waiting for its password check)") != std::string::npos;
    }));
}

// The local time now as an OLE date, the client's own reckoning.
double OleNow() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm local{};
    const time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &local);
    constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as an OLE date
    return kUnixEpoch +
           (static_cast<double>(secs + local.tm_gmtoff) + static_cast<double>(tv.tv_usec) / 1e6) /
               86400.0;
}

double OleDateOf(const std::string& clock) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(clock[static_cast<std::size_t>(i)]);
    double date = 0;
    std::memcpy(&date, &bits, sizeof date);
    return date;
}

TEST_F(LoginTurns, RefusalTellsTheTimeItLeavesNotTheTimeItCame) {
    Config c = config_;
    c.login_delay = milliseconds(800);
    Restart(c);
    for (const char* account : {"admin", "nobody"}) {
        TestClient client(port());
        ASSERT_TRUE(client.Send(LoginBytes(account, "wrong")));
        const auto reply = ReadLoginReply(client);
        const double now = OleNow();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, -1);
        EXPECT_EQ(reply->clock.substr(8), Int32(0));
        EXPECT_NEAR(OleDateOf(reply->clock), now, 0.5 / 86400) << "a clock read before the delay";
    }
    // And an accepted login's clock is the time too.
    TestClient client(port());
    ASSERT_TRUE(client.Send(LoginBytes("admin", kAdminPassword)));
    const auto reply = ReadLoginReply(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0);
    EXPECT_NEAR(OleDateOf(reply->clock), OleNow(), 0.5 / 86400);
}

TEST_F(LoginTurns, RequestHasTimeOfItsOwnAfterALoginThatWaitedForItsTurn) {
    Config c = config_;
    c.connection_timeout = milliseconds(400);
    Restart(c);
    ASSERT_EQ(LoginStatus("admin", "wrong"), -1);  // the next turn comes a second from now
    TestClient client(port());
    ASSERT_TRUE(client.Send(LoginBytes("admin", kAdminPassword)));
    ASSERT_EQ(ReadLoginStatus(client), 0);  // well past the connection timeout
    // As the real clients do: the request only once the reply is in, after a moment.
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_TRUE(client.Send(Int32(kList)));
    EXPECT_TRUE(ReadList(client).has_value()) << "cut before its request";
}

}  // namespace
}  // namespace tavrel::server::test
