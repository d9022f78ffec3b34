/*
 * Decides which encoding a file's bytes are in, checks them to the end, and returns text that is
 * either UTF-8 or unchanged code page 932. A byte order mark is looked for first and overrides the
 * caller's choice; UTF-16 is converted, the other encodings are only checked. Failures leave as
 * UsageError with the path and, where a place is known, the line. Nothing is returned for a file
 * that is only partly good.
 */
#include "ctl/file_encoding.h"

#include <cstdint>

#include "ctl/options.h"
#include "platform/cp932_text.h"

namespace ctl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string ByteText(unsigned char b) {
    return std::string("\\x") + kHex[b >> 4] + kHex[b & 0x0F];
}

// Counts the LFs before offset, which must not lie past the end. It scans from the start, which is
// fine for its use: once, for an error message.
std::size_t LineAt(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        line += text[i] == '\n';
    return line;
}

// Does not check cp: a surrogate would be written as invalid UTF-8, so Utf16ToUtf8 sorts those out
// before. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 code units after the byte order mark, as UTF-8. Throws UsageError.
std::string Utf16ToUtf8(const std::string& path, std::string_view units, bool bigEndian,
                        const char* name) {
    std::string out;
    out.reserve(units.size());
    std::size_t line = 1;
    // Holds line by reference, so the message names the line reached when it is called.
    const auto bad = [&](const std::string& what) {
        return UsageError{path + ":" + std::to_string(line) + ": " + what + " in a " + name +
                          " file: save it again as Unicode text (UTF-16) or as UTF-8"};
    };
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(units[i]);
        const auto b = static_cast<unsigned char>(units[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // Has to come before the loop: unit reads two bytes at a time and would run past the end on an
    // odd count.
    if (units.size() % 2 != 0) {
        throw UsageError{path +
                         ": the file ends in half a character (an odd number of bytes) in a " +
                         name + " file: save it again"};
    }
    for (std::size_t i = 0; i < units.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high half as the last unit has no partner to read.
            if (i + 2 >= units.size())
                throw bad("half of a surrogate pair");
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                throw bad("half of a surrogate pair");
            // Each half carries ten bits: D842 DFB7 gives 0x10000 + 0x10800 + 0x3B7 = 0x20BB7. The
            // extra step of i below skips the low half, which would otherwise be refused as a
            // stray one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw bad("half of a surrogate pair");
        }
        if (cp == '\n')
            ++line;
        AppendUtf8(out, cp);
    }
    return out;
}

// The offset of the first byte that does not start valid UTF-8, or npos.
std::size_t FirstNonUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // IsUtf8 on the one sequence: its length from the lead byte, at most 4.
        const std::size_t length = (b & 0xE0) == 0xC0   ? 2
                                   : (b & 0xF0) == 0xE0 ? 3
                                   : (b & 0xF8) == 0xF0 ? 4
                                                        : 0;
        // The slice must hold exactly one sequence. A length of 0 means a continuation byte or
        // another byte that cannot lead, and a sequence running past the end is refused before it
        // is cut out.
        if (length == 0 || start + length > text.size() || !IsUtf8(text.substr(start, length)))
            return start;
        i += length;
    }
    return std::string_view::npos;
}

}  // namespace

DecodedFile DecodeFile(const std::string& path, std::string_view bytes, Encoding encoding) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        // The mark is cut off here, or it would become part of the first field.
        DecodedFile f{std::string(bytes.substr(3)), Encoding::Utf8, "UTF-8 (byte order mark)",
                      true};
        if (const std::size_t at = FirstNonUtf8(f.text); at != std::string::npos) {
            throw UsageError{path + ":" + std::to_string(LineAt(f.text, at)) + ": byte " +
                             ByteText(static_cast<unsigned char>(f.text[at])) +
                             " is not UTF-8 text, though the file starts as UTF-8: save it "
                             "again in one encoding"};
        }
        return f;
    }
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
        // The first byte settles the order: FE FF is big-endian, FF FE little-endian.
        const bool big = bytes[0] == '\xFE';
        const char* name = big ? "UTF-16 BE" : "UTF-16 LE";
        return {Utf16ToUtf8(path, bytes.substr(2), big, name), Encoding::Utf8,
                std::string(name) + " (byte order mark)", true};
    }
    if (encoding == Encoding::Utf8) {
        if (const std::size_t at = FirstNonUtf8(bytes); at != std::string::npos) {
            throw UsageError{
                path + ":" + std::to_string(LineAt(bytes, at)) + ": byte " +
                ByteText(static_cast<unsigned char>(bytes[at])) +
                " is not UTF-8 text: for a file in code page 932 (Shift_JIS, as Japanese "
                "spreadsheet programs save CSV) give --encoding cp932; a file that mixes "
                "encodings must be saved again in one"};
        }
        return {std::string(bytes), Encoding::Utf8, "UTF-8", false};
    }
    // Code page 932: every byte a character's (second forms included: they are text of
    // this code page, kept as their bytes).
    bool nonAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Plain ASCII is valid in both encodings and must pass, so the UTF-8 test after the loop
        // applies only when some other byte was seen.
        nonAscii = true;
        const platform::cp932::Char c = platform::cp932::Decode(bytes.substr(i));
        // Only a lone byte without a character is refused; a two-byte code passes and keeps its
        // bytes.
        if (c.utf8.empty() && c.length == 1) {
            throw UsageError{path + ":" + std::to_string(LineAt(bytes, i)) + ": byte " +
                             ByteText(b) +
                             " is not code page 932 text: save the file again in code page "
                             "932, or give --encoding utf-8 for a UTF-8 file; a file that "
                             "mixes encodings must be saved again in one"};
        }
        // Steps over whole characters, so a second byte is never judged on its own.
        i += c.length;
    }
    // Japanese text in code page 932 is practically never also valid UTF-8; a file that is
    // was saved as UTF-8, and reading it as code page 932 would store mojibake.
    if (nonAscii && FirstNonUtf8(bytes) == std::string_view::npos) {
        throw UsageError{path +
                         ": the file is UTF-8 text, not code page 932: leave out --encoding "
                         "cp932 (or give --encoding utf-8)"};
    }
    return {std::string(bytes), Encoding::Cp932, "code page 932", false};
}

}  // namespace ctl
