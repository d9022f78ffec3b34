// UTF-8 <-> UTF-16, the same on every platform.
#include <cstdint>

#include "platform/codec.h"

namespace platform::codec {

// Converts between UTF-8 and UTF-16, putting U+FFFD in place of malformed input instead of
// failing. FromUtf8 chains the decoder to FromScreen, and the nullopt it may return comes from
// that second step.
std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out.push_back(b);
            ++p;
            continue;
        }
        // The lead byte fixes the length. Zero marks a byte that cannot start a character: a stray
        // continuation byte, or a lead that could only give an overlong form or a value above
        // U+10FFFF.
        int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (b > 0xF4 || b == 0xC0 || b == 0xC1)
            len = 0;
        // Keeps the lead's payload bits; each continuation byte then adds six. E3 81 82 goes 0x3,
        // 0xC1, 0x3042.
        char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        int i = 1;
        for (; len && i < len && p + i < end && (p[i] & 0xC0) == 0x80; ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        const bool whole = len && i == len;
        // The smallest value that needs this length; anything lower is an overlong form, such as
        // E0 80 80 for zero.
        const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (!whole || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(u'\xFFFD');
            // In E3 81 41 the loop stops at i = 2, so one U+FFFD replaces two bytes and 41 is
            // still read as a letter.
            p += len ? i : 1;  // skip the lead byte and the continuation bytes it took
            continue;
        }
        p += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // The increment consumes the low surrogate too, so the loop does not meet it again as
            // a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Four, six and six bits: U+3042 becomes E3 81 82.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
    // Malformed bytes arrive here as U+FFFD, so FromScreen decides whether they refuse the text.
    return FromScreen(Utf8ToUtf16(utf8));
}

}  // namespace platform::codec
