// list and export: the server's accounts as a table, TSV, CSV or JSON, and as the CSV
// file that import reads back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ctl/session.h"

namespace ctl {

// One account as list shows it: its bytes (views into the list), shown as UTF-8 text.
struct ListRow {
    std::string_view idBytes, nameBytes;
    bool shared = false;
};

// The text of `rows` in `format` (table, tsv, csv or json), each field converted as it is
// written.
std::string FormatList(const std::vector<ListRow>& rows, std::string_view format);

// The CSV file of the accounts in UserList, in `encoding`.
std::string ExportText(Encoding encoding);

int ListCommand(Session& session);
int ExportCommand(Session& session);

}  // namespace ctl
