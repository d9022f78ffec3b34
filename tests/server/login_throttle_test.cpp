#include "login_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tavrel::server {
namespace {

using Ms = std::chrono::milliseconds;

TEST(LoginThrottle, DoublesFromTheBaseUpToTheCap) {
    LoginThrottle t(Ms(1000), Ms(15000));
    const auto now = LoginThrottle::Clock::now();
    std::vector<long long> delays;
    for (int i = 0; i < 7; ++i)
        delays.push_back(t.RecordFailure("10.0.0.1", now).count());
    EXPECT_EQ(delays, (std::vector<long long>{1000, 2000, 4000, 8000, 15000, 15000, 15000}));
}

TEST(LoginThrottle, AddressesAreCountedApartAndASuccessResets) {
    LoginThrottle t(Ms(100), Ms(15000));
    const auto now = LoginThrottle::Clock::now();
    t.RecordFailure("10.0.0.1", now);
    t.RecordFailure("10.0.0.1", now);
    EXPECT_EQ(t.RecordFailure("10.0.0.2", now), Ms(100));
    EXPECT_EQ(t.RecordFailure("10.0.0.1", now), Ms(400));
    t.RecordSuccess("10.0.0.1");
    EXPECT_EQ(t.RecordFailure("10.0.0.1", now), Ms(100));
    EXPECT_EQ(t.RecordFailure("10.0.0.2", now), Ms(200));
}

TEST(LoginThrottle, FailuresAreForgottenAfterAQuietSpell) {
    LoginThrottle t(Ms(100), Ms(15000), Ms(60000));
    const auto now = LoginThrottle::Clock::now();
    t.RecordFailure("10.0.0.1", now);
    EXPECT_EQ(t.RecordFailure("10.0.0.1", now + Ms(30000)), Ms(200));
    EXPECT_EQ(t.RecordFailure("10.0.0.1", now + Ms(30000) + Ms(60001)), Ms(100));
}

TEST(LoginThrottle, ZeroBaseMeansNoDelay) {
    LoginThrottle t(Ms(0), Ms(15000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.RecordFailure("10.0.0.1"), Ms(0));
}

TEST(LoginThrottle, StaleAddressesArePruned) {
    LoginThrottle t(Ms(1), Ms(10), Ms(1000));
    const auto now = LoginThrottle::Clock::now();
    for (int i = 0; i < 5000; ++i)
        t.RecordFailure("old" + std::to_string(i), now);
    // As the table keeps growing, the stale addresses go; the fresh ones stay.
    for (int i = 0; i < 3200; ++i)
        t.RecordFailure("new" + std::to_string(i), now + Ms(5000));
    EXPECT_EQ(t.tracked(), 3200u);
}

TEST(LoginGate, SavedTurnsAtOnceThenARefundedOneAndCancelWakesAWaiter) {
    LoginGate gate(3);
    const auto never = [] { return false; };
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(gate.Acquire(&gate, never)) << i;
    // None left: a waiter returns once it is cancelled and woken.
    std::atomic<bool> cancelled{false};
    bool got = true;
    int who = 0;
    std::thread waiter([&] { got = gate.Acquire(&who, [&] { return cancelled.load(); }); });
    cancelled = true;
    gate.Wake(&who);
    waiter.join();
    EXPECT_FALSE(got);
    // A refunded turn is there at once: the first look finds it.
    gate.Refund();
    int looks = 0;
    EXPECT_TRUE(gate.Acquire(&gate, [&] { return ++looks > 1; }));
}

}  // namespace
}  // namespace tavrel::server
