#include "ctl/session.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "ctl/inputs.h"
#include "platform/dispatch.h"
#include "platform/terminal.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"

namespace ctl {

namespace terminal = platform::terminal;

void Session::Configure() {
    std::optional<std::string> server = m_o.server;
    if (!server) {
        if (auto env = terminal::Environment("TAVREL_SERVER"); env && !env->empty())
            server = env;
    }
    if (!server)
        throw UsageError{"no server: give --server HOST or set TAVREL_SERVER"};
    std::optional<std::string> port = m_o.port;
    if (!port) {
        if (auto env = terminal::Environment("TAVREL_PORT"); env && !env->empty())
            port = env;
    }
    if (!port)
        throw UsageError{"no port: give --port N or set TAVREL_PORT"};
    FromTextResult host = FromText(*server, Encoding::Utf8);
    if (!host.bytes)
        throw UsageError{"server '" + *server + "': " + host.error};
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(port->c_str(), &end, 10);
    if (port->empty() || *end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
        throw UsageError{"port '" + *port + "' is not a number"};
    g_strServer = CString(*host.bytes);
    g_nPort = static_cast<int>(value);
}

std::string Session::Where() const {
    return Shown(g_strServer.view()) + " port " + std::to_string(g_nPort);
}

void Session::EnsureAdminPassword() {
    if (m_havePassword)
        return;
    std::string pw;
    if (auto file = terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE"); file && !file->empty()) {
        pw = ReadPasswordFile("TAVREL_ADMIN_PASSWORD_FILE", *file, m_o.encoding);
    } else {
        try {
            pw = AskPassword("Administrator password for " + Where(), false);
        } catch (const UsageError& e) {
            throw UsageError{e.message +
                             ": set TAVREL_ADMIN_PASSWORD_FILE to a file that holds it"};
        }
    }
    g_strAdminPassword = CString(pw);
    terminal::Scrub(pw);
    m_havePassword = true;
}

int Session::Open(CAdminSocket& socket) {
    EnsureAdminPassword();
    bool connected = false;
    bool loggedIn = false;
    if (!platform::Guarded([&] {
            connected = socket.ConnectToServer() == 1;
            if (connected)
                loggedIn = socket.Login() == 1;
        })) {
        return kBroken;
    }
    if (!connected) {
        m_console.Error("no connection to " + Where() +
                        ": check --server and --port (TAVREL_SERVER, TAVREL_PORT) and that the "
                        "server runs");
        return kBroken;
    }
    if (!loggedIn) {
        m_console.Error("the server " + Where() +
                        " refused the administrator password: check the file named by "
                        "TAVREL_ADMIN_PASSWORD_FILE, or what was typed");
        return kRefused;
    }
    return kDone;
}

int Session::FetchList() {
    CAdminSocket socket;
    if (const int rc = Open(socket); rc != kDone)
        return rc;
    m_console.SetSubject("list");
    const bool ok = platform::Guarded([&] {
        socket.RequestUserList();
        socket.Close();
    });
    m_console.SetSubject({});
    if (!ok) {
        m_console.Error("the list of " + Where() + " did not arrive whole; try again");
        return kBroken;
    }
    return kDone;
}

Session::Outcome Session::Change(const std::function<int(CAdminSocket&)>& request) {
    CAdminSocket socket;
    if (const int rc = Open(socket); rc != kDone) {
        m_stopCode = rc;
        return Outcome::Stop;
    }
    int result = 0;
    if (!platform::Guarded([&] {
            result = request(socket);
            socket.Close();
        })) {
        m_stopCode = kBroken;
        return Outcome::Stop;
    }
    return result == 1 ? Outcome::Done : Outcome::Refused;
}

}  // namespace ctl
