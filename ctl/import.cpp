/*
 * Carries one import from its file to an exit code. ImportCommand reads, decodes and parses the
 * input, fetches the account list, lets PlanImport compare the two, has deletions confirmed, and
 * hands the steps to RunSteps, which prints them for a dry run or sends them. The order matters: a
 * malformed file ends the run before the list is fetched, and planning needs UserList filled. When
 * sending, worker threads share one step vector, one counter and the tallies under a single mutex.
 * Text holding passwords is overwritten as the next stage takes over its contents.
 */
#include "ctl/import.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ctl/file_encoding.h"
#include "ctl/import_file.h"
#include "ctl/import_plan.h"
#include "ctl/inputs.h"
#include "platform/terminal.h"
#include "protocol/admin_socket.h"
#include "protocol/user_list.h"

namespace ctl {
namespace {

namespace terminal = platform::terminal;
using Outcome = Session::Outcome;
using Step = ImportStep;

std::string Summary(std::size_t added, std::size_t modified, std::size_t deleted,
                    std::size_t refused, std::size_t unchanged) {
    return "added " + std::to_string(added) + ", modified " + std::to_string(modified) +
           ", deleted " + std::to_string(deleted) + ", refused " + std::to_string(refused) +
           ", unchanged " + std::to_string(unchanged) + "\n";
}

// Gives one message per refusal as file, line and reason, so row 7 of users.csv starts with
// "users.csv:7: ".
void Report(Console& console, const std::string& path, const std::vector<RowRefusal>& refusals) {
    for (const RowRefusal& r : refusals)
        console.Error(path + ":" + std::to_string(r.line) + ": " + r.message);
}

// Sends the changes, each on a connection of its own, `jobs` of them at a time.
int RunSteps(Session& session, const std::string& path, const DecodedFile& decoded,
             bool tabSeparated, std::vector<Step>& steps, std::size_t refused,
             std::size_t unchanged) {
    Console& console = session.console();
    std::size_t added = 0, modified = 0, deleted = 0;
    // A dry run leaves through this branch before interrupts are caught or a change is made. Its
    // tallies count what is planned, not what a server accepted.
    if (session.options().dryRun) {
        std::string out =
            "reading " + path + " as " + decoded.name + (tabSeparated ? ", tab-separated\n" : "\n");
        const std::size_t deletes = DeletionsIn(steps);
        // ImportCommand skips ConfirmDeletions for a dry run, so the need to confirm is only told
        // here.
        if (IsMassDeletion(deletes, static_cast<std::size_t>(UserList.GetSize()))) {
            out += "would delete " + std::to_string(deletes) + " of the " +
                   std::to_string(UserList.GetSize()) +
                   " accounts: the run asks to confirm that on a terminal, or needs --yes\n";
        }
        for (const Step& s : steps) {
            if (s.kind == Step::Add)
                out += "add " + Shown(s.id) + "\n", ++added;
            else if (s.kind == Step::Modify)
                out += "modify " + Shown(s.id) + " (" + s.what + ")\n", ++modified;
            else
                out += "delete " + Shown(s.id) + "\n", ++deleted;
        }
        ScrubPasswords(steps);
        console.Out(out + "dry run, nothing sent: would have " +
                    Summary(added, modified, deleted, refused, unchanged));
        // `refused` comes in holding the rows refused by parsing and planning, so a run whose
        // every sent change succeeds still ends with kRefused if one row was turned down earlier.
        return refused ? kRefused : kDone;
    }

    // Jobs take the changes in order from a shared counter, each on a connection of its
    // own; an interrupt or a stop lets those in flight finish and starts no other.
    terminal::CatchInterrupt();
    std::mutex mutex;
    std::size_t next = 0, finished = 0;
    bool stopped = false;
    auto job = [&] {
        for (;;) {
            std::size_t i;
            {
                // Testing for the end and taking an index happen under one lock, so no two jobs
                // get the same step and `next` cannot pass the end.
                std::lock_guard lock(mutex);
                if (stopped || next == steps.size() || terminal::Interrupted())
                    return;
                i = next++;
            }
            // Index i belongs to this job alone and the vector is not resized while jobs run, so
            // the step can be used and its password overwritten without the lock.
            Step& s = steps[i];
            const std::string where =
                s.line ? path + ":" + std::to_string(s.line) + ": " : path + ": ";
            const char* verb = s.kind == Step::Add      ? "add "
                               : s.kind == Step::Modify ? "modify "
                                                        : "delete ";
            console.SetSubject(where + verb + Shown(s.id));
            const Outcome outcome = session.Change([&](CAdminSocket& socket) {
                switch (s.kind) {
                    case Step::Add:
                        return socket.RequestAddUser(CString(s.id), CString(s.password),
                                                     CString(s.name), s.shared);
                    case Step::Modify:
                        return socket.RequestModifyUser(CString(s.id), CString(s.password),
                                                        CString(s.name), s.shared);
                    // Leaves the switch for the delete request below it, so the lambda returns a
                    // value on every path.
                    case Step::Delete:
                        break;
                }
                return socket.RequestDeleteUser(CString(s.id));
            });
            console.SetSubject({});
            terminal::Scrub(s.password);
            // Taken only after the change has ended: holding it during the exchange would make the
            // jobs wait for one another.
            std::lock_guard lock(mutex);
            if (outcome == Outcome::Done)
                ++(s.kind == Step::Add ? added : s.kind == Step::Modify ? modified : deleted);
            else if (outcome == Outcome::Refused)
                ++refused;
            // A change that ends in Stop is not counted as finished. The lock is released by
            // `continue`, and the next turn of the loop sees `stopped` and returns, as do the
            // other jobs when they come back for a step.
            if (outcome == Outcome::Stop) {
                stopped = true;
                continue;
            }
            console.Progress("import", ++finished, steps.size());
        }
    };
    console.Progress("import", 0, steps.size());
    // No more threads than steps: 8 jobs for 3 steps start 3 threads. With no steps this is 0, and
    // the direct call below finds nothing to take and returns.
    const std::size_t jobs =
        std::min(static_cast<std::size_t>(session.options().jobs), steps.size());
    if (jobs <= 1) {
        job();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(jobs);
        for (std::size_t j = 0; j < jobs; ++j)
            pool.emplace_back(job);
        // After the joins no other job runs, so the tallies and `stopped` are read below without
        // the mutex.
        for (std::thread& t : pool)
            t.join();
    }
    if (stopped) {
        // Jobs overwrite the password of a step they took; the steps nobody took still hold
        // theirs.
        ScrubPasswords(steps);
        console.EndProgress();
        console.Error("stopped after " + std::to_string(finished) + " of " +
                      std::to_string(steps.size()) +
                      " changes; run the import again once the server can be reached");
        console.Out(Summary(added, modified, deleted, refused, unchanged));
        return session.ExitCode(Outcome::Stop);
    }
    // An interrupt that comes when the last change is already finished leaves nothing undone, so
    // the run then ends in the normal way. On a repeated import, applied rows without a password
    // compare as unchanged, while rows that give one are sent again.
    if (finished < steps.size() && terminal::Interrupted()) {
        ScrubPasswords(steps);
        console.EndProgress();
        console.Error("interrupted after " + std::to_string(finished) + " of " +
                      std::to_string(steps.size()) +
                      " changes; importing the file again does the rest");
        console.Out(Summary(added, modified, deleted, refused, unchanged));
        terminal::EndByInterrupt();
    }
    console.EndProgress();
    if (refused) {
        console.Error(std::to_string(refused) + (refused == 1 ? " row was" : " rows were") +
                      " refused, as said above: mend " + path +
                      " and import it again; what was done stays done");
    }
    console.Out(Summary(added, modified, deleted, refused, unchanged));
    return refused ? kRefused : kDone;
}

}  // namespace

// Expects operands[0] to exist. An unreadable or malformed file leaves by UsageError; later
// failures come back as exit codes.
int ImportCommand(Session& session) {
    const Options& o = session.options();
    Console& console = session.console();
    const std::string& name = o.operands[0];
    // What messages call the file.
    const std::string path = name == "-" ? std::string("standard input") : name;
    std::string error;
    std::optional<std::string> data = ReadFile(name, kMaxListFile, error);
    if (!data)
        throw UsageError{"cannot read " + path + ": " + error};
    DecodedFile decoded = DecodeFile(path, *data, o.encoding);
    terminal::Scrub(*data);
    // The byte order mark wins over the encoding asked for, and the user is told because the text
    // is then read differently from what the option said.
    if (decoded.byBom && o.encoding == Encoding::Cp932)
        console.Error(path + ": read as " + decoded.name + ", as the file says, not as cp932");
    // The rows hold strings of their own, so the decoded text can be overwritten right after.
    ImportFile file = ParseImportFile(path, decoded.text, decoded.encoding);
    terminal::Scrub(decoded.text);
    Report(console, path, file.refusals);
    if (const int rc = session.FetchList(); rc != kDone) {
        ScrubPasswords(file);
        return rc;
    }
    // The plan copies the passwords it needs into its steps, which is why `file` is scrubbed
    // straight after and must not be planned from again.
    ImportPlan plan = PlanImport(file, UserList, PlanOptions{o.deleteMissing});
    ScrubPasswords(file);
    Report(console, path, plan.refusals);
    if (plan.deletionsWithheld) {
        console.Error(path +
                      ": no account is deleted: a row above could not be read, so the "
                      "accounts missing from the file are not known; mend it and run again");
    }
    if (!o.dryRun) {
        // Asked before RunSteps sends anything, so declining leaves adds and modifies undone as
        // well.
        const int rc = session.ConfirmDeletions(DeletionsIn(plan.steps),
                                                static_cast<std::size_t>(UserList.GetSize()));
        if (rc != kDone) {
            ScrubPasswords(plan.steps);
            return rc;
        }
    }
    // `decoded` is passed on for the name of its encoding; its text is already overwritten.
    return RunSteps(session, path, decoded, file.tabSeparated, plan.steps,
                    file.refusals.size() + plan.refusals.size(), plan.unchanged);
}

}  // namespace ctl
