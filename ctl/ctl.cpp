#include "ctl/ctl.h"

#include <string>

#include "ctl/changes.h"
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

int Execute(Session& session) {
    session.Configure();
    const std::string& c = session.options().command;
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
    return ImportCommand(session);
}

}  // namespace

int Run(int argc, char** argv) {
    Console console;
    try {
        const Options o = ParseOptions(terminal::Arguments(argc, argv));
        if (o.version) {
            console.Out(std::string(kVersion) + "\n");
            return kDone;
        }
        if (o.help) {
            console.Out(HelpText(o.command));
            return kDone;
        }
        if (o.command.empty()) {
            console.Error("no command given");
            terminal::Write(terminal::Stream::Err, HelpText({}));
            return kUsage;
        }
        CheckOperands(o);
        Session session(console, o);
        return Execute(session);
    } catch (const UsageError& e) {
        console.Error(e.message);
        console.Error("see tavrelctl --help");
        return kUsage;
    }
}

}  // namespace ctl
