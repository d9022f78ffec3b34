#include "ctl/field_text.h"

#include <cstdint>
#include <vector>

#include "platform/cp932_text.h"
#include "platform/cstring.h"

namespace ctl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// Takes both letter cases, though AppendEscape writes capitals only. The -1 for other characters
// is what lets FromText treat an incomplete escape as plain text.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 sequence at `text[i]`; -1 when invalid. Advances `i`.
std::int32_t NextCodePoint(std::string_view text, std::size_t& i) {
    // Reads text[i] unchecked, so i must be inside the text.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes; the check at the end uses it
        // to refuse overlong forms. C0 AF, for example, decodes to 0x2F, which is below 0x80.
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    // The lead byte and its extra bytes must all be there: with extra 2 and only 2 bytes left, the
    // sequence is cut short.
    if (text.size() - i <= static_cast<std::size_t>(extra))
        return -1;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates are refused too: they are halves of UTF-16 pairs, not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    // The index moves only here, after every check has passed.
    i += static_cast<std::size_t>(extra) + 1;
    return static_cast<std::int32_t>(cp);
}

// Whether a decoded character may stand as itself in text: no control character.
bool Printable(std::string_view utf8) {
    // Expects the UTF-8 form of exactly one character; the length alone tells ASCII from the rest.
    if (utf8.size() == 1) {
        const auto c = static_cast<unsigned char>(utf8[0]);
        return c >= 0x20 && c != 0x7F;
    }
    // C1 controls U+0080..U+009F are C2 80..C2 9F.
    return !(utf8.size() == 2 && static_cast<unsigned char>(utf8[0]) == 0xC2 &&
             static_cast<unsigned char>(utf8[1]) < 0xA0);
}

// True when the text form of `bytes` (non-empty) starts with a backslash or an x.
bool StartsWithBackslashOrX(std::string_view bytes) {
    const auto n = static_cast<unsigned char>(bytes[0]);
    // Control bytes count as well, because AppendText writes them as \xHH, which begins with a
    // backslash.
    if (n < 0x80)
        return n == '\\' || n == 'x' || n < 0x20 || n == 0x7F;
    // The same test AppendText uses to choose between a character and escapes; the two must stay
    // alike, or a backslash before such a byte would be left single and read back wrongly.
    const platform::cp932::CharText c = platform::cp932::Look(bytes);
    return c.size == 0 || !Printable(c.text());
}

std::string HexByte(unsigned char b) {
    std::string s;
    AppendEscape(s, b);
    // The backslash is cut off because the error message in FromText supplies its own.
    return s.substr(1);  // "xHH"
}

}  // namespace

void AppendText(std::string& out, std::string_view bytes, Encoding encoding) {
    // One pass: runs of plain ASCII go over whole, other characters one at a time through
    // the code page's table. A literal backslash is doubled when the piece after it starts
    // with a backslash or an x, which could otherwise read as an escape.
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (run < n) {
            const auto b = static_cast<unsigned char>(bytes[run]);
            // The backslash breaks the run although it is printable, since it may need doubling.
            if (b < 0x20 || b >= 0x7F || b == '\\')
                break;
            ++run;
        }
        if (run > i) {
            out.append(bytes.data() + i, run - i);
            i = run;
            if (i == n)
                break;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\\') {
            out += '\\';
            // Bytes \x41 (four characters) become \\x41, which reads back as the same four; a\b
            // stays a\b, since \b is no escape. A backslash at the very end stays single.
            if (i + 1 < n && StartsWithBackslashOrX(bytes.substr(i + 1)))
                out += '\\';
            ++i;
            continue;
        }
        if (b < 0x80) {
            AppendEscape(out, b);
            ++i;
            continue;
        }
        const platform::cp932::CharText c = platform::cp932::Look(bytes.substr(i));
        if (c.size == 0 || !Printable(c.text())) {
            // Every byte of the piece is escaped, so reading restores exactly these bytes even
            // where no character could be shown.
            for (std::size_t k = 0; k < c.length; ++k)
                AppendEscape(out, static_cast<unsigned char>(bytes[i + k]));
        } else if (encoding == Encoding::Utf8) {
            out.append(c.text());
        } else {
            // The original bytes are copied, not encoded anew, so they cannot change on the way.
            out.append(bytes.substr(i, c.length));
        }
        // The loop relies on a length of at least 1 from Look, also for bytes it cannot decode.
        i += c.length;
    }
}

