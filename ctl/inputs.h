// What tavrelctl reads from its user: texts of the command line, files, passwords from
// files or the terminal. Each either gives program bytes (code page 932) or throws
// UsageError, except where it says otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ctl/field_text.h"
#include "ctl/options.h"

namespace ctl {

// Program bytes of a command-line text (UTF-8, escapes read); refuses what cannot be sent.
std::string ArgumentBytes(const std::string& what, const std::string& text);
// Program bytes of a secret in `encoding`: its characters converted, no escapes, nothing
// trimmed; nullopt with `error` set when a character has no code page 932 form.
std::optional<std::string> SecretBytes(std::string_view text, Encoding encoding,
                                       std::string& error);
// A file's path from its UTF-8 name.
std::filesystem::path PathOf(const std::string& utf8);

// What a file may hold at most, so that a device or an endless file (/dev/zero) ends
// with a message instead of all the memory there is.
inline constexpr std::size_t kMaxListFile = std::size_t{256} << 20;  // import, delete -
inline constexpr std::size_t kMaxSmallFile = std::size_t{64} << 10;  // passwords, config

// The bytes of the file `path` ("-": standard input), at most `limit` of them; nullopt with
// `error` set (why, in a few words) when it cannot be read, is a folder or is larger.
std::optional<std::string> ReadFile(const std::string& path, std::size_t limit, std::string& error);
// Writes `bytes` to the file `path` beside it and renames it over `path` once complete,
// so that a failure never leaves half a file under its name; why it failed, or empty.
std::string WriteFileWhole(const std::string& path, std::string_view bytes);

// The password in the file `path` ("-": standard input): one line, its line end dropped,
// not empty. `what` names the file in messages. A file that others than its owner may
// read is refused, as a careful client refuses such files.
std::string ReadPasswordFile(const std::string& what, const std::string& path, Encoding enc);
// A password typed on the terminal without echo; `twice` asks again to confirm.
std::string AskPassword(const std::string& prompt, bool twice);
// A new password, not empty: from --password-file, else asked twice.
std::string NewPassword(const Options& o, const std::string& prompt);

}  // namespace ctl
