/*
 * Turns repeated login failures into delays and rations login turns through a shared budget of
 * tokens. The gate keeps a queue of tickets per origin and asks the throttle which origins failed
 * lately. It does so holding its own mutex, so the gate's lock comes before the throttle's and the
 * throttle must never call the gate. The gate has no thread: one waiting login, the timekeeper,
 * sleeps until the next token is due and then dispatches for everyone, while the others sleep
 * until woken.
 */
#include "login_throttle.h"

#include <algorithm>

namespace tavrel::server {

namespace {

// Above this many addresses, stale entries are dropped; above the hard limit, all are.
constexpr std::size_t kPruneAbove = 4096;
constexpr std::size_t kHardLimit = 65536;

}  // namespace

// A cap below the base is raised to the base, so the first delay is never cut short.
LoginThrottle::LoginThrottle(Ms base, Ms cap, Ms memory)
    : base_(base), cap_(std::max(cap, base)), memory_(memory), prune_at_(kPruneAbove) {}

LoginThrottle::Ms LoginThrottle::RecordFailure(const std::string& address, Clock::time_point now) {
    MutexLock lock(mutex_);
    if (entries_.size() >= prune_at_)
        Prune(now);
    Entry& e = entries_[address];
    if (e.failures > 0 && now - e.last > memory_)
        e.failures = 0;
    // The count stops at 31, so it cannot overflow however long the run of failures.
    e.failures = std::min(e.failures + 1, 31);
    e.last = now;
    // Without a base there is no delay, but the failure is recorded by now, so HasRecentFailures
    // still reports it to the gate.
    if (base_.count() <= 0)
        return Ms(0);
    // With a base of 500 ms and a cap of 8000 ms, the first failure gives 500, the second 1000,
    // the fifth 8000, and later ones stay there.
    Ms delay = base_;
    for (int i = 1; i < e.failures && delay < cap_; ++i)
        delay *= 2;
    return std::min(delay, cap_);
}

void LoginThrottle::RecordSuccess(const std::string& address) {
    MutexLock lock(mutex_);
    entries_.erase(address);
}

std::size_t LoginThrottle::tracked() const {
    MutexLock lock(mutex_);
    return entries_.size();
}

void LoginThrottle::Prune(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last > memory_; });
    if (entries_.size() >= kHardLimit)
        entries_.clear();
    // Each prune scans the whole table. If 5000 entries remain, the next prune waits for 10000; if
    // 100 remain, for 4096.
    prune_at_ = std::max(kPruneAbove, entries_.size() * 2);
}

bool LoginThrottle::HasRecentFailures(const std::string& address, Clock::time_point now) const {
    MutexLock lock(mutex_);
    const auto it = entries_.find(address);
    return it != entries_.end() && it->second.failures > 0 && now - it->second.last <= memory_;
}

namespace {

// Tickets of logins that gave up, kept to take their turns: per origin and in all. Beyond,
// the oldest is dropped (its failure was counted all the same), so that a flood of
// connections closed at once costs memory and waiting time within bounds.
constexpr std::size_t kAbandonedPerOrigin = 32;
constexpr std::size_t kAbandonedInAll = 1024;

}  // namespace

// A rate below 1 becomes 1, which keeps the division in NextTokenAt valid and lets a whole token
// build up. The gate starts with a full second's tokens.
LoginGate::LoginGate(int per_second, const LoginThrottle* throttle)
    : per_second_(per_second > 0 ? per_second : 1),
      throttle_(throttle),
      tokens_(per_second_),
      refilled_(Clock::now()) {}

void LoginGate::Refill(Clock::time_point now) {
    const std::chrono::duration<double> passed = now - refilled_;
    // Tokens are fractional: at 5 per second, 300 ms add 1.5, and the total stops at 5.
    tokens_ = std::min(per_second_, tokens_ + passed.count() * per_second_);
    refilled_ = now;
}

LoginGate::Clock::time_point LoginGate::NextTokenAt() const {
    if (rotation_.empty())
        return Clock::time_point::max();
    // With 0.25 tokens at 5 per second, the missing 0.75 takes 150 ms from the last refill.
    // Rounding up keeps the timekeeper from waking just short of a whole token.
    const auto missing = std::chrono::duration<double>((1 - tokens_) / per_second_);
    return refilled_ + std::chrono::ceil<std::chrono::microseconds>(missing);
}

// Needs a non-empty rotation. The first origin without recent failures wins; the front one is
// served only when there is none or no throttle is set.
LoginGate::Rotation::iterator LoginGate::NextOrigin(Clock::time_point now) {
    if (throttle_ != nullptr) {
        for (auto it = rotation_.begin(); it != rotation_.end(); ++it) {
            if (!throttle_->HasRecentFailures(it->key, now))
                return it;
        }
    }
    return rotation_.begin();
}

// Invalidates the ticket's iterator, and the origin's too if this was its last ticket.
void LoginGate::Remove(Rotation::iterator origin, Tickets::iterator ticket) {
    if (ticket->waiter == nullptr) {
        abandoned_.erase(ticket->abandoned);
        --origin->abandoned;
    } else {
        --live_;
    }
    if (timekeeper_ != nullptr && timekeeper_ == ticket->waiter)
        timekeeper_ = nullptr;
    origin->tickets.erase(ticket);
    --queued_;
    if (origin->tickets.empty()) {
        // The key lives in the rotation's node, so the map entry has to go first.
        origins_.erase(origin->key);
        rotation_.erase(origin);
    }
}

