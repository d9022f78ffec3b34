// What CSocket's shared send/receive loops (platform/socket.cpp) ask of each platform's
// sockets, and the deadline arithmetic the platforms' connect code shares.
#pragma once

#include <chrono>

#include "platform/winsock.h"

namespace platform::detail {

// Milliseconds left until `deadline`; 0 once it has passed.
int RemainingMs(std::chrono::steady_clock::time_point deadline);

// Results of SendSome/ReceiveSome besides a byte count.
inline constexpr int kWouldBlock = -1;  // nothing moved yet: wait and try again
inline constexpr int kFailed = -2;      // the last error is set

// One send on the non-blocking socket `s`, retried when interrupted: the bytes taken (>0),
// kWouldBlock, or kFailed (a send that takes nothing fails as a lost connection).
int SendSome(SOCKET s, const char* data, int len);
// One receive, retried when interrupted: the bytes that arrived (0: the peer's end),
// kWouldBlock, or kFailed.
int ReceiveSome(SOCKET s, char* data, int len);

}  // namespace platform::detail
