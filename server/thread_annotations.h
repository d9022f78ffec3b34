// The server's locks, annotated for clang's thread-safety analysis (-Wthread-safety, the
// `tsa` preset): which mutex guards which member, and which functions need it held, are
// checked by the compiler instead of comments. Under another compiler the annotations are
// empty and the types are plain std::mutex and std::timed_mutex underneath.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TAVREL_TSA(x) __attribute__((x))
#else
#define TAVREL_TSA(x)
#endif

#define CAPABILITY(x) TAVREL_TSA(capability(x))
#define SCOPED_CAPABILITY TAVREL_TSA(scoped_lockable)
#define GUARDED_BY(x) TAVREL_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) TAVREL_TSA(pt_guarded_by(x))
#define REQUIRES(...) TAVREL_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TAVREL_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVREL_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TAVREL_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVREL_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TAVREL_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TAVREL_TSA(no_thread_safety_analysis)

namespace tavrel::server {

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

private:
    friend class CondVar;
    std::mutex m_;
};

// A mutex whose lock can give up after a while.
class CAPABILITY("mutex") TimedMutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    template <class Rep, class Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> wait) TRY_ACQUIRE(true) {
        return m_.try_lock_for(wait);
    }

private:
    std::timed_mutex m_;
};

struct AdoptLock {};
inline constexpr AdoptLock kAdoptLock{};

// Holds `M` for its scope: locked here, or adopted when the caller locked it already. Unlock
// and Lock let it go for a while within the scope.
template <class M>
class SCOPED_CAPABILITY ScopedLock {
public:
    explicit ScopedLock(M& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ScopedLock(M& m, AdoptLock) REQUIRES(m) : m_(m) {}
    ~ScopedLock() RELEASE() {
        if (held_)
            m_.unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Unlock() RELEASE() {
        m_.unlock();
        held_ = false;
    }
    void Lock() ACQUIRE() {
        m_.lock();
        held_ = true;
    }

private:
    M& m_;
    bool held_ = true;
};
using MutexLock = ScopedLock<Mutex>;

// A condition variable over Mutex. Waits are loops in the caller (while (!ready) Wait(...)),
// so the condition is read where the analysis sees the lock held.
class CondVar {
public:
    void Wait(Mutex& m) REQUIRES(m) {
        std::unique_lock<std::mutex> lock(m.m_, std::adopt_lock);
        cv_.wait(lock);
        lock.release();
    }
    // False once `until` has passed.
    template <class Clock, class Duration>
    bool WaitUntil(Mutex& m, std::chrono::time_point<Clock, Duration> until) REQUIRES(m) {
        std::unique_lock<std::mutex> lock(m.m_, std::adopt_lock);
        const bool woken = cv_.wait_until(lock, until) == std::cv_status::no_timeout;
        lock.release();
        return woken;
    }
    void NotifyOne() { cv_.notify_one(); }
    void NotifyAll() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};

}  // namespace tavrel::server