void LoginGate::Dispatch(Clock::time_point now) {
    Refill(now);
    while (!rotation_.empty() && tokens_ >= 1) {
        const auto origin = NextOrigin(now);
        const auto ticket = origin->tickets.begin();
        tokens_ -= 1;
        // The flag is a local of the waiting Acquire, which cannot return before it gets the mutex
        // back, so flag and waiter both still exist here. An abandoned ticket spends its token and
        // wakes nobody.
        if (ticket->waiter != nullptr) {
            *ticket->granted = true;
            ticket->waiter->Wake();
        }
        // The origin served goes to the back of the round.
        if (origin->tickets.size() > 1)
            rotation_.splice(rotation_.end(), rotation_, origin);
        // Splicing keeps list iterators valid, so origin still points at the same node after its
        // move to the back.
        Remove(origin, ticket);
    }
    EnsureTimekeeper();
}

void LoginGate::EnsureTimekeeper() {
    // With only abandoned tickets left nobody keeps time; the next call that dispatches adds the
    // tokens due since the last refill and serves them then.
    if (timekeeper_ != nullptr || live_ == 0)
        return;
    for (Origin& o : rotation_) {
        for (Ticket& t : o.tickets) {
            if (t.waiter != nullptr) {
                timekeeper_ = t.waiter;
                timekeeper_->Wake();  // to wait again, now until the next token
                return;
            }
        }
    }
}

LoginGate::Tickets::iterator LoginGate::Enqueue(const std::string& origin, TurnWaiter* waiter,
                                                bool* granted) {
    auto found = origins_.find(origin);
    if (found == origins_.end()) {
        const auto it = rotation_.insert(rotation_.end(), Origin{origin, {}, 0});
        found = origins_.emplace(origin, it).first;
    }
    const auto o = found->second;
    ++queued_;
    if (waiter != nullptr)
        ++live_;
    return o->tickets.insert(o->tickets.end(), Ticket{waiter, granted, {}});
}

// Takes a ticket from Acquire, whose waiter counts in live_, or from Forfeit, which never had one.
// The pointers are cleared because Acquire's caller may destroy them once it returns.
void LoginGate::Abandon(Rotation::iterator origin, Tickets::iterator ticket) {
    if (ticket->waiter != nullptr) {
        if (timekeeper_ == ticket->waiter)
            timekeeper_ = nullptr;
        --live_;
    }
    ticket->waiter = nullptr;
    ticket->granted = nullptr;
    ticket->abandoned = abandoned_.insert(abandoned_.end(), {origin, ticket});
    ++origin->abandoned;
    // The 33rd abandoned ticket pushes out the origin's oldest abandoned one, which then takes no
    // token; waiting logins' tickets are passed over.
    if (origin->abandoned > kAbandonedPerOrigin) {
        for (auto t = origin->tickets.begin(); t != origin->tickets.end(); ++t) {
            if (t->waiter == nullptr) {
                Remove(origin, t);  // the origin keeps its other tickets
                break;
            }
        }
    }
    if (abandoned_.size() > kAbandonedInAll) {
        // Copies, not references: Remove erases this very entry of abandoned_.
        const auto [o, t] = abandoned_.front();
        Remove(o, t);
    }
    EnsureTimekeeper();
}

LoginGate::Turn LoginGate::Acquire(const std::string& origin, TurnWaiter& waiter) {
    MutexLock lock(mutex_);
    bool granted = false;
    const auto ticket = Enqueue(origin, &waiter, &granted);
    // Looked up before Dispatch, which may serve the ticket and erase its origin. Both iterators
    // may be used only while granted is false.
    const auto where = origins_.find(origin)->second;
    Dispatch(Clock::now());
    while (!granted) {
        const auto until = timekeeper_ == &waiter ? NextTokenAt() : Clock::time_point::max();
        lock.Unlock();
        const bool staying = waiter.Wait(until);
        lock.Lock();
        if (granted)
            break;  // its turn came as it gave up: the turn is taken all the same
        if (!staying) {
            Abandon(where, ticket);
            return Turn::kGaveUp;
        }
        // The login may have been woken to keep time or because a token is due; the token can go
        // to another origin, and then it waits again.
        Dispatch(Clock::now());
    }
    if (timekeeper_ == &waiter)
        timekeeper_ = nullptr;
    EnsureTimekeeper();
    return Turn::kGranted;
}

bool LoginGate::TryAcquire() {
    MutexLock lock(mutex_);
    Refill(Clock::now());
    // Abandoned tickets also count as a queue here, so this cannot overtake them.
    if (!rotation_.empty() || tokens_ < 1)
        return false;
    tokens_ -= 1;
    return true;
}

void LoginGate::Forfeit(const std::string& origin) {
    MutexLock lock(mutex_);
    const auto ticket = Enqueue(origin, nullptr, nullptr);
    // Abandoning before dispatching lets the ticket take a token at once if its turn has come.
    Abandon(origins_.find(origin)->second, ticket);
    Dispatch(Clock::now());
}

void LoginGate::Refund() {
    MutexLock lock(mutex_);
    Refill(Clock::now());
    tokens_ = std::min(per_second_, tokens_ + 1);
    // A returned token can serve a queued ticket now, without waiting for the timekeeper.
    Dispatch(Clock::now());
}

std::size_t LoginGate::queued() const {
    MutexLock lock(mutex_);
    return queued_;
}

}  // namespace tavrel::server
