// Test-side sockets on loopback, the same on every platform (POSIX or Winsock underneath),
// for the scripted servers and peers of the client tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support::net {

// A socket of the test's own side; -1 when there is none.
using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// A listening socket on a free port of 127.0.0.1.
class Listener {
public:
    Listener();
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return m_port; }
    // The next connection (TCP_NODELAY set), or kNone after `timeoutMs` or once closed.
    Handle Accept(int timeoutMs) const;
    // Stops listening; a connection attempt to the port is then refused.
    void Close();

private:
    Handle m_handle = kNone;
    int m_port = 0;
};

// A port of 127.0.0.1 that answers no connection attempt: its listener's queue is full and
// nobody accepts, so the system drops each further SYN and an attempt runs until the
// connecting side gives up.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    // False when the queue could not be filled (an attempt would be answered).
    bool ready() const { return m_ready; }
    int port() const { return m_port; }

private:
    Handle m_listener = kNone;
    int m_port = 0;
    bool m_ready = false;
    std::vector<Handle> m_fillers;
};

// Sends all bytes; false when the peer has gone.
bool SendAll(Handle h, std::string_view bytes);
// Receives up to `size` bytes within `timeoutMs`: >0 bytes, 0 when the peer closed,
// -1 on time-out or failure.
int Receive(Handle h, char* buffer, std::size_t size, int timeoutMs);
// Sends no more: the peer reads the end of the stream after what was sent.
void ShutdownWrite(Handle h);
// Ends both directions: a wait of another thread on the socket returns, its reads find the
// end of the stream.
void Shutdown(Handle h);
// Makes the next Close end the connection with a reset instead of an orderly close.
void ResetOnClose(Handle h);
void Close(Handle h);

// Whether TCP_NODELAY is set on a socket of the platform under test.
bool NoDelay(std::uintptr_t platformSocket);

// A connected pair for a socket under test; false on failure. Where the system has
// SOCK_SEQPACKET (POSIX), every send arrives as one packet; on Winsock the pair is a
// loopback TCP connection and the bytes of several sends may arrive together.
bool PacketPair(Handle& test, Handle& underTest);
inline constexpr bool kPacketsKeepSendBoundaries =
#ifdef _WIN32
    false;
#else
    true;
#endif

}  // namespace testing_support::net
