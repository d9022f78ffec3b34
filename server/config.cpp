#include "config.h"

#include <sodium.h>

#include <charconv>
#include <limits>

#include "fd_io.h"
#include "wire.h"

#ifndef TAVREL_VERSION
#define TAVREL_VERSION "0"
#endif

namespace tavrel::server {

namespace {

template <typename T>
bool ParseNumber(std::string_view text, T& out, T min, T max) {
    long long v = 0;
    const auto* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end || v < min || v > max)
        return false;
    out = static_cast<T>(v);
    return true;
}

Error BadValue(std::string_view option, std::string_view value, std::string_view expected) {
    return Error{"--" + std::string(option) + ": invalid value '" + std::string(value) +
                 "' (expected " + std::string(expected) + ")"};
}

Result<std::chrono::milliseconds> ParseMs(std::string_view option, std::string_view value,
                                          long long min, long long max) {
    long long ms = 0;
    if (!ParseNumber<long long>(value, ms, min, max)) {
        return BadValue(option, value,
                        "milliseconds from " + std::to_string(min) + " to " + std::to_string(max));
    }
    return std::chrono::milliseconds(ms);
}

}  // namespace

Result<Invocation> ParseArgs(const std::vector<std::string_view>& args) {
    Invocation inv;
    Config& c = inv.config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            inv.action = Action::kHelp;
            return inv;
        }
        if (arg == "--version") {
            inv.action = Action::kVersion;
            return inv;
        }
        if (arg.substr(0, 2) != "--")
            return Error{"unexpected argument '" + std::string(arg) + "'"};
        std::string_view name = arg.substr(2);
        std::optional<std::string_view> value;
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        auto need_value = [&]() -> Result<std::string_view> {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                return Error{"--" + std::string(name) + ": missing value"};
            return args[++i];
        };

        if (name == "db") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (v->empty())
                return BadValue(name, *v, "a file path");
            c.db_path = *v;
        } else if (name == "listen") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (v->empty())
                return BadValue(name, *v, "an address");
            c.listen_address = *v;
        } else if (name == "port") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (!ParseNumber<std::uint16_t>(*v, c.port, 0, 65535)) {
                return BadValue(name, *v, "a port from 0 to 65535");
            }
        } else if (name == "max-connections") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (!ParseNumber<int>(*v, c.max_connections, 1, 10000)) {
                return BadValue(name, *v, "a number from 1 to 10000");
            }
        } else if (name == "login-failures-per-second") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (!ParseNumber<int>(*v, c.login_failures_per_second, 1, 10000)) {
                return BadValue(name, *v, "a number from 1 to 10000");
            }
        } else if (name == "import-threads") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (!ParseNumber<int>(*v, c.import_threads, 1, 64))
                return BadValue(name, *v, "a number from 1 to 64");
        } else if (name == "hash-workers") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (!ParseNumber<int>(*v, c.hash_workers, 0, 64))
                return BadValue(name, *v, "a number from 0 to 64");
        } else if (name == "connection-timeout-ms") {
            auto v = need_value();
            if (!v)
                return v.error();
            auto ms = ParseMs(name, *v, 1, 3'600'000);
            if (!ms)
                return ms.error();
            c.connection_timeout = *ms;
        } else if (name == "login-delay-ms") {
            auto v = need_value();
            if (!v)
                return v.error();
            auto ms = ParseMs(name, *v, 0, 60'000);
            if (!ms)
                return ms.error();
            c.login_delay = *ms;
        } else if (name == "hash-cost") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (*v == "min") {
                c.hash_cost = HashCost::kMin;
            } else if (*v == "interactive") {
                c.hash_cost = HashCost::kInteractive;
            } else if (*v == "moderate") {
                c.hash_cost = HashCost::kModerate;
            } else {
                return BadValue(name, *v, "min, interactive or moderate");
            }
        } else if (name == "admin-password-file") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (v->empty())
                return BadValue(name, *v, "a file path");
            c.admin_password_file = std::string(*v);
        } else if (name == "allow-core-dumps") {
            if (value)
                return Error{"--allow-core-dumps: takes no value"};
            c.allow_core_dumps = true;
        } else if (name == "import") {
            auto v = need_value();
            if (!v)
                return v.error();
            if (v->empty())
                return BadValue(name, *v, "a file path");
            c.import_file = std::string(*v);
        } else {
            return Error{"unknown option '" + std::string(arg) + "'"};
        }
    }
    if (c.db_path.empty())
        return Error{"--db: required (the database file)"};
    return inv;
}

