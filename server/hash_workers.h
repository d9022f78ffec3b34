// Password hashing in worker processes. Each argon2id hash maps, faults in and unmaps its
// whole memory; threads of one process contend on its single address space for that, while
// single-threaded processes with their own address spaces scale with the cores. The import
// starts one worker per hashing thread: the server's own executable in a hidden mode, spoken
// to over a socket pair with length-prefixed frames.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fd_io.h"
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
    HashWorker(pid_t pid, UniqueFd sock) : pid_(pid), sock_(std::move(sock)) {}
    // Closes the socket, reaps the process and says how it ended.
    std::string Bury();

    pid_t pid_;
    UniqueFd sock_;
};

// `count` workers of `exe`, or an error (and none) if any of them cannot be started.
Result<std::vector<std::unique_ptr<HashWorker>>> SpawnHashWorkers(const std::string& exe,
                                                                  unsigned count);

}  // namespace tavrel::server
