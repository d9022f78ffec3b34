// The command line and environment for running the tavrel-server executable in a test: the
// inherited environment without the administrator variable, plus it when a password is given.
#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::server::test {

class ServerCommand {
public:
    ServerCommand(const std::vector<std::string>& args, const char* admin_password) {
        m_args.emplace_back(TAVREL_SERVER_BIN);
        m_args.insert(m_args.end(), args.begin(), args.end());
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).rfind("TAVREL_ADMIN_PASSWORD=", 0) != 0)
                m_env.emplace_back(*e);
        }
        if (admin_password != nullptr)
            m_env.push_back(std::string("TAVREL_ADMIN_PASSWORD=") + admin_password);
        for (auto& s : m_args)
            m_argv.push_back(s.data());
        m_argv.push_back(nullptr);
        for (auto& s : m_env)
            m_envp.push_back(s.data());
        m_envp.push_back(nullptr);
    }
    ServerCommand(const ServerCommand&) = delete;
    ServerCommand& operator=(const ServerCommand&) = delete;

    char* const* argv() const { return m_argv.data(); }
    char* const* envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_args, m_env;
    std::vector<char*> m_argv, m_envp;
};

}  // namespace tavrel::server::test
