// Non-blocking socket I/O with deadlines, woken early by the server's stop descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "status.h"
#include "sys_error.h"

namespace tavrel::server {

using Clock = std::chrono::steady_clock;

enum class IoStatus {
    kOk,
    kClosed,   // orderly end of stream from the peer
    kTimeout,  // the deadline passed
    kStopped,  // the server is stopping
    kFailed,   // reset or other socket error
};

const char* IoStatusName(IoStatus status);

struct IoResult {
    IoStatus status = IoStatus::kOk;
    std::size_t bytes = 0;
    SysError error = SysError::kNone;  // set when status is kFailed
};

// The whole of the file at `path`, at most `most` bytes: a folder, a file that cannot be read
// or one longer than that (a device without end, say) is an error that begins with `name`.
// The block is never grown by copying, and wiped when it is given up, as it may hold passwords.
Result<std::string> ReadWholeFile(const std::string& path, std::size_t most,
                                  const std::string& name);

// Owns a file descriptor; closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// One connected, non-blocking socket plus the stop descriptor to watch while waiting.
class Channel {
public:
    Channel(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

    // Reads at least one byte (up to size) unless the deadline, the stop or the end comes first.
    IoResult ReadSome(char* buf, std::size_t size, Clock::time_point deadline);

    // Sends all of data, across partial sends.
    IoResult WriteAll(std::string_view data, Clock::time_point deadline);
    // Sends the parts one after the other as one stream, many of them per system call.
    IoResult WriteAll(std::span<const std::string_view> parts, Clock::time_point deadline);

    // Judged by progress: the peer must take at least `floor_bytes` (or what is left, if less)
    // within each `window`. A slow reader gets everything; one that stalls is dropped after a
    // window (kTimeout).
    struct Pace {
        std::chrono::milliseconds window{0};
        std::size_t floor_bytes = 0;
    };
    IoResult WriteAll(std::span<const std::string_view> parts, const Pace& pace);

    // While no byte is read: waits until `wake_fd` is readable (kOk), the deadline passes
    // (kTimeout), the peer is gone or has closed its side, or the socket was shut down here
    // (kClosed), or the server stops (kStopped). Unread input does not end the wait.
    IoStatus AwaitPeerOrWake(int wake_fd, Clock::time_point deadline);

    // Waits for the given time; returns kStopped if the server stops meanwhile.
    IoStatus Pause(std::chrono::milliseconds duration);

    // After the last reply: stop sending, then read and discard what the peer still sends
    // (up to a limit) until it closes or the deadline passes, so that unread input does not
    // turn our close into a reset that could destroy the reply in flight.
    void Linger(Clock::time_point deadline);

private:
    enum class Ready { kReady, kTimeout, kStopped, kFailed };
    // With a pace (window > 0), `deadline` moves on each time the floor is met.
    IoResult WriteParts(std::span<const std::string_view> parts, Clock::time_point deadline,
                        const Pace& pace);
    Ready WaitFor(short events, Clock::time_point deadline);
    // The result of a transfer that has moved `done` bytes and whose wait ended with `r`
    // (not kReady).
    static IoResult Unready(Ready r, std::size_t done);

    int fd_;
    int stop_fd_;
};

}  // namespace tavrel::server
