/*
 * Turns a command line into one command run on a session, and its outcome into an exit code.
 * Options are parsed and checked first, then the command is picked by name; those that work on
 * accounts get a configured session, while the completion ones branch off earlier. Usage errors
 * travel as exceptions to one handler in Run, except those raised while answering a completion,
 * which are swallowed. Output is finished last, because losing it can change the exit code.
 */
#include "ctl/ctl.h"

#include <string>

#include "ctl/changes.h"
#include "ctl/completion.h"
#include "ctl/config.h"
#include "ctl/console.h"
#include "ctl/import.h"
#include "ctl/listing.h"
#include "ctl/options.h"
#include "ctl/session.h"
#include "platform/terminal.h"

namespace ctl {
namespace {

namespace terminal = platform::terminal;

constexpr char kVersion[] = "tavrelctl " TAVREL_VERSION;

// What the completion scripts ask: `__complete servers` (the configured names) and
// `__complete ids` (the user IDs of a quick list). Never a prompt or a message.
int Complete(Session& session) {
    const Options& o = session.options();
    const std::string what = o.operands.empty() ? std::string() : o.operands[0];
    // Must come before LoadConfig and Configure, so that nothing they report lands in the user's
    // half-typed command line.
    session.console().SetQuiet(true);
    try {
        if (what == "servers") {
            // Collected whole before it is written: if loading the configuration throws, nothing
            // is printed.
            std::string out;
            for (const Profile& p : LoadConfig().profiles)
                out += p.name + "\n";
            session.console().Out(out);
        } else if (what == "ids") {
            session.Configure();
            if (!session.ReadsStandardInput())
                CompleteUserIds(session);
        }
    } catch (const UsageError&) {
    }
    return kDone;
}

int Execute(Session& session) {
    const std::string& c = session.options().command;
    if (c == "completion") {
        // The operand is read without a check here; Run calls CheckOperands before it gets this
        // far.
        session.console().Out(CompletionScript(session.options().operands[0]));
        return kDone;
    }
    if (c == "__complete")
        return Complete(session);
    session.Configure();
    if (c == "list")
        return ListCommand(session);
    if (c == "add")
        return AddCommand(session);
    if (c == "modify")
        return ModifyCommand(session);
    if (c == "delete")
        return DeleteCommand(session);
    if (c == "passwd")
        return PasswdCommand(session);
    if (c == "export")
        return ExportCommand(session);
    // Whatever name matched nothing above ends here, so a new command needs its own test before
    // this line.
    return ImportCommand(session);
}

}  // namespace

int Run(int argc, char** argv) {
    // Stands outside the try block because the handler below still prints through it.
    Console console;
    try {
        const Options o = ParseOptions(terminal::Arguments(argc, argv));
        if (o.version || o.help) {
            console.Out(o.version ? std::string(kVersion) + "\n" : HelpText(o.command));
            return console.FinishOutput() ? kDone : kUsage;
        }
        if (o.command.empty()) {
            console.Error("no command given");
            terminal::Write(terminal::Stream::Err, HelpText({}));
            return kUsage;
        }
        CheckOperands(o);
        Session session(console, o);
        // A failed command keeps its own code: with lost output, 1 or 3 stays as it is and only 0
        // becomes 2.
        const int rc = Execute(session);
        // Output that did not reach its file is a failure, whatever the command did.
        if (!console.FinishOutput())
            return rc == kDone ? kUsage : rc;
        return rc;
    } catch (const UsageError& e) {
        console.Error(e.message);
        console.Error("see tavrelctl --help");
        console.FinishOutput();
        return kUsage;
    }
}

}  // namespace ctl
