// Password hashing in worker processes. Each argon2id hash maps, faults in and unmaps its
// whole memory; threads of one process contend on its single address space for that, while
// single-threaded processes with their own address spaces scale with the cores. The import
// starts one worker per hashing thread: the server's own executable in a hidden mode, spoken
// to over a socket pair with length-prefixed frames.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fd_io.h"
#include "log.h"
#include "status.h"

namespace tavrel::server {

// argv[1] of an executable started as a hash worker; argv[2] is the parent's process ID.
inline constexpr std::string_view kHashWorkerArg = "--hash-worker";

// The worker's side: serves the requests arriving on `fd` one at a time until the end of the
// stream, and returns the exit code. Never returns if the parent is already gone.
int RunHashWorker(int fd, pid_t parent);

// One worker process and the parent's end of its socket.
class HashWorker {
public:
    // Starts `exe` as a worker and waits for its greeting. The worker is killed when the
    // thread that calls this ends, so call it from a thread that outlives the worker's use.
    static Result<std::unique_ptr<HashWorker>> Spawn(const std::string& exe);
    // Closes the socket (the worker ends on the end of stream) and reaps the process.
    ~HashWorker();
    HashWorker(const HashWorker&) = delete;
    HashWorker& operator=(const HashWorker&) = delete;

    // crypto_pwhash_str of `password` at the given cost, computed by the worker. An error
    // when it cannot (then alive() tells whether the worker is still there). One call at a
    // time.
    Result<std::string> Hash(std::string_view password, unsigned long long ops, std::size_t mem);
    bool alive() const { return sock_.valid(); }
    pid_t pid() const { return pid_; }

private:
    friend Result<std::vector<std::unique_ptr<HashWorker>>> SpawnHashWorkers(const std::string&,
                                                                             unsigned);
    HashWorker(pid_t pid, UniqueFd sock) : pid_(pid), sock_(std::move(sock)) {}
    // Starts the process without waiting for it; AwaitGreeting waits for it to be ready.
    static Result<std::unique_ptr<HashWorker>> Start(const std::string& exe);
    Status AwaitGreeting();
    // Closes the socket, reaps the process and says how it ended.
    std::string Bury();

    pid_t pid_;
    UniqueFd sock_;
};

// `count` workers of `exe`, or an error (and none) if any of them cannot be started.
Result<std::vector<std::unique_ptr<HashWorker>>> SpawnHashWorkers(const std::string& exe,
                                                                  unsigned count);

// Workers shared by every session: a hash takes a free worker, waiting while all are busy, so
// hashes run on as many cores as there are workers and no more at once. A worker that ends is
// told to the log and left out.
class HashPool {
public:
    HashPool(std::vector<std::unique_ptr<HashWorker>> workers, LogSink log);
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // The hash computed by a worker, or its failure; nullopt when no worker is left or the one
    // that took it ended meanwhile (the caller then hashes in its own process).
    std::optional<Result<std::string>> Hash(std::string_view password, unsigned long long ops,
                                            std::size_t mem);
    // Workers still there.
    std::size_t alive() const;

private:
    std::vector<std::unique_ptr<HashWorker>> workers_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<HashWorker*> idle_;
    std::size_t alive_;
    LogSink log_;
};

}  // namespace tavrel::server
