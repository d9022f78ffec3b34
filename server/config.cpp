/*
 * Turns the command line into a Config, builds the help and version texts, and obtains the
 * administrator's first password. One table of options drives both parsing and help. ParseArgs
 * finds a row by name and hands the text to Set, which picks the conversion from the type of the
 * Config member the row points at. UsageText walks the same rows and reads the defaults from a
 * default-constructed Config, so a changed default shows up in the help by itself. Failures come
 * back as Error values, and the first bad argument ends the parse. LoadInitialAdminPassword works
 * on the finished Config, with the environment value passed in by the caller.
 */
#include "config.h"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <type_traits>
#include <variant>

#include "fd_io.h"
#include "wire.h"

#ifndef TAVREL_VERSION
// Used when the build defines no version; a definition from the build must be a string literal
// too, since VersionText appends it to a string.
#define TAVREL_VERSION "0"
#endif

namespace tavrel::server {

namespace {

// What an option sets: a member of Config, or nothing (--help, --version).
using Field =
    std::variant<std::monostate, std::string Config::*, std::optional<std::string> Config::*,
                 std::uint16_t Config::*, int Config::*, std::chrono::milliseconds Config::*,
                 HashCost Config::*, bool Config::*>;

// One row of the table below. The type held by `field` decides how a value is parsed and how its
// default is printed, so a new option of an existing type needs only a new row.
struct Option {
    std::string_view name;   // without the leading "--"
    // ParseArgs also goes by this: a row with an empty value name that sets a member must point at
    // a bool, or std::get throws there.
    std::string_view value;  // the value's name in the help; empty for a flag
    Field field;
    // What a value must be, for the error that refuses another: a number's or a time's kind
    // (its range follows), or the whole text.
    std::string_view expected;
    // Both bounds are inclusive. Equal bounds mean that the option has no range, and BadValue then
    // prints none.
    long long min = 0;
    long long max = 0;
    std::string_view help;
    // The default as the help shows it, where it is no value of the option; empty: the
    // default member's value (none for texts that are empty, flags and optional files).
    std::string_view shown_default = {};
    // What the help adds to the default.
    std::string_view default_note = {};
};

// The index of a name is the numeric value of its HashCost: Set casts the index to the enum and
// ShownDefault indexes with the enum, so the order here must follow the enum's.
constexpr std::string_view kHashCosts[] = {"min", "interactive", "moderate"};
static_assert(static_cast<int>(HashCost::kMin) == 0 && static_cast<int>(HashCost::kModerate) == 2);

// Every option, in the order of the help. Defaults are Config's own (config.h).
const Option kOptions[] = {
    {"db", "PATH", &Config::db_path, "a file path", 0, 0,
     "database file; created with its schema when missing"},
    {"listen", "ADDR", &Config::listen_address, "an address", 0, 0, "address to listen on"},
    {"port", "N", &Config::port, "a port", 0, 65535, "TCP port; 0 picks a free one"},
    {"max-connections",
     "N",
     &Config::max_connections,
     "a number",
     1,
     10000,
     "open connections at most; more are closed at once",
     {},
     "lowered, with a log line, to what the file descriptor limit holds"},
    {"connection-timeout-ms", "N", &Config::connection_timeout, "milliseconds", 1, 3'600'000,
     "time for a client to send its login and request"},
    {"login-delay-ms", "N", &Config::login_delay, "milliseconds", 0, 60'000,
     "wait before refusing a login; doubles with each failure from one origin, up to "
     "{login-delay-cap}"},
    {"login-failures-per-second", "N", &Config::login_failures_per_second, "a number", 1, 10000,
     "failed logins per second for the whole server; further password checks wait"},
    {"hash-cost", "COST", &Config::hash_cost, "min, interactive or moderate", 0, 0,
     "argon2id cost of new password hashes: min, interactive or moderate"},
    {"admin-password-file", "FILE", &Config::admin_password_file, "a file path", 0, 0,
     "first administrator password, for a new database (one trailing newline is ignored)"},
    {"import", "FILE", &Config::import_file, "a file path", 0, 0,
     "add accounts from FILE at start, skipping existing IDs; lines: user_id TAB password TAB "
     "name TAB shared"},
    {"import-threads", "N", &Config::import_threads, "a number", 1, 64,
     "hashing threads of the import, 1 to 64", "one per core, as far as memory allows"},
    {"hash-workers", "N", &Config::hash_workers, "a number", 0, 64,
     "processes hashing the new passwords of requests, 0 to 64; 0 hashes on the connections' "
     "threads",
     "one per core, as far as memory allows"},
    {"allow-core-dumps", "", &Config::allow_core_dumps, "", 0, 0,
     "let the system write a core file if the server crashes (it may hold passwords; off by "
     "default)"},
    {"help", "", std::monostate{}, "", 0, 0, "show this text"},
    {"version", "", std::monostate{}, "", 0, 0, "show the version"},
};

// Parses a whole decimal number within [min, max]. On failure `out` keeps its old value.
template <typename T>
bool ParseNumber(std::string_view text, T& out, long long min, long long max) {
    long long v = 0;
    const auto* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // The test against `end` refuses trailing text: "80x" parses as 80 but stops at the x. A
    // number too large for long long is reported through `ec`, so it never reaches the range test.
    if (text.empty() || ec != std::errc() || p != end || v < min || v > max)
        return false;
    // Loses nothing as long as the row's range fits T: the port's upper bound of 65535 is the
    // largest std::uint16_t.
    out = static_cast<T>(v);
    return true;
}

// For --port with 70000 this gives "--port: invalid value '70000' (expected a port from 0 to
// 65535)".
Error BadValue(const Option& o, std::string_view value) {
    std::string expected(o.expected);
    if (o.min != o.max)
        expected += " from " + std::to_string(o.min) + " to " + std::to_string(o.max);
    return Error{"--" + std::string(o.name) + ": invalid value '" + std::string(value) +
                 "' (expected " + expected + ")"};
}

// Sets the option's member from `value`; an error names the option.
Status Set(const Option& o, std::string_view value, Config& c) {
    // The lambda is compiled once for each type in Field, and `if constexpr` keeps only the branch
    // that fits, so each assignment is checked against its member's real type. The result tells
    // whether the value was accepted.
    const bool ok = std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::string Config::*>) {
                // Stored before the check for empty text; a refused value goes no further, because
                // ParseArgs then returns the error and not the Config.
                c.*member = value;
                return !value.empty();
            } else if constexpr (std::is_same_v<M, std::optional<std::string> Config::*>) {
                c.*member = std::string(value);
                return !value.empty();
            } else if constexpr (std::is_same_v<M, std::chrono::milliseconds Config::*>) {
                // Parsed into a plain integer first, as a duration cannot be the target of
                // ParseNumber; it stays 0 when parsing fails.
                long long ms = 0;
                const bool parsed = ParseNumber(value, ms, o.min, o.max);
                c.*member = std::chrono::milliseconds(ms);
                return parsed;
            } else if constexpr (std::is_same_v<M, HashCost Config::*>) {
                for (std::size_t i = 0; i < std::size(kHashCosts); ++i) {
                    if (value == kHashCosts[i]) {
                        c.*member = static_cast<HashCost>(i);
                        return true;
                    }
                }
                return false;
            } else if constexpr (std::is_same_v<M, std::uint16_t Config::*> ||
                                 std::is_same_v<M, int Config::*>) {
                return ParseNumber(value, c.*member, o.min, o.max);
            } else {
                return false;  // flags and actions take no value
            }
        },
        o.field);
    if (!ok)
        return BadValue(o, value);
    return Status();
}

