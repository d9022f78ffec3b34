#include "ctl/csv.h"

namespace ctl::csv {

ParseResult Parse(std::string_view data, char delimiter) {
    ParseResult result;
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = data.size();
    auto fail = [&](std::string message, std::size_t at) {
        result.records.clear();
        result.error = std::move(message);
        result.errorLine = at;
        return result;
    };
    while (i < n) {
        Record record;
        record.line = line;
        for (;;) {  // one field per turn
            std::string field;
            if (i < n && data[i] == '"') {
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        return fail("a quoted field is not closed", opened);
                    const char c = data[i];
                    if (c == '"') {
                        if (i + 1 < n && data[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                    ++i;
                }
                if (i < n && data[i] != delimiter && data[i] != '\n' &&
                    !(data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') &&
                    !(data[i] == '\r' && i + 1 == n))
                    return fail("text after the closing quote of a field", line);
            } else {
                while (i < n && data[i] != delimiter && data[i] != '\n' &&
                       !(data[i] == '\r' && (i + 1 == n || data[i + 1] == '\n'))) {
                    if (data[i] == '"')
                        return fail("a quote inside a field that does not start with one", line);
                    field += data[i];
                    ++i;
                }
            }
            record.fields.push_back(std::move(field));
            if (i < n && data[i] == delimiter) {
                ++i;
                continue;
            }
            break;
        }
        // The record's end: CR LF, LF, a CR at the very end, or the end of the data.
        if (i < n && data[i] == '\r')
            ++i;
        if (i < n && data[i] == '\n') {
            ++i;
            ++line;
        }
        if (!(record.fields.size() == 1 && record.fields[0].empty()))
            result.records.push_back(std::move(record));
    }
    return result;
}

std::string Field(std::string_view text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace ctl::csv
