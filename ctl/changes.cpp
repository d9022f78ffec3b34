/*
 * Turns the account commands into requests on the server's admin protocol. Each command builds its
 * values from the options, gives session.Change a lambda that makes one request, and maps the
 * Outcome to an exit code. Modify and delete first run FetchList and look the IDs up in the global
 * UserList, so an ID that is not listed is reported without a request being sent. The console
 * subject is set just before a change and cleared after it, so that text shown meanwhile on this
 * thread names the command and the account.
 */
#include "ctl/changes.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ctl/file_encoding.h"
#include "ctl/inputs.h"
#include "platform/terminal.h"
#include "protocol/admin_socket.h"
#include "protocol/codes.h"
#include "protocol/user_list.h"
#include "protocol/wire.h"

namespace ctl {

namespace terminal = platform::terminal;
using Outcome = Session::Outcome;

// The caller must have made sure of one operand, since operands[0] is read without a check. The ID
// is tested before NewPassword runs, so an empty one is refused before any password is asked for.
int AddCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::string id = ArgumentBytes("user ID", o.operands[0]);
    if (id.empty())
        throw UsageError{"the user ID is empty"};
    // Without a name option the account is added with an empty name; a missing shared option
    // likewise counts as false below.
    const std::string name = o.name ? ArgumentBytes("user name", *o.name) : std::string();
    std::string pw = NewPassword(o, "Password for " + Shown(id));
    console.SetSubject("add " + Shown(id));
    const Outcome outcome = session.Change([&](CAdminSocket& s) {
        return s.RequestAddUser(CString(id), CString(pw), CString(name),
                                protocol::SharedFlag(o.shared.value_or(false)));
    });
    // The lambda reads pw by reference, so the scrub has to wait until Change has returned.
    terminal::Scrub(pw);
    console.SetSubject({});
    // Success is reported through Error, which writes to standard error; standard output stays
    // free.
    if (outcome == Outcome::Done)
        console.Error("added " + Shown(id));
    return session.ExitCode(outcome);
}

// The request carries password, name and shared flag together, so a change to one of them needs
// the listed values of the others. That is why the list is fetched before anything is sent.
int ModifyCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::string id = ArgumentBytes("user ID", o.operands[0]);
    // Optional, because no name and an empty name differ: without the option the listed name is
    // sent back, while an empty name is sent as it is.
    std::optional<std::string> name;
    if (o.name)
        name = ArgumentBytes("user name", *o.name);
    // From here on an empty pw stands for "keep the listed password"; NewPassword is called only
    // when one of the two password options was given.
    std::string pw;
    if (o.password || o.passwordFile)
        pw = NewPassword(o, "New password for " + Shown(id));
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    // Holds a copy of the record, so the values used further down do not depend on UserList
    // staying as it is. IDs are compared exactly.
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
    // Tests whether the option was given, not its value: an explicit false makes a shared account
    // unshared, and only a missing option falls back to the listed flag.
    const int shared =
        protocol::SharedFlag(o.shared ? *o.shared : protocol::IsShared(found->m_nShared));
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

namespace {

// The user IDs `delete` is given: its operands, and for "-" the lines of standard input
// (read as a file is: its byte order mark, its encoding, the escape form).
std::vector<std::string> DeleteIds(const Options& o) {
    std::vector<std::string> ids;
    for (const std::string& arg : o.operands) {
        if (arg != "-") {
            ids.push_back(ArgumentBytes("user ID", arg));
            continue;
        }
        std::string error;
        const std::optional<std::string> data = ReadFile("-", kMaxListFile, error);
        if (!data)
            throw UsageError{"cannot read standard input: " + error};
        // The text below is a view of what decoded holds, so decoded must live until the loop over
        // the lines ends.
        const DecodedFile decoded = DecodeFile("standard input", *data, o.encoding);
        std::string_view text = decoded.text;
        for (std::size_t line = 1; !text.empty(); ++line) {
            const std::size_t lf = text.find('\n');
            std::string_view id = text.substr(0, lf);
            text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
            if (!id.empty() && id.back() == '\r')
                id.remove_suffix(1);
            if (id.empty())
                continue;
            FromTextResult bytes = FromText(id, decoded.encoding);
            const std::string where = "standard input:" + std::to_string(line) + ": ";
            if (!bytes.bytes)
                throw UsageError{where + "user ID: " + bytes.error};
            if (!protocol::IsSendableLine(CString(*bytes.bytes)))
                throw UsageError{where + "the user ID holds a NUL, which cannot be sent"};
            ids.push_back(std::move(*bytes.bytes));
        }
    }
    // An ID given as an argument is always added, so with operands present this is reached only
    // when each of them was "-" and no line held an ID.
    if (ids.empty())
        throw UsageError{"delete: standard input named no user ID"};
    return ids;
}

}  // namespace

// Works in steps that must keep their order: collect the IDs, sort out repeated and unlisted ones,
// ask for confirmation, then delete one by one.
int DeleteCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::vector<std::string> given = DeleteIds(o);
    // One list first, so that an account the server does not hold is said before any
    // deletion, and a mass deletion is seen as one.
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    // Holds views, not copies, of the listed IDs. It is used only in the loop below, before the
    // first change is made.
    std::unordered_set<std::string_view> listed;
    for (int i = 0; i < UserList.GetSize(); ++i)
        listed.insert(UserList.View(i).userId);
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    std::size_t deleted = 0, refused = 0;
    for (const std::string& id : given) {
        // A repeated ID is dropped without being counted. With a and b listed, the input a, x, b,
        // a, x leaves a and b to delete and counts x once as refused.
        if (!seen.insert(id).second)
            continue;
        if (!listed.count(id)) {
            console.Error("delete " + Shown(id) +
                          ": the server has no such account; see tavrelctl list");
            ++refused;
            continue;
        }
        ids.push_back(id);
    }
    // Captures the counters by reference, so each call prints their values at that moment.
    const auto summary = [&](std::size_t notDone) {
        console.Out("deleted " + std::to_string(deleted) + ", refused " + std::to_string(refused) +
                    (notDone ? ", not done " + std::to_string(notDone) : std::string()) + "\n");
    };
    if (const int rc =
            session.ConfirmDeletions(ids.size(), static_cast<std::size_t>(UserList.GetSize()));
        rc != kDone)
        return rc;
    // Interrupts are caught only after the confirmation. The loop then looks for one between two
    // deletes, so that the summary can still be printed before the program ends.
    terminal::CatchInterrupt();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (terminal::Interrupted()) {
            console.EndProgress();
            console.Error("interrupted after " + std::to_string(i) + " of " +
                          std::to_string(ids.size()) + " deletes");
            summary(ids.size() - i);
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
        // The ID at i was counted neither as deleted nor as refused, so it belongs to those not
        // done: a stop at i = 2 of 5 reports 3.
        if (outcome == Outcome::Stop) {
            console.EndProgress();
            summary(ids.size() - i);
            return session.ExitCode(outcome);
        }
    }
    console.EndProgress();
    summary(0);
    // One refusal is enough for kRefused, and IDs missing from the list count as refusals too.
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
        // The hint about the file appears only when the variable is set, because later runs that
        // read the password from that file need the new one in it.
        console.Error("the administrator password of " + session.Where() +
                      " was changed; give the new one from now on" +
                      (terminal::Environment("TAVREL_ADMIN_PASSWORD_FILE")
                           ? " (update the file named by TAVREL_ADMIN_PASSWORD_FILE)"
                           : ""));
    }
    return session.ExitCode(outcome);
}

}  // namespace ctl
