// Runs tavrel-server as a child process for benchmarks: a fresh database in a temporary
// folder, optional accounts to import, and the port read from its ready line.
#pragma once

#include <string>
#include <vector>

namespace tavrel_bench {

class ServerProcess {
public:
    // `accounts`: lines of the import file (user_id TAB password TAB name TAB shared).
    // `extraArgs` follow the standard ones on the command line.
    ServerProcess(const std::vector<std::string>& accounts, const std::string& hashCost,
                  const std::vector<std::string>& extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    int port() const { return m_port; }
    int pid() const { return m_pid; }
    static constexpr const char* kAdminPassword = "bench-admin-password";

private:
    std::string m_dir;
    int m_pid = -1;
    int m_port = 0;
    void* m_out = nullptr;  // FILE* of the server's stdout
};

}  // namespace tavrel_bench
