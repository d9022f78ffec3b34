/*
 * Settles which server, port and administrator password source a run uses, then carries out each
 * exchange on a connection of its own and turns its end into an exit code or an Outcome. Configure
 * has to come first: it fills g_strServer, g_nPort and the password source that Open relies on.
 * FetchList and Change both start with Open and go no further unless it returns kDone. A break
 * inside an exchange comes back from Guarded as false, while unusable settings are thrown as
 * UsageError.
 */
#include "ctl/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "ctl/config.h"
#include "ctl/import_plan.h"
#include "ctl/inputs.h"
#include "platform/dispatch.h"
#include "platform/terminal.h"
#include "platform/user_files.h"
#include "protocol/admin_socket.h"
#include "protocol/settings.h"

namespace ctl {

namespace terminal = platform::terminal;

bool Session::ReadsStandardInput() const {
    const std::string& c = m_o.command;
    // "-" counts as standard input for these two commands only; as an operand of another command
    // it does not.
    const bool operand =
        (c == "import" || c == "delete") &&
        std::find(m_o.operands.begin(), m_o.operands.end(), "-") != m_o.operands.end();
    return operand || m_o.passwordFile == "-";
}

void Session::Configure() {
    const Config config = LoadConfig();
    // Which named server, if any.
    const Profile* profile = nullptr;
    // A --server value that matches no named server stays in `server` and is taken as a host.
    // Giving --server also keeps TAVREL_PROFILE, TAVREL_SERVER and "default" from being looked at.
    std::optional<std::string> server = m_o.server;
    if (server)
        profile = config.Find(*server);
    if (!profile && !server) {
        if (auto env = terminal::Environment("TAVREL_PROFILE"); env && !env->empty()) {
            profile = config.Find(*env);
            if (!profile) {
                throw UsageError{
                    "TAVREL_PROFILE names " + *env + ", which " +
                    (config.path.empty() ? std::string("no configuration file") : config.path) +
                    " does not hold"};
            }
        }
    }
    // TAVREL_SERVER is not looked up among the named servers, so its value is a host even when a
    // named server is called the same.
    if (!profile && !server) {
        if (auto env = terminal::Environment("TAVREL_SERVER"); env && !env->empty())
            server = env;
        else
            profile = config.Find("default");
    }
    std::optional<std::string> port = m_o.port;
    if (profile) {
        if (!profile->server)
            throw UsageError{config.path + ": server " + profile->name + " has no server = HOST"};
        server = profile->server;
        // A named server without a port falls to kDefaultPort, not to TAVREL_PORT, which is read
        // only when no named server was chosen.
        if (!port)
            port = profile->port;
        if (profile->passwordFile) {
            m_passwordFile = platform::user_files::ExpandHome(*profile->passwordFile);
            m_passwordWhat = "the password file of " + profile->name;
        }
    } else if (!port) {
        if (auto env = terminal::Environment("TAVREL_PORT"); env && !env->empty())
            port = env;
    }
    if (!server)
        throw UsageError{"no server: give --server HOST or NAME, or set TAVREL_SERVER"};
    if (m_passwordFile.empty()) {
        // A named server's password never goes to another host, nor this one's to it.
        if (auto file = terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE");
            file && !file->empty()) {
            m_passwordFile = *file;
            m_passwordWhat = "TAVREL_ADMIN_PASSWORD_FILE";
        }
    }
    FromTextResult host = FromText(*server, Encoding::Utf8);
    if (!host.bytes)
        throw UsageError{"server '" + *server + "': " + host.error};
    int portNumber = kDefaultPort;
    if (port) {
        // strtol reports overflow through errno alone, so it is cleared first. "4180x" stops at
        // the x and is not a number; "70000" parses whole and fails the range check below.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(port->c_str(), &end, 10);
        if (port->empty() || *end != '\0' || errno != 0)
            throw UsageError{"port '" + *port + "' is not a number"};
        if (value < 1 || value > 65535)
            throw UsageError{"port " + *port + " is not a TCP port: give 1 to 65535"};
        portNumber = static_cast<int>(value);
    }
    // Standard input can be read to its end only once, so `delete -` with a password file of "-"
    // is turned down before anything is read.
    if (m_passwordFile == "-" && ReadsStandardInput()) {
        throw UsageError{
            "standard input cannot give both the administrator password and the command's "
            "input: name a file in TAVREL_ADMIN_PASSWORD_FILE"};
    }
    // The globals are set last, so a UsageError from any check above leaves them as they were.
    g_strServer = CString(*host.bytes);
    g_nPort = portNumber;
}

std::string Session::Where() const {
    return Shown(g_strServer.view()) + " port " + std::to_string(g_nPort);
}

// The flag is a plain bool without a lock, which is why the first Open must be over before several
// threads call Change.
void Session::EnsureAdminPassword() {
    if (m_havePassword)
        return;
    std::string pw;
    if (!m_passwordFile.empty()) {
        pw = ReadPasswordFile(m_passwordWhat, m_passwordFile, m_o.encoding);
    } else {
        try {
            pw = AskPassword("Administrator password for " + Where(), false);
        } catch (const UsageError& e) {
            throw UsageError{e.message +
                             ": set TAVREL_ADMIN_PASSWORD_FILE to a file that holds it"};
        }
    }
    // The flag is set after the password is in place, so a throw while reading it leaves the next
    // Open to try again.
    g_strAdminPassword = CString(pw);
    terminal::Scrub(pw);
    m_havePassword = true;
}

bool Session::Guarded(const std::function<void()>& exchange) {
    // What the platform raises is reported as a broken exchange, not as the server's answer.
    return platform::Guarded([&] {
        try {
            exchange();
        } catch (...) {
            // The lead has to change before the rethrow, because platform::Guarded gets the
            // exception only after this handler.
            m_console.SetLead(Console::Lead::Broken);
            throw;
        }
    });
}

int Session::Open(CAdminSocket& socket) {
    // Runs outside Guarded, so its UsageError reaches the caller instead of counting as a broken
    // connection.
    EnsureAdminPassword();
    // Two flags set inside the exchange tell a failed connection (kBroken) from a refused login
    // (kRefused).
    bool connected = false;
    bool loggedIn = false;
    m_console.SetLead(Console::Lead::Connect);
    const bool ok = Guarded([&] {
        connected = socket.ConnectToServer() == 1;
        if (connected)
            loggedIn = socket.Login() == 1;
    });
    // Put back before any return, since Guarded may have left the lead at Broken.
    m_console.SetLead(Console::Lead::Answer);
    if (!ok)
        return kBroken;
    if (!connected) {
        m_console.Error("no connection to " + Where() +
                        ": check --server and --port (TAVREL_SERVER, TAVREL_PORT) and that the "
                        "server runs");
        return kBroken;
    }
    if (!loggedIn) {
        m_console.Error(
            "the server " + Where() + " refused the administrator password: " +
            (m_passwordFile.empty()
                 ? std::string("check what was typed")
                 : "check " + m_passwordWhat +
                       (m_passwordFile == "-" ? std::string() : " (" + m_passwordFile + ")")));
        return kRefused;
    }
    return kDone;
}

int Session::FetchList() {
    CAdminSocket socket;
    if (const int rc = Open(socket); rc != kDone)
        return rc;
    m_console.SetSubject("list");
    const bool ok = Guarded([&] {
        // Close is part of the guarded exchange, so an exception from it also makes the fetch
        // fail.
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
        // Stored before Stop is returned, so that ExitCode finds it; when several threads stop,
        // the last store wins.
        m_stopCode = rc;
        return Outcome::Stop;
    }
    int result = 0;
    if (!Guarded([&] {
            result = request(socket);
            socket.Close();
        })) {
        m_stopCode = kBroken;
        return Outcome::Stop;
    }
    // Only 1 is success: a request that returns 0 or -1 over an intact exchange is Refused, and
    // m_stopCode stays untouched.
    return result == 1 ? Outcome::Done : Outcome::Refused;
}

int Session::ConfirmDeletions(std::size_t deletes, std::size_t listed) {
    if (m_o.yes || !IsMassDeletion(deletes, listed))
        return kDone;
    const std::string what =
        std::to_string(deletes) + " of the " + std::to_string(listed) + " accounts of " + Where();
    const std::optional<std::string> answer =
        terminal::ReadTerminalLine("This deletes " + what + ". Type yes to go on: ", true);
    if (!answer) {
        m_console.Error("not deleting " + what +
                        " without a confirmation, and there is no terminal to ask on: give "
                        "--yes to delete them (--dry-run shows which)");
        return kUsage;
    }
    std::string a = *answer;
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 0x7F have where char is signed.
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    if (a == "yes" || a == "y")
        return kDone;
    // The message holds only if the caller asks before its first change, additions included. An
    // empty answer ends here too.
    m_console.Error("nothing was deleted or changed");
    return kRefused;
}

}  // namespace ctl
