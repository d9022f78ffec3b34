// Code page 932 <-> Unicode over iconv (CP932), for Qt's screen text.
// Win32 converts with MultiByteToWideChar/WideCharToMultiByte instead; both refuse unencodable
// text.
#include "platform/detail/ascii.h"
#include "platform/qt/qt_codec.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace platform::codec {

using detail::IsAscii;

namespace {

// One iconv descriptor per direction and thread; iconv_open is far dearer than a call.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

Converter& decoder() {
    thread_local Converter c("UTF-16LE", "CP932");
    return c;
}

Converter& encoder() {
    thread_local Converter c("CP932", "UTF-16LE");
    return c;
}

}  // namespace

std::u16string ToScreen(std::string_view cp932) {
    std::u16string out;
    if (IsAscii(cp932))  // the common case for IDs: no iconv needed
        return std::u16string(cp932.begin(), cp932.end());

    Converter& cv = decoder();
    if (!cv.valid())
        return std::u16string(cp932.size(), u'\xFFFD');
    cv.reset();
    out.reserve(cp932.size());
    std::vector<char16_t> buf(cp932.size() + 1);
    char* in = const_cast<char*>(cp932.data());
    size_t inLeft = cp932.size();
    while (inLeft > 0) {
        char* outp = reinterpret_cast<char*>(buf.data());
        size_t outLeft = buf.size() * sizeof(char16_t);
        size_t r = iconv(cv.get(), &in, &inLeft, &outp, &outLeft);
        size_t produced = (buf.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t);
        out.append(buf.data(), produced);
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ (not a valid sequence) or EINVAL (cut short at the end): show one
        // replacement character for the offending byte and go on after it.
        out.push_back(u'\xFFFD');
        ++in;
        --inLeft;
        cv.reset();
    }
    return out;
}

std::optional<std::string> FromScreen(std::u16string_view text) {
    std::string out;
    if (text.empty())
        return out;
    if (IsAscii(text))
        return std::string(text.begin(), text.end());
    Converter& cv = encoder();
    if (!cv.valid())
        return std::nullopt;
    cv.reset();
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(char16_t);
    out.resize(text.size() * 2 + 2);
    char* outp = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cv.get(), &in, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1))
        return std::nullopt;  // EILSEQ: no CP932 form
    out.resize(out.size() - outLeft);
    return out;
}

QString ToQString(std::string_view cp932) {
    if (IsAscii(cp932))
        return QString::fromLatin1(cp932.data(), static_cast<qsizetype>(cp932.size()));
    const std::u16string text = ToScreen(cp932);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<std::string> FromQString(const QString& text) {
    return FromScreen(std::u16string_view(reinterpret_cast<const char16_t*>(text.constData()),
                                          static_cast<std::size_t>(text.size())));
}

}  // namespace platform::codec
