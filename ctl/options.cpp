#include "ctl/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace ctl {
namespace {

constexpr char kConnectionHelp[] =
    "Connection:\n"
    "  --server HOST     the server's host name or address (or TAVREL_SERVER)\n"
    "  --port N          its TCP port (or TAVREL_PORT)\n"
    "  The administrator password is read from the file named by\n"
    "  TAVREL_ADMIN_PASSWORD_FILE, else asked on the terminal without echo.\n"
    "  --encoding ENC    files are utf-8 (default) or cp932\n";

constexpr char kMainHelp[] =
    "Usage: tavrelctl [--server HOST] [--port N] COMMAND [OPTION...]\n"
    "\n"
    "The accounts of a Tavrel server from the command line.\n"
    "\n"
    "Commands:\n"
    "  list       the server's accounts\n"
    "  add        add an account\n"
    "  modify     change an account's name, shared flag or password\n"
    "  delete     delete accounts\n"
    "  passwd     change the administrator password\n"
    "  export     write the accounts as CSV\n"
    "  import     make the server's accounts match a CSV file\n"
    "\n"
    "tavrelctl COMMAND --help tells more of each.\n"
    "\n";

constexpr char kExitHelp[] =
    "\nExit status: 0 done, 1 the server refused something, 2 usage, 3 no connection\n"
    "or a broken exchange.\n";

struct CommandHelp {
    const char* name;
    const char* text;
};

constexpr CommandHelp kCommandHelp[] = {
    {"list",
     "Usage: tavrelctl list [--format table|tsv|csv|json] [--match PATTERN]\n"
     "                      [--sort id|name] [--shared|--not-shared]\n"
     "\n"
     "Lists the server's accounts (user ID, user name, shared); never a password.\n"
     "  --format F        table (default), tsv (no header), csv or json\n"
     "  --match PATTERN   only accounts whose user ID or user name matches PATTERN\n"
     "                    whole: * any text, ? one character\n"
     "  --sort id|name    by user ID or by user name (default: the server's order)\n"
     "  --shared          only shared accounts; --not-shared only the others\n"
     "Bytes that are no text are shown as \\xHH, a backslash before one as \\\\.\n"},
    {"add",
     "Usage: tavrelctl add ID [--name NAME] [--shared] [--password-file FILE]\n"
     "\n"
     "Adds the account ID. Its password is asked twice on the terminal without echo,\n"
     "or read from FILE (its first line).\n"
     "  --name NAME       the user name (default: empty)\n"
     "  --shared          a shared account\n"},
    {"modify",
     "Usage: tavrelctl modify ID [--name NAME] [--shared|--not-shared]\n"
     "                        [--password | --password-file FILE]\n"
     "\n"
     "Changes the account ID; what is not given stays as it is.\n"
     "  --name NAME       the new user name\n"
     "  --shared          make it shared; --not-shared make it not shared\n"
     "  --password        a new password, asked twice on the terminal without echo\n"
     "  --password-file FILE  a new password, the first line of FILE\n"},
    {"delete",
     "Usage: tavrelctl delete ID...\n"
     "\n"
     "Deletes each account given, each in an exchange of its own, and ends with a\n"
     "summary. A refusal of one does not stop the others.\n"},
    {"passwd",
     "Usage: tavrelctl passwd [--password-file FILE]\n"
     "\n"
     "Changes the administrator password: the new one is asked twice on the terminal\n"
     "without echo, or read from FILE (its first line). Afterwards give the new\n"
     "password in TAVREL_ADMIN_PASSWORD_FILE.\n"},
    {"export",
     "Usage: tavrelctl export [FILE]\n"
     "\n"
     "Writes the accounts as CSV to FILE (replaced whole once complete) or to standard\n"
     "output: a header user_id,user_name,shared, then one line per account, shared\n"
     "as 1 or 0. Passwords are never exported. Bytes that are no text are written\n"
     "as \\xHH (a backslash before one as \\\\), so that an import gives them back.\n"},
    {"import",
     "Usage: tavrelctl import FILE [--dry-run] [--delete-missing] [--jobs N]\n"
     "\n"
     "Makes the server's accounts match the CSV FILE (header user_id,user_name,shared\n"
     "and optionally password, in any order). New accounts are added (a password is\n"
     "required for them), changed ones modified; an existing account keeps its\n"
     "password unless the file gives one. Each change is an exchange of its own; a\n"
     "refusal of one account does not stop the others. A summary ends the run.\n"
     "  --dry-run         say what would be done; only the list is asked for\n"
     "  --delete-missing  also delete the accounts that the file does not name\n"
     "  --jobs N          changes in flight at once, 1 to 64, each on a connection of\n"
     "                    its own (default 16); Ctrl+C lets those in flight finish\n"
     "Texts are read as export writes them (\\xHH is the byte HH, \\\\ a backslash);\n"
     "the password column is taken as it stands.\n"},
};

}  // namespace

std::string HelpText(std::string_view command) {
    if (command.empty())
        return std::string(kMainHelp) + kConnectionHelp + kExitHelp;
    return std::string(HelpOf(command)) + "\n" + kConnectionHelp + kExitHelp;
}

const char* HelpOf(std::string_view command) {
    for (const auto& h : kCommandHelp) {
        if (command == h.name)
            return h.text;
    }
    return nullptr;
}

