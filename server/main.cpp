// tavrel-server: parses the settings, opens the database, imports accounts if asked, serves
// until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "config.h"
#include "import_file.h"
#include "log.h"
#include "passwords.h"
#include "server.h"
#include "storage.h"

namespace ts = tavrel::server;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
    std::cerr << "tavrel-server: " << message << "\n";
    return kExitFailure;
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

int Run(const ts::Config& config) {
    if (!ts::InitCrypto())
        return Fail("libsodium failed to start");

    // The first password is read only when the database has to be created, so a service
    // may delete its password file once the database exists. The variable leaves our
    // environment at once, whoever may read the process's environment.
    const char* env = std::getenv(ts::kAdminPasswordEnv);
    const bool env_given = env != nullptr;
    std::string env_value = env_given ? env : "";
    WipeFromEnvironment(ts::kAdminPasswordEnv);
    if (env_given && config.admin_password_file) {
        sodium_memzero(env_value.data(), env_value.size());
        return Fail(std::string("--admin-password-file and ") + ts::kAdminPasswordEnv +
                    " are both given; use one");
    }

    ts::PasswordHasher hasher(config.hash_cost);
    auto storage = ts::Storage::Open(config.db_path, [&]() -> ts::Result<std::string> {
        auto initial =
            ts::LoadInitialAdminPassword(config, env_given ? env_value.c_str() : nullptr);
        if (!initial)
            return initial.error();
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
        return Fail(storage.error().message);
    ts::Accounts accounts(**storage, hasher);

    ts::LogSink log = ts::StderrLog();

    if (config.import_file) {
        auto records = ts::ReadImportFile(*config.import_file);
        if (!records)
            return Fail(records.error().message);
        auto report = accounts.Import(*records);
        if (!report)
            return Fail(report.error().message);
        log("import: " + std::to_string(report->added) + " added, " +
            std::to_string(report->skipped) + " skipped (user ID taken or reserved)");
    }

    // Every thread inherits this mask; the signals are taken by sigwait below alone.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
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
    log(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    (*server)->Stop();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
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
    return Run(invocation->config);
}
