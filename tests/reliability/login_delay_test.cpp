// Refused logins over real connections, with the base delay small: the delay doubles with each
// failure from one origin (every loopback address is one) up to the cap, a success resets,
// failures that arrive at once are each counted, and an accepted login is never held up.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "rig.h"

namespace tavrel::server::test {
namespace {

using std::chrono::milliseconds;

// The delay that the log line of a refused login names, or -1.
long long LoggedDelay(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"(login=refused\([^)]*\) delay=(\d+)ms)")))
        return -1;
    return std::stoll(m[1]);
}

class LoginDelay : public ::testing::Test {
protected:
    static Config DelayConfig(milliseconds base, milliseconds cap) {
        Config c = RigConfig();
        c.login_delay = base;
        c.login_delay_cap = cap;
        return c;
    }

    // A refused login from `ip`; returns the delay its log line names, after checking that the
    // refusal took at least that long.
    long long Refusal(const Rig& rig, const char* ip, std::size_t& lines) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.LoginStatus("admin", "wrong-pw", ip), -1) << ip;
        const auto took = std::chrono::steady_clock::now() - t0;
        const auto log = rig.WaitForLog(++lines);
        if (log.size() < lines)
            return -1;
        const long long delay = LoggedDelay(log[lines - 1]);
        EXPECT_GE(took, milliseconds(delay)) << log[lines - 1];
        return delay;
    }
    void Accepted(const Rig& rig, const char* ip, std::size_t& lines) {
        EXPECT_EQ(rig.LoginStatus("admin", kRigPassword, ip), 0) << ip;
        rig.WaitForLog(++lines);
    }
};

TEST_F(LoginDelay, DoublesPerOriginUpToTheCapAndASuccessResets) {
    Rig rig(DelayConfig(milliseconds(5), milliseconds(60)));
    ASSERT_TRUE(rig.ok());
    std::size_t lines = 0;
    // Every loopback address is one origin: a fresh address gets no fresh count.
    std::vector<long long> delays;
    for (const char* ip :
         {"127.0.0.2", "127.0.0.3", "127.1.2.3", "127.255.0.9", "127.0.0.2", "127.0.0.77"})
        delays.push_back(Refusal(rig, ip, lines));
    EXPECT_EQ(delays, (std::vector<long long>{5, 10, 20, 40, 60, 60}));

    // A success from any of them starts the origin over.
    Accepted(rig, "127.9.9.9", lines);
    EXPECT_EQ(Refusal(rig, "127.0.0.2", lines), 5);
    EXPECT_EQ(Refusal(rig, "127.0.0.3", lines), 10);
}

TEST_F(LoginDelay, FailuresArrivingTogetherAreEachCounted) {
    Rig rig(DelayConfig(milliseconds(1), milliseconds(1000)));
    ASSERT_TRUE(rig.ok());
    constexpr int kAtOnce = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kAtOnce; ++i) {
        threads.emplace_back(
            [&rig] { EXPECT_EQ(rig.LoginStatus("admin", "wrong-pw", "127.0.0.4"), -1); });
    }
    for (auto& t : threads)
        t.join();
    const auto log = rig.WaitForLog(kAtOnce);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kAtOnce));
    std::vector<long long> delays;
    for (const auto& line : log)
        delays.push_back(LoggedDelay(line));
    std::sort(delays.begin(), delays.end());
    // No failure was lost to a race: the counts ran 1 to 8.
    EXPECT_EQ(delays, (std::vector<long long>{1, 2, 4, 8, 16, 32, 64, 128}));
}

TEST_F(LoginDelay, AcceptedLoginIsNotHeldUpByRefusalsFromTheSameOrigin) {
    // Refusals that would take far longer than the test client waits for any reply.
    Rig rig(DelayConfig(std::chrono::minutes(10), std::chrono::minutes(10)));
    ASSERT_TRUE(rig.ok());
    std::vector<std::unique_ptr<TestClient>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<TestClient>(rig.port(), "127.0.0.5"));
        ASSERT_TRUE(waiting.back()->Send(LoginBytes("admin", "wrong-pw")));
    }
    // The refusals wait out their delays (the log below shows they were still waiting at the
    // stop) while logins and requests from another loopback address, the same origin, are
    // served.
    EXPECT_EQ(rig.LoginStatus("admin", kRigPassword, "127.0.0.6"), 0);
    EXPECT_EQ(rig.Request(kAdd, AddFields("u1", "pw", "n", 0), "127.0.0.6"), 0);
    EXPECT_TRUE(rig.List().has_value());
    rig.Stop();  // ends the waits at once: closed without a reply
    for (auto& c : waiting)
        EXPECT_TRUE(c->ReadsEnd());
    const auto log = rig.Log();
    EXPECT_EQ(
        CountHolding(log, "login=refused(wrong password) delay=600000ms ended=server stopping"),
        4u);
}

}  // namespace
}  // namespace tavrel::server::test
