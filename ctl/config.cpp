/*
 * Finds and reads the user's configuration file and parses it in one pass, line by line, into a
 * list of named profiles. A section line opens a profile, and the keys after it fill that profile
 * until the next section. The first mistake ends the parse with a UsageError that names the path
 * and line.
 */
#include "ctl/config.h"

#include <filesystem>

#include "ctl/inputs.h"
#include "ctl/options.h"
#include "platform/user_files.h"

namespace ctl {
namespace {

// Returns a view into the same text, without copying. The CR is removed only at the end, so files
// with CRLF line ends parse like others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// The pointer leads into profiles and becomes invalid when that vector grows or the Config goes
// away.
const Profile* Config::Find(std::string_view name) const {
    for (const Profile& p : profiles) {
        if (p.name == name)
            return &p;
    }
    return nullptr;
}

Config ParseConfig(const std::string& path, std::string_view text) {
    Config config;
    config.path = path;
    // Drops a UTF-8 byte order mark, which would otherwise hide the "[" or "#" of the first line.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.remove_prefix(3);
    std::size_t lineNo = 0;
    Profile* current = nullptr;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t lf = text.find('\n');
        const std::string_view line = Trim(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        // A comment is recognised only at the start of a line; a # after a value belongs to the
        // value.
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Three characters are the least, as in "[a]"; "[]" is refused.
            if (line.back() != ']' || line.size() < 3)
                throw UsageError{where + "a section is written [NAME]"};
            const std::string name(Trim(line.substr(1, line.size() - 2)));
            if (config.Find(name))
                throw UsageError{where + "server " + name + " appears twice"};
            config.profiles.push_back({name, {}, {}, {}});
            // Adding a profile may move the earlier ones in memory, so the pointer is taken anew
            // after each push_back.
            current = &config.profiles.back();
            continue;
        }
        // Splits at the first "=", so "password-file = a=b" gives the value "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw UsageError{where + "expected KEY = VALUE or [NAME]"};
        if (!current)
            throw UsageError{where + "a key before the first [NAME]"};
        const std::string key(Trim(line.substr(0, eq)));
        const std::string value(Trim(line.substr(eq + 1)));
        // Points at the field the key names. A key repeated within a section overwrites the
        // earlier value, and the port is kept as text without a check here.
        std::optional<std::string>* slot = key == "server"          ? &current->server
                                           : key == "port"          ? &current->port
                                           : key == "password-file" ? &current->passwordFile
                                                                    : nullptr;
        if (!slot) {
            throw UsageError{where + "unknown key '" + key +
                             "': the keys are server, port and password-file" +
                             (key == "password" ? " (the file names a password file, it holds "
                                                  "no password)"
                                                : "")};
        }
        if (value.empty())
            throw UsageError{where + key + " has no value"};
        *slot = value;
    }
    return config;
}

Config LoadConfig() {
    const std::optional<std::string> path = platform::user_files::ConfigPath("tavrelctl");
    if (!path)
        return {};
    std::error_code ec;
    if (!std::filesystem::exists(PathOf(*path), ec))
        return {};
    std::string error;
    const std::optional<std::string> text = ReadFile(*path, kMaxSmallFile, error);
    if (!text)
        throw UsageError{"cannot read the configuration file " + *path + ": " + error};
    return ParseConfig(*path, *text);
}

}  // namespace ctl
