// tavrelctl's command line: its commands, options and help texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/field_text.h"

namespace ctl {

// A command line that cannot be run as given (exit code 2); `message` says why.
struct UsageError {
    std::string message;
};

// Enough changes in flight to keep a server of up to 16 cores hashing on all of them, few
// enough to leave most of its default 64 connections to others.
inline constexpr int kDefaultJobs = 16;
inline constexpr int kMaxJobs = 64;

struct Options {
    std::string command;
    std::vector<std::string> operands;
    std::optional<std::string> server;
    std::optional<std::string> port;
    Encoding encoding = Encoding::Utf8;
    std::string format = "table";
    std::optional<std::string> match;
    std::string sort;
    std::optional<bool> shared;  // list: filter; add/modify: the new flag
    std::optional<std::string> name;
    bool password = false;
    std::optional<std::string> passwordFile;
    bool dryRun = false;
    bool deleteMissing = false;
    bool yes = false;                 // import, delete: no confirmation of a mass deletion
    int jobs = kDefaultJobs;          // import: changes in flight, each on a connection
    bool bom = false;                 // export: a UTF-8 byte order mark first
    bool noHeaders = false;           // list: no header line
    std::vector<std::string> fields;  // list: the columns, of user_id, user_name, shared
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program's name; options may stand before or after the
// command, "--" ends them. Throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);
// Checks the operands of o.command and which of its options go together. Throws UsageError.
void CheckOperands(const Options& o);

// The commands, in the order the help lists them.
std::vector<std::string> CommandNames();
// The options `command` accepts (all of them for an empty command), in the help's order.
std::vector<std::string> OptionsOf(std::string_view command);
// Whether option `name` takes a value.
bool TakesValue(std::string_view name);

// The default port: the packaged service's.
inline constexpr int kDefaultPort = 4180;

// The help of `command`; nullptr for a command that does not exist.
const char* HelpOf(std::string_view command);
// What --help prints for `command` (empty: the program's own help).
std::string HelpText(std::string_view command);

}  // namespace ctl
