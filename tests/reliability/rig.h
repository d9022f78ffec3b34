// Test rigs of the reliability tests: a server in-process whose log lines can be waited for,
// the real executable as a child process, counts that scripts/reliability.sh raises, and the
// "figure:" lines that it collects.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "config.h"
#include "passwords.h"
#include "server.h"
#include "server_fixture.h"
#include "storage.h"
#include "test_client.h"

namespace tavrel::server::test {

// The administrator password of every rig's new database.
inline constexpr std::string_view kRigPassword = "rig-admin-pw";

// The value of an environment variable as a positive count, else `fallback`.
int CountFromEnv(const char* name, int fallback);
// The seed of the random choices: TAVREL_RELIABILITY_SEED, else a fixed one; printed.
unsigned SeedFromEnv(const char* test);

// Prints "figure: TEXT" on standard output, for scripts/reliability.sh.
void Figure(const std::string& text);

// The cheapest hash, no login delay, a roomy connection timeout.
Config RigConfig();

// A server started in-process on a free loopback port over a database in a fresh directory.
class Rig {
public:
    explicit Rig(const Config& config = RigConfig());
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool ok() const { return server_ != nullptr; }
    std::uint16_t port() const { return server_->port(); }
    std::string db_path() const { return dir_.File("accounts.db"); }
    // Ends every connection and joins their threads: each has logged its line by then.
    void Stop();
    // How long a write waits for the connection before it fails (the server's 2 s unless set);
    // set before the first request.
    void SetWriteWait(std::chrono::milliseconds wait) { storage_->SetWriteWait(wait); }

    std::vector<std::string> Log() const;
    // Waits until `n` lines were logged (a safety timeout keeps a broken server from hanging
    // the test) and returns them all.
    std::vector<std::string> WaitForLog(std::size_t n) const;

    // One connection: login, the code and the fields in two sends, one int32 reply, then the
    // server must close. nullopt when any of it fails.
    std::optional<std::int32_t> Request(std::int32_t code, std::string_view fields,
                                        const char* source_ip = nullptr) const;
    std::optional<std::vector<Record>> List() const;
    // The login status, or nullopt when the reply was cut short.
    std::optional<std::int32_t> LoginStatus(std::string_view account, std::string_view password,
                                            const char* source_ip = nullptr) const;

    // An account's stored password hash, read with a database connection of our own.
    std::optional<std::string> StoredHash(std::string_view user_id) const;

private:
    TempDir dir_;
    std::unique_ptr<PasswordHasher> hasher_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Server> server_;

    mutable std::mutex log_mutex_;
    mutable std::condition_variable log_grew_;
    std::vector<std::string> log_;
};

// A plain loopback connection to the port (-1 on failure) with Nagle off and a 30 s receive
// timeout for safety; the caller owns the descriptor.
int ConnectRaw(std::uint16_t port, const char* source_ip = nullptr);

// Lines of `log` that hold `part`.
std::size_t CountHolding(const std::vector<std::string>& log, std::string_view part);

// PRAGMA integrity_check of a database file, read with a connection of our own: "ok" when
// the file is sound.
std::string IntegrityCheck(const std::string& db_path);

// The tavrel-server executable as a child process: standard error goes to a file.
class ServerProcess {
public:
    // Starts it and reads its ready line. admin_password sets TAVREL_ADMIN_PASSWORD if given.
    ServerProcess(const std::vector<std::string>& args, const char* admin_password,
                  const std::string& stderr_path);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // True once the server said where it listens.
    bool ready() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

    void Signal(int sig) const;
    // Waits for the exit: the exit status, or 128 + the signal that ended it.
    int Wait();

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    // Kills the server's process group if the test process dies first.
    std::unique_ptr<testing_support::Leftovers> leftovers_;
};

}  // namespace tavrel::server::test
