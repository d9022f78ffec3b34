#include "fd_io.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sodium.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrel::server {

namespace {

constexpr std::size_t kLingerDiscardLimit = 64 * 1024;

int PollTimeoutMs(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Round up so that the wait never ends just before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path, std::size_t most,
                                  const std::string& name) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return Error{name + ": cannot read: " + ErrnoText(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error{name + ": cannot read: " + ErrnoText(errno)};
    if (S_ISDIR(st.st_mode))
        return Error{name + ": is a folder, not a file"};
    const Error too_long{name + ": longer than " + std::to_string(most) + " bytes"};
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > most)
        return too_long;
    // A regular file's size, else (a pipe, a device) chunks up to the bound; one byte more
    // tells a file that goes on.
    std::string block;
    block.resize(std::min<std::size_t>(
        S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 64 * 1024, most + 1));
    std::size_t got = 0;
    auto give_up = [&](Error e) {
        sodium_memzero(block.data(), block.size());
        return e;
    };
    for (;;) {
        if (got == block.size()) {
            if (got > most)
                return give_up(too_long);
            std::string bigger(std::min(block.size() * 2, most + 1), '\0');
            std::copy(block.begin(), block.end(), bigger.begin());
            sodium_memzero(block.data(), block.size());
            block.swap(bigger);
        }
        const ssize_t n = ::read(fd.get(), block.data() + got, block.size() - got);
        if (n < 0 && SysErrorFromErrno(errno) == SysError::kInterrupted)
            continue;
        if (n < 0)
            return give_up(Error{name + ": cannot read: " + ErrnoText(errno)});
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > most)
        return give_up(too_long);
    sodium_memzero(block.data() + got, block.size() - got);
    block.resize(got);  // shrinking keeps the block
    return block;
}

const char* IoStatusName(IoStatus status) {
    switch (status) {
        case IoStatus::kOk:
            return "ok";
        case IoStatus::kClosed:
            return "closed by peer";
        case IoStatus::kTimeout:
            return "timed out";
        case IoStatus::kStopped:
            return "server stopping";
        case IoStatus::kFailed:
            return "socket error";
    }
    return "?";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);  // close is not retried on EINTR: the descriptor is gone
    fd_ = fd;
}

Channel::Ready Channel::WaitFor(short events, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
        const nfds_t count = stop_fd_ >= 0 ? 2 : 1;
        const int timeout = PollTimeoutMs(deadline);
        const int n = ::poll(fds, count, timeout);
        if (n < 0) {
            if (SysErrorFromErrno(errno) == SysError::kInterrupted)
                continue;
            return Ready::kFailed;
        }
        if (count == 2 && (fds[1].revents & POLLIN))
            return Ready::kStopped;
        if (fds[0].revents != 0)
            return Ready::kReady;  // errors show up in the next call
        if (Clock::now() >= deadline)
            return Ready::kTimeout;
        // poll's millisecond cap was reached before the deadline: wait again.
    }
}

IoResult Channel::ReadSome(char* buf, std::size_t size, Clock::time_point deadline) {
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, size, 0);
        if (n > 0)
            return {IoStatus::kOk, static_cast<std::size_t>(n), SysError::kNone};
        if (n == 0)
            return {IoStatus::kClosed, 0, SysError::kNone};
        const SysError err = SysErrorFromErrno(errno);
        if (err == SysError::kInterrupted)
            continue;
        if (err != SysError::kWouldBlock)
            return {IoStatus::kFailed, 0, err};
        if (const Ready r = WaitFor(POLLIN, deadline); r != Ready::kReady)
            return Unready(r, 0);
    }
}

IoResult Channel::WriteAll(std::string_view data, Clock::time_point deadline) {
    const std::string_view one[] = {data};
    return WriteParts(one, deadline, Pace{});
}

IoResult Channel::Unready(Ready r, std::size_t done) {
    switch (r) {
        case Ready::kTimeout:
            return {IoStatus::kTimeout, done, SysError::kNone};
        case Ready::kStopped:
            return {IoStatus::kStopped, done, SysError::kNone};
        case Ready::kReady:
        case Ready::kFailed:
            break;
    }
    return {IoStatus::kFailed, done, SysError::kFailed};
}

