#include "ctl/csv.h"

namespace ctl::csv {

ParseResult Parse(std::string_view data, char delimiter) {
    ParseResult result;
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = data.size();
    // Drops the records parsed so far, so the caller gets either the whole file or an error, never
    // a part of it.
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
                // Kept because line moves on with each LF inside the quotes; the error for a
                // missing closing quote names where the field began.
                const std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        return fail("a quoted field is not closed", opened);
                    const char c = data[i];
                    if (c == '"') {
                        // Two quotes in a row stand for one: "a""b" in the file gives a"b. A
                        // single one ends the field.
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
                // CR ends the field only before LF or as the last byte of the data; anywhere else
                // it stays in the field.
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
                // A delimiter always opens another field, so "a," at the end of the data gives
                // two, the second empty.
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
        // An empty line parses as one empty field and is dropped here; a line holding only ""
        // looks the same and goes too.
        if (!(record.fields.size() == 1 && record.fields[0].empty()))
            result.records.push_back(std::move(record));
    }
    return result;
}

bool NeedsQuotes(std::string_view text) {
    // One look at each byte (find_first_of would search the four bytes once per byte).
    bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    for (std::size_t i = 0; i < text.size() && !quote; ++i) {
        const char c = text[i];
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    return quote;
}

void AppendField(std::string& out, std::string_view text) {
    if (!NeedsQuotes(text)) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::string Field(std::string_view text) {
    std::string out;
    AppendField(out, text);
    return out;
}

}  // namespace ctl::csv
