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
// The bytes of the file `path`; nullopt with `error` set when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path, std::string& error);
// The password in the file `path` (one line; its line end is dropped); `what` names the
// file in messages.
std::string ReadPasswordFile(const std::string& what, const std::string& path, Encoding enc);
// A password typed on the terminal without echo; `twice` asks again to confirm.
std::string AskPassword(const std::string& prompt, bool twice);
// A new password, not empty: from --password-file, else asked twice.
std::string NewPassword(const Options& o, const std::string& prompt);

}  // namespace ctl
