#include "ctl/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ctl/csv.h"
#include "ctl/inputs.h"
#include "platform/cp932_text.h"
#include "platform/terminal.h"
#include "protocol/codes.h"
#include "protocol/user_list.h"

namespace ctl {
namespace {

// The output is handed on in pieces of this size, as it is made.
constexpr std::size_t kPiece = std::size_t{256} << 10;

enum class Field : unsigned char { Id, Name, Shared };

std::vector<Field> Fields(const ListFormat& how) {
    if (how.fields.empty())
        return {Field::Id, Field::Name, Field::Shared};
    std::vector<Field> out;
    for (const std::string& f : how.fields)
        out.push_back(f == "user_id" ? Field::Id : f == "user_name" ? Field::Name : Field::Shared);
    return out;
}

std::string_view FieldName(Field f) {
    return f == Field::Id ? "user_id" : f == Field::Name ? "user_name" : "shared";
}

std::string_view Bytes(const ListRow& r, Field f) {
    return f == Field::Id ? r.idBytes : r.nameBytes;
}

// The text made so far, handed on once a piece is full.
class Pieces {
public:
    explicit Pieces(const std::function<void(std::string_view)>& write) : m_write(write) {
        text.reserve(kPiece + kPiece / 4);
    }
    // After a line: hands the text on when the piece is full.
    void LineDone() {
        if (text.size() >= kPiece)
            Flush();
    }
    void Flush() {
        if (!text.empty())
            m_write(text);
        text.clear();
    }

    std::string text;

private:
    const std::function<void(std::string_view)>& m_write;
};

// Appends `c` as JSON holds it in a string: itself, or one of JSON's escapes.
void AppendJsonByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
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
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            } else {
                out += static_cast<char>(c);
            }
    }
}

bool PlainInJson(unsigned char c) {
    return c >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
}

// Appends UTF-8 `text` as a JSON string.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        std::size_t run = i;
        while (run < text.size() && PlainInJson(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text.data() + i, run - i);
        if (run == text.size())
            break;
        AppendJsonByte(out, static_cast<unsigned char>(text[run]));
        i = run + 1;
    }
    out += '"';
}

// True when every byte of `bytes` is part of a character of code page 932 (control
// characters included) that comes back as the same bytes.
bool AllCharacters(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const platform::cp932::CharText c = platform::cp932::Look(bytes.substr(i));
        if (c.size == 0)
            return false;
        i += c.length;
    }
    return true;
}

// Appends the characters of `bytes` (AllCharacters) as a JSON string.
void AppendJsonCharacters(std::string& out, std::string_view bytes) {
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            std::size_t run = i;
            while (run < bytes.size() && PlainInJson(static_cast<unsigned char>(bytes[run])) &&
                   static_cast<unsigned char>(bytes[run]) < 0x80)
                ++run;
            if (run > i) {
                out.append(bytes.data() + i, run - i);
                i = run;
            } else {
                AppendJsonByte(out, b);
                ++i;
            }
            continue;
        }
        const platform::cp932::CharText c = platform::cp932::Look(bytes.substr(i));
        out.append(c.text());
        i += c.length;
    }
    out += '"';
}

void WriteJson(const std::vector<ListRow>& rows, const std::vector<Field>& fields, Pieces& out,
               std::string& scratch) {
    std::string& text = out.text;
    text += rows.empty() ? "[" : "[\n";
    std::string escaped;  // the record's fields in the \xHH form, its room kept
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ListRow& r = rows[i];
        text += "  {";
        escaped.clear();
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Field f = fields[k];
            text += k ? ", \"" : "\"";
            text += FieldName(f);
            text += "\": ";
            if (f == Field::Shared) {
                text += r.shared ? "true" : "false";
                continue;
            }
            const std::string_view bytes = Bytes(r, f);
            if (AllCharacters(bytes)) {
                AppendJsonCharacters(text, bytes);
            } else {
                scratch.clear();
                AppendText(scratch, bytes, Encoding::Utf8);
                AppendJsonString(text, scratch);
                escaped += escaped.empty() ? "\"" : ", \"";
                escaped += FieldName(f);
                escaped += '"';
            }
        }
        text += ", \"escaped\": [";
        text += escaped;
        text += i + 1 < rows.size() ? "]},\n" : "]}\n";
        out.LineDone();
    }
    text += "]\n";
}

