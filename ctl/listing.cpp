/*
 * Turns the account records in UserList into text: a filtered and sorted listing in one of four
 * formats, a CSV export, and bare user IDs for shell completion. ListCommand, ExportCommand and
 * CompleteUserIds call Session::FetchList first and read UserList once it returns kDone;
 * FormatList and ExportText do no fetching themselves. A listing passes through ListRow values,
 * which pair a record's raw bytes with its shown UTF-8 text, and the format and encoding decide
 * which of the two is written. The export skips the rows and converts straight from UserList.
 */
#include "ctl/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "ctl/csv.h"
#include "ctl/inputs.h"
#include "platform/cp932_text.h"
#include "platform/terminal.h"
#include "protocol/codes.h"
#include "protocol/user_list.h"

namespace ctl {
namespace {

// A JSON string of UTF-8 text, with JSON's own escapes for what it cannot hold as itself.
std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        // Through unsigned char, a UTF-8 byte such as 0xE7 stays above 0x7F and is copied as it
        // is; as a negative char it would pass the test for control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// The characters of `bytes` as UTF-8, control characters included; nullopt when some
// bytes are no text (no character of code page 932, or a second form of one).
std::optional<std::string> Characters(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Decode gets the whole rest of the text and reports in length how many bytes the
        // character took. One undecodable sequence gives up the whole field, including what was
        // already gathered.
        const platform::cp932::Char c = platform::cp932::Decode(bytes.substr(i));
        if (c.utf8.empty())
            return std::nullopt;
        out += c.utf8;
        i += c.length;
    }
    return out;
}

// The width comes in apart from the text because bytes and terminal columns differ: a text of 6
// bytes that takes 4 columns needs 3 spaces to reach width 7, not 1. The comparison also keeps the
// unsigned subtraction from wrapping when the text is too wide.
std::string PadTo(const std::string& text, std::size_t width, std::size_t textWidth) {
    return textWidth >= width ? text : text + std::string(width - textWidth, ' ');
}

// Returns a reference either to the static list or into `how`, so `how` must outlive its use. The
// result is never empty, which the JSON output relies on for its commas.
const std::vector<std::string>& Fields(const ListFormat& how) {
    static const std::vector<std::string> all = {"user_id", "user_name", "shared"};
    return how.fields.empty() ? all : how.fields;
}

}  // namespace

std::string FormatList(const std::vector<ListRow>& rows, const ListFormat& how) {
    const std::vector<std::string>& fields = Fields(how);
    std::string out;
    if (how.format == "json") {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ListRow& r = rows[i];
            out += i ? ",\n  {" : "\n  {";
            std::string escaped;
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const std::string& f = fields[k];
                out += k ? ", \"" + f + "\": " : "\"" + f + "\": ";
                if (f == "shared") {
                    out += r.shared ? "true" : "false";
                    continue;
                }
                const std::string_view bytes = f == "user_id" ? r.idBytes : r.nameBytes;
                // Decodes the raw bytes rather than taking r.id or r.name, so that a control
                // character reaches JsonString as itself. The shown form is the fallback when the
                // bytes do not decode.
                if (std::optional<std::string> text = Characters(bytes)) {
                    out += JsonString(*text);
                } else {
                    out += JsonString(f == "user_id" ? r.id : r.name);
                    // Gathers names already quoted; when both texts fail to decode it holds
                    // "user_id", "user_name".
                    escaped += escaped.empty() ? "\"" + f + "\"" : ", \"" + f + "\"";
                }
            }
            // Written even when nothing was escaped, as "escaped": [], so a reader finds the key
            // in each record.
            out += ", \"escaped\": [" + escaped + "]}";
        }
        out += rows.empty() ? "]\n" : "\n]\n";
        return out;
    }
    // A cell as written (in the output's encoding) and its width on a terminal.
    struct Cell {
        std::string text;
        std::size_t width;
    };
    // Converts one field for table, TSV and CSV. CSV quoting comes after the encoding step, so it
    // works on the text that is really written.
    const auto cell = [&](const ListRow& r, const std::string& f) -> Cell {
        if (f == "shared") {
            const char* v =
                how.format == "table" ? (r.shared ? "yes" : "") : (r.shared ? "1" : "0");
            return {v, std::string_view(v).size()};
        }
        const std::string& utf8 = f == "user_id" ? r.id : r.name;
        const std::string_view bytes = f == "user_id" ? r.idBytes : r.nameBytes;
        std::string text = how.encoding == Encoding::Utf8 ? utf8 : ToText(bytes, how.encoding);
        if (how.format == "csv")
            text = csv::Field(text);
        // The width is measured on the UTF-8 text even when the output is cp932, and is 0 outside
        // tables, where nothing reads it.
        return {std::move(text), how.format == "table" ? DisplayWidth(utf8) : 0};
    };
    if (how.format == "table") {
        std::vector<std::size_t> widths;
        std::vector<std::string> titles;
        for (const std::string& f : fields) {
            titles.push_back(f == "user_id"     ? "USER ID"
                             : f == "user_name" ? "USER NAME"
                                                : "SHARED");
            // Without headers a column starts at width 0, so a title that is not printed cannot
            // widen it.
            widths.push_back(how.headers ? titles.back().size() : 0);
        }
        // The cells are built before anything is written, since a column's width is known only
        // after the last row.
        std::vector<std::vector<Cell>> cells;
        cells.reserve(rows.size());
        for (const ListRow& r : rows) {
            std::vector<Cell>& line = cells.emplace_back();
            for (std::size_t k = 0; k < fields.size(); ++k) {
                line.push_back(cell(r, fields[k]));
                widths[k] = std::max(widths[k], line.back().width);
            }
        }
        const auto emit = [&](const std::vector<Cell>& line) {
            std::string text;
            for (std::size_t k = 0; k < line.size(); ++k) {
                text += k + 1 < line.size() ? PadTo(line[k].text, widths[k], line[k].width) + "  "
                                            : line[k].text;
            }
            // A blank "shared" cell would otherwise leave the padding of the column before it at
            // the end of the line.
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out += text + "\n";
        };
        if (how.headers) {
            std::vector<Cell> head;
            for (const std::string& t : titles)
                head.push_back({t, t.size()});
            emit(head);
        }
        for (const std::vector<Cell>& line : cells)
            emit(line);
        return out;
    }
    const char separator = how.format == "tsv" ? '\t' : ',';
    // TSV gets no header line, whatever how.headers says.
    if (how.format == "csv" && how.headers) {
        for (std::size_t k = 0; k < fields.size(); ++k)
            out += (k ? "," : "") + fields[k];
        out += "\n";
    }
    for (const ListRow& r : rows) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k)
                out += separator;
            out += cell(r, fields[k]).text;
        }
        out += "\n";
    }
    return out;
}

int ListCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    // idBytes and nameBytes are views that own nothing, so the storage they point to must stay
    // unchanged until FormatList has returned.
    std::vector<ListRow> rows;
    const int count = UserList.GetSize();
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        ListRow row{r.userId, r.userName, Shown(r.userId), Shown(r.userName),
                    protocol::IsShared(r.shared)};
        // o.shared has three states: unset keeps both kinds, true keeps shared accounts, false the
        // others.
        if (o.shared && row.shared != *o.shared)
            continue;
        // The pattern is tried on the shown text, not the raw bytes, and a match of either the ID
        // or the name keeps the row.
        if (o.match && !WildcardMatch(*o.match, row.id) && !WildcardMatch(*o.match, row.name))
            continue;
        rows.push_back(std::move(row));
    }
    // A stable sort leaves accounts with equal names in the order they were fetched; without
    // --sort that order is kept throughout.
    if (o.sort == "id") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return a.idBytes.compare(b.idBytes) < 0;  // byte order, as CString compares
        });
    } else if (o.sort == "name") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return a.nameBytes.compare(b.nameBytes) < 0;
        });
    }
    ListFormat how;
    how.format = o.format;
    how.fields = o.fields;
    how.headers = !o.noHeaders;
    // Code page 932 is for files and pipes; a terminal shows UTF-8 text.
    if (o.encoding == Encoding::Cp932 &&
        !platform::terminal::IsTerminal(platform::terminal::Stream::Out))
        how.encoding = Encoding::Cp932;
    session.console().OutBytes(FormatList(rows, how));
    return kDone;
}

// Without a password file it stops before any fetch. A failed fetch also returns kDone and prints
// nothing, so the shell just sees no candidates.
int CompleteUserIds(Session& session) {
    // Never a prompt, never a message: a completion offers what a quick list gives.
    if (!session.PasswordFromFile())
        return kDone;
    session.console().SetQuiet(true);
    if (session.FetchList() != kDone)
        return kDone;
    std::string out;
    for (int i = 0; i < UserList.GetSize(); ++i)
        out += Shown(UserList.View(i).userId) + "\n";
    session.console().Out(out);
    return kDone;
}

std::string ExportText(Encoding encoding) {
    std::string out = "user_id,user_name,shared\n";
    const int count = UserList.GetSize();
    // 32 bytes a record is only a first guess that saves reallocations; longer records still fit,
    // as the string grows.
    out.reserve(out.size() + static_cast<std::size_t>(count) * 32);
    std::string text;  // one field's text, its room kept from field to field
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        text.clear();
        // Encoded into `text` first and quoted from there into `out`, so csv::AppendField sees the
        // field in its final bytes.
        AppendText(text, r.userId, encoding);
        csv::AppendField(out, text);
        out += ',';
        text.clear();
        AppendText(text, r.userName, encoding);
        csv::AppendField(out, text);
        out += protocol::IsShared(r.shared) ? ",1\n" : ",0\n";
    }
    return out;
}

int ExportCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    Console& console = session.console();
    // The mark is added whatever the encoding; CheckOperands has to have refused --bom with cp932
    // before this runs.
    const std::string out = (o.bom ? "\xEF\xBB\xBF" : "") + ExportText(o.encoding);
    if (o.operands.empty() || o.operands[0] == "-") {
        console.OutBytes(out);
        return kDone;
    }
    const std::string& name = o.operands[0];
    // WriteFileWhole returns the reason for a failure; an empty string means the file was written.
    if (const std::string why = WriteFileWhole(name, out); !why.empty()) {
        console.Error("cannot write " + name + ": " + why);
        return kUsage;
    }
    console.Error("exported " + std::to_string(UserList.GetSize()) + " accounts to " + name);
    return kDone;
}

}  // namespace ctl
