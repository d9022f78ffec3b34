#include "ctl/changes.h"

#include <optional>
#include <string>
#include <vector>

#include "ctl/inputs.h"
#include "platform/terminal.h"
#include "protocol/admin_socket.h"
#include "protocol/user_list.h"

namespace ctl {

namespace terminal = platform::terminal;
using Outcome = Session::Outcome;

int AddCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::string id = ArgumentBytes("user ID", o.operands[0]);
    if (id.empty())
        throw UsageError{"the user ID is empty"};
    const std::string name = o.name ? ArgumentBytes("user name", *o.name) : std::string();
    std::string pw = NewPassword(o, "Password for " + Shown(id));
    console.SetSubject("add " + Shown(id));
    const Outcome outcome = session.Change([&](CAdminSocket& s) {
        return s.RequestAddUser(CString(id), CString(pw), CString(name),
                                o.shared.value_or(false) ? 1 : 0);
    });
    terminal::Scrub(pw);
    console.SetSubject({});
    if (outcome == Outcome::Done)
        console.Error("added " + Shown(id));
    return session.ExitCode(outcome);
}

int ModifyCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::string id = ArgumentBytes("user ID", o.operands[0]);
    std::optional<std::string> name;
    if (o.name)
        name = ArgumentBytes("user name", *o.name);
    std::string pw;
    if (o.password || o.passwordFile)
        pw = NewPassword(o, "New password for " + Shown(id));
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    std::optional<UserRecord> found;
    for (int i = 0; i < UserList.GetSize(); ++i) {
        if (UserList.View(i).userId == id) {
            found = UserList.GetAt(i);
            break;
        }
    }
    if (!found) {
        terminal::Scrub(pw);
        console.Error("modify " + Shown(id) +
                      ": the server has no such account; see tavrelctl list");
        return kRefused;
    }
    // What is not given goes back as the list gave it: the password field too, which the
    // server takes as "keep the password". An empty one would set an empty password, which
    // the window refuses as well.
    if (pw.empty() && found->m_strPassword.IsEmpty()) {
        console.Error("modify " + Shown(id) +
                      ": the server lists no password for it, and an empty one is not sent: "
                      "give a new one with --password or --password-file");
        return kRefused;
    }
    const CString password = pw.empty() ? found->m_strPassword : CString(pw);
    const CString userName = name ? CString(*name) : found->m_strUserName;
    const int shared = o.shared ? (*o.shared ? 1 : 0) : (found->m_nShared == 1 ? 1 : 0);
    console.SetSubject("modify " + Shown(id));
    const Outcome outcome = session.Change([&](CAdminSocket& s) {
        return s.RequestModifyUser(CString(id), password, userName, shared);
    });
    terminal::Scrub(pw);
    console.SetSubject({});
    if (outcome == Outcome::Done)
        console.Error("modified " + Shown(id));
    return session.ExitCode(outcome);
}

int DeleteCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    std::vector<std::string> ids;
    for (const std::string& arg : o.operands)
        ids.push_back(ArgumentBytes("user ID", arg));
    std::size_t deleted = 0, refused = 0;
    terminal::CatchInterrupt();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (terminal::Interrupted()) {
            console.EndProgress();
            console.Error("interrupted after " + std::to_string(i) + " of " +
                          std::to_string(ids.size()) + " deletes");
            console.Out("deleted " + std::to_string(deleted) + ", refused " +
                        std::to_string(refused) + ", not done " + std::to_string(ids.size() - i) +
                        "\n");
            terminal::EndByInterrupt();
        }
        console.Progress("delete", i, ids.size());
        console.SetSubject("delete " + Shown(ids[i]));
        const Outcome outcome =
            session.Change([&](CAdminSocket& s) { return s.RequestDeleteUser(CString(ids[i])); });
        console.SetSubject({});
        if (outcome == Outcome::Done)
            ++deleted;
        else if (outcome == Outcome::Refused)
            ++refused;
        if (outcome == Outcome::Stop) {
            console.EndProgress();
            console.Out("deleted " + std::to_string(deleted) + ", refused " +
                        std::to_string(refused) + ", not done " + std::to_string(ids.size() - i) +
                        "\n");
            return session.ExitCode(outcome);
        }
    }
    console.EndProgress();
    console.Out("deleted " + std::to_string(deleted) + ", refused " + std::to_string(refused) +
                "\n");
    return refused ? kRefused : kDone;
}

int PasswdCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    std::string pw = NewPassword(o, "New administrator password");
    console.SetSubject("passwd");
    const Outcome outcome =
        session.Change([&](CAdminSocket& s) { return s.RequestChangeAdminPassword(CString(pw)); });
    terminal::Scrub(pw);
    console.SetSubject({});
    if (outcome == Outcome::Done) {
        console.Error("the administrator password of " + session.Where() +
                      " was changed; give the new one from now on" +
                      (terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE")
                           ? " (update the file named by TAVREL_ADMIN_PASSWORD_FILE)"
                           : ""));
    }
    return session.ExitCode(outcome);
}

}  // namespace ctl
