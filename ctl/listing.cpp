#include "ctl/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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

}  // namespace

std::string FormatList(const std::vector<ListRow>& rows, std::string_view format) {
    std::string out;
    // Room for all of it at once: the bytes (their UTF-8 text is at most half as long
    // again) plus what each format puts around them.
    std::size_t bytes = 0;
    for (const ListRow& r : rows)
        bytes += r.idBytes.size() + r.nameBytes.size();
    out.reserve(bytes + bytes / 2 +
                rows.size() * (format == "json"    ? 48
                               : format == "table" ? 24
                                                   : 8) +
                64);
    // One field's text, its room kept from field to field.
    std::string id, name;
    auto convert = [&](const ListRow& r) {
        id.clear();
        AppendText(id, r.idBytes, Encoding::Utf8);
        name.clear();
        AppendText(name, r.nameBytes, Encoding::Utf8);
    };
    if (format == "table") {
        // The columns' widths first, each text measured once.
        std::vector<std::pair<std::size_t, std::size_t>> widths;
        widths.reserve(rows.size());
        std::size_t idWidth = 7, nameWidth = 9;
        for (const ListRow& r : rows) {
            convert(r);
            widths.emplace_back(DisplayWidth(id), DisplayWidth(name));
            idWidth = std::max(idWidth, widths.back().first);
            nameWidth = std::max(nameWidth, widths.back().second);
        }
        auto pad = [&out](std::string_view text, std::size_t width, std::size_t to) {
            out += text;
            if (width < to)
                out.append(to - width, ' ');
        };
        pad("USER ID", 7, idWidth);
        out += "  ";
        pad("USER NAME", 9, nameWidth);
        out += "  SHARED\n";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ListRow& r = rows[i];
            convert(r);
            const std::size_t start = out.size();
            pad(id, widths[i].first, idWidth);
            out += "  ";
            if (r.shared) {
                pad(name, widths[i].second, nameWidth);
                out += "  yes";
            } else {
                out += name;
            }
            while (out.size() > start && out.back() == ' ')
                out.pop_back();
            out += '\n';
        }
    } else if (format == "tsv") {
        for (const ListRow& r : rows) {
            convert(r);
            out += id;
            out += '\t';
            out += name;
            out += r.shared ? "\t1\n" : "\t0\n";
        }
    } else if (format == "csv") {
        out += "user_id,user_name,shared\n";
        for (const ListRow& r : rows) {
            convert(r);
            csv::AppendField(out, id);
            out += ',';
            csv::AppendField(out, name);
            out += r.shared ? ",1\n" : ",0\n";
        }
    } else {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            convert(rows[i]);
            out += i ? ",\n  " : "\n  ";
            out += "{\"user_id\": ";
            AppendJsonString(out, id);
            out += ", \"user_name\": ";
            AppendJsonString(out, name);
            out += rows[i].shared ? ", \"shared\": true}" : ", \"shared\": false}";
        }
        out += rows.empty() ? "]\n" : "\n]\n";
    }
    return out;
}

int ListCommand(Session& session) {
    if (const int rc = session.FetchList(); rc != kDone)
        return rc;
    const Options& o = session.options();
    std::vector<ListRow> rows;
    const int count = UserList.GetSize();
    rows.reserve(static_cast<std::size_t>(count));
    std::string id, name;
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        const ListRow row{r.userId, r.userName, r.shared == 1};
        if (o.shared && row.shared != *o.shared)
            continue;
        if (o.match) {
            id.clear();
            AppendText(id, r.userId, Encoding::Utf8);
            name.clear();
            AppendText(name, r.userName, Encoding::Utf8);
            if (!WildcardMatch(*o.match, id) && !WildcardMatch(*o.match, name))
                continue;
        }
        rows.push_back(row);
    }
    // Byte order, as CString compares (unsigned bytes, a prefix first).
    if (o.sort == "id") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return a.idBytes.compare(b.idBytes) < 0;
        });
    } else if (o.sort == "name") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return a.nameBytes.compare(b.nameBytes) < 0;
        });
    }
    session.console().Out(FormatList(rows, o.format));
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
