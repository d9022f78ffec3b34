// What a test leaves outside itself (POSIX): a watcher that cleans it up when the test
// process ends, however it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// What a test leaves outside itself (a server, a folder) goes when the test process ends,
// however it ends (a failed assertion, a sanitizer's abort, a time-out's SIGKILL): a
// watcher outside the process, a shell that init adopts, waits on a pipe only this process
// writes to. When the pipe ends without a word, the process has gone, and the watcher
// runs `cleanup`, a shell command line given `args` as $1, $2, ... Release() tells it
// that the test cleaned up itself; the destructor releases.
class Leftovers {
public:
    Leftovers(const char* cleanup, const std::vector<std::string>& args) {
        int watch[2], done[2];
        if (::pipe2(watch, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        if (::pipe2(done, O_CLOEXEC) != 0) {
            ::close(watch[0]);
            ::close(watch[1]);
            throw std::runtime_error("pipe");
        }
        // The outer shell starts the watcher in the background and ends at once, so the
        // watcher is no child of the test process (a runner that kills the test's children
        // does not kill it). It holds the pipe's end on 3 and the done pipe on 4.
        const std::string script = std::string("( if read -r _ <&3; then exit 0; fi; ") + cleanup +
                                   " ) 3<&3 4>&4 </dev/null >/dev/null 2>&1 &";
        std::vector<std::string> argvText = {"/bin/sh", "-c", script, "leftovers"};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvText)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, watch[0], 3);
        posix_spawn_file_actions_adddup2(&fa, done[1], 4);
        pid_t shell = -1;
        const int rc = ::posix_spawn(&shell, "/bin/sh", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(watch[0]);
        ::close(done[1]);
        if (rc == 0) {
            int status = 0;
            while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_watch = watch[1];
        m_done = done[0];
        if (rc != 0) {
            Release();
            throw std::runtime_error("cannot start the watcher of a test's leftovers");
        }
    }
    ~Leftovers() { Release(); }
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;

    // Nothing is left: the watcher ends without cleaning up; returns once it has ended.
    void Release() {
        if (m_watch < 0)
            return;
        (void)!::write(m_watch, "done\n", 5);
        ::close(m_watch);
        m_watch = -1;
        pollfd p{m_done, POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(m_done, &c, 1) > 0) {
        }
        ::close(m_done);
        m_done = -1;
    }

private:
    int m_watch = -1;
    int m_done = -1;
};

}  // namespace testing_support
