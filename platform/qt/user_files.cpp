// The user's files over POSIX: XDG base directories, HOME, stat's permission bits.
#include "platform/user_files.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform::user_files {
namespace {

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<std::string> ConfigPath(std::string_view program) {
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    std::optional<std::string> base = Variable("XDG_CONFIG_HOME");
    if (!base || (*base)[0] != '/') {
        const std::optional<std::string> home = Variable("HOME");
        if (!home)
            return std::nullopt;
        base = *home + "/.config";
    }
    return *base + "/" + std::string(program) + "/config";
}

std::string ExpandHome(const std::string& path) {
    if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/'))
        return path;
    const std::optional<std::string> home = Variable("HOME");
    return home ? *home + path.substr(1) : path;
}

bool ReadableByOthers(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;  // the read that follows says why it cannot be read
    // A device or pipe (/dev/stdin, a shell's <(...)) is no file kept on disk.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace platform::user_files
