// An import file read and checked whole, before any connection: its header, then each
// row either ready to send or refused with its line and why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ctl/field_text.h"

namespace ctl {

// A row of an import that can be sent: program bytes, the password as it stood.
struct ImportRow {
    std::size_t line = 0;
    std::string id, name, password;
    bool shared = false;
    bool hasPassword = false;
};

// A row, or a change planned from one, that is not sent; `line` 0 for none.
struct RowRefusal {
    std::size_t line = 0;
    std::string message;  // UTF-8, without the file's name
};

struct ImportFile {
    std::vector<ImportRow> rows;
    std::unordered_map<std::string, std::size_t> firstLine;  // user ID bytes -> its line
    std::vector<RowRefusal> refusals;
    bool unreadableId = false;  // some row's user ID could not be told
    bool tabSeparated = false;  // the fields are separated by tabs, not commas
};

// Reads the CSV text `content` in `encoding` (a file's text after DecodeFile, so without
// a byte order mark); `path` names it in messages. A file that cannot be read as a whole (a quoting
// error, a bad header) throws UsageError; a row that cannot be sent is refused and the others kept.
ImportFile ParseImportFile(const std::string& path, std::string_view content, Encoding encoding);

// Overwrites the passwords held by `file`.
void ScrubPasswords(ImportFile& file);

}  // namespace ctl
