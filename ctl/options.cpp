/*
 * Holds the help texts and the table of options, and turns the command-line arguments into an
 * Options value. ParseOptions collects the options while it looks for the command, then checks
 * each against that command and stores it through SetOption. CheckOperands is a second pass over
 * the finished Options, for rules that need the operands or several options together. Wrong input
 * throws UsageError with the message for the user. The same tables answer HelpText, CommandNames,
 * OptionsOf and TakesValue, so parsing and those answers stay in step.
 */
#include "ctl/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace ctl {
namespace {

// HelpText adds this to the main help and to the help of each command, so its wording has to suit
// both.
constexpr char kConnectionHelp[] =
    "Connection:\n"
    "  --server HOST|NAME  the server's host name or address (or TAVREL_SERVER), or the\n"
    "                    name of a server in the configuration file (or TAVREL_PROFILE)\n"
    "  --port N          its TCP port, 1 to 65535 (or TAVREL_PORT; default 4180)\n"
    "  The administrator password is read from the file named by\n"
    "  TAVREL_ADMIN_PASSWORD_FILE (or the server's password-file), else asked on the\n"
    "  terminal without echo. A password file others may read is refused.\n"
    "  --encoding ENC    files are utf-8 (default) or cp932; a file with a byte order\n"
    "                    mark (UTF-8, UTF-16) is read as the mark says\n";

constexpr char kMainHelp[] =
    "Usage: tavrelctl [--server HOST|NAME] [--port N] COMMAND [OPTION...]\n"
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
    "  completion print the shell completion script for bash, zsh, fish or powershell\n"
    "\n"
    "tavrelctl COMMAND --help tells more of each.\n"
    "\n";

// Begins with a newline because it follows the connection section directly, which ends without a
// blank line.
constexpr char kExitHelp[] =
    "\nExit status: 0 done, 1 the server refused something, 2 usage, 3 no connection\n"
    "or a broken exchange.\n";

constexpr char kMainExamples[] =
    "\nExamples:\n"
    "  tavrelctl --server 127.0.0.1 list --match 'yama*'\n"
    "  tavrelctl --server prod import accounts.csv --dry-run\n";

// The examples stand apart from the text so that HelpText can put the connection and exit sections
// between them, and HelpOf can return the text alone.
struct CommandHelp {
    const char* name;
    const char* text;
    const char* examples;
};

// An entry here is what makes a command known to ParseOptions, and its place sets the order of
// CommandNames. The command list in kMainHelp is written by hand and needs its own line for a new
// command. The range given for --jobs is plain text too, while SetOption checks kMaxJobs, so a
// change of one needs the other.
constexpr CommandHelp kCommandHelp[] = {
    {"list",
     "Usage: tavrelctl list [--format table|tsv|csv|json] [--match PATTERN]\n"
     "                      [--sort id|name] [--shared|--not-shared]\n"
     "                      [--fields LIST] [--no-headers]\n"
     "\n"
     "Lists the server's accounts (user ID, user name, shared); never a password.\n"
     "  --format F        table (default), tsv (no header), csv or json\n"
     "  --match PATTERN   only accounts whose user ID or user name matches PATTERN\n"
     "                    whole: * any text, ? one character\n"
     "  --sort id|name    by user ID or by user name (default: the server's order)\n"
     "  --shared          only shared accounts; --not-shared only the others\n"
     "  --fields LIST     the columns, comma-separated: user_id, user_name, shared\n"
     "  --no-headers      no header line (table, csv)\n"
     "Bytes that are no text are shown as \\xHH, a backslash before one as \\\\; JSON\n"
     "names the fields written so in \"escaped\". With --encoding cp932 the output is\n"
     "code page 932 where it goes to a file or a pipe.\n",
     "  tavrelctl list --match 'yama*' --sort name\n"
     "  tavrelctl list --format tsv --fields user_id --no-headers\n"},
    {"add",
     "Usage: tavrelctl add ID [--name NAME] [--shared] [--password-file FILE]\n"
     "\n"
     "Adds the account ID. Its password is asked twice on the terminal without echo,\n"
     "or read from FILE (its first line; - for standard input).\n"
     "  --name NAME       the user name (default: empty)\n"
     "  --shared          a shared account\n",
     "  tavrelctl add tanaka --name '田中 一郎'\n"
     "  printf '%s\\n' \"$PW\" | tavrelctl add tanaka --password-file -\n"},
    {"modify",
     "Usage: tavrelctl modify ID [--name NAME] [--shared|--not-shared]\n"
     "                        [--password | --password-file FILE]\n"
     "\n"
     "Changes the account ID; what is not given stays as it is.\n"
     "  --name NAME       the new user name\n"
     "  --shared          make it shared; --not-shared make it not shared\n"
     "  --password        a new password, asked twice on the terminal without echo\n"
     "  --password-file FILE  a new password, the first line of FILE (- standard input)\n",
     "  tavrelctl modify tanaka --name '田中 二郎' --not-shared\n"
     "  tavrelctl modify tanaka --password\n"},
    {"delete",
     "Usage: tavrelctl delete ID... [--yes]\n"
     "\n"
     "Deletes each account given (- reads user IDs from standard input, one a line),\n"
     "each in an exchange of its own, after one list request that finds them; an\n"
     "account the server does not list is reported and not sent. A summary ends the\n"
     "run; a refusal of one does not stop the others. Deleting more than 10 accounts\n"
     "and more than 10% of those listed is confirmed on the terminal first.\n"
     "  --yes             delete them without asking (needed without a terminal)\n",
     "  tavrelctl delete tanaka suzuki\n"
     "  tavrelctl delete - --yes < leavers.txt\n"},
    {"passwd",
     "Usage: tavrelctl passwd [--password-file FILE]\n"
     "\n"
     "Changes the administrator password: the new one is asked twice on the terminal\n"
     "without echo, or read from FILE (its first line; - for standard input).\n"
     "Afterwards give the new password in TAVREL_ADMIN_PASSWORD_FILE.\n",
     "  tavrelctl passwd\n"
     "  tavrelctl passwd --password-file ~/.tavrel-admin-new\n"},
    {"export",
     "Usage: tavrelctl export [FILE] [--bom]\n"
     "\n"
     "Writes the accounts as CSV to FILE (replaced whole once complete) or to standard\n"
     "output: a header user_id,user_name,shared, then one line per account, shared\n"
     "as 1 or 0. Passwords are never exported. Bytes that are no text are written\n"
     "as \\xHH (a backslash before one as \\\\), so that an import gives them back.\n"
     "  --bom             start with a UTF-8 byte order mark, for spreadsheet programs\n"
     "                    that need one to read UTF-8\n",
     "  tavrelctl export accounts.csv\n"
     "  tavrelctl --encoding cp932 export for-excel.csv\n"},
    {"import",
     "Usage: tavrelctl import FILE [--dry-run] [--delete-missing] [--yes] [--jobs N]\n"
     "\n"
     "Makes the server's accounts match the CSV FILE (- for standard input; header\n"
     "user_id,user_name,shared and optionally password, in any order). New accounts\n"
     "are added (a password is required for them), changed ones modified; an\n"
     "existing account keeps its password unless the file gives one. The file is\n"
     "read whole first: one that is not text in its encoding is refused. Each change\n"
     "is an exchange of its own; a refusal of one account does not stop the others.\n"
     "A summary ends the run.\n"
     "  --dry-run         say what would be done; only the list is asked for\n"
     "  --delete-missing  also delete the accounts that the file does not name\n"
     "  --yes             delete without asking when more than 10 accounts and more\n"
     "                    than 10% of those listed would go (needed without a terminal)\n"
     "  --jobs N          changes in flight at once, 1 to 64, each on a connection of\n"
     "                    its own (default 16); Ctrl+C lets those in flight finish\n"
     "Texts are read as export writes them (\\xHH is the byte HH, \\\\ a backslash);\n"
     "the password column is taken as it stands.\n",
     "  tavrelctl import accounts.csv --dry-run --delete-missing\n"
     "  tavrelctl --encoding cp932 import from-excel.csv\n"},
    {"completion",
     "Usage: tavrelctl completion bash|zsh|fish|powershell\n"
     "\n"
     "Prints the completion script for the shell: commands, options, their values,\n"
     "files, and the user IDs of delete and modify from a quick list when a server\n"
     "and its password file are configured.\n",
     "  tavrelctl completion bash > ~/.local/share/bash-completion/completions/tavrelctl\n"
     "  tavrelctl completion fish > ~/.config/fish/completions/tavrelctl.fish\n"},
};

// Commands the help does not list: what the completion scripts call.
constexpr const char* kHiddenCommands[] = {"__complete"};

}  // namespace