void WriteTable(const std::vector<ListRow>& rows, const std::vector<Field>& fields,
                const ListFormat& how, Pieces& out) {
    const std::size_t n = fields.size();
    const auto title = [](Field f) -> std::string_view {
        return f == Field::Id ? "USER ID" : f == Field::Name ? "USER NAME" : "SHARED";
    };
    // First pass: the columns each cell takes on a terminal (as its UTF-8 text), kept for
    // the padding, and each column's widest.
    std::vector<std::size_t> widths(n);
    std::vector<std::uint32_t> cellWidths(rows.size() * n);
    for (std::size_t k = 0; k < n; ++k)
        widths[k] = how.headers ? title(fields[k]).size() : 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            const Field f = fields[k];
            const std::size_t w =
                f == Field::Shared ? (rows[i].shared ? 3 : 0) : TextWidth(Bytes(rows[i], f));
            cellWidths[i * n + k] = static_cast<std::uint32_t>(w);
            widths[k] = std::max(widths[k], w);
        }
    }
    // Cells padded to their column and two spaces apart; no spaces at the line's end.
    std::string& text = out.text;
    const auto pad = [&](std::size_t k, std::size_t width) {
        if (k + 1 < n)
            text.append((widths[k] > width ? widths[k] - width : 0) + 2, ' ');
    };
    const auto endLine = [&](std::size_t lineStart) {
        while (text.size() > lineStart && text.back() == ' ')
            text.pop_back();
        text += '\n';
        out.LineDone();
    };
    if (how.headers) {
        const std::size_t lineStart = text.size();
        for (std::size_t k = 0; k < n; ++k) {
            text += title(fields[k]);
            pad(k, title(fields[k]).size());
        }
        endLine(lineStart);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ListRow& r = rows[i];
        const std::size_t lineStart = text.size();
        for (std::size_t k = 0; k < n; ++k) {
            if (fields[k] == Field::Shared)
                text += r.shared ? "yes" : "";
            else
                AppendText(text, Bytes(r, fields[k]), how.encoding);
            pad(k, cellWidths[i * n + k]);
        }
        endLine(lineStart);
    }
}

void WriteSeparated(const std::vector<ListRow>& rows, const std::vector<Field>& fields,
                    const ListFormat& how, Pieces& out, std::string& scratch) {
    const bool csv = how.format == "csv";
    const char separator = csv ? ',' : '\t';
    std::string& text = out.text;
    if (csv && how.headers) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k)
                text += ',';
            text += FieldName(fields[k]);
        }
        text += '\n';
    }
    for (const ListRow& r : rows) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (k)
                text += separator;
            const Field f = fields[k];
            if (f == Field::Shared) {
                text += r.shared ? '1' : '0';
                continue;
            }
            const std::size_t at = text.size();
            AppendText(text, Bytes(r, f), how.encoding);
            // The text in place; quoted (rarely) from a copy.
            if (csv && csv::NeedsQuotes(std::string_view(text).substr(at))) {
                scratch.assign(text, at);
                text.resize(at);
                csv::AppendField(text, scratch);
            }
        }
        text += '\n';
        out.LineDone();
    }
}

}  // namespace

void WriteList(const std::vector<ListRow>& rows, const ListFormat& how,
               const std::function<void(std::string_view)>& write) {
    const std::vector<Field> fields = Fields(how);
    Pieces out(write);
    std::string scratch;  // a field's text where it cannot go in place, its room kept
    if (how.format == "json")
        WriteJson(rows, fields, out, scratch);
    else if (how.format == "table")
        WriteTable(rows, fields, how, out);
    else
        WriteSeparated(rows, fields, how, out, scratch);
    out.Flush();
}

int ListCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    std::vector<ListRow> rows;
    const int count = UserList.GetSize();
    rows.reserve(static_cast<std::size_t>(count));
    std::string text;  // a field's text for --match, its room kept
    const auto matches = [&](std::string_view bytes) {
        text.clear();
        AppendText(text, bytes, Encoding::Utf8);
        return WildcardMatch(*o.match, text);
    };
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        const ListRow row{r.userId, r.userName, protocol::IsShared(r.shared)};
        if (o.shared && row.shared != *o.shared)
            continue;
        if (o.match && !matches(row.idBytes) && !matches(row.nameBytes))
            continue;
        rows.push_back(row);
    }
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
    Console& console = session.console();
    WriteList(rows, how, [&](std::string_view piece) { console.OutBytes(piece); });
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
