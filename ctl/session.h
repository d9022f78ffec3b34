// One server as tavrelctl talks to it: the connection settings from the options and the
// environment, the administrator password once, and each exchange on a connection of its
// own through the protocol code the window uses.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "ctl/console.h"
#include "ctl/ctl.h"
#include "ctl/field_text.h"
#include "ctl/options.h"

class CAdminSocket;

namespace ctl {

// Program bytes as the terminal shows them (UTF-8, escapes where they are no text).
inline std::string Shown(std::string_view bytes) {
    return ToText(bytes, Encoding::Utf8);
}

class Session {
public:
    Session(Console& console, const Options& options) : m_console(console), m_o(options) {}

    // Sets the connection settings (g_strServer, g_nPort) and where the administrator
    // password comes from. A named server (--server NAME, TAVREL_PROFILE, else the
    // configuration's "default" when no server is given) gives its server, port and
    // password file; --port still wins. Otherwise --server or TAVREL_SERVER, --port or
    // TAVREL_PORT or 4180, and TAVREL_ADMIN_PASSWORD_FILE. Throws UsageError.
    void Configure();
    // True when the administrator password comes from a file, so nothing is asked.
    bool PasswordFromFile() const { return !m_passwordFile.empty(); }
    // True when the command reads standard input (import -, delete -, --password-file -).
    bool ReadsStandardInput() const;
    // "HOST port N", for messages.
    std::string Where() const;

    // Connects and logs in: kDone, or the exit code after saying why.
    int Open(CAdminSocket& socket);
    // Fetches the list into UserList: kDone or an exit code after saying why.
    int FetchList();

    // One change request on a connection of its own. May be called from several threads at
    // once, once the administrator password is known (after the first Open).
    enum class Outcome { Done, Refused, Stop };
    Outcome Change(const std::function<int(CAdminSocket&)>& request);
    // The exit code of `outcome`; for Stop, that of the failure that stopped it.
    int ExitCode(Outcome outcome) const {
        return outcome == Outcome::Done      ? kDone
               : outcome == Outcome::Refused ? kRefused
                                             : m_stopCode.load();
    }

    // Before `deletes` deletions of the `listed` accounts: kDone to go on, else the exit
    // code after saying why. A mass deletion (IsMassDeletion) is asked about on the
    // terminal, refused without one unless --yes was given.
    int ConfirmDeletions(std::size_t deletes, std::size_t listed);

    Console& console() { return m_console; }
    const Options& options() const { return m_o; }

private:
    // Runs an exchange inside the platform's dispatch; false when it broke.
    bool Guarded(const std::function<void()>& exchange);
    // The administrator password, once, before the first connection.
    void EnsureAdminPassword();

    Console& m_console;
    const Options& m_o;
    bool m_havePassword = false;
    std::string m_passwordFile;          // empty: asked on the terminal
    std::string m_passwordWhat;          // how messages name it
    std::atomic<int> m_stopCode{kDone};  // Change may run on several threads at once
};

}  // namespace ctl