// An empty command gives the main help. A name without an entry in kCommandHelp, the hidden one
// included, gives an empty string rather than an error.
std::string HelpText(std::string_view command) {
    if (command.empty())
        return std::string(kMainHelp) + kConnectionHelp + kExitHelp + kMainExamples;
    for (const auto& h : kCommandHelp) {
        if (command == h.name)
            return std::string(h.text) + "\n" + kConnectionHelp + kExitHelp + "\nExamples:\n" +
                   h.examples;
    }
    return {};
}

// ParseOptions uses the null result as its test for an unknown command. The pointer refers to a
// string literal and stays valid for the whole run.
const char* HelpOf(std::string_view command) {
    for (const auto& h : kCommandHelp) {
        if (command == h.name)
            return h.text;
    }
    return nullptr;
}

// Hidden commands are not in kCommandHelp, so neither this list nor a suggestion made from it
// offers them.
std::vector<std::string> CommandNames() {
    std::vector<std::string> out;
    for (const auto& h : kCommandHelp)
        out.emplace_back(h.name);
    return out;
}

namespace {

// One option as the parser sees it: takesValue decides whether the next argument is consumed, and
// `commands` is compared word by word in Accepts.
struct OptionRule {
    const char* name;
    bool takesValue;
    const char* commands;  // the commands that accept it, space-separated; "*" for all
};

// A new option needs an entry here and a branch in SetOption; with the entry alone it would be
// accepted and have no effect. Names are the long forms, since ParseOptions turns -h and -y into
// theirs before the lookup.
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
    {"--fields", true, "list"},
    {"--no-headers", false, "list"},
    {"--name", true, "add modify"},
    {"--password", false, "modify"},
    {"--password-file", true, "add modify passwd"},
    {"--bom", false, "export"},
    {"--dry-run", false, "import"},
    {"--delete-missing", false, "import"},
    {"--yes", false, "import delete"},
    {"--jobs", true, "import"},
};

