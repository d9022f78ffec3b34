// tavrel-server: parses the settings, opens the database, imports accounts if asked, serves
// until SIGINT or SIGTERM.
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounts.h"
#include "config.h"
#include "hash_workers.h"
#include "import_file.h"
#include "log.h"
#include "passwords.h"
#include "server.h"
#include "storage.h"
#include "wire.h"

namespace ts = tavrel::server;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
    std::cerr << "tavrel-server: " << message << "\n";
    return kExitFailure;
}

// A file given on the command line that cannot be used is the caller's to mend, as a usage
// error is.
int FailFile(const std::string& message) {
    std::cerr << "tavrel-server: " << message << "\n";
    return kExitUsage;
}

// Removes a variable from the environment. Its value is overwritten first: unsetenv alone only
// drops the pointer, and the bytes would stay readable in /proc/PID/environ while we run.
void WipeFromEnvironment(const char* name) {
    const std::size_t n = std::strlen(name);
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') {
            char* value = *e + n + 1;
            sodium_memzero(value, std::strlen(value));
        }
    }
    ::unsetenv(name);
}

// Where the first start hands TAVREL_ADMIN_PASSWORD's value over to the second.
constexpr const char* kHandOverEnv = "TAVREL_ADMIN_PASSWORD_FD";

// The environment block of a process stays as it was given at start: overwriting a value
// leaves the name and as many NULs as it had in /proc/PID/environ. So when the password comes
// in the environment, the server starts itself again, with the value in an unnamed memory file
// and the variable left out; nothing of it remains in the new process's environment. If that
// cannot be done, it carries on, and the value is overwritten as well as may be.
void RestartWithoutPasswordVariable(char** argv) {
    const char* value = std::getenv(ts::kAdminPasswordEnv);
    if (value == nullptr || std::getenv(kHandOverEnv) != nullptr)
        return;
    const int fd = ::memfd_create("tavrel-admin-password", 0);  // kept across exec
    if (fd < 0)
        return;
    const std::size_t size = std::strlen(value);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, value + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const std::string hand_over = std::string(kHandOverEnv) + "=" + std::to_string(fd);
    std::vector<char*> env;
    const std::size_t name_len = std::strlen(ts::kAdminPasswordEnv);
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, ts::kAdminPasswordEnv, name_len) == 0 && (*e)[name_len] == '=')
            continue;
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(hand_over.c_str()));
    env.push_back(nullptr);
    if (done == size)
        ::execve("/proc/self/exe", argv, env.data());
    ::close(fd);
}

// The value handed over by RestartWithoutPasswordVariable, or nullopt.
std::optional<std::string> TakeHandedOverPassword() {
    const char* text = std::getenv(kHandOverEnv);
    if (text == nullptr)
        return std::nullopt;
    const int fd = std::atoi(text);
    ::unsetenv(kHandOverEnv);
    std::string value;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        value.reserve(static_cast<std::size_t>(st.st_size));  // no copies left by growing
    char buf[256];
    // Bounded as any password: one byte beyond the line cap is refused later as too long.
    for (off_t at = 0; value.size() <= ts::kMaxLineBytes;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            break;
        value.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    sodium_memzero(buf, sizeof buf);
    ::close(fd);
    return value;
}

// No core file unless asked for: it would hold whatever the process held, passwords of
// requests in flight included. Not dumpable also keeps other processes of the same user from
// reading its memory.
void ForbidCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Every connection holds a descriptor or two: the soft limit (often 1024) goes as high as the
// hard limit allows. The server lowers its cap to what fits under the result and says so.
void RaiseDescriptorLimit() {
    rlimit nofile{};
    if (::getrlimit(RLIMIT_NOFILE, &nofile) != 0 || nofile.rlim_cur == nofile.rlim_max)
        return;
    nofile.rlim_cur = nofile.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &nofile);
}

// One hashing thread per core, as long as their hashes take at most a quarter of the memory.
unsigned ImportThreads(std::size_t memory_per_hash) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0 || memory_per_hash == 0)
        return cores;
    const auto quarter =
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size) / 4;
    const auto fit = std::max<unsigned long long>(1, quarter / memory_per_hash);
    return static_cast<unsigned>(std::min<unsigned long long>(cores, std::min(fit, 64ull)));
}

