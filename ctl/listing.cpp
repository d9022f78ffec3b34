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

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string PadTo(const std::string& text, std::size_t width) {
    const std::size_t w = DisplayWidth(text);
    return w >= width ? text : text + std::string(width - w, ' ');
}

}  // namespace

std::string FormatList(const std::vector<ListRow>& rows, std::string_view format) {
    std::string out;
    if (format == "table") {
        std::size_t idWidth = 7, nameWidth = 9;
        for (const ListRow& r : rows) {
            idWidth = std::max(idWidth, DisplayWidth(r.id));
            nameWidth = std::max(nameWidth, DisplayWidth(r.name));
        }
        out += PadTo("USER ID", idWidth) + "  " + PadTo("USER NAME", nameWidth) + "  SHARED\n";
        for (const ListRow& r : rows) {
            std::string line = PadTo(r.id, idWidth) + "  " +
                               (r.shared ? PadTo(r.name, nameWidth) + "  yes" : r.name);
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            out += line + "\n";
        }
    } else if (format == "tsv") {
        for (const ListRow& r : rows)
            out += r.id + "\t" + r.name + "\t" + (r.shared ? "1" : "0") + "\n";
    } else if (format == "csv") {
        out += "user_id,user_name,shared\n";
        for (const ListRow& r : rows)
            out +=
                csv::Field(r.id) + "," + csv::Field(r.name) + "," + (r.shared ? "1" : "0") + "\n";
    } else {
        out += "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += i ? ",\n  " : "\n  ";
            out += "{\"user_id\": " + JsonString(rows[i].id) +
                   ", \"user_name\": " + JsonString(rows[i].name) +
                   ", \"shared\": " + (rows[i].shared ? "true" : "false") + "}";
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
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        ListRow row{r.userId, r.userName, Shown(r.userId), Shown(r.userName), r.shared == 1};
        if (o.shared && row.shared != *o.shared)
            continue;
        if (o.match && !WildcardMatch(*o.match, row.id) && !WildcardMatch(*o.match, row.name))
            continue;
        rows.push_back(std::move(row));
    }
    if (o.sort == "id") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return CString(a.idBytes).Compare(CString(b.idBytes)) < 0;
        });
    } else if (o.sort == "name") {
        std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
            return CString(a.nameBytes).Compare(CString(b.nameBytes)) < 0;
        });
    }
    session.console().Out(FormatList(rows, o.format));
    return kDone;
}

std::string ExportText(Encoding encoding) {
    std::string out = "user_id,user_name,shared\n";
    const int count = UserList.GetSize();
    for (int i = 0; i < count; ++i) {
        const UserRecordView r = UserList.View(i);
        out += csv::Field(ToText(r.userId, encoding));
        out += ',';
        out += csv::Field(ToText(r.userName, encoding));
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
