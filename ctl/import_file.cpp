/*
 * Turns the decoded text of an import file into rows fit to send and refusals that say why the
 * others are not. The header is settled first, since it fixes the separator and where each column
 * stands; a fault there or in the quoting throws and gives no result. Each later row then passes
 * its checks in order, user ID first, and the first failure refuses it and moves on to the next.
 * Besides the rows, the result records which IDs the file names and whether some ID could not be
 * read, and PlanImport relies on both before it deletes an account.
 */
#include "ctl/import_file.h"

#include <optional>

#include "ctl/csv.h"
#include "ctl/inputs.h"
#include "ctl/options.h"
#include "platform/cstring.h"
#include "platform/terminal.h"
#include "protocol/wire.h"

namespace ctl {

namespace terminal = platform::terminal;

ImportFile ParseImportFile(const std::string& path, std::string_view content, Encoding encoding) {
    // Tab-separated when the header has tabs and no comma, as spreadsheet programs save
    // "Unicode text".
    const std::string_view firstLine = content.substr(0, content.find('\n'));
    // A header holding both a tab and a comma counts as comma-separated.
    const bool tabs = firstLine.find('\t') != std::string_view::npos &&
                      firstLine.find(',') == std::string_view::npos;
    csv::ParseResult parsed = csv::Parse(content, tabs ? '\t' : ',');
    if (!parsed.error.empty())
        throw UsageError{path + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error};
    if (parsed.records.empty())
        throw UsageError{path +
                         ": no header: the first line names the columns, "
                         "user_id,user_name,shared (and password)"};

    // The header: the columns in any order, each once.
    int colId = -1, colName = -1, colShared = -1, colPassword = -1;
    const csv::Record& header = parsed.records.front();
    for (std::size_t k = 0; k < header.fields.size(); ++k) {
        const std::string& h = header.fields[k];
        int* slot = h == "user_id"     ? &colId
                    : h == "user_name" ? &colName
                    : h == "shared"    ? &colShared
                    : h == "password"  ? &colPassword
                                       : nullptr;
        if (!slot)
            throw UsageError{path + ":" + std::to_string(header.line) + ": unknown column '" + h +
                             "': the columns are user_id, user_name, shared and password"};
        // The index is stored only after this test, so a second column of the same name is caught
        // even when the first stood at index 0.
        if (*slot >= 0)
            throw UsageError{path + ":" + std::to_string(header.line) + ": column " + h +
                             " appears twice"};
        *slot = static_cast<int>(k);
    }
    if (colId < 0 || colName < 0 || colShared < 0)
        throw UsageError{path + ":" + std::to_string(header.line) +
                         ": the header must name user_id, user_name and shared"};

    ImportFile file;
    file.tabSeparated = tabs;
    // Only records the refusal; the caller must still `continue`, or the row would be kept as
    // well.
    auto refuse = [&](std::size_t line, std::string message) {
        file.refusals.push_back({line, std::move(message)});
    };
    std::string error;
    for (std::size_t r = 1; r < parsed.records.size(); ++r) {
        csv::Record& rec = parsed.records[r];
        // With a wrong number of fields, a cell can't be matched to its column. Under a
        // three-column header, u1,A, B,0 with the name unquoted has four fields. The ID cell can't
        // be relied on either, so unreadableId is set and deletions are withheld.
        if (rec.fields.size() != header.fields.size()) {
            refuse(rec.line, "has " + std::to_string(rec.fields.size()) + " fields, the header " +
                                 std::to_string(header.fields.size()) + "; the row was skipped");
            file.unreadableId = true;
            continue;
        }
        const std::string& idText = rec.fields[static_cast<std::size_t>(colId)];
        FromTextResult id = FromText(idText, encoding);
        if (!id.bytes) {
            refuse(rec.line, "user ID: " + id.error + "; the row was skipped");
            file.unreadableId = true;
            continue;
        }
        const std::string idShown = ToText(*id.bytes, Encoding::Utf8);
        // Unlike the two cases above, an empty ID does not set unreadableId, so it does not hold
        // back deletions.
        if (id.bytes->empty()) {
            refuse(rec.line, "the user ID is empty; the row was skipped");
            continue;
        }
        if (auto [it, inserted] = file.firstLine.emplace(*id.bytes, rec.line); !inserted) {
            refuse(rec.line, "user ID " + idShown + " appears again (first on line " +
                                 std::to_string(it->second) + "); the row was skipped");
            continue;
        }
        if (!protocol::IsSendableLine(CString(*id.bytes))) {
            refuse(rec.line, "user ID " + idShown +
                                 " holds a line end or NUL, which cannot be sent; the row was "
                                 "skipped");
            continue;
        }
        FromTextResult name = FromText(rec.fields[static_cast<std::size_t>(colName)], encoding);
        if (!name.bytes) {
            refuse(rec.line,
                   "user name of " + idShown + ": " + name.error + "; the account was not sent");
            continue;
        }
        if (!protocol::IsSendableLine(CString(*name.bytes))) {
            refuse(rec.line, "user name of " + idShown +
                                 " holds a line end or NUL, which cannot be sent: remove it");
            continue;
        }
        const std::string& sharedText = rec.fields[static_cast<std::size_t>(colShared)];
        // Only the exact texts 0 and 1 pass; "true" or "01" is refused rather than guessed at.
        if (sharedText != "0" && sharedText != "1") {
            refuse(rec.line, "shared of " + idShown + " is '" + sharedText +
                                 "': write 1 for shared, 0 for not shared");
            continue;
        }
        ImportRow row;
        row.line = rec.line;
        row.id = std::move(*id.bytes);
        row.name = std::move(*name.bytes);
        row.shared = sharedText == "1";
        // An empty password cell means the same as no password column: hasPassword stays false,
        // and PlanImport decides whether the account can do without one.
        if (colPassword >= 0 && !rec.fields[static_cast<std::size_t>(colPassword)].empty()) {
            std::string& pwText = rec.fields[static_cast<std::size_t>(colPassword)];
            std::optional<std::string> pw = SecretBytes(pwText, encoding, error);
            terminal::Scrub(pwText);
            // `error` is read only when SecretBytes gave nothing, so a text left from an earlier
            // row can't slip into this message.
            if (!pw || !protocol::IsSendableLine(CString(*pw))) {
                refuse(rec.line, "password of " + idShown +
                                     (pw ? std::string(" holds a line end or NUL") : ": " + error) +
                                     "; the account was not sent");
                if (pw)
                    terminal::Scrub(*pw);
                continue;
            }
            row.password = std::move(*pw);
            row.hasPassword = true;
        }
        file.rows.push_back(std::move(row));
    }
    return file;
}

// hasPassword keeps its value, so rows must not go to PlanImport after this: it would take the
// overwritten text for a password.
void ScrubPasswords(ImportFile& file) {
    for (ImportRow& row : file.rows)
        terminal::Scrub(row.password);
}

}  // namespace ctl
