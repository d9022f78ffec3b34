// Code page 932 <-> UTF-16 over MultiByteToWideChar/WideCharToMultiByte with code page 932
// named explicitly, whatever the system's code page. Qt/POSIX converts with iconv instead;
// both refuse text that has no code page 932 form rather than send '?'.
#include "platform/codec.h"

#include "platform/detail/ascii.h"

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform::codec {

using detail::IsAscii;

namespace {

constexpr UINT kCp932 = 932;

// The length of the character at `p` (1 or 2 bytes; a lead byte at the end counts as 1).
std::size_t CharLength(const char* p, std::size_t left) {
    const auto b = static_cast<unsigned char>(*p);
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return lead && left >= 2 ? 2 : 1;
}

// Single bytes that Windows' table maps (0x80 to U+0080, 0xA0 and 0xFD-0xFF to private-use
// characters) but code page 932 proper has no character for: they decode and encode as on
// Linux, as no character.
bool IsUnmappedSingleByte(unsigned char b) {
    return b == 0x80 || b == 0xA0 || b >= 0xFD;
}
bool IsUnmappedCharacter(char16_t c) {
    return c == 0x80 || (c >= 0xF8F0 && c <= 0xF8F3);
}

// Whether some character of `bytes` starts with such a byte.
bool HasUnmappedSingleByte(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += CharLength(bytes.data() + i, bytes.size() - i))
        if (IsUnmappedSingleByte(static_cast<unsigned char>(bytes[i])))
            return true;
    return false;
}

// Decodes one run that converts as a whole; false when some byte of it is not valid.
bool DecodeRun(const char* p, int n, std::u16string& out) {
    const int need = ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, p, n, nullptr, 0);
    if (need <= 0)
        return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(need));
    ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, p, n,
                          reinterpret_cast<wchar_t*>(out.data() + at), need);
    return true;
}

}  // namespace

std::u16string ToScreen(std::string_view cp932) {
    if (IsAscii(cp932))  // the common case for IDs
        return std::u16string(cp932.begin(), cp932.end());
    std::u16string out;
    out.reserve(cp932.size());
    if (cp932.size() <= 0x7FFFFFFF && !HasUnmappedSingleByte(cp932) &&
        DecodeRun(cp932.data(), static_cast<int>(cp932.size()), out))
        return out;
    // Some sequence is not valid: decode character by character, one U+FFFD for each byte
    // that starts no valid character, and go on after it (as iconv's decoding does).
    out.clear();
    std::size_t i = 0;
    while (i < cp932.size()) {
        const std::size_t len = CharLength(cp932.data() + i, cp932.size() - i);
        if (!IsUnmappedSingleByte(static_cast<unsigned char>(cp932[i])) &&
            DecodeRun(cp932.data() + i, static_cast<int>(len), out)) {
            i += len;
        } else {
            out.push_back(u'\xFFFD');
            ++i;
        }
    }
    return out;
}

std::optional<std::string> FromScreen(std::u16string_view text) {
    if (text.empty())
        return std::string();
    if (IsAscii(text))
        return std::string(text.begin(), text.end());
    if (text.size() > 0x3FFFFFFF)
        return std::nullopt;
    for (char16_t c : text)
        if ((c >= 0xD800 && c <= 0xDFFF) || IsUnmappedCharacter(c))
            return std::nullopt;  // no character beyond U+FFFF has a code page 932 form
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int n = static_cast<int>(text.size());
    // No best-fit mapping (a character with no form of its own is not swapped for a look-
    // alike) and the default-character check: a character with no form refuses the text.
    BOOL usedDefault = FALSE;
    const int need = ::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, w, n, nullptr, 0, nullptr,
                                           &usedDefault);
    if (need <= 0 || usedDefault)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(need), '\0');
    usedDefault = FALSE;
    if (::WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, w, n, out.data(), need, nullptr,
                              &usedDefault) != need ||
        usedDefault)
        return std::nullopt;
    return out;
}

}  // namespace platform::codec
