// Code page 932 strings: byte equality, the screen codec, and cutting at character bounds.
#include <gtest/gtest.h>

#include "platform/codec.h"
#include "platform/cstring.h"

using platform::codec::FromScreen;
using platform::codec::FromUtf8;
using platform::codec::ToScreen;
using platform::codec::Utf16ToUtf8;
using platform::codec::Utf8ToUtf16;

namespace {
// The UTF-8 form of decoded screen text, so failures print readably.
std::string Shown(std::string_view cp932) {
    return Utf16ToUtf8(ToScreen(cp932));
}
}  // namespace

TEST(CString, EqualityIsByteForByte) {
    EXPECT_EQ(CString("abc"), CString("abc"));
    EXPECT_FALSE(CString("abc") == CString("ABC"));
    EXPECT_FALSE(CString("abc") == CString("abc "));
    EXPECT_FALSE(CString("\x87\x90") == CString("\x81\xE0"));  // same glyph, other bytes
    EXPECT_EQ(CString("a").Compare(CString("a")), 0);
    EXPECT_LT(CString("a").Compare(CString("\x81\x40")), 0);  // bytes compare unsigned
    EXPECT_EQ(CString(nullptr), CString(""));
    EXPECT_EQ(CString("a\0b", 3).GetLength(), 3);
}

TEST(Codec, EncodesAndDecodesExactBytes) {
    const struct {
        const char* utf8;
        std::string cp932;
    } cases[] = {
        {"ｷｬﾝｾﾙ", "\xB7\xAC\xDD\xBE\xD9"},
        {"ユーザID", "\x83\x86\x81\x5B\x83\x55ID"},
        {"ソ表", "\x83\x5C\x95\x5C"},  // trail byte 0x5C is not a backslash
        {"　(確認)", "\x81\x40(\x8A\x6D\x94\x46)"},
        {"%s %d", "%s %d"},
        {"\xEE\x80\x80", "\xF0\x40"},  // U+E000, the first user-defined character
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.cp932) << c.utf8;
        EXPECT_EQ(Shown(c.cp932), c.utf8);
    }
}

TEST(Codec, DecodingNeverFails) {
    const struct {
        std::string bytes;
        const char* utf8;
    } cases[] = {
        {"a\x81", "a\xEF\xBF\xBD"},       // lead byte cut off at the end
        {"\x81\x20z", "\xEF\xBF\xBD z"},  // lead byte with an invalid trail
        {"\xA0x", "\xEF\xBF\xBDx"},       // a byte that is no character
        {"\x80\xFD\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor are these
        {"\x87\x90\x81\xE0", "\xE2\x89\x92\xE2\x89\x92"},          // two forms of one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.bytes), c.utf8);
}

TEST(Codec, CharacterWithoutCp932FormIsRefusedNotReplaced) {
    EXPECT_FALSE(FromUtf8("a😀").has_value());
    EXPECT_FALSE(FromUtf8("Ω\xEF\xBF\xBD").has_value());
    EXPECT_FALSE(FromUtf8("é").has_value());
    EXPECT_FALSE(FromScreen(u"\xD800").has_value());  // a lone surrogate
    EXPECT_FALSE(FromScreen(u"\x0080").has_value());
    EXPECT_FALSE(FromScreen(u"\xF8F0").has_value());  // private use, no code page 932 byte
    EXPECT_EQ(FromScreen(u"\x2252"), "\x81\xE0");     // the one encoded form of ≒
}

TEST(Codec, Utf8AndUtf16ConvertBothWaysAndMarkInvalidBytes) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"aｱ≒", u"aｱ≒"},
        {"😀", u"\xD83D\xDE00"},
        {"\xC3", u"\xFFFD"},              // cut short
        {"\xC0\xAFx", u"\xFFFD\xFFFDx"},  // overlong form
        {"\xED\xA0\x80", u"\xFFFD"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xFFFD"},  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(u"aｱ≒\xD83D\xDE00"), "aｱ≒😀");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

TEST(CopyCp932Text, CutsWithoutSplittingADoubleByteCharacter) {
    char buf[260];
    const std::string ascii(300, 'a');
    EXPECT_EQ(platform::CopyCp932Text(buf, sizeof buf, ascii), 259u);
    EXPECT_EQ(std::string(buf), ascii.substr(0, 259));

    // 258 single bytes then a double-byte character: it does not fit in the 259th byte.
    const std::string mixed = std::string(258, 'a') + "\x83\x86" + "tail";
    EXPECT_EQ(platform::CopyCp932Text(buf, sizeof buf, mixed), 258u);
    EXPECT_EQ(std::string(buf), std::string(258, 'a'));

    const std::string kana(200, '\xB7');  // half-width katakana are single bytes
    EXPECT_EQ(platform::CopyCp932Text(buf, sizeof buf, kana), 200u);

    EXPECT_EQ(platform::CopyCp932Text(buf, sizeof buf, "100%d"), 5u);
    EXPECT_STREQ(buf, "100%d");
    EXPECT_EQ(platform::CopyCp932Text(buf, 1, "x"), 0u);
    EXPECT_STREQ(buf, "");
}
