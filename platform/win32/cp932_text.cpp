// Code page 932 one character at a time over MultiByteToWideChar/WideCharToMultiByte with
// code page 932 named explicitly, for the command line's files. Qt/POSIX uses iconv; both
// treat the single bytes that iconv knows no character for (80, A0, FD-FF) as no text.
#include "platform/cp932_text.h"

#include "platform/codec.h"
#include "platform/cstring.h"
// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace platform::cp932 {
namespace {

constexpr UINT kCp932 = 932;

std::optional<std::string> EncodeUtf16(std::u16string_view text) {
    if (text.empty())
        return std::string();
    char out[16];
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(
        kCp932, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.data()),
        static_cast<int>(text.size()), out, sizeof out, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return std::nullopt;
    return std::string(out, static_cast<std::size_t>(n));
}

}  // namespace

Char Decode(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {std::string(1, static_cast<char>(lead)), 1};
    const bool kana = lead >= 0xA1 && lead <= 0xDF;
    if (!kana && !IsCp932LeadByte(lead))
        return {std::string(), 1};  // Windows maps these to private or control characters
    const std::size_t length = IsCp932LeadByte(lead) && bytes.size() >= 2 ? 2 : 1;
    if (IsCp932LeadByte(lead) && length == 1)
        return {std::string(), 1};
    wchar_t wide[4];
    const int n = ::MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data(),
                                        static_cast<int>(length), wide, 4);
    if (n <= 0)
        return {std::string(), 1};  // its second byte starts the next character
    const std::u16string_view utf16(reinterpret_cast<const char16_t*>(wide),
                                    static_cast<std::size_t>(n));
    const std::optional<std::string> back = EncodeUtf16(utf16);
    if (!back || *back != bytes.substr(0, length))
        return {std::string(), length};
    return {codec::Utf16ToUtf8(utf16), length};
}

CharText Look(std::string_view bytes) {
    const Char c = Decode(bytes);
    CharText t{{}, 0, static_cast<std::uint8_t>(c.length)};
    if (c.utf8.size() <= sizeof t.utf8) {
        for (std::size_t k = 0; k < c.utf8.size(); ++k)
            t.utf8[k] = c.utf8[k];
        t.size = static_cast<std::uint8_t>(c.utf8.size());
    }
    return t;
}

std::optional<std::string> Encode(char32_t cp) {
    if (cp < 0x80)
        return std::string(1, static_cast<char>(cp));
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    std::u16string utf16;
    if (cp < 0x10000) {
        utf16 += static_cast<char16_t>(cp);
    } else {
        utf16 += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        utf16 += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return EncodeUtf16(utf16);
}

}  // namespace platform::cp932