// Compares whole words, so part of a command's name does not match. An empty command is accepted
// by "*" rules alone, because the stream never yields an empty word.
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

// The edit distance of `a` and `b`, a swap of neighbours counting one.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. The
    // first row and column are the cost of building from, or reducing to, nothing, and the answer
    // ends up in the last corner.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three ways to get here: drop a character of `a`, insert one of `b`, or replace
            // one, which is free when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // For "lsit" and "list", at i = 3 and j = 3 the pairs "si" and "is" cross, so d[3][3]
            // is d[1][1] + 1 = 1. Without this step it would be 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean 'list'?" for the nearest of `candidates` within two edits, or the one
// that `given` begins; else empty.
std::string Suggestion(std::string_view given, const std::vector<std::string>& candidates) {
    std::string best;
    // Starts one above the limit, so that the strict comparison below lets through distances 0 to
    // 2.
    std::size_t bestDistance = 3;
    for (const std::string& c : candidates) {
        const std::size_t d = Distance(given, c);
        // On a tie the earlier candidate stays. The distance must also be below the length of what
        // was typed, or a short word could be wholly rewritten: "ls" is 2 edits from "list" and 2
        // characters long, so it suggests nothing.
        if (d < bestDistance && d < given.size()) {
            best = c;
            bestDistance = d;
        }
    }
    // For shortened words, which are often too many edits away: "exp" is 3 edits from "export" but
    // begins it. At least two characters are asked for, and the first candidate in table order
    // wins.
    if (best.empty() && given.size() >= 2) {
        for (const std::string& c : candidates) {
            // With position 0, rfind tries a match at the start only, which makes this a "begins
            // with" test.
            if (c.rfind(given, 0) == 0) {
                best = c;
                break;
            }
        }
    }
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> out;
    for (const auto& r : kOptions)
        out.emplace_back(r.name);
    return out;
}

}  // namespace

// An empty command gives the whole table; a name that no rule lists gives just the options marked
// "*".
std::vector<std::string> OptionsOf(std::string_view command) {
    std::vector<std::string> out;
    for (const auto& r : kOptions) {
        if (command.empty() || Accepts(r, std::string(command)))
            out.emplace_back(r.name);
    }
    return out;
}

// An unknown name gives false, and so do -h and -y, which have no entry of their own.
bool TakesValue(std::string_view name) {
    for (const auto& r : kOptions) {
        if (name == r.name)
            return r.takesValue;
    }
    return false;
}

