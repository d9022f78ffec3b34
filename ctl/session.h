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

    // Sets the connection settings (g_strServer, g_nPort) from the options and the
    // environment. Throws UsageError.
    void Configure();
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

    Console& console() { return m_console; }
    const Options& options() const { return m_o; }

private:
    // The administrator password, once, before the first connection.
    void EnsureAdminPassword();

    Console& m_console;
    const Options& m_o;
    bool m_havePassword = false;
    std::atomic<int> m_stopCode{kDone};  // Change may run on several threads at once
};

}  // namespace ctl
