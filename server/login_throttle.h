// Delays refused logins, more for an address that keeps failing: the base delay for the first
// failure, doubling with each further one up to a cap, reset by a success from that address.
// It only computes delays; the session waits on its own, holding no shared lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "thread_annotations.h"

namespace tavrel::server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    // A run of failures is forgotten after `memory` without a failure.
    LoginThrottle(Ms base, Ms cap, Ms memory = std::chrono::minutes(15));

    // Counts a failure from `address` and returns how long to wait before refusing it.
    Ms RecordFailure(const std::string& address, Clock::time_point now = Clock::now())
        EXCLUDES(mutex_);
    void RecordSuccess(const std::string& address) EXCLUDES(mutex_);

    std::size_t tracked() const EXCLUDES(mutex_);
    // True when `address` failed within the memory span.
    bool HasRecentFailures(const std::string& address, Clock::time_point now = Clock::now()) const
        EXCLUDES(mutex_);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    void Prune(Clock::time_point now) REQUIRES(mutex_);

    const Ms base_;
    const Ms cap_;
    const Ms memory_;
    mutable Mutex mutex_;
    std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
    std::size_t prune_at_ GUARDED_BY(mutex_);  // grows with the table, so pruning stays rare
};

// How a login waits for its turn at the gate. The gate calls Wait without holding its lock;
// Wake may come from any thread, before or during a Wait, and ends it early.
class TurnWaiter {
public:
    virtual ~TurnWaiter() = default;
    // Waits until Wake, until `until`, or until the login has to give up (its peer left, it
    // was evicted, the server stops); false in the last case.
    virtual bool Wait(std::chrono::steady_clock::time_point until) = 0;
    virtual void Wake() = 0;
};

// The server-wide ceiling on password checks that fail: every login takes a turn, and a turn
// takes a token, of which `per_second` come each second (at most that many saved up). A turn
// that accepts gives its token back; every other one keeps it. A login that gives up while it
// waits (or cannot wait at all) leaves its ticket behind, which takes its token when its turn
// comes, so closing connections early buys no turns. Turns go first to origins without recent
// failures (as the throttle counts them), then round robin among the others; within an origin,
// first come first served.
class LoginGate {
public:
    using Clock = std::chrono::steady_clock;

    // `throttle` (may be null: every origin counts as clean) tells which origins failed lately.
    explicit LoginGate(int per_second, const LoginThrottle* throttle = nullptr);

    enum class Turn { kGranted, kGaveUp };
    // Waits for the turn of a login from `origin`: kGranted with a token taken, or kGaveUp
    // when `waiter` gave up first (its ticket stays queued).
    Turn Acquire(const std::string& origin, TurnWaiter& waiter) EXCLUDES(mutex_);
    // Takes a token when one is there and no ticket waits: a turn without waiting.
    bool TryAcquire() EXCLUDES(mutex_);
    // A login from `origin` that cannot wait: queues its ticket and returns at once.
    void Forfeit(const std::string& origin) EXCLUDES(mutex_);
    // Gives back the token of a turn that did not end in a failed check.
    void Refund() EXCLUDES(mutex_);

    // Tickets queued, of waiting logins and of those that gave up.
    std::size_t queued() const EXCLUDES(mutex_);

private:
    struct Ticket;
    struct Origin;
    using Tickets = std::list<Ticket>;
    using Rotation = std::list<Origin>;
    struct Ticket {
        TurnWaiter* waiter;  // null once its login gave up
        bool* granted;
        std::list<std::pair<Rotation::iterator, Tickets::iterator>>::iterator abandoned;
    };
    struct Origin {
        std::string key;
        Tickets tickets;
        std::size_t abandoned = 0;
    };

    void Refill(Clock::time_point now) REQUIRES(mutex_);
    // Hands out the tokens there are, in turn order.
    void Dispatch(Clock::time_point now) REQUIRES(mutex_);
    Rotation::iterator NextOrigin(Clock::time_point now) REQUIRES(mutex_);
    Tickets::iterator Enqueue(const std::string& origin, TurnWaiter* waiter, bool* granted)
        REQUIRES(mutex_);
    void Abandon(Rotation::iterator origin, Tickets::iterator ticket) REQUIRES(mutex_);
    void Remove(Rotation::iterator origin, Tickets::iterator ticket) REQUIRES(mutex_);
    // When the next token comes, or max() when no ticket waits for one.
    Clock::time_point NextTokenAt() const REQUIRES(mutex_);
    // Makes a waiting login keep time for the gate when none does.
    void EnsureTimekeeper() REQUIRES(mutex_);

    const double per_second_;
    const LoginThrottle* const throttle_;
    mutable Mutex mutex_;
    double tokens_ GUARDED_BY(mutex_);
    Clock::time_point refilled_ GUARDED_BY(mutex_);
    Rotation rotation_ GUARDED_BY(mutex_);  // origins with tickets, in round-robin order
    std::unordered_map<std::string, Rotation::iterator> origins_ GUARDED_BY(mutex_);
    // Tickets of logins that gave up, oldest first; bounded, the oldest dropped beyond.
    std::list<std::pair<Rotation::iterator, Tickets::iterator>> abandoned_ GUARDED_BY(mutex_);
    // The waiter that wakes for the next token.
    TurnWaiter* timekeeper_ GUARDED_BY(mutex_) = nullptr;
    std::size_t queued_ GUARDED_BY(mutex_) = 0;
    std::size_t live_ GUARDED_BY(mutex_) = 0;  // tickets of logins that wait
};

}  // namespace tavrel::server
