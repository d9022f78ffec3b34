// Test-side sockets: POSIX or Winsock underneath.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <mutex>

#include "support/net.h"

namespace testing_support::net {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kBad = INVALID_SOCKET;
constexpr short kOut = POLLWRNORM;
bool SetNonBlocking(Native s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
// Winsock reports a non-blocking connect that is still under way as WSAEWOULDBLOCK, where POSIX
// uses EINPROGRESS.
bool ConnectPending() {
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
// Winsock must be started before the first socket call. ListenLoopback calls this each time, and
// the once_flag keeps repeated or concurrent calls down to a single WSAStartup.
void Startup() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}
void CloseNative(Native s) {
    ::closesocket(s);
}
bool Interrupted() {
    return false;
}
int PollOne(Native s, short events, int timeoutMs) {
    WSAPOLLFD p{s, events, 0};
    return ::WSAPoll(&p, 1, timeoutMs);
}
constexpr short kIn = POLLRDNORM;
constexpr int kSendFlags = 0;
#else
using Native = int;
constexpr Native kBad = -1;
constexpr short kOut = POLLOUT;
bool SetNonBlocking(Native s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool ConnectPending() {
    return errno == EINPROGRESS;
}
void Startup() {}
void CloseNative(Native s) {
    ::close(s);
}
bool Interrupted() {
    return errno == EINTR;
}
// Positive when the socket has an event (an error or hang-up counts too), 0 on time-out, negative
// on failure. A signal restarts the wait with the full timeoutMs.
int PollOne(Native s, short events, int timeoutMs) {
    pollfd p{s, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r;
}
constexpr short kIn = POLLIN;
// Without MSG_NOSIGNAL, a send to a peer that has gone would raise SIGPIPE and by default end the
// test process; with it, send fails and SendAll returns false.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native N(Handle h) {
    return static_cast<Native>(h);
}
// Maps the platform's invalid socket to kNone, so callers compare with one value on both systems.
Handle H(Native s) {
    return s == kBad ? kNone : static_cast<Handle>(s);
}

// Turns Nagle's algorithm off, so small writes leave at once instead of waiting for earlier data
// to be acknowledged.
void SetNoDelay(Native s) {
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// A listening socket on 127.0.0.1 with a queue of `backlog`, and its port.
Native ListenLoopback(int& port, int backlog = 16) {
    Startup();
    Native s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == kBad)
        return kBad;
    // The zeroed sin_port asks the system for a free port; getsockname below reads back which one
    // it chose, so tests running side by side do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        CloseNative(s);
        return kBad;
    }
    port = ntohs(a.sin_port);
    return s;
}

}  // namespace

Listener::Listener() {
    // If listening fails, the handle is kNone and the port stays 0; Accept then returns kNone
    // without waiting.
    m_handle = H(ListenLoopback(m_port));
}

// accept itself has no time-out, so the poll in front of it is what limits the wait.
Handle Listener::Accept(int timeoutMs) const {
    if (m_handle == kNone || PollOne(N(m_handle), kIn, timeoutMs) <= 0)
        return kNone;
    Native s = ::accept(N(m_handle), nullptr, nullptr);
    if (s == kBad)
        return kNone;
    SetNoDelay(s);
    return H(s);
}

void Listener::Close() {
    if (m_handle != kNone)
        CloseNative(N(m_handle));
    m_handle = kNone;
}

UnansweredPort::UnansweredPort() {
    // A queue of 0 asks for the shortest one the system offers, so that few connections fill it.
    const Native listener = ListenLoopback(m_port, 0);
    if (listener == kBad)
        return;
    m_listener = H(listener);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(m_port));
    // Connections fill the queue until one gets no answer within a while: that one's SYN
    // was dropped, and so will be every later one's.
    for (int i = 0; i < 16 && !m_ready; ++i) {
        const Native c = ::socket(AF_INET, SOCK_STREAM, 0);
        if (c == kBad || !SetNonBlocking(c)) {
            if (c != kBad)
                CloseNative(c);
            return;
        }
        // Stored before the connect, so the destructor closes this socket however the attempt
        // turns out.
        m_fillers.push_back(H(c));
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            continue;
        if (!ConnectPending())
            return;
        // A poll result of 0 means that after 300 ms the attempt was neither accepted nor refused.
        // A connection that completes makes the socket writable, and the loop goes on to the next
        // filler, up to 16.
        m_ready = PollOne(c, kOut, 300) == 0;
    }
}

UnansweredPort::~UnansweredPort() {
    for (Handle h : m_fillers)
        Close(h);
    Close(m_listener);
}

// send may take fewer bytes than offered, so the loop continues from what was taken. Empty input
// succeeds without a call.
bool SendAll(Handle h, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Winsock takes the length as an int, so a call offers at most 1 MiB. For example, 2.5 MiB
        // goes out as 1048576, 1048576 and 524288 bytes if each call takes all it is offered.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        auto n = ::send(N(h), bytes.data() + done, chunk, kSendFlags);
        if (n < 0 && Interrupted())
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int Receive(Handle h, char* buffer, std::size_t size, int timeoutMs) {
    for (;;) {
        // A time-out and a failed poll both give -1; 0 comes from recv alone, so callers can tell
        // a closed peer from a silent one.
        if (PollOne(N(h), kIn, timeoutMs) <= 0)
            return -1;
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        auto n = ::recv(N(h), buffer, chunk, 0);
        if (n < 0 && Interrupted())
            continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

void ShutdownWrite(Handle h) {
#ifdef _WIN32
    ::shutdown(N(h), SD_SEND);
#else
    ::shutdown(N(h), SHUT_WR);
#endif
}

void Shutdown(Handle h) {
#ifdef _WIN32
    ::shutdown(N(h), SD_BOTH);
#else
    ::shutdown(N(h), SHUT_RDWR);
#endif
}

void ResetOnClose(Handle h) {
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
    linger l{1, 0};
    ::setsockopt(N(h), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void Close(Handle h) {
    if (h != kNone)
        CloseNative(N(h));
}

bool NoDelay(std::uintptr_t platformSocket) {
    // Starts at 0, so a failed getsockopt reads as "not set".
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ::getsockopt(static_cast<Native>(platformSocket), IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<char*>(&nodelay), &len);
    return nodelay != 0;
}

bool PacketPair(Handle& test, Handle& underTest) {
#ifdef _WIN32
    int port = 0;
    Native l = ListenLoopback(port);
    if (l == kBad)
        return false;
    Native c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    // The system completes the connect from the listener's queue before accept is called, so one
    // thread can make both ends with blocking calls.
    bool ok = c != kBad && ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    Native s = ok ? ::accept(l, nullptr, nullptr) : kBad;
    CloseNative(l);
    if (s == kBad) {
        if (c != kBad)
            CloseNative(c);
        return false;
    }
    // Only the test's end gets TCP_NODELAY; the end under test keeps the system's default, which
    // NoDelay can then query.
    SetNoDelay(s);
    test = H(s);
    underTest = H(c);
    return true;
#else
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of programs the test starts; a copy held there would delay
    // the end of the stream after a close.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    test = fds[0];
    underTest = fds[1];
    return true;
#endif
}

}  // namespace testing_support::net