namespace {

struct OptionRule {
    const char* name;
    bool takesValue;
    const char* commands;  // the commands that accept it, space-separated; "*" for all
};

constexpr OptionRule kOptions[] = {
    {"--server", true, "*"},
    {"--port", true, "*"},
    {"--encoding", true, "*"},
    {"--help", false, "*"},
    {"--version", false, "*"},
    {"--format", true, "list"},
    {"--match", true, "list"},
    {"--sort", true, "list"},
    {"--shared", false, "list add modify"},
    {"--not-shared", false, "list modify"},
    {"--name", true, "add modify"},
    {"--password", false, "modify"},
    {"--password-file", true, "add modify passwd"},
    {"--dry-run", false, "import"},
    {"--delete-missing", false, "import"},
    {"--jobs", true, "import"},
};

bool Accepts(const OptionRule& rule, const std::string& command) {
    if (std::string_view(rule.commands) == "*")
        return true;
    std::istringstream words(rule.commands);
    std::string w;
    while (words >> w) {
        if (w == command)
            return true;
    }
    return false;
}

void SetOption(Options& o, const std::string& name, const std::string& value) {
    if (name == "--server") {
        o.server = value;
    } else if (name == "--port") {
        o.port = value;
    } else if (name == "--encoding") {
        std::string v = value;
        std::transform(v.begin(), v.end(), v.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (v == "utf-8" || v == "utf8")
            o.encoding = Encoding::Utf8;
        else if (v == "cp932" || v == "shift_jis" || v == "sjis" || v == "windows-31j")
            o.encoding = Encoding::Cp932;
        else
            throw UsageError{"--encoding takes utf-8 or cp932, not '" + value + "'"};
    } else if (name == "--help") {
        o.help = true;
    } else if (name == "--version") {
        o.version = true;
    } else if (name == "--format") {
        if (value != "table" && value != "tsv" && value != "csv" && value != "json")
            throw UsageError{"--format takes table, tsv, csv or json, not '" + value + "'"};
        o.format = value;
    } else if (name == "--match") {
        o.match = value;
    } else if (name == "--sort") {
        if (value != "id" && value != "name")
            throw UsageError{"--sort takes id or name, not '" + value + "'"};
        o.sort = value;
    } else if (name == "--shared" || name == "--not-shared") {
        const bool shared = name == "--shared";
        if (o.shared && *o.shared != shared)
            throw UsageError{"--shared and --not-shared exclude each other"};
        o.shared = shared;
    } else if (name == "--name") {
        o.name = value;
    } else if (name == "--password") {
        o.password = true;
    } else if (name == "--password-file") {
        o.passwordFile = value;
    } else if (name == "--dry-run") {
        o.dryRun = true;
    } else if (name == "--delete-missing") {
        o.deleteMissing = true;
    } else if (name == "--jobs") {
        int n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxJobs)
            throw UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs) +
                             ", not '" + value + "'"};
        o.jobs = n;
    }
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& argv) {
    Options o;
    // Options may stand before or after the command; the command is the first operand.
    struct Pending {
        const OptionRule* rule;
        std::string name, value;
    };
    std::vector<Pending> given;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!operandsOnly && arg == "--") {
            operandsOnly = true;
            continue;
        }
        if (!operandsOnly && arg.size() > 1 && arg[0] == '-') {
            std::string name = arg, value;
            bool inlineValue = false;
            if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            if (name == "-h")
                name = "--help";
            const OptionRule* rule = nullptr;
            for (const auto& s : kOptions) {
                if (name == s.name)
                    rule = &s;
            }
            if (!rule)
                throw UsageError{"unknown option " + name};
            if (rule->takesValue && !inlineValue) {
                if (i + 1 >= argv.size())
                    throw UsageError{name + " needs a value"};
                value = argv[++i];
            } else if (!rule->takesValue && inlineValue) {
                throw UsageError{name + " takes no value"};
            }
            given.push_back({rule, name, value});
            continue;
        }
        if (o.command.empty() && !operandsOnly)
            o.command = arg;
        else
            o.operands.push_back(arg);
    }
    if (o.command == "help") {
        o.help = true;
        o.command = o.operands.empty() ? std::string() : o.operands.front();
        o.operands.clear();
    }
    const bool known = o.command.empty() || HelpOf(o.command) != nullptr;
    if (!known)
        throw UsageError{"unknown command '" + o.command + "'"};
    for (const auto& p : given) {
        if (!o.command.empty() && !Accepts(*p.rule, o.command))
            throw UsageError{p.name + " is not an option of " + o.command};
        SetOption(o, p.name, p.value);
    }
    return o;
}

void CheckOperands(const Options& o) {
    const auto count = o.operands.size();
    const std::string& c = o.command;
    if ((c == "list" || c == "passwd") && count != 0)
        throw UsageError{c + " takes no operand ('" + o.operands[0] + "')"};
    if ((c == "add" || c == "modify") && count != 1)
        throw UsageError{c + " takes one user ID"};
    if (c == "delete" && count == 0)
        throw UsageError{"delete needs at least one user ID"};
    if (c == "export" && count > 1)
        throw UsageError{"export takes at most one file"};
    if (c == "import" && count != 1)
        throw UsageError{"import takes one file"};
    if (c == "modify" && o.password && o.passwordFile)
        throw UsageError{"--password and --password-file exclude each other"};
    if (c == "modify" && !o.name && !o.shared && !o.password && !o.passwordFile)
        throw UsageError{
            "modify needs something to change: --name, --shared, --not-shared, "
            "--password or --password-file"};
}

}  // namespace ctl