// The default of `o` as the help shows it; empty when it shows none.
std::string ShownDefault(const Option& o) {
    // Needed where the member's default only stands for "choose automatically": import_threads is
    // 0 and hash_workers is -1, both outside the range their options accept.
    if (!o.shown_default.empty())
        return std::string(o.shown_default);
    static const Config defaults;
    return std::visit(
        [](auto member) -> std::string {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::string Config::*>) {
                // Empty for db_path, which leaves --db without a default in the help, while
                // --listen shows 127.0.0.1.
                return defaults.*member;
            } else if constexpr (std::is_same_v<M, std::chrono::milliseconds Config::*>) {
                return std::to_string((defaults.*member).count());
            } else if constexpr (std::is_same_v<M, HashCost Config::*>) {
                return std::string(kHashCosts[static_cast<std::size_t>(defaults.*member)]);
            } else if constexpr (std::is_same_v<M, std::uint16_t Config::*> ||
                                 std::is_same_v<M, int Config::*>) {
                return std::to_string(defaults.*member);
            } else {
                return {};
            }
        },
        o.field);
}

// `text` with the words wrapped to lines of `width`, each after `indent` spaces but the
// first, which follows what is there already (`used` columns).
void AppendWrapped(std::string& out, std::string_view text, std::size_t used, std::size_t indent,
                   std::size_t width) {
    std::size_t column = used;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the space before the word. With a width of 84 and 80 columns used, a word of 3
        // letters still fits (84) and one of 4 moves to the next line. The first word is never
        // moved, and a word longer than a line is not split.
        if (!first && column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    out += '\n';
}

}  // namespace