namespace {

// Splits at commas and keeps the given order, which becomes the order of the columns. An empty
// item is refused like a wrong name, so "id," and an empty value both throw.
std::vector<std::string> ParseFields(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // For "id,shared" the first comma is at 2 and gives "id"; start becomes 3, no comma
        // follows, and substr with npos takes the rest, "shared".
        std::string f = value.substr(start, comma == std::string::npos ? comma : comma - start);
        if (f == "id")
            f = "user_id";
        else if (f == "name")
            f = "user_name";
        if (f != "user_id" && f != "user_name" && f != "shared")
            throw UsageError{
                "--fields takes user_id, user_name and shared, comma-separated, not '" + f + "'"};
        // Compared after the short names are replaced, so "id,user_id" counts as naming user_id
        // twice.
        if (std::find(out.begin(), out.end(), f) != out.end())
            throw UsageError{"--fields names " + f + " twice"};
        out.push_back(f);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Stores one option that ParseOptions has already found in kOptions; for a flag, `value` is empty.
// When an option with a value is repeated, the later one replaces the earlier.
void SetOption(Options& o, const std::string& name, const std::string& value) {
    if (name == "--server") {
        o.server = value;
    } else if (name == "--port") {
        // Kept as typed, with no check of digits or range at this point.
        o.port = value;
    } else if (name == "--encoding") {
        // Lower-cases a copy, so "UTF-8" and "SJIS" are accepted while the message still quotes
        // what was typed. The lambda takes unsigned char because std::tolower is undefined for
        // negative values other than EOF.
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
        // Giving the same flag twice is fine; the opposite one throws in either order. Unset has
        // to stay distinct from false: list then does not filter, and modify does not count it as
        // a change.
        if (o.shared && *o.shared != shared)
            throw UsageError{"--shared and --not-shared exclude each other"};
        o.shared = shared;
    } else if (name == "--fields") {
        o.fields = ParseFields(value);
    } else if (name == "--no-headers") {
        o.noHeaders = true;
    } else if (name == "--name") {
        // An empty name is still a given name: CheckOperands accepts "modify ID --name ''" as
        // something to change.
        o.name = value;
    } else if (name == "--password") {
        o.password = true;
    } else if (name == "--password-file") {
        o.passwordFile = value;
    } else if (name == "--bom") {
        o.bom = true;
    } else if (name == "--dry-run") {
        o.dryRun = true;
    } else if (name == "--delete-missing") {
        o.deleteMissing = true;
    } else if (name == "--yes") {
        o.yes = true;
    } else if (name == "--jobs") {
        int n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // from_chars takes no leading space or plus sign and reports overflow in ec. It stops
        // quietly at the first other character, so the test of `end` is what refuses "8x".
        if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxJobs)
            throw UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs) +
                             ", not '" + value + "'"};
        o.jobs = n;
    }
}

// A hidden command passes as known in ParseOptions, although HelpOf has no text for it.
bool Hidden(const std::string& command) {
    for (const char* h : kHiddenCommands) {
        if (command == h)
            return true;
    }
    return false;
}

}  // namespace

