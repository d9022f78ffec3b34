// A real tavrel-server for the end-to-end tests: started as a child process on a free
// loopback port with a database of its own in a temporary folder, stopped with SIGTERM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server_command.h"
#include "support/leftovers.h"

namespace e2e {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-e2e-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
        m_leftovers = std::make_unique<testing_support::Leftovers>("rm -rf -- \"$1\"",
                                                                   std::vector{m_path.string()});
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(std::string_view name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::unique_ptr<testing_support::Leftovers> m_leftovers;  // released after the folder is gone
};

class ServerProcess {
public:
    // Waiting for the ready line gives up after this long.
    static constexpr int kStartPatienceMs = 30000;

    // Starts the server on a new database whose administrator password is `adminPassword`.
    ServerProcess(const TempDir& dir, const std::string& adminPassword) {
        const tavrel::server::test::ServerCommand command(
            {"--db", dir.File("accounts.db"), "--port", "0", "--hash-cost", "min",
             "--login-delay-ms", "0"},
            adminPassword.c_str());

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_out = out[0];
        // The log goes to a file, so a chatty server never blocks on a full pipe.
        const std::string log = dir.File("server.log");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A process group of its own, which the watcher of leftovers kills if the test dies.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        const int rc =
            ::posix_spawn(&m_pid, command.argv()[0], &fa, &attr, command.argv(), command.envp());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (rc != 0) {
            m_pid = -1;
            throw std::runtime_error(std::string("cannot start ") + command.argv()[0]);
        }
        m_leftovers = std::make_unique<testing_support::Leftovers>(
            "kill -KILL \"-$1\"", std::vector{std::to_string(m_pid)});

        const std::string ready = FirstLine();
        std::smatch m;
        if (!std::regex_match(ready, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) {
            ::kill(m_pid, SIGKILL);  // no destructor runs for an object never made
            Wait();
            ::close(m_out);
            throw std::runtime_error("unexpected ready line: " + ready);
        }
        m_port = std::stoi(m[1]);
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        ::close(m_out);
    }
    pid_t pid() const { return m_pid; }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return m_port; }

    // Stops the server with SIGTERM; its exit status (-1 when it did not exit normally).
    int Stop() {
        ::kill(m_pid, SIGTERM);
        return Wait();
    }

private:
    std::string FirstLine() {
        std::string line;
        char c;
        pollfd p{m_out, POLLIN, 0};
        while (::poll(&p, 1, kStartPatienceMs) > 0 && ::read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    int Wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    // Released once the server is reaped (members go after the destructor's body).
    std::unique_ptr<testing_support::Leftovers> m_leftovers;
};

// True when the server's database at `dbPath` holds `password` for account `userId` (the
// protocol never sends a password back, so tests read the stored hash).
inline bool ServerPasswordIs(const std::string& dbPath, const std::string& userId,
                             const std::string& password) {
    sqlite3* db = nullptr;
    bool match = false;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT password_hash FROM accounts WHERE user_id = ?", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_blob(st, 1, userId.data(), static_cast<int>(userId.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const auto* hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                match =
                    hash && crypto_pwhash_str_verify(hash, password.data(), password.size()) == 0;
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return match;
}

}  // namespace e2e