// Arguments are handled from left to right, so a repeated option keeps its last value.
Result<Invocation> ParseArgs(const std::vector<std::string_view>& args) {
    Invocation inv;
    Config& c = inv.config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Returns at once, so help and version work without --db; an error in an earlier argument
        // still comes first.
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
        // Split at the first '=' only: "--db=a=b" sets the path to "a=b". "--db=" carries an empty
        // value, which is not the same as none, and Set refuses it.
        if (const auto eq = name.find('='); eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const Option* option = nullptr;
        for (const Option& o : kOptions) {
            // The rows for help and version are there for the help text only. Skipping them makes
            // a form such as "--help=x" an unknown option.
            if (o.name == name && !std::holds_alternative<std::monostate>(o.field))
                option = &o;
        }
        if (!option)
            return Error{"unknown option '" + std::string(arg) + "'"};
        if (option->value.empty()) {  // a flag
            if (value)
                return Error{"--" + std::string(name) + ": takes no value"};
            c.*std::get<bool Config::*>(option->field) = true;
            continue;
        }
        // The next argument is taken as the value whatever it looks like, even with leading
        // dashes, and the increment keeps the loop from reading it again as an option.
        if (!value) {
            if (i + 1 >= args.size())
                return Error{"--" + std::string(name) + ": missing value"};
            value = args[++i];
        }
        if (Status set = Set(*option, *value, c); !set)
            return set.error();
    }
    // Set refuses an empty path, so an empty one here means that --db was not given.
    if (c.db_path.empty())
        return Error{"--db: required (the database file)"};
    return inv;
}

std::string UsageText() {
    constexpr std::size_t kHelpColumn = 31;
    constexpr std::size_t kWidth = 84;
    static const Config defaults;
    std::string out =
        "Usage: tavrel-server --db PATH [options]\n"
        "\n"
        "Serves the Tavrel account protocol from one SQLite database file.\n"
        "\n";
    for (const Option& o : kOptions) {
        std::string head = "  --" + std::string(o.name);
        if (!o.value.empty())
            head += " " + std::string(o.value);
        out += head;
        std::size_t used = head.size();
        // Keeps at least one space before the help, or starts a new line. "  --port N" takes 10
        // columns and gets 21 spaces; "  --login-failures-per-second N" takes 31, so its help goes
        // below. It also keeps the unsigned subtraction that follows from wrapping around.
        if (used + 1 > kHelpColumn) {
            out += '\n';
            used = 0;
        }
        out.append(kHelpColumn - used, ' ');
        std::string help(o.help);
        // Filled in before the wrapping, so that lines are measured with the final text: the
        // default cap of 15000 ms becomes "15 s".
        if (const auto at = help.find("{login-delay-cap}"); at != std::string::npos) {
            const auto cap =
                std::chrono::duration_cast<std::chrono::seconds>(defaults.login_delay_cap);
            help.replace(at, std::string_view("{login-delay-cap}").size(),
                         std::to_string(cap.count()) + " s");
        }
        if (const std::string d = ShownDefault(o); !d.empty()) {
            // A literal default reads "(default 64; ...)", a described one "(default: one per
            // core, ...)".
            help += " (default" + std::string(o.shown_default.empty() ? " " : ": ") + d;
            if (!o.default_note.empty())
                help += "; " + std::string(o.default_note);
            help += ")";
        }
        AppendWrapped(out, help, kHelpColumn, kHelpColumn, kWidth);
    }
    out +=
        "\n"
        "A new database needs the administrator's first password, from\n"
        "--admin-password-file or the environment variable TAVREL_ADMIN_PASSWORD.\n"
        "When ready, prints 'listening on ADDR:PORT' on standard output.\n"
        "Exit status: 0 after a clean stop (SIGINT, SIGTERM, SIGHUP), 1 on a runtime\n"
        "failure, 2 on a usage error or a file argument that cannot be used.\n";
    return out;
}

std::string VersionText() {
    return std::string("tavrel-server ") + TAVREL_VERSION + "\n";
}

// Two sources at once are an error, so neither silently wins; an environment variable that is set
// but empty counts as given. Having neither is no error and yields nullopt.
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
        // Removes one LF and then one CR, so files with Unix or Windows line ends both work; the
        // read bound leaves room for these two bytes after the longest password. "pw\n\n" keeps
        // one LF and is refused below. The environment value is not trimmed.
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
    // Checked after the trimming, so a file holding just a newline is an error and is not treated
    // as if no password had been given.
    if (password.empty())
        return Error{source + ": the administrator password is empty"};
    // A login could never carry it: its line would be over the cap.
    if (password.size() > kMaxLineBytes) {
        // A file without a line end can get here with one or two bytes too many, as the read
        // allows for them. sodium_memzero is not optimized away, as a plain memset before the
        // string is freed could be.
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
