#include "ctl/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ctl/csv.h"
#include "ctl/inputs.h"
#include "protocol/user_list.h"

namespace ctl {
namespace {

void AppendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t from = 0;  // the bytes that need no escape go over in runs
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        out.append(utf8.data() + from, i - from);
        from = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
    }
    out.append(utf8.data() + from, utf8.size() - from);
    out += '"';
}

// Writes `count` rows, row(i) each, in `format` to `out`; once `out` holds more than
// kFlushAt bytes it goes to `flush` (when given), which empties it, so the text of a large
// list never stands in memory whole.
constexpr std::size_t kFlushAt = 256 * 1024;

template <typename RowAt>
void WriteRows(std::size_t count, const RowAt& row, std::string_view format, std::string& out,
               const std::function<void(std::string&)>& flush) {
    // One field's text, its room kept from field to field.
    std::string id, name;
    auto convert = [&](const ListRow& r) {
        id.clear();
        AppendText(id, r.idBytes, Encoding::Utf8);
        name.clear();
        AppendText(name, r.nameBytes, Encoding::Utf8);
    };
    auto maybeFlush = [&] {
        if (flush && out.size() > kFlushAt)
            flush(out);
    };
    if (format == "table") {
        // The columns' widths first; the texts are converted again as they are written.
        std::size_t idWidth = 7, nameWidth = 9;
        for (std::size_t i = 0; i < count; ++i) {
            convert(row(i));
            idWidth = std::max(idWidth, DisplayWidth(id));
            nameWidth = std::max(nameWidth, DisplayWidth(name));
        }
        auto pad = [&out](std::string_view text, std::size_t to) {
            out += text;
            const std::size_t width = DisplayWidth(text);
            if (width < to)
                out.append(to - width, ' ');
        };
        pad("USER ID", idWidth);
        out += "  ";
        pad("USER NAME", nameWidth);
        out += "  SHARED\n";
        for (std::size_t i = 0; i < count; ++i) {
            const ListRow r = row(i);
            convert(r);
            const std::size_t start = out.size();
            pad(id, idWidth);
            out += "  ";
            if (r.shared) {
                pad(name, nameWidth);
                out += "  yes";
            } else {
                out += name;
            }
            while (out.size() > start && out.back() == ' ')
                out.pop_back();
            out += '\n';
            maybeFlush();
        }
    } else if (format == "tsv") {
        for (std::size_t i = 0; i < count; ++i) {
            const ListRow r = row(i);
            convert(r);
            out += id;
            out += '\t';
            out += name;
            out += r.shared ? "\t1\n" : "\t0\n";
            maybeFlush();
        }
    } else if (format == "csv") {
        out += "user_id,user_name,shared\n";
        for (std::size_t i = 0; i < count; ++i) {
            const ListRow r = row(i);
            convert(r);
            csv::AppendField(out, id);
            out += ',';
            csv::AppendField(out, name);
            out += r.shared ? ",1\n" : ",0\n";
            maybeFlush();
        }
    } else {
        out += "[";
        for (std::size_t i = 0; i < count; ++i) {
            const ListRow r = row(i);
            convert(r);
            out += i ? ",\n  " : "\n  ";
            out += "{\"user_id\": ";
            AppendJsonString(out, id);
            out += ", \"user_name\": ";
            AppendJsonString(out, name);
            out += r.shared ? ", \"shared\": true}" : ", \"shared\": false}";
            maybeFlush();
        }
        out += count == 0 ? "]\n" : "\n]\n";
    }
}

}  // namespace

std::string FormatList(const std::vector<ListRow>& rows, std::string_view format) {
    std::string out;
    WriteRows(rows.size(), [&](std::size_t i) { return rows[i]; }, format, out, {});
    return out;
}

int ListCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    auto rowOf = [](int index) {
        const UserRecordView r = UserList.View(index);
        return ListRow{r.userId, r.userName, r.shared == 1};
    };
    // The records shown, by their index in the list.
    std::vector<int> shown;
    const int count = UserList.GetSize();
    shown.reserve(static_cast<std::size_t>(count));
    std::string id, name;
    for (int i = 0; i < count; ++i) {
        const ListRow row = rowOf(i);
        if (o.shared && row.shared != *o.shared)
            continue;
        if (o.match) {
            id.clear();
            AppendText(id, row.idBytes, Encoding::Utf8);
            name.clear();
            AppendText(name, row.nameBytes, Encoding::Utf8);
            if (!WildcardMatch(*o.match, id) && !WildcardMatch(*o.match, name))
                continue;
        }
        shown.push_back(i);
    }
    // Byte order, as CString compares (unsigned bytes, a prefix first).
    if (o.sort == "id") {
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            return rowOf(a).idBytes.compare(rowOf(b).idBytes) < 0;
        });
    } else if (o.sort == "name") {
        std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
            return rowOf(a).nameBytes.compare(rowOf(b).nameBytes) < 0;
        });
    }
    std::string out;
    out.reserve(kFlushAt + 4096);
    Console& console = session.console();
    WriteRows(
        shown.size(), [&](std::size_t i) { return rowOf(shown[i]); }, o.format, out,
        [&](std::string& text) {
            console.Out(text);
            text.clear();
        });
    console.Out(out);
    return kDone;
}

std::string ExportText(Encoding encoding) {
    std::string out = "user_id,user_name,shared\n";
    const int count = UserList.GetSize();
    out.reserve(out.size() + static_cast<std::size_t>(count) * 32);
    std::string text;  // one field's text, its room kept from field to field
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        text.clear();
        AppendText(text, r.userId, encoding);
        csv::AppendField(out, text);
        out += ',';
        text.clear();
        AppendText(text, r.userName, encoding);
        csv::AppendField(out, text);
        out += r.shared == 1 ? ",1\n" : ",0\n";
    }
    return out;
}

int ExportCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    Console& console = session.console();
    const std::string out = ExportText(o.encoding);
    if (o.operands.empty() || o.operands[0] == "-") {
        console.Out(out);
        return kDone;
    }
    // Written beside the target and renamed over it once complete, so a failure never
    // leaves half a file under its name.
    const std::string& name = o.operands[0];
    const std::filesystem::path target = PathOf(name);
    std::filesystem::path temp = target;
    temp += ".tavrelctl-part";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        f.close();
        if (!f) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            console.Error("cannot write " + name + ": " + std::strerror(errno));
            return kUsage;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        console.Error("cannot write " + name + ": " + ec.message());
        return kUsage;
    }
    console.Error("exported " + std::to_string(UserList.GetSize()) + " accounts to " + name);
    return kDone;
}

}  // namespace ctl
