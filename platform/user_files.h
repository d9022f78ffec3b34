// Where a command-line program keeps its user's files, and what the system says of who may
// read one. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::user_files {

// The configuration file of `program`: $XDG_CONFIG_HOME/program/config, else
// $HOME/.config/program/config (Linux); %APPDATA%\program\config (Windows). nullopt when
// the variables that locate it are not set.
std::optional<std::string> ConfigPath(std::string_view program);

// `path` with a leading "~" (alone or before a separator) replaced by the user's home
// folder; unchanged otherwise or when no home is known.
std::string ExpandHome(const std::string& path);

// True when the regular file `path` may be read by others than its owner (group or other
// read permission on POSIX); devices and pipes are not judged. Windows keeps access in
// ACLs, which this does not judge: false there.
bool ReadableByOthers(const std::string& path);

}  // namespace platform::user_files
