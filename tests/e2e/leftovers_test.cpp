// A test process that dies, however it dies, leaves no server running and no temporary
// folder behind: the test here starts itself as a child that dies on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"

namespace {

// The child: a server and its folder, written down, then death without any cleanup.
TEST(Leftovers, ChildDiesWithAServerRunning) {
    const char* how = std::getenv("TAVREL_LEFTOVERS_DIE");
    const char* report = std::getenv("TAVREL_LEFTOVERS_REPORT");
    if (!how || !report)
        GTEST_SKIP() << "run by AnAbortedTestLeavesNoServerAndNoFolder";
    e2e::TempDir dir;
    e2e::ServerProcess server{dir, "leftover-pw"};
    std::ofstream(report) << server.pid() << "\n" << dir.path().string() << "\n";
    if (std::string(how) == "kill")
        ::raise(SIGKILL);
    std::abort();
}

bool ProcessEnded(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // A zombie has ended; whoever adopted it may not have reaped it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST(Leftovers, AnAbortedTestLeavesNoServerAndNoFolder) {
    for (const char* how : {"abort", "kill"}) {
        SCOPED_TRACE(how);
        e2e::TempDir scratch;
        const std::string report = scratch.File("report");
        std::vector<std::string> args = {"/proc/self/exe",
                                         "--gtest_filter=Leftovers.ChildDiesWithAServerRunning"};
        std::vector<std::string> env = {std::string("TAVREL_LEFTOVERS_DIE=") + how,
                                        "TAVREL_LEFTOVERS_REPORT=" + report,
                                        // A sanitizer's report on abort is no finding here.
                                        "ASAN_OPTIONS=detect_leaks=0:handle_abort=0"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        ASSERT_EQ(::posix_spawn(&child, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child died by a signal";

        pid_t server = -1;
        std::string folder;
        std::ifstream(report) >> server >> folder;
        ASSERT_GT(server, 0) << "the child started its server";
        ASSERT_FALSE(folder.empty());
        // The watchers run as soon as the child has gone; a few seconds at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(ProcessEnded(server) && !std::filesystem::exists(folder)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(ProcessEnded(server)) << "server " << server << " still runs";
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder << " is still there";
        if (!ProcessEnded(server))
            ::kill(server, SIGKILL);
    }
}

}  // namespace