// Expects the arguments without the program's name, since the first operand becomes the command.
// An unknown option or a missing value throws at once; a misplaced option or a bad value throws
// only after the command is known.
Options ParseOptions(const std::vector<std::string>& argv) {
    Options o;
    // Options may stand before or after the command; the command is the first operand.
    struct Pending {
        // Points into the static kOptions table, so it stays valid while `given` grows and moves
        // its elements.
        const OptionRule* rule;
        std::string name, value;
    };
    // Options wait here because their command may come later: in "--match 'a*' list", --match
    // cannot be checked when it is read.
    std::vector<Pending> given;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (!operandsOnly && arg == "--") {
            operandsOnly = true;
            continue;
        }
        // Once a hidden command is found, the words after it are not parsed as options, so a
        // half-typed or unknown one does not throw.
        if (!o.command.empty() && Hidden(o.command)) {
            o.operands.push_back(arg);  // the completion's words, whatever they are
            continue;
        }
        // A lone "-" is one character long and falls through to the operands, where delete, import
        // and export give it a meaning of its own.
        if (!operandsOnly && arg.size() > 1 && arg[0] == '-') {
            std::string name = arg, value;
            bool inlineValue = false;
            // Splits long options at the first "=" only, so --match=a=b has the value "a=b". A
            // short form is not split: "-y=x" is looked up whole and refused as unknown.
            if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            if (name == "-h")
                name = "--help";
            if (name == "-y")
                name = "--yes";
            const OptionRule* rule = nullptr;
            // The name must match in full. An abbreviation throws, though Suggestion may offer the
            // long form.
            for (const auto& s : kOptions) {
                if (name == s.name)
                    rule = &s;
            }
            if (!rule)
                throw UsageError{"unknown option " + name + Suggestion(name, OptionNames())};
            if (rule->takesValue && !inlineValue) {
                if (i + 1 >= argv.size())
                    throw UsageError{name + " needs a value"};
                // Takes the next argument whatever it looks like, so "--password-file -" works and
                // a value may begin with a dash. Moving i on keeps the value from being read again
                // as an option or operand.
                value = argv[++i];
            } else if (!rule->takesValue && inlineValue) {
                // Refuses "--yes=no" rather than dropping the value and reading it as --yes.
                throw UsageError{name + " takes no value"};
            }
            given.push_back({rule, name, value});
            continue;
        }
        // A word after "--" is never taken as the command, even when none has been found yet.
        if (o.command.empty() && !operandsOnly)
            o.command = arg;
        else
            o.operands.push_back(arg);
    }
    // Turns "help list" into "list --help", and "help" alone into the main help; further operands
    // are dropped. This comes before the check for a known command, so "help lst" gets the same
    // error and suggestion as "lst".
    if (o.command == "help") {
        o.help = true;
        o.command = o.operands.empty() ? std::string() : o.operands.front();
        o.operands.clear();
    }
    // No command at all counts as known, which lets "--help" and "--version" stand alone.
    const bool known = o.command.empty() || HelpOf(o.command) != nullptr || Hidden(o.command);
    if (!known) {
        throw UsageError{"unknown command '" + o.command + "'" +
                         Suggestion(o.command, CommandNames())};
    }
    for (const auto& p : given) {
        // Without a command, or with a hidden one, an option is stored whether or not it would
        // fit.
        if (!o.command.empty() && !Hidden(o.command) && !Accepts(*p.rule, o.command))
            throw UsageError{p.name + " is not an option of " + o.command};
        SetOption(o, p.name, p.value);
    }
    return o;
}

// Checks what ParseOptions leaves open, and does nothing for an empty or hidden command. It does
// not look at o.help: "add --help" would fail here for want of a user ID, so a caller has to act
// on help first.
void CheckOperands(const Options& o) {
    const auto count = o.operands.size();
    const std::string& c = o.command;
    if ((c == "list" || c == "passwd") && count != 0)
        throw UsageError{c + " takes no operand ('" + o.operands[0] + "')"};
    if ((c == "add" || c == "modify") && count != 1)
        throw UsageError{c + " takes one user ID"};
    if (c == "delete" && count == 0)
        throw UsageError{
            "delete needs at least one user ID, or - to read them from standard input"};
    if (c == "export" && count > 1)
        throw UsageError{"export takes at most one file"};
    if (c == "import" && count != 1)
        throw UsageError{"import takes one file"};
    // The count is tested first, so operands[0] is not read when there is none.
    if (c == "completion" &&
        (count != 1 || (o.operands[0] != "bash" && o.operands[0] != "zsh" &&
                        o.operands[0] != "fish" && o.operands[0] != "powershell")))
        throw UsageError{"completion takes one shell: bash, zsh, fish or powershell"};
    // Checked here rather than in SetOption, so the outcome does not depend on which of the two
    // came first.
    if (c == "modify" && o.password && o.passwordFile)
        throw UsageError{"--password and --password-file exclude each other"};
    // Tests whether o.shared was given, not its value, so --not-shared alone is enough of a
    // change.
    if (c == "modify" && !o.name && !o.shared && !o.password && !o.passwordFile)
        throw UsageError{
            "modify needs something to change: --name, --shared, --not-shared, "
            "--password or --password-file"};
    // ExportCommand puts the three UTF-8 mark bytes before the text without looking at the
    // encoding, so this check is what keeps them out of a cp932 file.
    if (c == "export" && o.bom && o.encoding != Encoding::Utf8)
        throw UsageError{"--bom is for UTF-8 files: leave out --encoding cp932 or --bom"};
}

}  // namespace ctl
