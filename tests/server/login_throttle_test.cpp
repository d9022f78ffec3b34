/*
 * Failed logins are counted per address and answered with a growing delay, and a gate rations the
 * turns at which logins may go on. The throttle tests pass in their own times, so hours could go
 * by without a wait; the gate tests run on the real clock with threads. A fake waiter stands
 * between test and gate: the gate wakes it, the test can make it give up, and its count of waits
 * shows whether a login was held. The two parts meet where the gate consults the throttle to rank
 * origins.
 */
#include "login_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::server {
namespace {

using Ms = std::chrono::milliseconds;

// The same `now` throughout keeps the quiet spell out of play. The fifth failure would come to
// 16000 ms and is cut to the cap.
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
    // The third failure of this address gives 100 * 2 * 2 = 400; the other address's failure in
    // between adds nothing.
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
    // The gap since the previous failure is 60001 ms, one more than the limit, so counting starts
    // over at the base.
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
    // Recording failures is what prunes; no separate call is made. The old entries are 5000 ms old
    // against a limit of 1000.
    EXPECT_EQ(t.tracked(), 3200u);
}

// A login waiting at the gate: woken by the gate, or told to give up by the test.
class FakeWaiter final : public TurnWaiter {
public:
    // Returns false only after GiveUp. A passed deadline returns true just as a wake does, so true
    // alone doesn't mean that the turn was granted.
    bool Wait(std::chrono::steady_clock::time_point until) override {
        std::unique_lock lock(mutex_);
        ++waits_;
        const auto ready = [&] { return woken_ || give_up_; };
        // The largest time point means no deadline; it gets a plain wait because converting it for
        // a timed one can overflow.
        if (until == std::chrono::steady_clock::time_point::max())
            cv_.wait(lock, ready);
        else
            cv_.wait_until(lock, until, ready);
        // Each wake is used up by one wait, and one that arrives early is kept for the next.
        // Giving up is never reset.
        woken_ = false;
        return !give_up_;
    }
    void Wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }
    void GiveUp() {
        std::lock_guard lock(mutex_);
        give_up_ = true;
        cv_.notify_all();
    }
    int waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool give_up_ = false;
    int waits_ = 0;
};

// Polls for about 5 s at least before failing. A failed ASSERT leaves only this helper, not the
// calling test.
void WaitUntilQueued(const LoginGate& gate, std::size_t n) {
    for (int i = 0; i < 5000 && gate.queued() < n; ++i)
        std::this_thread::sleep_for(Ms(1));
    ASSERT_EQ(gate.queued(), n);
}

TEST(LoginGate, AGivenUpLoginLeavesATicketThatTakesTheNextTurn) {
    LoginGate gate(3);
    for (int i = 0; i < 3; ++i) {
        FakeWaiter w;
        EXPECT_EQ(gate.Acquire("a", w), LoginGate::Turn::kGranted) << i;
        EXPECT_EQ(w.waits(), 0) << "a saved turn is taken at once";
    }
    // No token left: this one waits, gives up, and its ticket stays.
    FakeWaiter quitter;
    // Starts with the wrong value, so that only Acquire can make the check below pass. It is read
    // after the join.
    LoginGate::Turn quit = LoginGate::Turn::kGranted;
    std::thread t([&] { quit = gate.Acquire("a", quitter); });
    WaitUntilQueued(gate, 1);
    quitter.GiveUp();
    t.join();
    EXPECT_EQ(quit, LoginGate::Turn::kGaveUp);
    EXPECT_EQ(gate.queued(), 1u);
    // The refunded token goes to that ticket, not to the next login, which has to wait.
    gate.Refund();
    EXPECT_EQ(gate.queued(), 0u);
    FakeWaiter next;
    EXPECT_EQ(gate.Acquire("a", next), LoginGate::Turn::kGranted);
    EXPECT_GE(next.waits(), 1);
}

TEST(LoginGate, CleanOriginsGoFirstThenRoundRobinAmongTheFailingOnes) {
    LoginThrottle throttle(Ms(0), Ms(0));
    throttle.RecordFailure("a");
    throttle.RecordFailure("c");
    // The gate keeps using the throttle, so the throttle is declared first and destroyed last.
    LoginGate gate(4, &throttle);  // a turn every 250 ms once the saved ones are gone
    for (int i = 0; i < 4; ++i) {
        FakeWaiter w;
        ASSERT_EQ(gate.Acquire("x", w), LoginGate::Turn::kGranted);
    }
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<FakeWaiter>> waiters;
    const std::vector<std::pair<std::string, std::string>> logins = {
        {"a", "a1"}, {"a", "a2"}, {"a", "a3"}, {"c", "c1"}, {"b", "b1"}};
    for (const auto& [origin, name] : logins) {
        // Held by pointer so that a waiter stays in place when the vector grows.
        waiters.push_back(std::make_unique<FakeWaiter>());
        FakeWaiter* w = waiters.back().get();
        threads.emplace_back([&, w, origin = origin, name = name] {
            EXPECT_EQ(gate.Acquire(origin, *w), LoginGate::Turn::kGranted);
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
        // Each login is queued before the next starts, which fixes the order of arrival.
        WaitUntilQueued(gate, threads.size());
    }
    for (auto& t : threads)
        t.join();
    // b has no failures and goes first though it came last. Then a and c alternate until c has
    // none left, and a's remaining logins follow.
    EXPECT_EQ(order, (std::vector<std::string>{"b1", "a1", "c1", "a2", "a3"}));
}

TEST(LoginGate, TicketsOfLoginsThatCannotWaitAreBounded) {
    struct Case {
        const char* name;
        int origins;
        int per_origin;
        std::size_t most;
    };
    // 100 tickets of one origin are cut to 32, and 3000 origins with one ticket each to 1024, so
    // there is a limit per origin and one over all.
    for (const Case& c : {Case{"one origin", 1, 100, 32}, Case{"many origins", 3000, 1, 1024}}) {
        LoginGate gate(1);
        FakeWaiter w;
        // Uses up the one saved turn, so that the tickets below stay queued.
        ASSERT_EQ(gate.Acquire("first", w), LoginGate::Turn::kGranted);
        for (int o = 0; o < c.origins; ++o) {
            for (int i = 0; i < c.per_origin; ++i)
                gate.Forfeit("origin" + std::to_string(o));
        }
        EXPECT_EQ(gate.queued(), c.most) << c.name;
    }
}
}  // namespace
}  // namespace tavrel::server
