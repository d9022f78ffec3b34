#include "hash_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sys_error.h"

namespace tavrel::server {

namespace {

// Frames: a 32-bit little-endian body length, then the body.
//   request: 64-bit opslimit, 64-bit memlimit, the password's bytes
//   answer:  one status byte (kAnswerHash, then the crypto_pwhash_str text; or kAnswerFailed)
//   greeting, sent once at start: kGreeting
constexpr std::size_t kRequestHead = 16;
constexpr std::size_t kMaxPassword = std::size_t{1} << 24;
constexpr std::size_t kMaxFrame = kRequestHead + kMaxPassword;
constexpr char kAnswerHash = 'H';
constexpr char kAnswerFailed = 'F';
constexpr std::string_view kGreeting = "tavrel-hash-worker 1";
constexpr int kGreetingTimeoutMs = 10000;

void PutLe(char* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint64_t GetLe(const char* in, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

// Blocking transfers across interruptions and partial sends; false on an error or, for
// reads, the end of the stream (`eof` tells which).
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && SysErrorFromErrno(errno) == SysError::kInterrupted)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecvAll(int fd, char* data, std::size_t size, bool* eof = nullptr) {
    if (eof != nullptr)
        *eof = false;
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && SysErrorFromErrno(errno) == SysError::kInterrupted)
            continue;
        if (n == 0 && eof != nullptr)
            *eof = true;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendFrame(int fd, std::string_view body) {
    char head[4];
    PutLe(head, body.size(), 4);
    return SendAll(fd, head, sizeof head) && SendAll(fd, body.data(), body.size());
}

// Reads one frame's body into `body` (a block reserved once at its size, never grown).
bool RecvFrame(int fd, std::string& body, std::size_t max, bool* eof = nullptr) {
    char head[4];
    if (!RecvAll(fd, head, sizeof head, eof))
        return false;
    const std::size_t size = GetLe(head, 4);
    if (size > max)
        return false;
    body.assign(size, '\0');
    return RecvAll(fd, body.data(), size);
}

void Wipe(std::string& s) {
    sodium_memzero(s.data(), s.size());
}

}  // namespace

int RunHashWorker(int fd, pid_t parent) {
    // Ends with the parent, even one that dies without closing our socket; a parent gone
    // before this line is seen as a new parent process ID.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    ::prctl(PR_SET_NAME, "tavrel-hashwkr", 0, 0, 0);  // not "exe", after /proc/self/exe
    if (::getppid() != parent)
        return 1;
    // The passwords pass through here: no core file and no reading of our memory by other
    // processes of the user, whatever the parent allowed for itself.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (sodium_init() < 0)
        return 1;
    if (!SendFrame(fd, kGreeting))
        return 1;

    std::string request;
    request.reserve(4096);
    for (;;) {
        bool eof = false;
        const bool got = RecvFrame(fd, request, kMaxFrame, &eof);
        if (!got || request.size() < kRequestHead) {
            Wipe(request);
            return got || eof ? 0 : 1;
        }
        const unsigned long long ops = GetLe(request.data(), 8);
        const std::size_t mem = static_cast<std::size_t>(GetLe(request.data() + 8, 8));
        char answer[1 + crypto_pwhash_STRBYTES];
        const bool hashed = crypto_pwhash_str(answer + 1, request.data() + kRequestHead,
                                              request.size() - kRequestHead, ops, mem) == 0;
        Wipe(request);
        answer[0] = hashed ? kAnswerHash : kAnswerFailed;
        const std::size_t size = hashed ? 1 + std::strlen(answer + 1) : 1;
        if (!SendFrame(fd, std::string_view(answer, size)))
            return 1;
    }
}

Result<std::unique_ptr<HashWorker>> HashWorker::Start(const std::string& exe) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return Error{"socketpair: " + ErrnoText(errno)};
    UniqueFd mine(fds[0]);
    UniqueFd theirs(fds[1]);

