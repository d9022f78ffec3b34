// tavrelctl's texts: the escape form that gives every byte back, code page 932 by character,
// the strict CSV reader, wildcards and the width of a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "ctl/console.h"
#include "ctl/csv.h"
#include "ctl/field_text.h"
#include "platform/cp932_text.h"

namespace {

using ctl::Encoding;
using ctl::FromText;
using ctl::ToText;

// The progress line: the count alone until a second has passed, then the rate and, until
// the end, the time left.
TEST(Progress, ShowsRateAndTimeLeftOnceTheRunHasGoneOnASecond) {
    // The time left is the remaining count divided by the average rate so far. 1200 of 100000 in
    // 12 s is 100/s, so the other 98800 need 988 s, shown as 16 min 28 s. From an hour up the
    // seconds are dropped: 99900 left at 10/s is 9990 s, or 2 h 46 min 30 s, shown as 2 h 46 min.
    // With nothing done there is no rate to divide by, so the count stands alone even after 5 s.
    const struct {
        std::size_t done, total;
        double seconds;
        const char* shown;
    } cases[] = {
        {0, 10, 0, "0/10"},
        {3, 10, 0.5, "3/10"},
        {0, 10, 5, "0/10"},
        {5, 10, 10, "5/10, 0.5/s, 10 s left"},
        {50, 100, 10, "50/100, 5.0/s, 10 s left"},
        {1200, 100000, 12, "1200/100000, 100/s, 16 min 28 s left"},
        {100, 100000, 10, "100/100000, 10/s, 2 h 46 min left"},
        {10, 10, 2, "10/10, 5.0/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ctl::Console::ProgressText(c.done, c.total, c.seconds), c.shown)
            << c.done << "/" << c.total;
}

TEST(Cp932Char, DecodesOneCharacterAndFlagsBytesThatWouldNotComeBack) {
    const struct {
        std::string bytes;
        std::string utf8;  // empty: not text
        // Bytes the result covers, also when it is not text. 87 90 is a real pair that would
        // encode back as 81 E0, so both bytes are flagged together; in 81 20 only the lead byte is
        // covered, which leaves 20 to be read as a character of its own.
        std::size_t length;
    } cases[] = {
        {"A", "A", 1},        {"\x83\x5C", "ソ", 2},  // trail byte 0x5C
        {"\xB1", "ｱ", 1},                             // half-width katakana
        {"\x81\xE0", "≒", 2},                         // the form U+2252 encodes to
        {"\x87\x90", "", 2},                          // the second form of U+2252
        {"\xED\x40", "", 2},  // an NEC-selected IBM extension, encodes as FA 5C
        {"\x80", "", 1},      // no character
        {"\xFD", "", 1},      // no character
        {"\x81", "", 1},      // a lead byte at the end
        {"\x81\x20", "", 1},  // a lead byte whose pair is no character: stands alone
    };
    for (const auto& c : cases) {
        const platform::cp932::Char got = platform::cp932::Decode(c.bytes);
        EXPECT_EQ(got.utf8, c.utf8) << c.utf8;
        EXPECT_EQ(got.length, c.length) << c.utf8;
    }
    EXPECT_EQ(platform::cp932::Encode(U'山'), std::string("\x8E\x52"));
    EXPECT_EQ(platform::cp932::Encode(U'\u2252'), std::string("\x81\xE0"));
    EXPECT_EQ(platform::cp932::Encode(U'\U00020BB7'), std::nullopt) << "𠮷 has no form";
    // Half of a surrogate pair is no character by itself, so it has no form either.
    EXPECT_EQ(platform::cp932::Encode(0xD800), std::nullopt);
}

// Each row is checked in both directions and both encodings. A backslash is doubled only where the
// reader would otherwise take it as the start of an escape: before x and two hex digits, before
// another backslash, or before an escape the writer adds itself. The 5C inside 83 5C is a trail
// byte, not a backslash, and stays as it is.
TEST(FieldText, WritesOddBytesAsEscapesAndBackslashesOnlyWhereNeeded) {
    const struct {
        std::string bytes;
        std::string utf8;   // the text form in UTF-8
        std::string cp932;  // the text form in code page 932
    } cases[] = {
        {"yamada", "yamada", "yamada"},
        {"\x8E\x52\x93\x63", "山田", "\x8E\x52\x93\x63"},
        {"\x83\x5C\x95\x5C", "ソ表", "\x83\x5C\x95\x5C"},
        {"a\x80z", "a\\x80z", "a\\x80z"},
        {"\x87\x90", "\\x87\\x90", "\\x87\\x90"},
        {"tab\there", "tab\\x09here", "tab\\x09here"},
        {"del\x7F", "del\\x7F", "del\\x7F"},
        {"C:\\temp", "C:\\temp", "C:\\temp"},  // a backslash before t stays single
        {"\\x41", "\\\\x41", "\\\\x41"},       // would read as an escape: doubled
        {"a\\\\b", "a\\\\\\b", "a\\\\\\b"},    // the first of two is doubled
        {"end\\", "end\\", "end\\"},
        {"\\\x80", "\\\\\\x80", "\\\\\\x80"},  // a backslash before an escape
        {"\x81", "\\x81", "\\x81"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToText(c.bytes, Encoding::Utf8), c.utf8);
        EXPECT_EQ(ToText(c.bytes, Encoding::Cp932), c.cp932);
        EXPECT_EQ(FromText(c.utf8, Encoding::Utf8).bytes, c.bytes) << c.utf8;
        EXPECT_EQ(FromText(c.cp932, Encoding::Cp932).bytes, c.bytes) << c.utf8;
    }
}

TEST(FieldText, EveryByteStringComesBackInBothEncodings) {
    // A fixed seed gives the same strings on every run, so a failure can be repeated.
    std::mt19937 random(932);
    // Bytes drawn mostly from the characters that matter: backslash, x, hex digits, lead
    // and trail bytes, controls, bytes of no character.
    const std::string alphabet =
        "\\x0aF9 ,\"\t\x7F\x80\x81\x83\x5C\x87\x90\xA0\xB1\xE0\xED\x40\xFC\xFD\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // One byte in four is drawn from all 256 values, NUL included, so bytes missing from
            // the alphabet are tried as well. The rest come from the alphabet, which makes
            // near-escapes such as a backslash followed by x and digits frequent in strings of at
            // most 11 bytes.
            bytes += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                       : alphabet[random() % alphabet.size()];
        }
        for (Encoding e : {Encoding::Utf8, Encoding::Cp932}) {
            const std::string text = ToText(bytes, e);
            ASSERT_EQ(FromText(text, e).bytes, bytes) << "text " << text;
            // Only this form promises UTF-8; the code page 932 form keeps double-byte characters
            // as their raw bytes.
            if (e == Encoding::Utf8) {
                ASSERT_TRUE(ctl::IsUtf8(text)) << text;
            }
        }
    }
}

TEST(FieldText, RefusesTextWithoutACodePage932Form) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"\xF0\xA0\xAE\xB7野家", "character 𠮷 has no form in code page 932"},
        {"caf\xC3\xA9", "character é has no form in code page 932"},
        {"bad\xFF", "is not UTF-8 text"},
        {"\xED\xA0\x80", "is not UTF-8 text"},  // an encoded surrogate
        {"\xC0\xAF", "is not UTF-8 text"},      // an overlong form
    };
    for (const auto& c : cases) {
        const ctl::FromTextResult r = FromText(c.text, Encoding::Utf8);
        // A refusal leaves no bytes at all, which differs from the empty string that empty text
        // gives back.
        EXPECT_FALSE(r.bytes) << c.text;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(Csv, ParsesFieldsQuotesAndLineEndsWithTheLineOfEachRecord) {
    const ctl::csv::ParseResult r = ctl::csv::Parse(
        "a,b,c\r\n\"x,1\",\"say \"\"hi\"\"\",\n\n\"two\nlines\",\xE5\xB1\xB1,1\nlast,,0");
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.records.size(), 4u);
    EXPECT_EQ(r.records[0].fields, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(r.records[1].fields, (std::vector<std::string>{"x,1", "say \"hi\"", ""}));
    EXPECT_EQ(r.records[2].line, 4u) << "the empty line 3 is skipped";
    EXPECT_EQ(r.records[2].fields, (std::vector<std::string>{"two\nlines", "山", "1"}));
    EXPECT_EQ(r.records[3].line, 6u);
    EXPECT_EQ(r.records[3].fields, (std::vector<std::string>{"last", "", "0"}));
}

TEST(Csv, RefusesMalformedQuotingWithItsLine) {
    const struct {
        const char* data;
        // 0 marks data that must be accepted. For an unclosed quote this is the line where the
        // quote opens, 2 in the second row, not the line where the data runs out.
        std::size_t line;
        const char* error;
    } cases[] = {
        {"a\nb\"c\n", 2, "a quote inside a field"},
        {"a\n\"open,\nnever closed\n", 2, "not closed"},
        {"a\n\"x\"y\n", 2, "text after the closing quote"},
        {"\"a\"\r", 0, ""},  // a CR at the very end ends the record
    };
    for (const auto& c : cases) {
        const ctl::csv::ParseResult r = ctl::csv::Parse(c.data);
        if (c.line == 0) {
            EXPECT_TRUE(r.error.empty()) << c.data;
            continue;
        }
        EXPECT_EQ(r.errorLine, c.line) << c.data;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // One bad record voids the whole result: the valid first line "a" is not handed back
        // either.
        EXPECT_TRUE(r.records.empty());
    }
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(ctl::csv::Field("plain"), "plain");
    EXPECT_EQ(ctl::csv::Field("a,b"), "\"a,b\"");
    EXPECT_EQ(ctl::csv::Field("say \"x\""), "\"say \"\"x\"\"\"");
    // A leading space is enough to call for quotes, though it is no separator.
    EXPECT_EQ(ctl::csv::Field(" lead"), "\" lead\"");
    EXPECT_EQ(ctl::csv::Parse(ctl::csv::Field(" a,\"b\" ") + "\n").records[0].fields[0],
              " a,\"b\" ");
}

TEST(Csv, ReadsBackWhateverItWrote) {
    std::mt19937 random(4180);
    // Holds the characters that force quoting, plus 81 and 5C, which must pass through as plain
    // bytes.
    const std::string alphabet = "a ,\"\r\n\x81\x5C";
    auto draw = [&] {
        std::string field;
        for (int i = static_cast<int>(random() % 6); i > 0; --i)
            field += alphabet[random() % alphabet.size()];
        return field;
    };
    for (int round = 0; round < 5000; ++round) {
        // Even three empty fields leave two commas on the line, so the record is not skipped as an
        // empty line.
        const std::vector<std::string> fields = {draw(), draw(), draw()};
        std::string data;
        for (int line = 0; line < 2; ++line)
            data += ctl::csv::Field(fields[0]) + "," + ctl::csv::Field(fields[1]) + "," +
                    ctl::csv::Field(fields[2]) + (line ? "\n" : "\r\n");
        const ctl::csv::ParseResult r = ctl::csv::Parse(data);
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_EQ(r.records.size(), 2u);
        EXPECT_EQ(r.records[0].fields, fields);
        EXPECT_EQ(r.records[1].fields, fields);
        EXPECT_EQ(r.records[1].line,
                  1 + static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n') / 2));
    }
}

TEST(Wildcards, MatchWholeTextByCharacter) {
    // A pattern must cover the text from end to end, so "yama" does not match "yamada". One ?
    // takes a whole character, such as 田 with its three UTF-8 bytes. In "aXbYbZc" a star has to
    // reach past a b for the match to end on c.
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"yama*", "yamada", true},
        {"*da", "yamada", true},
        {"y?mada", "yamada", true},
        {"yama", "yamada", false},
        {"山?", "山田", true},
        {"*田*", "山田太郎", true},
        {"*", "", true},
        {"?", "", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ctl::WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(DisplayWidth, CountsWideCharactersTwice) {
    EXPECT_EQ(ctl::DisplayWidth("abc"), 3u);
    // Four wide characters and one space: 4 * 2 + 1 = 9.
    EXPECT_EQ(ctl::DisplayWidth("山田 太郎"), 9u);
    // Width follows the character, not its byte count: each of these takes three bytes in UTF-8
    // but one column.
    EXPECT_EQ(ctl::DisplayWidth("ｱｲｳ"), 3u) << "half-width katakana are narrow";
    EXPECT_EQ(ctl::DisplayWidth("ＡＢ"), 4u);
}

}  // namespace
