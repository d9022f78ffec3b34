/*
 * Runs the server under test in two ways, inside the test process or as a spawned child, and
 * observes it through client connections, log lines and read-only database handles. Rig builds
 * hasher, storage, accounts and server in that order and gathers the server's log lines in a
 * vector shared with waiting tests under one mutex. ServerProcess spawns the executable and learns
 * its port from the first line of its standard output. Failures surface as empty optionals, -1, a
 * port of 0 or a null server_, so a test checks ok() or ready() before it goes on.
 */
#include "rig.h"

#include "server_command.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <regex>

extern char** environ;

namespace tavrel::server::test {

namespace {

// Only there so that a broken server fails a test instead of hanging it.
constexpr auto kSafetyTimeout = std::chrono::seconds(60);

}  // namespace

int CountFromEnv(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole value must be a number: "12" gives 12, while "12x" stops at the x and gives the
    // fallback. The upper bound is checked while n is still a long, which also catches the
    // LONG_MAX that strtol returns on overflow, so the cast to int loses nothing.
    return (*end == '\0' && n > 0 && n <= 1'000'000) ? static_cast<int>(n) : fallback;
}

unsigned SeedFromEnv(const char* test) {
    // An override has to lie in CountFromEnv's range, 1 to 1'000'000; otherwise the fixed seed is
    // used. The line printed next shows the seed really in effect.
    const unsigned seed = static_cast<unsigned>(CountFromEnv("TAVREL_RELIABILITY_SEED", 20240611));
    std::cout << test << ": seed " << seed << " (TAVREL_RELIABILITY_SEED)" << std::endl;
    return seed;
}

void Figure(const std::string& text) {
    std::cout << "figure: " << text << std::endl;
}

Config RigConfig() {
    Config c;
    c.hash_cost = HashCost::kMin;
    c.login_delay = std::chrono::milliseconds(0);
    c.login_failures_per_second = 10000;  // the attack tests set the ceiling themselves
    // Far more lines than a test produces, so the limits drop none and tests can compare exact
    // line counts.
    c.log_limits.lines_per_origin = c.log_limits.lines_in_all = 1 << 30;
    c.connection_timeout = std::chrono::seconds(20);
    return c;
}

Rig::Rig(const Config& config) {
    // Each early return in this constructor leaves server_ null, which is what ok() reports.
    if (dir_.path().empty() || !InitCrypto())
        return;
    hasher_ = std::make_unique<PasswordHasher>(config.hash_cost);
    // The callback hashes through hasher_, so the hasher has to exist before the storage is
    // opened.
    auto storage = Storage::Open(db_path(), [this] { return hasher_->Hash(kRigPassword); });
    if (!storage) {
        ADD_FAILURE() << storage.error().message;
        return;
    }
    storage_ = std::move(storage).value();
    accounts_ = std::make_unique<Accounts>(*storage_, *hasher_);
    // The callback keeps a pointer to this Rig, which stays valid because a Rig can be neither
    // copied nor moved.
    auto server = Server::Start(config, *accounts_, [this](const std::string& line) {
        {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        }
        // Notified after the lock is released, so that a woken WaitForLog does not at once block
        // on the mutex.
        log_grew_.notify_all();
    });
    if (!server) {
        ADD_FAILURE() << server.error().message;
        return;
    }
    server_ = std::move(server).value();
}

Rig::~Rig() {
    // The server goes first, while the accounts and storage it works on still exist. Leaving this
    // to the members' own destruction would destroy the log mutex and vector before server_, since
    // they are declared after it, and the log callback uses both.
    Stop();
    server_.reset();
    accounts_.reset();
    storage_.reset();
}

void Rig::Stop() {
    if (server_)
        server_->Stop();
}

std::vector<std::string> Rig::Log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

std::vector<std::string> Rig::WaitForLog(std::size_t n) const {
    std::unique_lock lock(log_mutex_);
    // On a timeout the lines gathered so far are returned, so a caller that needs n lines must
    // check the size.
    log_grew_.wait_for(lock, kSafetyTimeout, [&] { return log_.size() >= n; });
    return log_;
}

std::optional<std::int32_t> Rig::Request(std::int32_t code, std::string_view fields,
                                         const char* source_ip) const {
    TestClient c(port(), source_ip);
    if (!c.Send(LoginBytes("admin", kRigPassword)))
        return std::nullopt;
    const auto login = ReadLoginStatus(c);
    if (!login || *login != 0)
        return std::nullopt;
    if (!c.Send(Int32(code)))
        return std::nullopt;
    // With empty fields the second send is skipped and the request is the code alone.
    if (!fields.empty() && !c.Send(fields))
        return std::nullopt;
    const auto reply = c.ReadInt32();
    if (reply && !c.ReadsEnd())
        return std::nullopt;  // nothing may follow the reply
    return reply;
}

std::optional<std::vector<Record>> Rig::List() const {
    TestClient c(port());
    if (!c.Send(LoginBytes("admin", kRigPassword)))
        return std::nullopt;
    const auto login = ReadLoginStatus(c);
    if (!login || *login != 0 || !c.Send(Int32(kList)))
        return std::nullopt;
    auto list = ReadList(c);
    if (list && !c.ReadsEnd())
        return std::nullopt;
    return list;
}

std::optional<std::int32_t> Rig::LoginStatus(std::string_view account, std::string_view password,
                                             const char* source_ip) const {
    TestClient c(port(), source_ip);
    if (!c.Send(LoginBytes(account, password)))
        return std::nullopt;
    return ReadLoginStatus(c);
}

std::optional<std::string> Rig::StoredHash(std::string_view user_id) const {
    sqlite3* db = nullptr;
    std::optional<std::string> out;
    if (sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT password_hash FROM accounts WHERE user_id = ?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            // Bound as a blob, which SQLite never treats as equal to a text value, so the type has
            // to match how the column is stored. SQLITE_TRANSIENT makes SQLite take its own copy
            // of the bytes.
            sqlite3_bind_blob(st, 1, user_id.data(), static_cast<int>(user_id.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        // Reached on a failed prepare too, where st is null and finalizing does nothing. The hash
        // was copied into out before this, as the column's text dies with the statement.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

int ConnectRaw(std::uint16_t port, const char* source_ip) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (source_ip != nullptr) {
        sockaddr_in src{};
        // The source port stays 0, so the kernel picks a free one and just the address is fixed.
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source_ip, &src.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t CountHolding(const std::vector<std::string>& log, std::string_view part) {
    std::size_t n = 0;
    for (const auto& line : log)
        n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
}

std::string IntegrityCheck(const std::string& db_path) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 5 s for a lock held by a running server instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            result.clear();
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                if (!result.empty())
                    result += "; ";
                result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
            // Any end other than SQLITE_DONE adds the error text, so a check broken off midway
            // cannot read as a plain "ok".
            if (rc != SQLITE_DONE)
                result += std::string("[step: ") + sqlite3_errmsg(db) + "]";
        } else {
            result = std::string("cannot prepare: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

ServerProcess::ServerProcess(const std::vector<std::string>& args, const char* admin_password,
                             const std::string& stderr_path) {
    const ServerCommand command(args, admin_password);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps its
    // standard output while both original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // A process group of its own, which the watcher of leftovers kills if the test dies.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new group whose ID equals its pid, which is why the kill
    // command below can use "-PID".
    posix_spawnattr_setpgroup(&attr, 0);
    if (::posix_spawn(&pid_, command.argv()[0], &fa, &attr, command.argv(), command.envp()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (pid_ > 0)
        leftovers_ = std::make_unique<testing_support::Leftovers>(
            "kill -KILL \"-$1\"", std::vector<std::string>{std::to_string(pid_)});

    // The ready line: "listening on 127.0.0.1:PORT".
    std::string line;
    char c = 0;
    const auto deadline = std::chrono::steady_clock::now() + kSafetyTimeout;
    while (pid_ > 0 && c != '\n' && std::chrono::steady_clock::now() < deadline) {
        // Built anew each round, so revents is 0 after a timeout or EINTR and the loop goes back
        // to check the deadline. If the child exits early, the hang-up leads to a read of 0 bytes,
        // which ends the loop; this relies on the parent having closed its write end.
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR)
            break;
        if ((p.revents & (POLLIN | POLLHUP)) == 0)
            continue;
        if (::read(out[0], &c, 1) != 1)
            break;
        if (c != '\n')
            line += c;
    }
    ::close(out[0]);
    std::smatch m;
    // A partial or different line leaves port_ at 0, so ready() stays false.
    if (std::regex_match(line, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))")))
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Wait();
    }
}

void ServerProcess::Signal(int sig) const {
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int ServerProcess::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused by the system. Clearing it turns later Signal calls and
    // the destructor's kill into no-ops, and a second Wait returns -1.
    pid_ = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A server ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace tavrel::server::test
