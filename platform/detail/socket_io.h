// The steps of a socket that each platform's socket.cpp supplies, one system call or two
// each, for the shared CAsyncSocket and CSocket (platform/socket.cpp). Every function here
// is defined by each platform, except MakeAddress (shared, defined here). Failures set the
// last error (WSAGetLastError()).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winsock.h"

namespace platform::detail {

// Results of the steps besides a byte count or success.
inline constexpr int kWouldBlock = -1;  // nothing moved yet, or a connection under way
inline constexpr int kFailed = -2;      // the last error is set
inline constexpr int kNotNumeric = -3;  // LookUp: the host is a name, not an address

// The IPv4 address family (AF_INET), the same value on every system.
inline constexpr int kFamilyIPv4 = 2;

// One address of a host, as the system's resolver gives it: a socket address of `length`
// bytes (room for the system's largest, sockaddr_storage).
struct SocketAddress {
    int family = 0;
    int length = 0;
    alignas(8) unsigned char bytes[128] = {};
};

// The address of `length` bytes at `address` (a socket address of the system's), cut to
// the room there is.
inline SocketAddress MakeAddress(int family, const void* address, std::size_t length) {
    SocketAddress a;
    a.family = family;
    a.length = static_cast<int>(std::min(length, sizeof a.bytes));
    std::memcpy(a.bytes, address, static_cast<std::size_t>(a.length));
    return a;
}

// A new socket of `family` and `type` (SOCK_STREAM, or SOCK_DGRAM), non-blocking and not
// inherited by child processes; INVALID_SOCKET on failure.
SOCKET OpenSocket(int family, int type);
void CloseSocket(SOCKET s);
// Makes a socket of another's making non-blocking; false on failure.
bool SetNonBlocking(SOCKET s);
// The address family of `s`; 0 when it cannot be told.
int SocketFamily(SOCKET s);
// Binds `s` to `port` of every local IPv4 address; false on failure.
bool BindAnyIPv4(SOCKET s, unsigned short port);

// The TCP addresses of `host` (IPv4 and IPv6, the resolver's order) with `port`: 0 with
// `found` filled, or kFailed (a host the resolver does not know is WSAEINVAL). With
// `numericOnly` it reads `host` as an address and asks no resolver: kNotNumeric for a name.
// Without, a name's lookup may block for long: the caller runs it on a thread of its own.
int LookUp(const std::string& host, unsigned short port, bool numericOnly,
           std::vector<SocketAddress>& found);

// Begins connecting `s` to `address`: 0 once connected, kWouldBlock while the attempt runs
// (wait for kWaitWrite, then ask ConnectOutcome), or kFailed.
int StartConnect(SOCKET s, const SocketAddress& address);
// How an attempt that the wait reported ready ended: 0 connected, or kFailed.
int ConnectOutcome(SOCKET s);
// Sends each write at once (TCP_NODELAY).
void SetNoDelay(SOCKET s);

// One send on the non-blocking socket `s`, retried when interrupted: the bytes taken (>0),
// kWouldBlock, or kFailed (a send that takes nothing fails as a lost connection).
int SendSome(SOCKET s, const char* data, int len);
// One receive, retried when interrupted: the bytes that arrived (0: the peer's end),
// kWouldBlock, or kFailed.
int ReceiveSome(SOCKET s, char* data, int len);

// A wake-up that another thread raises for a call waiting on it (kWaitRead) through any
// waiter: an eventfd on Linux, a loopback datagram socket on Winsock. INVALID_SOCKET on
// failure. RaiseWake may be called from any thread, once; the handle then stays ready.
SOCKET OpenWake();
void RaiseWake(SOCKET wake);
void CloseWake(SOCKET wake);

}  // namespace platform::detail
