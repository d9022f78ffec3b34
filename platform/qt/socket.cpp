// The socket steps over POSIX (platform/detail/socket_io.h): non-blocking descriptors, poll()
// as the system's wait, getaddrinfo, an eventfd as the lookup's wake-up; errno and the
// resolver's results become Windows Sockets codes through wsa_errno.h.
// <sys/socket.h> (through <netdb.h>) defines SOCK_STREAM: the system headers come first.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/socket.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/detail/socket_io.h"
#include "platform/detail/system_waiter.h"
#include "platform/qt/wsa_errno.h"
#include "platform/waiter.h"
#include "platform/winsock.h"

namespace platform {
namespace {

static_assert(detail::kFamilyIPv4 == AF_INET);
// MakeAddress cuts an address to its array; this keeps the system's largest from ever being cut.
static_assert(sizeof(sockaddr_storage) <= sizeof(detail::SocketAddress::bytes));

using Clock = std::chrono::steady_clock;

// The system's wait: poll().
class PollWaiter : public BlockingWaiter {
public:
    int Wait(SOCKET fd, short events, int timeoutMs) override {
        // The deadline is fixed once, so a poll cut short by a signal resumes with the remainder:
        // of 1000 ms, a signal after 300 leaves about 700 instead of starting the whole time-out
        // again.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{fd, PollEvents(events), 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            // Past the deadline `left` is negative, which poll() reads as no time limit; 0 looks
            // once and returns. A negative timeoutMs therefore also means one look.
            int r = ::poll(&p, 1, left < 0 ? 0 : left);
            // 1 when ready, 0 when the time ran out. poll() also reports errors and hang-ups
            // unasked, so ready does not mean that the next call succeeds.
            if (r >= 0)
                return r;
            if (errno != EINTR) {
                WSASetLastError(WsaErrorFromErrno(errno));
                return -1;
            }
        }
    }
};

void SetLastFromErrno(int err) {
    WSASetLastError(WsaErrorFromErrno(err));
}

}  // namespace

namespace detail {

BlockingWaiter& SystemWaiter() {
    static PollWaiter waiter;
    return waiter;
}

SOCKET OpenSocket(int family, int type) {
    // Setting both flags in the call itself leaves no moment in which another thread's fork and
    // exec could pass the descriptor on.
    const int fd = ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        SetLastFromErrno(errno);
    return fd < 0 ? INVALID_SOCKET : fd;
}

void CloseSocket(SOCKET s) {
    ::close(s);
}

bool SetNonBlocking(SOCKET s) {
    const int flags = ::fcntl(s, F_GETFL);
    if (flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0)
        return true;
    SetLastFromErrno(errno);
    return false;
}

int SocketFamily(SOCKET s) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    return ::getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len) == 0 ? ss.ss_family : 0;
}

bool BindAnyIPv4(SOCKET s, unsigned short port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        return true;
    SetLastFromErrno(errno);
    return false;
}

int LookUp(const std::string& host, unsigned short port, bool numericOnly,
           std::vector<SocketAddress>& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    const int err = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (err != 0) {
        // Any failure counts as a name here and leaves the last error untouched, so the caller can
        // go on to a full lookup.
        if (numericOnly)
            return kNotNumeric;
        // errno carries the cause only when the resolver reports EAI_SYSTEM, hence both values are
        // passed.
        WSASetLastError(WsaErrorFromResolver(err, errno));
        return kFailed;
    }
    found.clear();
    for (const addrinfo* ai = list; ai; ai = ai->ai_next)
        found.push_back(MakeAddress(ai->ai_family, ai->ai_addr, ai->ai_addrlen));
    ::freeaddrinfo(list);
    return 0;
}

int StartConnect(SOCKET s, const SocketAddress& address) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(address.bytes),
                  static_cast<socklen_t>(address.length)) == 0)
        return 0;
    // An interrupted connect goes on by itself, as one in progress does.
    if (errno == EINPROGRESS || errno == EINTR)
        return kWouldBlock;
    SetLastFromErrno(errno);
    return kFailed;
}

int ConnectOutcome(SOCKET s) {
    // Reading SO_ERROR also clears it, so a second call for the same failed attempt could report
    // 0: ask once per attempt.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
        soError = errno;
    if (soError == 0)
        return 0;
    SetLastFromErrno(soError);
    return kFailed;
}

void SetNoDelay(SOCKET s) {
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int SendSome(SOCKET s, const char* data, int len) {
    for (;;) {
        // Without MSG_NOSIGNAL, sending on a connection the peer has closed could raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = ::send(s, data, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n > 0)
            return static_cast<int>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kWouldBlock;
        // A send that returns 0 sets no errno, so EPIPE stands in for it. A `len` of 0 can end
        // here too, so it must be at least 1.
        SetLastFromErrno(n < 0 ? errno : EPIPE);
        return kFailed;
    }
}

int ReceiveSome(SOCKET s, char* data, int len) {
    for (;;) {
        const ssize_t n = ::recv(s, data, static_cast<size_t>(len), 0);
        // 0 is the peer's end, but a `len` of 0 can give 0 as well, so ask for at least 1 byte.
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        SetLastFromErrno(errno);
        return kFailed;
    }
}

SOCKET OpenWake() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        SetLastFromErrno(errno);
    return fd < 0 ? INVALID_SOCKET : fd;
}

void RaiseWake(SOCKET wake) {
    // An eventfd takes an 8-byte number and adds it to its counter; above 0 it polls as ready
    // until someone reads it, which nothing here does.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
}

void CloseWake(SOCKET wake) {
    ::close(wake);
}

}  // namespace detail

}  // namespace platform
