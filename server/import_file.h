// Reads the account import file: one account per line, user_id TAB password TAB user_name TAB
// shared, as raw bytes (e.g. code page 932). Empty lines are skipped; a CR before the LF is
// dropped so that files with CR LF line ends work too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.h"
#include "status.h"

namespace tavrel::server {

// The largest import file read (some 15 million accounts).
inline constexpr std::size_t kMaxImportBytes = std::size_t{1} << 30;

// `name` is used in error messages.
Result<std::vector<ImportRecord>> ParseImport(std::string_view content, const std::string& name);
Result<std::vector<ImportRecord>> ReadImportFile(const std::string& path);
// Overwrites the passwords of imported records once they have been used.
void WipeImport(std::vector<ImportRecord>& records);

}  // namespace tavrel::server