std::string ToText(std::string_view bytes, Encoding encoding) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    AppendText(out, bytes, encoding);
    return out;
}

FromTextResult FromText(std::string_view text, Encoding encoding) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out += '\\';
                i += 2;
                continue;
            }
            // An escape needs all four characters. \x5C gives 5 * 16 + 12 = 92, a backslash byte,
            // which goes straight to the output and is not looked at again.
            if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
                HexValue(text[i + 3]) >= 0) {
                out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
                i += 4;
                continue;
            }
            // Any other backslash stands for itself, a cut-off escape such as \x4 included.
            out += '\\';
            ++i;
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // This branch does not check the bytes and cannot fail; a lead byte at the very end is
        // taken alone.
        if (encoding == Encoding::Cp932) {
            // A double-byte character is taken whole: its second byte may be 0x5C.
            const std::size_t length = platform::IsCp932LeadByte(b) && i + 1 < text.size() ? 2 : 1;
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // NextCodePoint moves i past the character, so its start is kept for quoting it in the
        // message.
        const std::size_t start = i;
        const std::int32_t cp = NextCodePoint(text, i);
        if (cp < 0) {
            return {std::nullopt,
                    "byte \\" + HexByte(b) +
                        " is not UTF-8 text (for a file in code page 932 give --encoding cp932)"};
        }
        std::optional<std::string> encoded = platform::cp932::Encode(static_cast<char32_t>(cp));
        if (!encoded) {
            return {std::nullopt, "character " + std::string(text.substr(start, i - start)) +
                                      " has no form in code page 932"};
        }
        out += *encoded;
    }
    return {std::move(out), {}};
}

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (NextCodePoint(text, i) < 0)
            return false;
    }
    return true;
}

std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::int32_t cp = NextCodePoint(text, i);
        if (cp < 0) {
            // One replacement per bad byte, and the step by one is needed because a failed decode
            // does not move i.
            out += U'\uFFFD';
            ++i;
        } else {
            out += static_cast<char32_t>(cp);
        }
    }
    return out;
}

std::size_t DisplayWidth(std::string_view text) {
    // East Asian Wide and Fullwidth ranges, the ones code page 932 text can hold and a few
    // neighbours; everything else takes one column.
    static constexpr struct {
        char32_t first, last;
    } kWide[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
    };
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++width;
            ++i;
            continue;
        }
        const std::int32_t decoded = NextCodePoint(text, i);
        if (decoded < 0) {
            ++width;  // as U+FFFD
            ++i;
            continue;
        }
        const auto cp = static_cast<char32_t>(decoded);
        bool wide = false;
        for (const auto& r : kWide) {
            // Halfwidth katakana (U+FF61 to U+FF9F) lies between two of the ranges and so takes
            // one column.
            if (cp >= r.first && cp <= r.last) {
                wide = true;
                break;
            }
        }
        width += wide ? 2 : 1;
    }
    return width;
}

std::size_t TextWidth(std::string_view bytes) {
    // AppendText's walk, counting columns: an escape takes four, a doubled backslash two.
    const std::size_t n = bytes.size();
    std::size_t width = 0;
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            ++width;
            ++i;
        } else if (b == '\\') {
            width += i + 1 < n && StartsWithBackslashOrX(bytes.substr(i + 1)) ? 2 : 1;
            ++i;
        } else if (b < 0x80) {
            width += 4;
            ++i;
        } else {
            const platform::cp932::CharText c = platform::cp932::Look(bytes.substr(i));
            width += c.size == 0 || !Printable(c.text()) ? 4 * std::size_t{c.length}
                                                         : DisplayWidth(c.text());
            i += c.length;
        }
    }
    return width;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // Compared as code points, so that ? takes a whole character and not one byte of it.
    const std::u32string p = CodePoints(pattern);
    const std::u32string t = CodePoints(text);
    // Greedy match with one backtrack point, the last star.
    std::size_t pi = 0, ti = 0, star = std::u32string::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ti;
        } else if (star != std::u32string::npos) {
            // On a mismatch the last star takes one more character and the rest of the pattern is
            // tried again. For a*c and abcc, c fails on b, then matches the first c, but text is
            // left over; the star then takes bc and the last c matches.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match empty text, so ab* matches ab.
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

}  // namespace ctl