// A progress line on standard error while an import runs, redrawn in place at most ten
// times a second, and only when standard error is a terminal.
class ImportProgressLine {
public:
    ImportProgressLine() : tty_(::isatty(STDERR_FILENO) == 1) {}
    void Show(const ts::ImportProgress& p) {
        if (!tty_ || p.total == 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && p.stored < p.total)
            return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\rimport: %zu of %zu stored, %zu hashed (%zu%%)", p.stored, p.total,
                     p.hashed, p.stored * 100 / p.total);
        std::fflush(stderr);
    }
    void Finish() {
        if (shown_)
            std::fputs("\n", stderr);
    }
    // Ends the line drawn so far, so that a log line does not land in it; the next Show
    // draws it again below.
    void Break() {
        if (shown_)
            std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    bool tty_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

int Run(const ts::Config& config) {
    if (!config.allow_core_dumps)
        ForbidCoreDumps();
    RaiseDescriptorLimit();
    if (!ts::InitCrypto())
        return Fail("libsodium failed to start");

    // The first password is read only when the database has to be created, so a service
    // may delete its password file once the database exists. The variable leaves our
    // environment at once, whoever may read the process's environment.
    std::optional<std::string> handed_over = TakeHandedOverPassword();
    const char* env = std::getenv(ts::kAdminPasswordEnv);
    const bool env_given = handed_over.has_value() || env != nullptr;
    std::string env_value = handed_over ? *handed_over : env_given ? env : "";
    if (handed_over)
        sodium_memzero(handed_over->data(), handed_over->size());
    WipeFromEnvironment(ts::kAdminPasswordEnv);
    if (env_given && config.admin_password_file) {
        sodium_memzero(env_value.data(), env_value.size());
        return Fail(std::string("--admin-password-file and ") + ts::kAdminPasswordEnv +
                    " are both given; use one");
    }

    ts::PasswordHasher hasher(config.hash_cost);
    bool bad_file = false;  // the password file given could not be used
    auto storage = ts::Storage::Open(config.db_path, [&]() -> ts::Result<std::string> {
        auto initial =
            ts::LoadInitialAdminPassword(config, env_given ? env_value.c_str() : nullptr);
        if (!initial) {
            bad_file = config.admin_password_file.has_value() && !env_given;
            return initial.error();
        }
        if (!initial->has_value()) {
            return ts::Error{"database " + config.db_path +
                             " does not exist; to create it, give the administrator's first "
                             "password in " +
                             ts::kAdminPasswordEnv + " or with --admin-password-file"};
        }
        auto hash = hasher.Hash(**initial);
        sodium_memzero((*initial)->data(), (*initial)->size());
        return hash;
    });
    sodium_memzero(env_value.data(), env_value.size());
    if (!storage)
        return bad_file ? FailFile(storage.error().message) : Fail(storage.error().message);
    ts::Accounts accounts(**storage, hasher);

    ts::LogSink log = ts::StderrLog();

    if (config.import_file) {
        auto records = ts::ReadImportFile(*config.import_file);
        if (!records)
            return FailFile(records.error().message);
        const auto started = std::chrono::steady_clock::now();
        const unsigned threads = config.import_threads > 0
                                     ? static_cast<unsigned>(config.import_threads)
                                     : ImportThreads(hasher.memory_per_hash());
        ts::PasswordHasher import_hasher(config.hash_cost, static_cast<int>(threads));
        ts::Accounts importer(**storage, import_hasher);
        // One single-threaded worker process per hashing thread: threads of one process
        // contend on its address space for each hash's memory, processes do not.
        std::vector<std::unique_ptr<ts::HashWorker>> workers;
        if (auto spawned = ts::SpawnHashWorkers("/proc/self/exe", threads)) {
            workers = std::move(spawned).value();
        } else {
            log("import: " + spawned.error().message + "; hashing on threads of this process");
        }
        ImportProgressLine line;
        auto report = importer.Import(
            *records, threads, [&](const ts::ImportProgress& p) { line.Show(p); }, &workers,
            [&](const std::string& text) {
                line.Break();
                log(text);
            });
        line.Finish();
        workers.clear();
        ts::WipeImport(*records);
        if (!report)
            return Fail(report.error().message);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f", seconds);
        log("import: " + std::to_string(report->added) + " added, " +
            std::to_string(report->skipped) + " skipped (user ID taken or reserved), " +
            std::to_string(report->refused) + " refused (hashing failed) in " + took + " s on " +
            std::to_string(threads) + " threads");
    }
    // The first list is answered from memory too.
    (void)(*storage)->Reply();
    // What the import's records and hashes took is free but still mapped: give it back to
    // the system before serving.
    if (config.import_file)
        ::malloc_trim(0);

    // The requests' new passwords are hashed in worker processes, as the import's are. They
    // are started from this thread, which outlives every session (a worker ends with the
    // thread that started it).
    const unsigned hash_workers = config.hash_workers >= 0
                                      ? static_cast<unsigned>(config.hash_workers)
                                      : ImportThreads(hasher.memory_per_hash());
    std::unique_ptr<ts::HashPool> pool;
    if (hash_workers > 0) {
        if (auto spawned = ts::SpawnHashWorkers("/proc/self/exe", hash_workers)) {
            pool = std::make_unique<ts::HashPool>(std::move(spawned).value(), log);
            hasher.UseWorkers(pool.get());
        } else {
            log(spawned.error().message + "; new passwords are hashed on the connections' threads");
        }
    }

    // Every thread inherits this mask; the signals are taken by sigwait below alone.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // The terminal or session gone: stop as cleanly as asked to.
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    auto server = ts::Server::Start(config, accounts, log);
    if (!server)
        return Fail(server.error().message);
    std::printf("listening on %s\n", (*server)->endpoint().c_str());
    std::fflush(stdout);

    int sig = 0;
    while (sigwait(&stop_signals, &sig) != 0) {
    }
    log(std::string("stopping on ") + (sig == SIGINT   ? "SIGINT"
                                       : sig == SIGHUP ? "SIGHUP"
                                                       : "SIGTERM"));
    (*server)->Stop();
    hasher.UseWorkers(nullptr);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // A hash worker of an import (hash_workers.h): the socket is its standard input.
    if (argc == 3 && argv[1] == ts::kHashWorkerArg)
        return ts::RunHashWorker(STDIN_FILENO, static_cast<pid_t>(std::atol(argv[2])));
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto invocation = ts::ParseArgs(args);
    if (!invocation) {
        std::cerr << "tavrel-server: " << invocation.error().message << "\n"
                  << "Try 'tavrel-server --help'.\n";
        return kExitUsage;
    }
    switch (invocation->action) {
        case ts::Action::kHelp:
            std::cout << ts::UsageText();
            return kExitOk;
        case ts::Action::kVersion:
            std::cout << ts::VersionText();
            return kExitOk;
        case ts::Action::kRun:
            break;
    }
    RestartWithoutPasswordVariable(argv);
    return Run(invocation->config);
}
