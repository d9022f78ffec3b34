// Delays refused logins, more for an address that keeps failing: the base delay for the first
// failure, doubling with each further one up to a cap, reset by a success from that address.
// It only computes delays; the session waits on its own, holding no shared lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavrel::server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    // A run of failures is forgotten after `memory` without a failure.
    LoginThrottle(Ms base, Ms cap, Ms memory = std::chrono::minutes(15));

    // Counts a failure from `address` and returns how long to wait before refusing it.
    Ms RecordFailure(const std::string& address, Clock::time_point now = Clock::now());
    void RecordSuccess(const std::string& address);

    std::size_t tracked() const;

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last;
    };
    void Prune(Clock::time_point now);

    Ms base_;
    Ms cap_;
    Ms memory_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::size_t prune_at_;  // grows with the table, so pruning stays rare
};

// The server-wide ceiling on failed logins: a password check that may fail takes a token, of
// which `per_second` come each second (and at most that many are saved up); a check that
// succeeds gives its token back. Checks beyond the rate wait their turn, first come first
// served, so guesses cannot go faster whatever the number of connections or addresses, and
// whether or not the guesser waits for the replies.
class LoginGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginGate(int per_second);

    // Waits for a token; false, without one, once `cancelled` returns true. `who` names the
    // waiter for Wake.
    bool Acquire(const void* who, const std::function<bool()>& cancelled);
    void Refund();
    // Makes the waiter `who` (or every waiter) check its `cancelled` again.
    void Wake(const void* who);
    void WakeAll();

private:
    struct Waiter {
        const void* who;
        std::condition_variable* wake;
    };
    void Refill(Clock::time_point now);
    void WakeFirst();  // caller holds mutex_

    const double per_second_;
    std::mutex mutex_;
    std::list<Waiter> queue_;  // in order of arrival; only the first one waits for a token
    double tokens_;
    Clock::time_point refilled_;
};

}  // namespace tavrel::server