std::string UsageText() {
    return "Usage: tavrel-server --db PATH [options]\n"
           "\n"
           "Serves the Tavrel account protocol from one SQLite database file.\n"
           "\n"
           "  --db PATH                    database file; created with its schema when missing\n"
           "  --listen ADDR                address to listen on (default 127.0.0.1)\n"
           "  --port N                     TCP port; 0 picks a free one (default 0)\n"
           "  --max-connections N          open connections at most; more are closed at once\n"
           "                               (default 64; lowered, with a log line, to what the\n"
           "                               file descriptor limit holds)\n"
           "  --connection-timeout-ms N    time for a client to send its login and request\n"
           "                               (default 10000)\n"
           "  --login-delay-ms N           wait before refusing a login; doubles with each\n"
           "                               failure from one origin, up to 15 s (default 1000)\n"
           "  --login-failures-per-second N\n"
           "                               failed logins per second for the whole server;\n"
           "                               further password checks wait (default 5)\n"
           "  --hash-cost COST             argon2id cost of new password hashes: min,\n"
           "                               interactive or moderate (default interactive)\n"
           "  --admin-password-file FILE   first administrator password, for a new database\n"
           "                               (one trailing newline is ignored)\n"
           "  --import FILE                add accounts from FILE at start, skipping existing\n"
           "                               IDs; lines: user_id TAB password TAB name TAB shared\n"
           "  --import-threads N           hashing threads of the import, 1 to 64 (default:\n"
           "                               one per core, as far as memory allows)\n"
           "  --hash-workers N             processes hashing the new passwords of requests, 0 to\n"
           "                               64; 0 hashes on the connections' threads (default:\n"
           "                               one per core, as far as memory allows)\n"
           "  --allow-core-dumps           let the system write a core file if the server\n"
           "                               crashes (it may hold passwords; off by default)\n"
           "  --help                       show this text\n"
           "  --version                    show the version\n"
           "\n"
           "A new database needs the administrator's first password, from\n"
           "--admin-password-file or the environment variable TAVREL_ADMIN_PASSWORD.\n"
           "When ready, prints 'listening on ADDR:PORT' on standard output.\n"
           "Exit status: 0 after a clean stop (SIGINT, SIGTERM, SIGHUP), 1 on a runtime\n"
           "failure, 2 on a usage error or a file argument that cannot be used.\n";
}

std::string VersionText() {
    return std::string("tavrel-server ") + TAVREL_VERSION + "\n";
}

Result<std::optional<std::string>> LoadInitialAdminPassword(const Config& config,
                                                            const char* env_value) {
    std::string password;
    std::string source;
    if (config.admin_password_file) {
        if (env_value != nullptr) {
            return Error{std::string("--admin-password-file and ") + kAdminPasswordEnv +
                         " are both given; use one"};
        }
        source = "--admin-password-file " + *config.admin_password_file;
        // Bounded: a password is one line, and the file may be a device that never ends.
        auto content = ReadWholeFile(*config.admin_password_file, kMaxLineBytes + 2, source);
        if (!content)
            return content.error();
        password = std::move(content).value();
        if (!password.empty() && password.back() == '\n')
            password.pop_back();
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    } else if (env_value != nullptr) {
        source = kAdminPasswordEnv;
        password = env_value;
    } else {
        return std::optional<std::string>();
    }
    if (password.empty())
        return Error{source + ": the administrator password is empty"};
    // A login could never carry it: its line would be over the cap.
    if (password.size() > kMaxLineBytes) {
        sodium_memzero(password.data(), password.size());
        return Error{source + ": the administrator password is longer than " +
                     std::to_string(kMaxLineBytes) + " bytes"};
    }
    if (!IsLineText(password)) {
        return Error{source + ": the administrator password holds NUL, CR or LF"};
    }
    return std::optional<std::string>(std::move(password));
}

}  // namespace tavrel::server
