// The command line's one-pass code page 932 decoding (a table the build made) against the
// reference conversion, iconv's CP932 one character at a time with the round trip checked,
// on every byte and every pair of bytes a text can start with.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "platform/cp932_text.h"
#include "platform/cstring.h"

namespace {

std::optional<std::string> Convert(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out;
    size_t ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
        return std::nullopt;
    return std::string(out, sizeof out - ol);
}

class Reference {
public:
    Reference() : m_decode(iconv_open("UTF-8", "CP932")), m_encode(iconv_open("CP932", "UTF-8")) {}
    ~Reference() {
        iconv_close(m_decode);
        iconv_close(m_encode);
    }
    bool ok() const {
        return m_decode != reinterpret_cast<iconv_t>(-1) &&
               m_encode != reinterpret_cast<iconv_t>(-1);
    }
    // The character at the start of `bytes`: its UTF-8 form (empty when it cannot travel as
    // text) and its length.
    std::pair<std::string, std::size_t> Decode(const std::string& bytes) {
        const auto lead = static_cast<unsigned char>(bytes[0]);
        if (lead < 0x80)
            return {bytes.substr(0, 1), 1};
        const std::size_t length = platform::IsCp932LeadByte(lead) && bytes.size() >= 2 ? 2 : 1;
        const std::string one = bytes.substr(0, length);
        const auto utf8 = Convert(m_decode, one);
        if (!utf8 || utf8->empty())
            return {std::string(), 1};
        const auto back = Convert(m_encode, *utf8);
        if (!back || *back != one)
            return {std::string(), length};
        return {*utf8, length};
    }

private:
    iconv_t m_decode, m_encode;
};

TEST(Cp932Table, EqualsTheReferenceConversionOnEveryCharacter) {
    Reference reference;
    ASSERT_TRUE(reference.ok());
    int texts = 0;  // pairs that are text
    auto check = [&](const std::string& bytes) {
        const auto [utf8, length] = reference.Decode(bytes);
        const platform::cp932::CharText look = platform::cp932::Look(bytes);
        const platform::cp932::Char decoded = platform::cp932::Decode(bytes);
        ASSERT_EQ(look.text(), utf8) << testing::PrintToString(bytes);
        ASSERT_EQ(look.length, length) << testing::PrintToString(bytes);
        ASSERT_EQ(decoded.utf8, utf8) << testing::PrintToString(bytes);
        ASSERT_EQ(decoded.length, length) << testing::PrintToString(bytes);
        texts += length == 2 && !utf8.empty() ? 1 : 0;
    };
    for (int b = 0; b < 256; ++b) {
        check(std::string(1, static_cast<char>(b)));
        for (int t = 0; t < 256; ++t)
            check(std::string{static_cast<char>(b), static_cast<char>(t), 'x'});
    }
    // The double-byte characters that come back as themselves: some seven thousand.
    EXPECT_GT(texts, 7000);
}

}  // namespace
