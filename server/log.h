// Where the server's log lines go: one line per connection, plus start-up notes.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "thread_annotations.h"

namespace tavrel::server {

using LogSink = std::function<void(const std::string& line)>;

// Writes each line whole to standard error.
LogSink StderrLog();

// Keeps an attack from growing the log faster than a fixed rate. Lines of connections that did
// not log in are written in full up to a budget per origin and one for the whole server in each
// interval; the rest are counted by kind, and when the interval has ended one line per origin
// (up to a number of origins, then one line for all others) gives the counts. Lines of logged-in
// sessions (the administrator's requests) are always written.
class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds interval{10'000};
        int lines_per_origin = 10;
        int lines_in_all = 50;
        int summary_origins = 20;
    };

    LogLimiter(LogSink sink, Limits limits);
    explicit LogLimiter(LogSink sink) : LogLimiter(std::move(sink), Limits{}) {}

    void Always(const std::string& line) EXCLUDES(mutex_);
    // `kind` names the event in the summary ("login refused", "too many connections", ...).
    void Limited(const std::string& origin, const std::string& kind, const std::string& line,
                 Clock::time_point now = Clock::now()) EXCLUDES(mutex_);
    // Writes the summary of an interval that has ended; returns how long until the current one
    // ends, or nullopt when nothing waits to be summed up.
    std::optional<Clock::duration> Flush(Clock::time_point now = Clock::now()) EXCLUDES(mutex_);

private:
    struct Origin {
        int written = 0;
        long long suppressed = 0;
        std::map<std::string, long long> kinds;
    };
    void StartInterval(Clock::time_point now) REQUIRES(mutex_);
    void WriteSummary() REQUIRES(mutex_);

    LogSink sink_;
    Limits limits_;
    Mutex mutex_;
    Clock::time_point interval_start_ GUARDED_BY(mutex_){};
    bool started_ GUARDED_BY(mutex_) = false;
    int written_ GUARDED_BY(mutex_) = 0;
    long long suppressed_ GUARDED_BY(mutex_) = 0;
    std::map<std::string, Origin> origins_ GUARDED_BY(mutex_);
};

}  // namespace tavrel::server
