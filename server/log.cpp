/*
 * Writes log lines whole to standard error and bounds how many connection lines go out per
 * interval. Limited passes a line to the sink while both budgets last and otherwise only counts
 * it; the counts come out when a later Limited or Flush call finds the interval over. Nothing here
 * runs on a timer, so once lines stop coming only a Flush call brings out the last summary.
 * Summaries reach the sink with mutex_ held, so a sink must not call back into Limited or Flush.
 */
#include "log.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "sys_error.h"

namespace tavrel::server {

LogSink StderrLog() {
    return [](const std::string& line) {
        // The line and its end in one call, so a line costs one system call and lines
        // from different sessions never interleave.
        char newline = '\n';
        iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
        iovec* part = parts;
        int left = 2;
        // One mutex for the whole process, whichever sink is used: a partial write needs further
        // calls, and another thread's line could land between them.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        while (left > 0) {
            const ssize_t n = ::writev(STDERR_FILENO, part, left);
            if (n < 0) {
                if (SysErrorFromErrno(errno) == SysError::kInterrupted)
                    continue;
                return;  // nowhere left to report it
            }
            auto done = static_cast<std::size_t>(n);
            // For a 10-byte line, a first result of 4 leaves 6 bytes of it and the newline. A
            // result of 10 finishes the line exactly and leaves only the newline. An empty line
            // has length 0 and counts as done.
            while (left > 0 && done >= part->iov_len) {
                done -= part->iov_len;
                ++part;
                --left;
            }
            if (left > 0) {
                part->iov_base = static_cast<char*>(part->iov_base) + done;
                part->iov_len -= done;
            }
        }
    };
}

}  // namespace tavrel::server

namespace tavrel::server {

LogLimiter::LogLimiter(LogSink sink, Limits limits) : sink_(std::move(sink)), limits_(limits) {}

void LogLimiter::Always(const std::string& line) {
    sink_(line);
}

void LogLimiter::StartInterval(Clock::time_point now) {
    interval_start_ = now;
    started_ = true;
    written_ = 0;
    suppressed_ = 0;
    origins_.clear();
}

void LogLimiter::Limited(const std::string& origin, const std::string& kind,
                         const std::string& line, Clock::time_point now) {
    MutexLock lock(mutex_);
    if (!started_ || now - interval_start_ >= limits_.interval) {
        WriteSummary();
        StartInterval(now);
    }
    auto it = origins_.find(origin);
    if (it == origins_.end()) {
        // Many addresses (a wide IPv6 prefix) are counted together beyond a number of them.
        constexpr std::size_t kMaxOrigins = 4096;
        // The shared entry has one budget for everyone in it, and the map stops at 4097 entries.
        it = origins_.try_emplace(origins_.size() < kMaxOrigins ? origin : "(further origins)")
                 .first;
    }
    Origin& o = it->second;
    // With the defaults, five origins writing 10 lines each use up the 50, so a sixth origin's
    // first line is only counted.
    if (o.written < limits_.lines_per_origin && written_ < limits_.lines_in_all) {
        ++o.written;
        ++written_;
        // The sink may block on its output, so other sessions must not wait for it on mutex_.
        lock.Unlock();
        sink_(line);
        return;
    }
    ++o.suppressed;
    ++suppressed_;
    ++o.kinds[kind];
}

std::optional<LogLimiter::Clock::duration> LogLimiter::Flush(Clock::time_point now) {
    MutexLock lock(mutex_);
    if (!started_)
        return std::nullopt;
    if (now - interval_start_ >= limits_.interval) {
        WriteSummary();
        started_ = false;
        origins_.clear();
        return std::nullopt;
    }
    if (suppressed_ == 0)
        return std::nullopt;
    // With a 10 s interval and a line held back, a call 4 s in returns 6 s: the time after which
    // to call again.
    return interval_start_ + limits_.interval - now;
}

void LogLimiter::WriteSummary() {
    if (suppressed_ == 0)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.interval).count();
    auto describe = [](const std::map<std::string, long long>& kinds) {
        std::string out;
        for (const auto& [kind, n] : kinds) {
            out += out.empty() ? " (" : ", ";
            out += std::to_string(n) + " " + kind;
        }
        return out + ")";
    };
    int listed = 0;
    long long other_lines = 0;
    int other_origins = 0;
    std::map<std::string, long long> other_kinds;
    for (const auto& [origin, o] : origins_) {
        if (o.suppressed == 0)
            continue;
        // The map is sorted by key, so the origins named are the first in string order, not those
        // with the highest counts.
        if (listed < limits_.summary_origins) {
            ++listed;
            sink_(origin + " " + std::to_string(o.suppressed) + " more connections in " +
                  std::to_string(seconds) + " s not logged one by one" + describe(o.kinds));
            continue;
        }
        ++other_origins;
        other_lines += o.suppressed;
        for (const auto& [kind, n] : o.kinds)
            other_kinds[kind] += n;
    }
    if (other_origins > 0) {
        sink_(std::to_string(other_origins) + " other origins " + std::to_string(other_lines) +
              " more connections in " + std::to_string(seconds) + " s not logged one by one" +
              describe(other_kinds));
    }
    // After Flush closes an interval, the next Limited calls this again; the zero makes it return
    // at once.
    suppressed_ = 0;
}

}  // namespace tavrel::server