IoStatus Channel::AwaitPeerOrWake(int wake_fd, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[3] = {{fd_, POLLRDHUP, 0}, {wake_fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const nfds_t count = stop_fd_ >= 0 ? 3 : 2;
        const int n = ::poll(fds, count, PollTimeoutMs(deadline));
        if (n < 0) {
            if (SysErrorFromErrno(errno) == SysError::kInterrupted)
                continue;
            return IoStatus::kFailed;
        }
        if (count == 3 && (fds[2].revents & POLLIN))
            return IoStatus::kStopped;
        if (fds[0].revents != 0)
            return IoStatus::kClosed;
        if (fds[1].revents != 0)
            return IoStatus::kOk;
        if (Clock::now() >= deadline)
            return IoStatus::kTimeout;
    }
}

IoResult Channel::WriteAll(std::span<const std::string_view> parts, Clock::time_point deadline) {
    return WriteParts(parts, deadline, Pace{});
}

IoResult Channel::WriteAll(std::span<const std::string_view> parts, const Pace& pace) {
    return WriteParts(parts, Clock::now() + pace.window, pace);
}

namespace {

// Bytes the kernel holds for the socket that the peer has not acknowledged yet.
std::size_t Unacknowledged(int fd) {
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

}  // namespace

IoResult Channel::WriteParts(std::span<const std::string_view> parts, Clock::time_point deadline,
                             const Pace& pace) {
    constexpr std::size_t kBatch = 64;  // parts per sendmsg
    const bool paced = pace.window.count() > 0;
    // A paced send looks at what the peer took this often while the socket stays full: the
    // kernel reports room to write only once much of its buffer is free, which a slow reader
    // takes far longer than a window to free.
    const auto look_every = std::clamp<std::chrono::milliseconds>(
        pace.window / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    std::size_t sent = 0;
    std::size_t window_start = 0;  // bytes the peer had taken when the window began
    // Paced: true when the peer took the floor in this window, and so a new one begins.
    auto progressed = [&] {
        const std::size_t unacked = Unacknowledged(fd_);
        const std::size_t taken = sent > unacked ? sent - unacked : 0;
        if (taken < window_start + pace.floor_bytes && unacked > 0)
            return false;
        window_start = taken;
        deadline = Clock::now() + pace.window;
        return true;
    };
    // The tail (events 0) is looked at after 1 ms, then at doubling spans up to look_every:
    // a reader that keeps up has taken it all within a few milliseconds, and is not kept
    // waiting a whole span for the look that tells so.
    auto tail_every = std::chrono::milliseconds(1);
    auto wait = [&](short events) {
        for (;;) {
            auto every = look_every;
            if (events == 0) {
                every = tail_every;
                tail_every = std::min(tail_every * 2, look_every);
            }
            const auto until = paced ? std::min(deadline, Clock::now() + every) : deadline;
            const Ready r = WaitFor(events, until);
            if (events == 0 && r == Ready::kReady)
                return Ready::kFailed;  // no event asked for: the socket failed or hung up
            if (r != Ready::kTimeout || !paced)
                return r;
            if (!progressed() && Clock::now() >= deadline)
                return Ready::kTimeout;
            if (events == 0)
                return Ready::kReady;  // looked again: the caller checks the queue
        }
    };
    std::size_t part = 0;
    std::size_t offset = 0;  // bytes of parts[part] already sent
    while (part < parts.size()) {
        if (offset == parts[part].size()) {
            ++part;
            offset = 0;
            continue;
        }
        iovec iov[kBatch];
        std::size_t count = 0;
        for (std::size_t i = part; i < parts.size() && count < kBatch; ++i) {
            const std::size_t skip = i == part ? offset : 0;
            if (parts[i].size() == skip)
                continue;
            iov[count].iov_base = const_cast<char*>(parts[i].data() + skip);
            iov[count].iov_len = parts[i].size() - skip;
            ++count;
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            for (auto left = static_cast<std::size_t>(n); left > 0;) {
                const std::size_t take = std::min(left, parts[part].size() - offset);
                offset += take;
                left -= take;
                if (offset == parts[part].size()) {
                    ++part;
                    offset = 0;
                }
            }
            if (paced)
                progressed();
            continue;
        }
        const SysError err = SysErrorFromErrno(errno);
        if (err == SysError::kInterrupted)
            continue;
        if (err != SysError::kWouldBlock)
            return {IoStatus::kFailed, sent, err};
        if (const Ready r = wait(POLLOUT); r != Ready::kReady)
            return Unready(r, sent);
    }
    // Paced: what the kernel still holds beyond a window's floor reaches the peer under the
    // same rule before the caller closes, so that a slow reader's long tail is not left to an
    // orphaned socket; a short one is.
    while (paced && Unacknowledged(fd_) > pace.floor_bytes) {
        if (const Ready r = wait(0); r != Ready::kReady)
            return Unready(r, sent);
    }
    return {IoStatus::kOk, sent, SysError::kNone};
}

IoStatus Channel::Pause(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    for (;;) {
        if (stop_fd_ < 0) {
            // No stop descriptor: a plain timed poll on nothing.
            const int timeout = PollTimeoutMs(deadline);
            if (timeout == 0)
                return IoStatus::kOk;
            if (::poll(nullptr, 0, timeout) < 0 &&
                SysErrorFromErrno(errno) != SysError::kInterrupted) {
                return IoStatus::kFailed;
            }
            continue;
        }
        pollfd fd = {stop_fd_, POLLIN, 0};
        const int n = ::poll(&fd, 1, PollTimeoutMs(deadline));
        if (n > 0)
            return IoStatus::kStopped;
        if (n < 0 && SysErrorFromErrno(errno) != SysError::kInterrupted)
            return IoStatus::kFailed;
        if (Clock::now() >= deadline)
            return IoStatus::kOk;
    }
}

void Channel::Linger(Clock::time_point deadline) {
    ::shutdown(fd_, SHUT_WR);
    char buf[4096];
    std::size_t discarded = 0;
    while (discarded < kLingerDiscardLimit) {
        const IoResult r = ReadSome(buf, sizeof buf, deadline);
        if (r.status != IoStatus::kOk)
            break;
        discarded += r.bytes;
    }
    // What a client sends after its reply (a second request, say) may hold a password too.
    sodium_memzero(buf, sizeof buf);
}

}  // namespace tavrel::server
