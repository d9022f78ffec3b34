// Command-line settings of tavrel-server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log.h"
#include "passwords.h"
#include "status.h"

namespace tavrel::server {

inline constexpr const char* kAdminPasswordEnv = "TAVREL_ADMIN_PASSWORD";

struct Config {
    std::string db_path;
    std::string listen_address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks a free port
    int max_connections = 64;
    // Time a client has, from connecting, to send its login and its request.
    std::chrono::milliseconds connection_timeout{10'000};
    // Delay before refusing a login; doubles per further failure from one address up to the cap.
    std::chrono::milliseconds login_delay{1'000};
    std::chrono::milliseconds login_delay_cap{15'000};
    // Failed logins per second for the whole server, whatever the number of addresses.
    int login_failures_per_second = 5;
    // Every loopback address (127.0.0.0/8, ::1) is one origin of failed logins; tests turn
    // it off to play several machines on one.
    bool loopback_one_origin = true;
    // How much of the log connections that did not log in may take (tests raise it).
    LogLimiter::Limits log_limits;
    HashCost hash_cost = HashCost::kInteractive;
    std::optional<std::string> admin_password_file;
    std::optional<std::string> import_file;
    // Core dumps hold whatever the process held, passwords included: off unless asked for.
    bool allow_core_dumps = false;
    // Hashing threads of an import; 0: one per core, as far as memory allows. The benchmark
    // sets it to measure how the import scales.
    int import_threads = 0;
    // Worker processes that hash the sessions' new passwords; -1: one per core, as far as
    // memory allows; 0: hashes on the sessions' own threads.
    int hash_workers = -1;
};

enum class Action { kRun, kHelp, kVersion };

struct Invocation {
    Action action = Action::kRun;
    Config config;
};

// Parses the arguments after the program name; errors name the offending setting.
Result<Invocation> ParseArgs(const std::vector<std::string_view>& args);

std::string UsageText();
std::string VersionText();

// The administrator's first password, for a new database: from the file if one was given,
// else from the environment value (nullptr when unset). nullopt when neither is given.
Result<std::optional<std::string>> LoadInitialAdminPassword(const Config& config,
                                                            const char* env_value);

}  // namespace tavrel::server
