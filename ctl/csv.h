// Comma-separated values as the accounts files use them: fields separated by commas,
// records by CR LF or LF; a field in double quotes may hold commas, quotes (doubled) and
// line ends. The parser is strict: a quote inside an unquoted field, text after a closing
// quote or an unclosed quote is an error with its line number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ctl::csv {

struct Record {
    std::size_t line = 0;  // the line the record starts on, from 1
    std::vector<std::string> fields;
};

struct ParseResult {
    std::vector<Record> records;  // empty lines left out
    std::string error;            // empty on success
    std::size_t errorLine = 0;
};

// Parses all of `data`; bytes other than comma, quote, CR and LF are taken as they are, so
// text in code page 932 parses as well as UTF-8 (neither holds those bytes inside a character).
// `delimiter` separates the fields: a comma, or a tab for the tab-separated "Unicode text"
// that spreadsheet programs save.
ParseResult Parse(std::string_view data, char delimiter = ',');

// One field as written: quoted when it holds a comma, a quote, CR or LF, or starts or ends
// with a space.
std::string Field(std::string_view text);
// Whether Field(text) quotes `text`.
bool NeedsQuotes(std::string_view text);
// Appends Field(text) to `out`.
void AppendField(std::string& out, std::string_view text);

}  // namespace ctl::csv
