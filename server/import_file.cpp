#include "import_file.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "wire.h"

namespace tavrel::server {

Result<std::vector<ImportRecord>> ParseImport(std::string_view content, const std::string& name) {
    std::vector<ImportRecord> out;
    int line_no = 0;
    while (!content.empty()) {
        ++line_no;
        const auto nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;

        const std::string where = name + ":" + std::to_string(line_no) + ": ";
        std::string_view fields[4];
        std::size_t count = 0;
        while (count < 4) {
            const auto tab = line.find('\t');
            if (count == 3 || tab == std::string_view::npos) {
                fields[count++] = line;
                break;
            }
            fields[count++] = line.substr(0, tab);
            line = line.substr(tab + 1);
        }
        if (count != 4 || fields[3].find('\t') != std::string_view::npos) {
            return Error{where + "expected 4 tab-separated fields"};
        }
        ImportRecord r{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), 0};
        const std::string_view shared = fields[3];
        const auto [p, ec] =
            std::from_chars(shared.data(), shared.data() + shared.size(), r.shared);
        if (shared.empty() || ec != std::errc() || p != shared.data() + shared.size()) {
            return Error{where + "the shared flag is not a 32-bit integer"};
        }
        if (!IsLineText(r.user_id) || !IsLineText(r.password) || !IsLineText(r.user_name)) {
            return Error{where + "a field holds NUL or CR"};
        }
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<ImportRecord>> ReadImportFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{"--import " + path + ": cannot read"};
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (in.bad())
        return Error{"--import " + path + ": cannot read"};
    return ParseImport(content, "--import " + path);
}

}  // namespace tavrel::server
