// Code page 932 one character at a time, for text that must go out and come back with
// exactly its bytes (files and terminals of the command line; the windows use codec.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp932 {

// One character at the start of a non-empty byte string.
struct Char {
    std::string utf8;        // its UTF-8 form; empty when the bytes cannot travel as text
    std::size_t length = 1;  // bytes it takes (1 or 2)
};

// Decodes the character at the start of non-empty `bytes`. `utf8` stays empty when the
// bytes are no character of code page 932, or a second form of one that encodes to other
// bytes (87 90 and 81 E0 are both U+2252), so that text could not give them back.
Char Decode(std::string_view bytes);

// Decode's answer without allocating, for converting much text in one pass: the UTF-8 form
// is utf8[0, size), size 0 where Decode's utf8 is empty. On Linux a lookup in the build's
// own table (made from iconv's CP932 at build time); on Windows the system's conversion.
struct CharText {
    char utf8[3];
    std::uint8_t size;
    std::uint8_t length;  // bytes the character takes (1 or 2)

    std::string_view text() const { return {utf8, size}; }
};
CharText Look(std::string_view bytes);

// The code page 932 bytes of Unicode scalar value `cp`; nullopt when it has none (never '?').
std::optional<std::string> Encode(char32_t cp);

}  // namespace platform::cp932
