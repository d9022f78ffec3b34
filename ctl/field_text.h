// Account texts outside the program: the program's code page 932 bytes written as text of
// a file or terminal, and read back to exactly the same bytes.
//
// The escape form: \xHH stands for the byte HH, \\ for one backslash, and every other
// backslash for itself. A byte that is not printable text (a control character, a byte of
// no code page 932 character, the second byte form of a character) is written as \xHH,
// and a backslash is doubled only where it would otherwise start an escape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ctl {

enum class Encoding { Utf8, Cp932 };

// The text form of `bytes` in `encoding`.
std::string ToText(std::string_view bytes, Encoding encoding);
// Appends the text form of `bytes` in `encoding` to `out`, in one pass.
void AppendText(std::string& out, std::string_view bytes, Encoding encoding);

// Bytes of text read in `encoding`, or why they cannot be had.
struct FromTextResult {
    std::optional<std::string> bytes;
    std::string error;  // UTF-8, names the character or the byte at fault
};
FromTextResult FromText(std::string_view text, Encoding encoding);

// True when `text` is valid UTF-8.
bool IsUtf8(std::string_view text);

// Code points of valid UTF-8 `text`.
std::u32string CodePoints(std::string_view text);

// The columns `text` (valid UTF-8) takes on a terminal: 2 for wide East Asian characters.
std::size_t DisplayWidth(std::string_view text);
// DisplayWidth(ToText(bytes, Encoding::Utf8)), found from the bytes without making the text.
std::size_t TextWidth(std::string_view bytes);

// True when `text` (valid UTF-8) matches the wildcard `pattern` whole: * any text,
// ? one character, anything else itself.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace ctl
