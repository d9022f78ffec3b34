/*
 * Turns tab-separated account text into ImportRecord values, giving up at the first malformed line
 * with an error that names it. ReadImportFile loads the file, lets ParseImport copy the fields out
 * of that block, then wipes the block. The records own their passwords, so the caller hands them
 * to WipeImport once they are used.
 */
#include "import_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "fd_io.h"
#include "sys_error.h"
#include "wire.h"

namespace tavrel::server {

Result<std::vector<ImportRecord>> ParseImport(std::string_view content, const std::string& name) {
    std::vector<ImportRecord> out;
    // Never grown: moving records into a larger block would leave copies of short passwords.
    out.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    int line_no = 0;
    while (!content.empty()) {
        ++line_no;
        const auto nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        // Without a final LF the rest is the last line and content becomes empty, which ends the
        // loop.
        content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;

        const std::string where = name + ":" + std::to_string(line_no) + ": ";
        std::string_view fields[4];
        std::size_t count = 0;
        // The fourth field takes all that is left, tabs included, so "a TAB b TAB c TAB 1 TAB x"
        // leaves "1 TAB x" there and is refused below.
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
        // from_chars stops at the first character it cannot use, so "12x" parses as 12 and is
        // caught by the end check; a value out of range sets ec.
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
    // Read whole into one block (never grown by copying when the file has a size): the
    // passwords it holds get no copies in stream buffers, and the block is wiped after parsing.
    const std::string name = "--import " + path;
    auto content = ReadWholeFile(path, kMaxImportBytes, name);
    if (!content)
        return content.error();
    auto records = ParseImport(*content, name);
    // Runs whether parsing succeeded or not; the records hold copies and are unaffected.
    sodium_memzero(content->data(), content->size());
    return records;
}

void WipeImport(std::vector<ImportRecord>& records) {
    for (auto& r : records)
        sodium_memzero(r.password.data(), r.password.size());
}

}  // namespace tavrel::server
