// How long the reply that a socket reads may take. The socket asks how long its next wait may
// last and reports what arrived; every platform's socket shares this arithmetic.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform {

class ReplyDeadline {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    // No bound of its own: each wait is limited by the socket's read time-out alone.
    ReplyDeadline() = default;
    // The whole reply within `limit` from Start: a peer that trickles bytes cannot extend it.
    static ReplyDeadline Whole(Ms limit);
    // A long reply at no less than a rate: from Start, each window of `window` must bring
    // `bytesPerWindow` bytes; once it has, the next window begins.
    static ReplyDeadline Paced(Ms window, std::size_t bytesPerWindow);

    // Begins the bound at `now` (when the request has been sent).
    void Start(Clock::time_point now);
    // Bytes of the reply arrived at `now`.
    void Arrived(std::size_t bytes, Clock::time_point now);
    // How long the next wait may last: `idleMs` at most, 0 once the bound has passed.
    int WaitMs(Clock::time_point now, int idleMs) const;

private:
    enum class Kind { kNone, kWhole, kPaced };

    Kind m_kind = Kind::kNone;
    Ms m_length{0};
    std::size_t m_quota = 0;     // kPaced: bytes each window must bring
    std::size_t m_inWindow = 0;  // kPaced: bytes arrived in the current window
    Clock::time_point m_end{};   // end of the whole reply or of the current window
};

}  // namespace platform
