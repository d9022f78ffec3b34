// The user's files over Win32: %APPDATA% and %USERPROFILE%. Access is kept in ACLs, which
// are not judged here.
#include "platform/user_files.h"

#include "platform/terminal.h"

namespace platform::user_files {

std::optional<std::string> ConfigPath(std::string_view program) {
    const std::optional<std::string> appData = terminal::Environment("APPDATA");
    if (!appData || appData->empty())
        return std::nullopt;
    return *appData + "\\" + std::string(program) + "\\config";
}

std::string ExpandHome(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/' && path[1] != '\\'))
        return path;
    const std::optional<std::string> home = terminal::Environment("USERPROFILE");
    return home && !home->empty() ? *home + path.substr(1) : path;
}

bool ReadableByOthers(const std::string&) {
    return false;
}

}  // namespace platform::user_files
