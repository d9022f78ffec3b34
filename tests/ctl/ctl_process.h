// Runs the tavrelctl executable as a user would: arguments, an environment of its own
// (the inherited one without TAVREL_* variables, plus those given), standard input, and
// its output and exit code. On a pseudo terminal when a prompt is to be answered.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ctl_test {

struct Run {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // "NAME=value", added to the environment
    std::string input;              // standard input (a pipe), or what is typed on the terminal
    // Called while the process runs, with its id (after it has been started).
    std::function<void(pid_t)> whileRunning;
    // When set, standard output is this file (opened for writing) instead of a pipe.
    std::string stdoutPath = {};
    // When set, this program runs instead of tavrelctl (a shell, for the completions).
    std::string program = {};
};

struct Result {
    int code = -1;  // exit code; -1 when it did not exit normally
    std::string out, err;
};

class Environment {
public:
    explicit Environment(const std::vector<std::string>& extra) {
        // The user's own configuration stays out: a run sees only what the test gives.
        const auto given = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('='));
            for (const std::string& x : extra) {
                if (std::string_view(x).substr(0, x.find('=')) == name)
                    return true;
            }
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            if (entry.rfind("TAVREL_", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                !given(entry))
                m_env.emplace_back(*e);
        }
        if (!given("XDG_CONFIG_HOME="))
            m_env.emplace_back("XDG_CONFIG_HOME=/nonexistent/tavrelctl-test");
        m_env.insert(m_env.end(), extra.begin(), extra.end());
        for (auto& s : m_env)
            m_envp.push_back(s.data());
        m_envp.push_back(nullptr);
    }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_env;
    std::vector<char*> m_envp;
};

class Argv {
public:
    explicit Argv(const std::vector<std::string>& args, const std::string& program = {}) {
        m_args.emplace_back(program.empty() ? std::string(TAVRELCTL_BIN) : program);
        m_args.insert(m_args.end(), args.begin(), args.end());
        for (auto& s : m_args)
            m_argv.push_back(s.data());
        m_argv.push_back(nullptr);
    }
    char* const* argv() const { return m_argv.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

inline int WaitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads `fds` until each has ended (or 60 s pass), appending to `outs`.
inline void Drain(std::vector<int> fds, std::vector<std::string*> outs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fds.empty() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> p;
        for (int fd : fds)
            p.push_back({fd, POLLIN, 0});
        if (::poll(p.data(), p.size(), 1000) < 0 && errno != EINTR)
            break;
        for (std::size_t i = p.size(); i-- > 0;) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            if (n > 0) {
                outs[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds.erase(fds.begin() + static_cast<long>(i));
                outs.erase(outs.begin() + static_cast<long>(i));
            }
        }
    }
}

// Runs tavrelctl with pipes for its three streams.
inline Result RunCtl(const Run& run) {
    const Argv argv(run.args, run.program);
    const Environment env(run.env);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (run.stdoutPath.empty())
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, run.stdoutPath.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // A new session: no controlling terminal, as under cron or CI.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv.argv()[0], &fa, &attr, argv.argv(), env.envp());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0)
        throw std::runtime_error("cannot start tavrelctl");
    // Input is small; a closed pipe (the program did not read it) is no error.
    ::signal(SIGPIPE, SIG_IGN);
    (void)!::write(in[1], run.input.data(), run.input.size());
    ::close(in[1]);
    if (run.whileRunning)
        run.whileRunning(pid);
    Result r;
    Drain({out[0], err[0]}, {&r.out, &r.err});
    ::close(out[0]);
    ::close(err[0]);
    r.code = WaitExit(pid);
    return r;
}

// Runs tavrelctl on a new pseudo terminal (its controlling terminal and all three streams);
// `answers` are typed one after another, each once a prompt ending in ": " has appeared.
// `out` gets everything the terminal showed.
inline Result RunOnTerminal(const Run& run, const std::vector<std::string>& answers) {
    const Argv argv(run.args);
    const Environment env(run.env);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("forkpty");
    if (pid == 0) {
        ::execve(argv.argv()[0], argv.argv(), env.envp());
        ::_exit(127);
    }
    Result r;
    std::size_t answered = 0, seenPrompts = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the program has ended
        r.out.append(buf, static_cast<std::size_t>(n));
        std::size_t prompts = 0;
        for (std::size_t at = r.out.find(": "); at != std::string::npos;
             at = r.out.find(": ", at + 2))
            ++prompts;
        if (prompts > seenPrompts && answered < answers.size() && r.out.size() >= 2 &&
            r.out.compare(r.out.size() - 2, 2, ": ") == 0) {
            seenPrompts = prompts;
            const std::string line = answers[answered++] + "\n";
            (void)!::write(master, line.data(), line.size());
        }
    }
    ::close(master);
    r.code = WaitExit(pid);
    return r;
}

}  // namespace ctl_test
