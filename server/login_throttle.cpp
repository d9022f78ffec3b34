#include "login_throttle.h"

#include <algorithm>

namespace tavrel::server {

namespace {

// Above this many addresses, stale entries are dropped; above the hard limit, all are.
constexpr std::size_t kPruneAbove = 4096;
constexpr std::size_t kHardLimit = 65536;

}  // namespace

LoginThrottle::LoginThrottle(Ms base, Ms cap, Ms memory)
    : base_(base), cap_(std::max(cap, base)), memory_(memory), prune_at_(kPruneAbove) {}

LoginThrottle::Ms LoginThrottle::RecordFailure(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= prune_at_)
        Prune(now);
    Entry& e = entries_[address];
    if (e.failures > 0 && now - e.last > memory_)
        e.failures = 0;
    e.failures = std::min(e.failures + 1, 31);
    e.last = now;
    if (base_.count() <= 0)
        return Ms(0);
    Ms delay = base_;
    for (int i = 1; i < e.failures && delay < cap_; ++i)
        delay *= 2;
    return std::min(delay, cap_);
}

void LoginThrottle::RecordSuccess(const std::string& address) {
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

std::size_t LoginThrottle::tracked() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void LoginThrottle::Prune(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.last > memory_; });
    if (entries_.size() >= kHardLimit)
        entries_.clear();
    prune_at_ = std::max(kPruneAbove, entries_.size() * 2);
}

LoginGate::LoginGate(int per_second)
    : per_second_(per_second > 0 ? per_second : 1), tokens_(per_second_), refilled_(Clock::now()) {}

void LoginGate::Refill(Clock::time_point now) {
    const std::chrono::duration<double> passed = now - refilled_;
    tokens_ = std::min(per_second_, tokens_ + passed.count() * per_second_);
    refilled_ = now;
}

void LoginGate::WakeFirst() {
    if (!queue_.empty())
        queue_.front().wake->notify_one();
}

bool LoginGate::Acquire(const void* who, const std::function<bool()>& cancelled) {
    std::unique_lock lock(mutex_);
    std::condition_variable wake;
    const auto me = queue_.insert(queue_.end(), Waiter{who, &wake});
    for (;;) {
        if (cancelled()) {
            const bool first = me == queue_.begin();
            queue_.erase(me);
            if (first)
                WakeFirst();
            return false;
        }
        if (me != queue_.begin()) {
            wake.wait(lock);  // woken when it comes first, or to check `cancelled`
            continue;
        }
        Refill(Clock::now());
        if (tokens_ >= 1) {
            tokens_ -= 1;
            queue_.erase(me);
            WakeFirst();
            return true;
        }
        const auto next = std::chrono::duration<double>((1 - tokens_) / per_second_);
        wake.wait_for(lock, std::chrono::duration_cast<std::chrono::microseconds>(next) +
                                std::chrono::microseconds(100));
    }
}

void LoginGate::Refund() {
    std::lock_guard lock(mutex_);
    Refill(Clock::now());
    tokens_ = std::min(per_second_, tokens_ + 1);
    WakeFirst();
}

void LoginGate::Wake(const void* who) {
    std::lock_guard lock(mutex_);
    for (const Waiter& w : queue_) {
        if (w.who == who) {
            w.wake->notify_one();
            return;
        }
    }
}

void LoginGate::WakeAll() {
    std::lock_guard lock(mutex_);
    for (const Waiter& w : queue_)
        w.wake->notify_one();
}

}  // namespace tavrel::server
