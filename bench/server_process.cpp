/*
 * Runs a server as a child process for as long as the object lives. The constructor writes the
 * accounts to a new temporary folder, forks, and blocks until the child's first output line gives
 * the port. The destructor stops the child and waits for it before removing the folder, because
 * the database lies there.
 */
#include "bench/server_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tavrel_bench {

ServerProcess::ServerProcess(const std::vector<std::string>& accounts, const std::string& hashCost,
                             const std::vector<std::string>& extraArgs) {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/tavrel-bench-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    m_dir = tmpl;
    const std::string import = m_dir + "/accounts.tsv";
    {
        // The inner scope closes the file, so the lines are written out before the child reads
        // them.
        std::ofstream out(import, std::ios::binary);
        for (const std::string& line : accounts)
            out << line << "\n";
    }
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a benchmark stopped early leaves no server behind
        ::dup2(out[1], STDOUT_FILENO);
        if (int null = ::open("/dev/null", O_WRONLY); null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const std::string db = m_dir + "/accounts.db";
        ::setenv("TAVREL_ADMIN_PASSWORD", kAdminPassword, 1);
        std::vector<std::string> args = {
            "tavrel-server",     "--db", db,         "--port", "0", "--hash-cost", hashCost,
            "--max-connections", "256",  "--import", import};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv needs the null end marker. The pointers lead into `args`, which must not change
        // after this.
        argv.push_back(nullptr);
        ::execv(TAVREL_SERVER_PATH, argv.data());
        // Leaves without running the parent's exit handlers in the child. The pipe then closes,
        // and the parent's fgets fails instead of waiting.
        std::_Exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[256] = {};
    if (!f || !std::fgets(line, sizeof line, f))
        throw std::runtime_error("server did not start");
    const std::string ready(line);
    // Takes the digits after the last colon: a line ending in ":40123" gives 40123.
    m_port = std::atoi(ready.substr(ready.rfind(':') + 1).c_str());
    m_out = f;  // held open: the server's stdout stays a working pipe
}

ServerProcess::~ServerProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out)
        std::fclose(static_cast<FILE*>(m_out));
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, ec);
}

}  // namespace tavrel_bench
