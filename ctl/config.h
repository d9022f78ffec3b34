// tavrelctl's configuration file: named servers, as administrators keep them for their
// database clients. Each section names one; its keys are server, port and password-file:
//
//     [prod]
//     server = accounts.example.org
//     port = 4180
//     password-file = ~/.tavrel-prod
//
// Lines starting with # or ; are comments. A section named "default" is used when no
// server is given otherwise. The file holds no password itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ctl {

struct Profile {
    std::string name;
    std::optional<std::string> server, port, passwordFile;
};

struct Config {
    std::string path;  // where it was read; empty when there is none
    std::vector<Profile> profiles;
    // The profile `name`; nullptr when there is none.
    const Profile* Find(std::string_view name) const;
};

// Parses the text of the configuration file `path`. Throws UsageError "PATH:LINE: ...".
Config ParseConfig(const std::string& path, std::string_view text);

// The user's configuration file (platform::user_files::ConfigPath); an empty Config when
// it does not exist. Throws UsageError when it cannot be read or parsed.
Config LoadConfig();

}  // namespace ctl
