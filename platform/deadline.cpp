/*
 * Turns a reply's time bound into single wait lengths: Start fixes the end, Arrived moves it for
 * paced bounds alone, and WaitMs measures what remains.
 */
#include "platform/deadline.h"

#include <algorithm>

namespace platform {

ReplyDeadline ReplyDeadline::Whole(Ms limit) {
    ReplyDeadline d;
    d.m_kind = Kind::kWhole;
    d.m_length = limit;
    return d;
}

ReplyDeadline ReplyDeadline::Paced(Ms window, std::size_t bytesPerWindow) {
    ReplyDeadline d;
    d.m_kind = Kind::kPaced;
    d.m_length = window;
    // At least 1, or a report of zero bytes would renew the window.
    d.m_quota = std::max<std::size_t>(bytesPerWindow, 1);
    return d;
}

void ReplyDeadline::Start(Clock::time_point now) {
    m_inWindow = 0;
    m_end = now + m_length;
}

void ReplyDeadline::Arrived(std::size_t bytes, Clock::time_point now) {
    if (m_kind != Kind::kPaced)
        return;
    m_inWindow += bytes;
    if (m_inWindow >= m_quota) {
        // Surplus is not carried over: with a quota of 100, arrivals of 60 and 90 leave 0 here,
        // not 50.
        m_inWindow = 0;
        m_end = now + m_length;
    }
}

int ReplyDeadline::WaitMs(Clock::time_point now, int idleMs) const {
    if (m_kind == Kind::kNone)
        return idleMs;
    // Rounded up, so that a wait never ends before the bound does.
    const auto left = std::chrono::ceil<Ms>(m_end - now).count();
    if (left <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left, idleMs));
}

}  // namespace platform
