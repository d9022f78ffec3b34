// list and export: the server's accounts as a table, TSV, CSV or JSON, and as the CSV
// file that import reads back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/session.h"

namespace ctl {

// One account as list shows it: its bytes.
struct ListRow {
    std::string_view idBytes, nameBytes;
    bool shared = false;
};

struct ListFormat {
    std::string format = "table";        // table, tsv, csv or json
    std::vector<std::string> fields;     // of user_id, user_name, shared; empty for all three
    bool headers = true;                 // table and csv
    Encoding encoding = Encoding::Utf8;  // of table, tsv and csv; JSON is UTF-8
};

// Hands the text of `rows` in `how` to `write` in pieces of about 256 KiB as it is made.
// JSON gives each field's characters with JSON's escapes; a field that holds bytes that
// are no text is written in the \xHH form instead and named in the record's "escaped"
// array, so a script can tell the two apart.
void WriteList(const std::vector<ListRow>& rows, const ListFormat& how,
               const std::function<void(std::string_view)>& write);

// The CSV file of the accounts in UserList, in `encoding`.
std::string ExportText(Encoding encoding);

// The user IDs a completion offers: the listed ones, one a line, as the terminal shows them.
int CompleteUserIds(Session& session);

int ListCommand(Session& session);
int ExportCommand(Session& session);

}  // namespace ctl
