// Blocking TCP sockets with the operations the program calls.
#pragma once

#include "platform/deadline.h"
#include "platform/native/types.h"
#include "platform/types.h"

// A stream socket (the same value on every platform). The system headers define it too,
// with this value: they must come first where both are included.
#ifndef SOCK_STREAM
inline constexpr int SOCK_STREAM = 1;
#endif

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;

namespace platform {

// Time-outs of blocking socket calls, in milliseconds. Tests shorten them. A time-out of 0
// or less allows no wait at all: a call that would have to wait fails at once with
// WSAETIMEDOUT (a connection to a name fails before its lookup).
struct SocketTimeouts {
    int connectMs = 20000;  // the lookup and every connection attempt together
    // A read that receives nothing for this long fails. It is also the bound of a reply:
    // a short reply arrives whole within it, and a list brings at least
    // listMinBytesPerSecond bytes per second over each window of this length.
    int readMs = 30000;
    int listMinBytesPerSecond = 4096;
    int writeMs = 30000;  // a send that makes no progress for this long fails
};
SocketTimeouts& Timeouts();

}  // namespace platform

class CAsyncSocket {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    // Creates a stream socket; non-zero on success, else WSAGetLastError() tells why.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR lpszSocketAddress = nullptr);
    // Connects to a numeric address (IPv4 or IPv6, read without a lookup) or a host name
    // (looked up on a thread of its own while the caller waits), trying each address in
    // turn; blocks until connected, failed, or Timeouts().connectMs has passed
    // (WSAETIMEDOUT). An empty host fails with WSAEINVAL, a port outside 1..65535 with
    // WSAEADDRNOTAVAIL. Sets TCP_NODELAY. Non-zero on success.
    BOOL Connect(LPCTSTR lpszHostAddress, UINT nHostPort);
    // Closes the socket if one is open; the object can then be created again.
    virtual void Close();

    // Takes ownership of a connected descriptor (tests use socket pairs).
    BOOL Attach(SOCKET fd);

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    int m_family = 0;
    int m_type = SOCK_STREAM;
};

class CSocket : public CAsyncSocket {
public:
    ~CSocket() override;
    void Close() override;

    // Sends all `len` bytes; returns len, or -1 with WSAGetLastError() set.
    int Send(const void* buffer, int len);
    // Receives up to `len` bytes, blocking until some arrive: >0 bytes, 0 when the peer
    // closed, -1 with WSAGetLastError() set (WSAETIMEDOUT after the read time-out, or once
    // the reply's deadline has passed).
    int Receive(void* buffer, int len);

    // Bounds the reply read from now on, starting its clock now. Contract for every
    // platform's Receive: wait no longer than m_replyDeadline.WaitMs(now, read time-out)
    // allows (0: fail with WSAETIMEDOUT), and report each arrival with Arrived.
    void ExpectReply(const platform::ReplyDeadline& deadline) {
        m_replyDeadline = deadline;
        m_replyDeadline.Start(platform::ReplyDeadline::Clock::now());
    }

protected:
    platform::ReplyDeadline m_replyDeadline;
};
