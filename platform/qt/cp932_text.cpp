// Code page 932 one character at a time for the command line's files: decoding looks up the
// table the build made from iconv's CP932 (cp932gen --decode-table), encoding asks iconv.
// Win32 converts with MultiByteToWideChar/WideCharToMultiByte (MB_ERR_INVALID_CHARS,
// WC_NO_BEST_FIT_CHARS).
#include "platform/cp932_text.h"

#include <iconv.h>

#include "cp932_decode_table.h"
#include "platform/cstring.h"

namespace platform::cp932 {
namespace {

// One iconv descriptor per direction and thread; iconv_open is far dearer than a call.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; nullopt when any of it has no form in the target.
    std::optional<std::string> Run(std::string_view in) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::nullopt;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char out[16];
        char* inp = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outp = out;
        size_t outLeft = sizeof out;
        if (iconv(m_cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::string(out, sizeof out - outLeft);
    }

private:
    iconv_t m_cd;
};

Converter& Encoder() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

std::string Utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

CharText Look(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {{static_cast<char>(lead)}, 1, 1};
    std::size_t index = lead - 0x80u;
    if (IsCp932LeadByte(lead) && bytes.size() >= 2) {
        const std::size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
        index = 128 + row * 256 + static_cast<unsigned char>(bytes[1]);
    }
    const std::uint32_t e = table::kDecode[index];
    return {{static_cast<char>(e & 0xFF), static_cast<char>((e >> 8) & 0xFF),
             static_cast<char>((e >> 16) & 0xFF)},
            static_cast<std::uint8_t>((e >> 24) & 3),
            static_cast<std::uint8_t>((e >> 26) & 3)};
}

Char Decode(std::string_view bytes) {
    const CharText c = Look(bytes);
    return {std::string(c.text()), c.length};
}

std::optional<std::string> Encode(char32_t cp) {
    if (cp < 0x80)
        return std::string(1, static_cast<char>(cp));
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return Encoder().Run(Utf8Of(cp));
}

}  // namespace platform::cp932