    // The worker gets its socket as standard input, nothing for standard output, our standard
    // error, no other descriptor, default signal handling, and an empty environment: nothing
    // secret reaches it but through the socket.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string parent = std::to_string(::getpid());
    const std::string arg(kHashWorkerArg);
    char* argv[] = {const_cast<char*>("tavrel-server"), const_cast<char*>(arg.c_str()),
                    const_cast<char*>(parent.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return Error{"cannot start " + exe + ": " + ErrnoText(rc)};
    theirs.reset();
    return std::unique_ptr<HashWorker>(new HashWorker(pid, std::move(mine)));
}

Status HashWorker::AwaitGreeting() {
    // A program that is not a worker (or one that failed to start) does not greet.
    pollfd p{sock_.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, kGreetingTimeoutMs);
    } while (ready < 0 && SysErrorFromErrno(errno) == SysError::kInterrupted);
    std::string greeting;
    if (ready != 1 || !RecvFrame(sock_.get(), greeting, 64) || greeting != kGreeting) {
        ::kill(pid_, SIGKILL);
        return Error{"hash worker " + std::to_string(pid_) + " did not start: " + Bury()};
    }
    return {};
}

Result<std::unique_ptr<HashWorker>> HashWorker::Spawn(const std::string& exe) {
    auto worker = Start(exe);
    if (!worker)
        return worker.error();
    if (Status greeted = (*worker)->AwaitGreeting(); !greeted)
        return greeted.error();
    return worker;
}

HashWorker::~HashWorker() {
    Bury();
}

std::string HashWorker::Bury() {
    if (!sock_.valid())
        return "ended";
    sock_.reset();
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && SysErrorFromErrno(errno) == SysError::kInterrupted);
    if (got != pid_)
        return "ended";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

Result<std::string> HashWorker::Hash(std::string_view password, unsigned long long ops,
                                     std::size_t mem) {
    if (!sock_.valid())
        return Error{"hash worker " + std::to_string(pid_) + " ended"};
    if (password.size() > kMaxPassword)
        return Error{"password too long for a hash worker"};
    std::string request(kRequestHead + password.size(), '\0');
    PutLe(request.data(), ops, 8);
    PutLe(request.data() + 8, mem, 8);
    if (!password.empty())
        std::memcpy(request.data() + kRequestHead, password.data(), password.size());
    const bool sent = SendFrame(sock_.get(), request);
    Wipe(request);
    std::string answer;
    if (!sent || !RecvFrame(sock_.get(), answer, 1 + crypto_pwhash_STRBYTES))
        return Error{"hash worker " + std::to_string(pid_) + " " + Bury()};
    const std::string_view hash = std::string_view(answer).substr(answer.empty() ? 0 : 1);
    if (answer.empty() || answer[0] != kAnswerHash || hash.rfind("$argon2id$", 0) != 0 ||
        hash.find('\0') != std::string_view::npos)
        return Error{"hash worker " + std::to_string(pid_) + ": hashing failed (out of memory?)"};
    return std::string(hash);
}

Result<std::vector<std::unique_ptr<HashWorker>>> SpawnHashWorkers(const std::string& exe,
                                                                  unsigned count) {
    // All started first, then greeted: they start up side by side.
    std::vector<std::unique_ptr<HashWorker>> workers;
    workers.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        auto worker = HashWorker::Start(exe);
        if (!worker)
            return worker.error();
        workers.push_back(std::move(worker).value());
    }
    for (auto& worker : workers) {
        if (Status greeted = worker->AwaitGreeting(); !greeted)
            return greeted.error();
    }
    return workers;
}

HashPool::HashPool(std::vector<std::unique_ptr<HashWorker>> workers, LogSink log)
    : workers_(std::move(workers)), alive_(workers_.size()), log_(std::move(log)) {
    idle_.reserve(workers_.size());
    for (const auto& w : workers_)
        idle_.push_back(w.get());
}

std::optional<Result<std::string>> HashPool::Hash(std::string_view password, unsigned long long ops,
                                                  std::size_t mem) {
    HashWorker* worker = nullptr;
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return !idle_.empty() || alive_ == 0; });
        if (idle_.empty())
            return std::nullopt;
        worker = idle_.back();
        idle_.pop_back();
    }
    Result<std::string> hash = worker->Hash(password, ops, mem);
    const bool lost = !worker->alive();
    std::size_t left = 0;
    {
        std::lock_guard lock(mutex_);
        if (lost)
            left = --alive_;
        else
            idle_.push_back(worker);
    }
    if (!lost) {
        freed_.notify_one();
        return hash;
    }
    freed_.notify_all();  // with none left, every waiter hashes on its own
    if (log_)
        log_(hash.error().message + "; " + std::to_string(left) + " hash workers left");
    return std::nullopt;
}

std::size_t HashPool::alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
}

}  // namespace tavrel::server
