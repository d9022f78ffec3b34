// Delays refused logins, more for an address that keeps failing: the base delay for the first
// failure, doubling with each further one up to a cap, reset by a success from that address.
// It only computes delays; the session waits on its own, holding no shared lock.
#pragma once

#include <chrono>
#include <cstddef>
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

}  // namespace tavrel::server
