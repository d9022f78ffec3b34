// tavrelctl's texts: the escape form that gives every byte back, code page 932 by character,
// the strict CSV reader, wildcards, the width of a cell and list's formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/console.h"
#include "ctl/csv.h"
#include "ctl/field_text.h"
#include "ctl/listing.h"
#include "platform/cp932_text.h"

namespace {

using ctl::Encoding;
using ctl::FromText;
using ctl::ToText;

// The progress line: the count alone until a second has passed, then the rate and, until
// the end, the time left.
TEST(Progress, ShowsRateAndTimeLeftOnceTheRunHasGoneOnASecond) {
    // The time left is what remains divided by the rate so far: 1200 of 100000 in 12 seconds is
    // 100/s, the other 98800 need 988 seconds, and that is 16 min 28 s. From an hour up the
    // seconds are dropped, so 9990 seconds show as 2 h 46 min. The rate has one decimal at 5.0/s
    // and none at 10/s. With nothing done after 5 seconds there is no rate to divide by, so the
    // count stands alone.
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

// Decode reads the character at the start of the bytes and also says how many bytes it covers.
// Bytes count as text only if Encode would give the same bytes back: 87 90 names the same
// character as 81 E0, but encoding yields 81 E0, so 87 90 is flagged to keep the original from
// being lost.
TEST(Cp932Char, DecodesOneCharacterAndFlagsBytesThatWouldNotComeBack) {
    const struct {
        std::string bytes;
        std::string utf8;  // empty: not text
        // The length is set for flagged bytes too, so a caller can step over them. A known second
        // form covers both of its bytes, while a lead byte with an unfit partner covers one, which
        // leaves the 0x20 after 0x81 to be read as a space of its own.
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
    // This is the other half of the 87 90 row above: the character has two byte forms, and Encode
    // picks this one.
    EXPECT_EQ(platform::cp932::Encode(U'\u2252'), std::string("\x81\xE0"));
    EXPECT_EQ(platform::cp932::Encode(U'\U00020BB7'), std::nullopt) << "𠮷 has no form";
    // A lone surrogate is no character. It is passed as a plain number because a character literal
    // cannot name one.
    EXPECT_EQ(platform::cp932::Encode(0xD800), std::nullopt);
}

// A byte that is no character, a control character or DEL becomes \x and two upper-case hex
// digits. A backslash is doubled only where the text after it would make it read as part of an
// escape, so ordinary paths stay as they are. Two backslashes before b become three: the first two
// read back as one, and the third, before b, stands for itself.
TEST(FieldText, WritesOddBytesAsEscapesAndBackslashesOnlyWhereNeeded) {
    const struct {
        std::string bytes;
        std::string utf8;   // the text form in UTF-8
        // The two text forms differ only where real Japanese characters occur; the escapes are
        // plain ASCII and the same in both.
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
    // Each row is checked in both directions. An absent result is unequal to every string, so a
    // refusal by FromText fails even the row of empty bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(ToText(c.bytes, Encoding::Utf8), c.utf8);
        EXPECT_EQ(ToText(c.bytes, Encoding::Cp932), c.cp932);
        EXPECT_EQ(FromText(c.utf8, Encoding::Utf8).bytes, c.bytes) << c.utf8;
        EXPECT_EQ(FromText(c.cp932, Encoding::Cp932).bytes, c.bytes) << c.utf8;
    }
}

// The text form has to be reversible for any bytes at all, since it stands in for stored values
// that may not be valid text. The rows above fix the exact spelling; this checks only the way
// there and back, over random strings.
TEST(FieldText, EveryByteStringComesBackInBothEncodings) {
    // The seed is fixed and the numbers are cut down with %, not with a standard distribution,
    // whose results differ between libraries. A failing string therefore turns up again on the
    // next run.
    std::mt19937 random(932);
    // Bytes drawn mostly from the characters that matter: backslash, x, hex digits, lead
    // and trail bytes, controls, bytes of no character.
    const std::string alphabet =
        "\\x0aF9 ,\"\t\x7F\x80\x81\x83\x5C\x87\x90\xA0\xB1\xE0\xED\x40\xFC\xFD\xFF";
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        // Lengths run from 0 to 11, so the empty string and strings that end in the middle of a
        // character or an escape both occur.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // About one byte in four is drawn from all 256 values, which is the only way a zero
            // byte gets in, as the alphabet has none. The backslash stands in the alphabet twice,
            // once as itself and once as 0x5C, and so comes up twice as often as its neighbours.
            bytes += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                       : alphabet[random() % alphabet.size()];
        }
        for (Encoding e : {Encoding::Utf8, Encoding::Cp932}) {
            const std::string text = ToText(bytes, e);
            // The first mismatch ends the test and prints the text, instead of reporting thousands
            // of rounds that fail for the same reason.
            ASSERT_EQ(FromText(text, e).bytes, bytes) << "text " << text;
            // Only the UTF-8 form can promise this. The code page 932 form keeps its double-byte
            // characters as they are, and those bytes are in general not UTF-8.
            if (e == Encoding::Utf8) {
                ASSERT_TRUE(ctl::IsUtf8(text)) << text;
            }
        }
    }
}

// FromText fails as a whole when any part of the text cannot be turned into bytes; it neither
// drops nor replaces a character. Characters without a form are named in the error, while input
// that is not well-formed UTF-8 gets a general message, as there is no character to name.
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
        EXPECT_FALSE(r.bytes) << c.text;
        // Only the phrase that matters is looked for, so the message may carry more words around
        // it.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

// The input covers both line ends, a comma, doubled quotes and a line break inside quotes, an
// empty line, and a last record with no line end. A comma at the end of a line opens one more
// field, which is why the second record has an empty third field.
TEST(Csv, ParsesFieldsQuotesAndLineEndsWithTheLineOfEachRecord) {
    const ctl::csv::ParseResult r = ctl::csv::Parse(
        "a,b,c\r\n\"x,1\",\"say \"\"hi\"\"\",\n\n\"two\nlines\",\xE5\xB1\xB1,1\nlast,,0");
    ASSERT_TRUE(r.error.empty()) << r.error;
    // The checks below index the records, so a wrong count has to stop the test here.
    ASSERT_EQ(r.records.size(), 4u);
    EXPECT_EQ(r.records[0].fields, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(r.records[1].fields, (std::vector<std::string>{"x,1", "say \"hi\"", ""}));
    EXPECT_EQ(r.records[2].line, 4u) << "the empty line 3 is skipped";
    EXPECT_EQ(r.records[2].fields, (std::vector<std::string>{"two\nlines", "山", "1"}));
    EXPECT_EQ(r.records[3].line, 6u);
    EXPECT_EQ(r.records[3].fields, (std::vector<std::string>{"last", "", "0"}));
}

// For a quote that is never closed, the line reported is the one where the quote opens, here 2,
// and not the place where the data ran out.
TEST(Csv, RefusesMalformedQuotingWithItsLine) {
    const struct {
        const char* data;
        // Zero marks data that parses without an error; real lines count from 1.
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
        // One bad line withdraws the whole result. The first record, a, was complete in each of
        // these rows and is still not handed back, so a caller cannot act on half a file.
        EXPECT_TRUE(r.records.empty());
    }
}

// A comma, a quote or a space at the edge of a field calls for quotes, and a quote inside is
// doubled. Everything else is written bare.
TEST(Csv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(ctl::csv::Field("plain"), "plain");
    EXPECT_EQ(ctl::csv::Field("a,b"), "\"a,b\"");
    EXPECT_EQ(ctl::csv::Field("say \"x\""), "\"say \"\"x\"\"\"");
    EXPECT_EQ(ctl::csv::Field(" lead"), "\" lead\"");
    // Quoted, the value becomes " a,""b"" ", and parsing it gives back both outer spaces and the
    // single quotes around b.
    EXPECT_EQ(ctl::csv::Parse(ctl::csv::Field(" a,\"b\" ") + "\n").records[0].fields[0],
              " a,\"b\" ");
}

// The alphabet holds every character with a meaning in CSV, and the bytes 81 5C, which are one
// character in code page 932 and not UTF-8. Writer and reader therefore have to pass bytes through
// without judging them as text.
TEST(Csv, ReadsBackWhateverItWrote) {
    std::mt19937 random(4180);
    const std::string alphabet = "a ,\"\r\n\x81\x5C";
    auto draw = [&] {
        std::string field;
        // The count is drawn once, before the loop, and gives fields of 0 to 5 bytes.
        for (int i = static_cast<int>(random() % 6); i > 0; --i)
            field += alphabet[random() % alphabet.size()];
        return field;
    };
    for (int round = 0; round < 5000; ++round) {
        // Three fields keep at least two commas on each line. A single empty field would be
        // written as an empty line, which the parser skips, and the record count would no longer
        // hold.
        const std::vector<std::string> fields = {draw(), draw(), draw()};
        std::string data;
        // The same record is written twice, first with CR LF and then with LF, so both ends are
        // read in one input.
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

// The pattern has to cover the text from end to end, so yama does not match yamada. A star takes
// any run, even an empty one, and a question mark takes exactly one character, not one byte: 田 is
// three bytes in UTF-8 and still matches it. For a*b*c the stars must be able to share out aXbYbZc
// although b occurs twice.
TEST(Wildcards, MatchWholeTextByCharacter) {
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

// The width is counted in terminal columns, not in bytes or characters: 山田 太郎 is four wide
// characters and a space, 4 * 2 + 1 = 9. The table format needs this to line its columns up.
TEST(DisplayWidth, CountsWideCharactersTwice) {
    EXPECT_EQ(ctl::DisplayWidth("abc"), 3u);
    EXPECT_EQ(ctl::DisplayWidth("山田 太郎"), 9u);
    EXPECT_EQ(ctl::DisplayWidth("ｱｲｳ"), 3u) << "half-width katakana are narrow";
    EXPECT_EQ(ctl::DisplayWidth("ＡＢ"), 4u);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Spaces(std::size_t n) {
    return std::string(n, ' ');
}

// Joins everything WriteList hands to its callback, so a comparison does not depend on where the
// output was split. Each piece is copied during the call, and its view is not kept.
std::string Listed(const std::vector<ctl::ListRow>& rows, const ctl::ListFormat& how) {
    std::string out;
    ctl::WriteList(rows, how, [&](std::string_view piece) { out += piece; });
    return out;
}

// Every format with and without chosen fields, headers and code page 932, on awkward
// records, byte for byte as the writer that made a string per cell wrote them: sorting
// and matching aside, what list prints.
TEST(ListFormats, WriteEveryFormatByteForByte) {
    // The values are raw code page 932 bytes, as the list rows take them; the escape form appears
    // only when they are written out.
    struct Rec {
        std::string id, name;
        bool shared;
    };
    // Awkward records: Japanese text (山田 太郎, ソ and 表 with a trail byte 0x5C, half-width
    // ｱｲ), bytes of no character, second forms, a lead byte alone, control characters,
    // commas, quotes, tabs, backslashes, spaces at the ends, empty fields and long ones.
    const std::string kLongId = Repeat("0123456789", 30);
    // These two values set the table's column widths. The ID is 300 columns wide; the name is 120
    // times 13 columns, four wide characters and five narrow ones, so 1560. With the gap of two
    // spaces, a short value is padded to 302 or 1562: u1 gets 300 spaces and 山田 太郎, 9 wide, gets
    // 1553.
    const std::string kLongName = Repeat("\x92\xB7\x82\xA2\x96\xBC\x91\x4F abc,", 120);  // 長い名前
    // Where a letter that is also a hex digit follows a hex escape, the literal is split, since
    // otherwise the e of esc would be read as part of \x7F. The expected texts below do the same
    // before a c.
    const std::vector<Rec> kRecords = {
        {"u1", "\x8E\x52\x93\x63 \x91\xBE\x98\x59", true},  // 山田 太郎
        {"t2\x80", "tab\there\x01", false},
        {"c,q\"x", " lead, \"and\" trail ", true},
        {"", "", false},
        {"DOMAIN\\user", "\\x41 \\\\ \\\x01 \x83\x5C\x95\x5C\\", false},  // ソ表
        {"\x87\x90\xED\x40", "\xB1\xB2\x81", true},  // second forms; ｱｲ, a lead byte alone
        {"del\x7F"
         "esc\x1B",
         "\xA0\xFD\xFE\xFF\x08\x0C\r\n\x1F", false},
        {"trail ", "x", false},
        {kLongId, kLongName, true},
    };
    // The long name has no bytes that need an escape, so its code page 932 text is the value
    // itself and only the UTF-8 form has to be made.
    const std::string kLongNameUtf8 = ToText(kLongName, Encoding::Utf8);
    // The rows keep the order of the records, and WriteList must print them in that order. The
    // records are declared first and so outlive the rows made from them.
    std::vector<ctl::ListRow> rows;
    for (const Rec& r : kRecords)
        rows.push_back({r.id, r.name, r.shared});
    // Each setting comes twice, with all the rows and with none. Without rows, table and csv print
    // at most their header line, with the table's columns only as wide as the headings, tsv prints
    // nothing, and json prints an empty array.
    const struct {
        const char* format;
        // An empty list stands for all three fields. Otherwise the fields are printed in the order
        // given here, not in the order of the record.
        std::vector<std::string> fields;
        // This matters for table and csv alone: tsv has no header line even when it is set, and
        // json names its fields in each record either way.
        bool headers;
        // json stays UTF-8 even when code page 932 is asked for, as its row with that encoding
        // shows.
        Encoding encoding;
        bool withRows;  // else no rows at all
        // Tables drop spaces at a line's end, so a row of empty cells is a bare line end.
        // Elsewhere a value's own outer spaces merge with the padding counted here. In csv and tsv
        // the values are escaped first, so a tab or line break in a value cannot split a row. In
        // json, "escaped" names the fields that hold \x escapes for odd bytes; the literal text
        // \x41 is not listed, which tells the two apart. Control characters use json's own escapes
        // unless the field is listed.
        std::string out;
    } cases[] = {
        {"table",
         {},
         true,
         Encoding::Utf8,
         true,
         "USER ID" + Spaces(295) + "USER NAME" + Spaces(1553) +
             "SHARED\n"
             "u1" +
             Spaces(300) + "山田 太郎" + Spaces(1553) +
             "yes\n"
             "t2\\x80" +
             Spaces(296) +
             "tab\\x09here\\x01\n"
             "c,q\"x" +
             Spaces(298) + "lead, \"and\" trail" + Spaces(1544) +
             "yes\n"
             "\n"
             "DOMAIN\\user" +
             Spaces(291) +
             "\\\\x41 \\\\\\ \\\\\\x01 ソ表\\\n"
             "\\x87\\x90\\xED\\x40" +
             Spaces(286) + "ｱｲ\\x81" + Spaces(1556) +
             "yes\n"
             "del\\x7Fesc\\x1B" +
             Spaces(288) +
             "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
             "trail" +
             Spaces(297) + "x\n" + kLongId + "  " + kLongNameUtf8 + "  yes\n"},
        {"table", {}, true, Encoding::Utf8, false, "USER ID  USER NAME  SHARED\n"},
        {"table",
         {},
         false,
         Encoding::Utf8,
         true,
         "u1" + Spaces(300) + "山田 太郎" + Spaces(1553) +
             "yes\n"
             "t2\\x80" +
             Spaces(296) +
             "tab\\x09here\\x01\n"
             "c,q\"x" +
             Spaces(298) + "lead, \"and\" trail" + Spaces(1544) +
             "yes\n"
             "\n"
             "DOMAIN\\user" +
             Spaces(291) +
             "\\\\x41 \\\\\\ \\\\\\x01 ソ表\\\n"
             "\\x87\\x90\\xED\\x40" +
             Spaces(286) + "ｱｲ\\x81" + Spaces(1556) +
             "yes\n"
             "del\\x7Fesc\\x1B" +
             Spaces(288) +
             "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
             "trail" +
             Spaces(297) + "x\n" + kLongId + "  " + kLongNameUtf8 + "  yes\n"},
        {"table", {}, false, Encoding::Utf8, false, ""},
        {"table",
         {},
         true,
         Encoding::Cp932,
         true,
         "USER ID" + Spaces(295) + "USER NAME" + Spaces(1553) +
             "SHARED\n"
             "u1" +
             Spaces(300) +
             "\x8ER\x93"
             "c \x91\xBE\x98Y" +
             Spaces(1553) +
             "yes\n"
             "t2\\x80" +
             Spaces(296) +
             "tab\\x09here\\x01\n"
             "c,q\"x" +
             Spaces(298) + "lead, \"and\" trail" + Spaces(1544) +
             "yes\n"
             "\n"
             "DOMAIN\\user" +
             Spaces(291) +
             "\\\\x41 \\\\\\ \\\\\\x01 \x83\\\x95\\\\\n"
             "\\x87\\x90\\xED\\x40" +
             Spaces(286) + "\xB1\xB2\\x81" + Spaces(1556) +
             "yes\n"
             "del\\x7Fesc\\x1B" +
             Spaces(288) +
             "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
             "trail" +
             Spaces(297) + "x\n" + kLongId + "  " + kLongName + "  yes\n"},
        {"table", {}, true, Encoding::Cp932, false, "USER ID  USER NAME  SHARED\n"},
        {"table",
         {"shared", "user_id"},
         true,
         Encoding::Utf8,
         true,
         "SHARED  USER ID\n"
         "yes     u1\n"
         "        t2\\x80\n"
         "yes     c,q\"x\n"
         "\n"
         "        DOMAIN\\user\n"
         "yes     \\x87\\x90\\xED\\x40\n"
         "        del\\x7Fesc\\x1B\n"
         "        trail\n"
         "yes     " +
             kLongId + "\n"},
        {"table", {"shared", "user_id"}, true, Encoding::Utf8, false, "SHARED  USER ID\n"},
        {"table",
         {"user_name"},
         false,
         Encoding::Cp932,
         true,
         "\x8ER\x93"
         "c \x91\xBE\x98Y\n"
         "tab\\x09here\\x01\n"
         " lead, \"and\" trail\n"
         "\n"
         "\\\\x41 \\\\\\ \\\\\\x01 \x83\\\x95\\\\\n"
         "\xB1\xB2\\x81\n"
         "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
         "x\n" +
             kLongName + "\n"},
        {"table", {"user_name"}, false, Encoding::Cp932, false, ""},
        {"table",
         {"user_name", "shared"},
         false,
         Encoding::Utf8,
         true,
         "山田 太郎" + Spaces(1553) +
             "yes\n"
             "tab\\x09here\\x01\n"
             " lead, \"and\" trail" +
             Spaces(1544) +
             "yes\n"
             "\n"
             "\\\\x41 \\\\\\ \\\\\\x01 ソ表\\\n"
             "ｱｲ\\x81" +
             Spaces(1556) +
             "yes\n"
             "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
             "x\n" +
             kLongNameUtf8 + "  yes\n"},
        {"table", {"user_name", "shared"}, false, Encoding::Utf8, false, ""},
        {"table",
         {"user_name", "user_id"},
         true,
         Encoding::Utf8,
         true,
         "USER NAME" + Spaces(1553) +
             "USER ID\n"
             "山田 太郎" +
             Spaces(1553) +
             "u1\n"
             "tab\\x09here\\x01" +
             Spaces(1547) +
             "t2\\x80\n"
             " lead, \"and\" trail" +
             Spaces(1544) +
             "c,q\"x\n"
             "\n"
             "\\\\x41 \\\\\\ \\\\\\x01 ソ表\\" +
             Spaces(1540) +
             "DOMAIN\\user\n"
             "ｱｲ\\x81" +
             Spaces(1556) +
             "\\x87\\x90\\xED\\x40\n"
             "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F" +
             Spaces(1526) +
             "del\\x7Fesc\\x1B\n"
             "x" +
             Spaces(1561) + "trail\n" + kLongNameUtf8 + "  " + kLongId + "\n"},
        {"table", {"user_name", "user_id"}, true, Encoding::Utf8, false, "USER NAME  USER ID\n"},
        {"tsv",
         {},
         true,
         Encoding::Utf8,
         true,
         "u1\t山田 太郎\t1\n"
         "t2\\x80\ttab\\x09here\\x01\t0\n"
         "c,q\"x\t lead, \"and\" trail \t1\n"
         "\t\t0\n"
         "DOMAIN\\user\t\\\\x41 \\\\\\ \\\\\\x01 ソ表\\\t0\n"
         "\\x87\\x90\\xED\\x40\tｱｲ\\x81\t1\n"
         "del\\x7Fesc\\x1B\t\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\t0\n"
         "trail \tx\t0\n" +
             kLongId + "\t" + kLongNameUtf8 + "\t1\n"},
        {"tsv", {}, true, Encoding::Utf8, false, ""},
        {"tsv",
         {},
         true,
         Encoding::Cp932,
         true,
         "u1\t\x8ER\x93"
         "c \x91\xBE\x98Y\t1\n"
         "t2\\x80\ttab\\x09here\\x01\t0\n"
         "c,q\"x\t lead, \"and\" trail \t1\n"
         "\t\t0\n"
         "DOMAIN\\user\t\\\\x41 \\\\\\ \\\\\\x01 \x83\\\x95\\\\\t0\n"
         "\\x87\\x90\\xED\\x40\t\xB1\xB2\\x81\t1\n"
         "del\\x7Fesc\\x1B\t\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\t0\n"
         "trail \tx\t0\n" +
             kLongId + "\t" + kLongName + "\t1\n"},
        {"tsv", {}, true, Encoding::Cp932, false, ""},
        {"tsv",
         {"user_name", "user_id"},
         false,
         Encoding::Utf8,
         true,
         "山田 太郎\tu1\n"
         "tab\\x09here\\x01\tt2\\x80\n"
         " lead, \"and\" trail \tc,q\"x\n"
         "\t\n"
         "\\\\x41 \\\\\\ \\\\\\x01 ソ表\\\tDOMAIN\\user\n"
         "ｱｲ\\x81\t\\x87\\x90\\xED\\x40\n"
         "\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\tdel\\x7Fesc\\x1B\n"
         "x\ttrail \n" +
             kLongNameUtf8 + "\t" + kLongId + "\n"},
        {"tsv", {"user_name", "user_id"}, false, Encoding::Utf8, false, ""},
        {"tsv",
         {"shared"},
         true,
         Encoding::Utf8,
         true,
         "1\n"
         "0\n"
         "1\n"
         "0\n"
         "0\n"
         "1\n"
         "0\n"
         "0\n"
         "1\n"},
        {"tsv", {"shared"}, true, Encoding::Utf8, false, ""},
        {"csv",
         {},
         true,
         Encoding::Utf8,
         true,
         "user_id,user_name,shared\n"
         "u1,山田 太郎,1\n"
         "t2\\x80,tab\\x09here\\x01,0\n"
         "\"c,q\"\"x\",\" lead, \"\"and\"\" trail \",1\n"
         ",,0\n"
         "DOMAIN\\user,\\\\x41 \\\\\\ \\\\\\x01 ソ表\\,0\n"
         "\\x87\\x90\\xED\\x40,ｱｲ\\x81,1\n"
         "del\\x7Fesc\\x1B,\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F,0\n"
         "\"trail \",x,0\n" +
             kLongId + ",\"" + kLongNameUtf8 + "\",1\n"},
        {"csv", {}, true, Encoding::Utf8, false, "user_id,user_name,shared\n"},
        {"csv",
         {},
         false,
         Encoding::Cp932,
         true,
         "u1,\x8ER\x93"
         "c \x91\xBE\x98Y,1\n"
         "t2\\x80,tab\\x09here\\x01,0\n"
         "\"c,q\"\"x\",\" lead, \"\"and\"\" trail \",1\n"
         ",,0\n"
         "DOMAIN\\user,\\\\x41 \\\\\\ \\\\\\x01 \x83\\\x95\\\\,0\n"
         "\\x87\\x90\\xED\\x40,\xB1\xB2\\x81,1\n"
         "del\\x7Fesc\\x1B,\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F,0\n"
         "\"trail \",x,0\n" +
             kLongId + ",\"" + kLongName + "\",1\n"},
        {"csv", {}, false, Encoding::Cp932, false, ""},
        {"csv",
         {"shared", "user_name"},
         true,
         Encoding::Cp932,
         true,
         "shared,user_name\n"
         "1,\x8ER\x93"
         "c \x91\xBE\x98Y\n"
         "0,tab\\x09here\\x01\n"
         "1,\" lead, \"\"and\"\" trail \"\n"
         "0,\n"
         "0,\\\\x41 \\\\\\ \\\\\\x01 \x83\\\x95\\\\\n"
         "1,\xB1\xB2\\x81\n"
         "0,\\xA0\\xFD\\xFE\\xFF\\x08\\x0C\\x0D\\x0A\\x1F\n"
         "0,x\n"
         "1,\"" +
             kLongName + "\"\n"},
        {"csv", {"shared", "user_name"}, true, Encoding::Cp932, false, "shared,user_name\n"},
        {"csv",
         {"user_id"},
         false,
         Encoding::Utf8,
         true,
         "u1\n"
         "t2\\x80\n"
         "\"c,q\"\"x\"\n"
         "\n"
         "DOMAIN\\user\n"
         "\\x87\\x90\\xED\\x40\n"
         "del\\x7Fesc\\x1B\n"
         "\"trail \"\n" +
             kLongId + "\n"},
        {"csv", {"user_id"}, false, Encoding::Utf8, false, ""},
        {"json",
         {},
         true,
         Encoding::Utf8,
         true,
         "[\n"
         "  {\"user_id\": \"u1\", \"user_name\": \"山田 太郎\", \"shared\": true, \"escaped\": "
         "[]},\n"
         "  {\"user_id\": \"t2\\\\x80\", \"user_name\": \"tab\\there\\u0001\", \"shared\": false, "
         "\"escaped\": [\"user_id\"]},\n"
         "  {\"user_id\": \"c,q\\\"x\", \"user_name\": \" lead, \\\"and\\\" trail \", \"shared\": "
         "true, \"escaped\": []},\n"
         "  {\"user_id\": \"\", \"user_name\": \"\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_id\": \"DOMAIN\\\\user\", \"user_name\": \"\\\\x41 \\\\\\\\ \\\\\\u0001 "
         "ソ表\\\\\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_id\": \"\\\\x87\\\\x90\\\\xED\\\\x40\", \"user_name\": \"ｱｲ\\\\x81\", "
         "\"shared\": true, \"escaped\": [\"user_id\", \"user_name\"]},\n"
         "  {\"user_id\": \"del\\u007fesc\\u001b\", \"user_name\": "
         "\"\\\\xA0\\\\xFD\\\\xFE\\\\xFF\\\\x08\\\\x0C\\\\x0D\\\\x0A\\\\x1F\", \"shared\": false, "
         "\"escaped\": [\"user_name\"]},\n"
         "  {\"user_id\": \"trail \", \"user_name\": \"x\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_id\": \"" +
             kLongId + "\", \"user_name\": \"" + kLongNameUtf8 +
             "\", \"shared\": true, \"escaped\": []}\n"
             "]\n"},
        {"json", {}, true, Encoding::Utf8, false, "[]\n"},
        {"json",
         {"user_name", "shared"},
         false,
         Encoding::Cp932,
         true,
         "[\n"
         "  {\"user_name\": \"山田 太郎\", \"shared\": true, \"escaped\": []},\n"
         "  {\"user_name\": \"tab\\there\\u0001\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_name\": \" lead, \\\"and\\\" trail \", \"shared\": true, \"escaped\": []},\n"
         "  {\"user_name\": \"\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_name\": \"\\\\x41 \\\\\\\\ \\\\\\u0001 ソ表\\\\\", \"shared\": false, "
         "\"escaped\": []},\n"
         "  {\"user_name\": \"ｱｲ\\\\x81\", \"shared\": true, \"escaped\": [\"user_name\"]},\n"
         "  {\"user_name\": \"\\\\xA0\\\\xFD\\\\xFE\\\\xFF\\\\x08\\\\x0C\\\\x0D\\\\x0A\\\\x1F\", "
         "\"shared\": false, \"escaped\": [\"user_name\"]},\n"
         "  {\"user_name\": \"x\", \"shared\": false, \"escaped\": []},\n"
         "  {\"user_name\": \"" +
             kLongNameUtf8 +
             "\", \"shared\": true, \"escaped\": []}\n"
             "]\n"},
        {"json", {"user_name", "shared"}, false, Encoding::Cp932, false, "[]\n"},
        {"json",
         {"user_id"},
         true,
         Encoding::Utf8,
         true,
         "[\n"
         "  {\"user_id\": \"u1\", \"escaped\": []},\n"
         "  {\"user_id\": \"t2\\\\x80\", \"escaped\": [\"user_id\"]},\n"
         "  {\"user_id\": \"c,q\\\"x\", \"escaped\": []},\n"
         "  {\"user_id\": \"\", \"escaped\": []},\n"
         "  {\"user_id\": \"DOMAIN\\\\user\", \"escaped\": []},\n"
         "  {\"user_id\": \"\\\\x87\\\\x90\\\\xED\\\\x40\", \"escaped\": [\"user_id\"]},\n"
         "  {\"user_id\": \"del\\u007fesc\\u001b\", \"escaped\": []},\n"
         "  {\"user_id\": \"trail \", \"escaped\": []},\n"
         "  {\"user_id\": \"" +
             kLongId +
             "\", \"escaped\": []}\n"
             "]\n"},
        {"json", {"user_id"}, true, Encoding::Utf8, false, "[]\n"},
    };
    for (const auto& c : cases) {
        ctl::ListFormat how;
        how.format = c.format;
        how.fields = c.fields;
        how.headers = c.headers;
        how.encoding = c.encoding;
        // The label spells out the settings, such as "table shared user_id headers utf8 no rows",
        // because the outputs alone would not show which case failed.
        std::string shown = c.format;
        for (const std::string& f : c.fields)
            shown += " " + f;
        shown += c.headers ? " headers" : " no headers";
        shown += c.encoding == Encoding::Cp932 ? " cp932" : " utf8";
        shown += c.withRows ? "" : " no rows";
        // A mismatch is recorded and the loop goes on, so one run shows every format that changed.
        EXPECT_EQ(Listed(c.withRows ? rows : std::vector<ctl::ListRow>{}, how), c.out) << shown;
    }
}

// Many rows: the text goes out in pieces of about 256 KiB, each ending at a line's end,
// that join to the lines of each row written alone.
TEST(ListFormats, GoOutInPiecesOfWholeLines) {
    // Every seventh ID gets a comma and a byte that is no character, which forces quotes in csv
    // and an escape in all formats. Every fifth name has quotes and a tab. The other names repeat
    // one character 1 to 29 times, so line lengths vary and the pieces do not end at regular
    // places.
    std::vector<std::string> ids, names;
    for (int i = 0; i < 12000; ++i) {
        ids.push_back("user" + std::to_string(i) + (i % 7 ? "" : ",\x80"));
        names.push_back(i % 5 ? Repeat("\x96\xBC ", 1 + i % 29) + std::to_string(i) : "\"q\"\t");
    }
    // The rows are made only after both vectors are full, because a vector that grows may move its
    // strings.
    std::vector<ctl::ListRow> rows;
    for (std::size_t i = 0; i < ids.size(); ++i)
        rows.push_back({ids[i], names[i], i % 2 == 0});
    // The table has one column for a reason: with more, the padding would depend on the widest
    // value of the whole list, and a row written alone would come out different. A single column
    // has only trailing padding, which is dropped.
    const struct {
        const char* format;
        std::vector<std::string> fields;
    } cases[] = {{"tsv", {}}, {"csv", {}}, {"table", {"user_name"}}, {"json", {}}};
    for (const auto& c : cases) {
        ctl::ListFormat how;
        how.format = c.format;
        how.fields = c.fields;
        // With headers on, each row written alone would bring its own header line, and the joined
        // text could not equal the list.
        how.headers = false;
        std::vector<std::string> pieces;
        ctl::WriteList(rows, how, [&](std::string_view piece) { pieces.emplace_back(piece); });
        // At least three pieces show that the output is really split and that there is a middle
        // piece, which neither starts nor ends the list.
        EXPECT_GE(pieces.size(), 3u) << c.format;
        std::string whole;
        for (const std::string& piece : pieces) {
            // The limit is 262144 bytes; the 200 on top allow for a piece that runs past it to
            // reach the end of a line.
            EXPECT_LT(piece.size(), (std::size_t{256} << 10) + 200) << c.format;
            EXPECT_EQ(piece.back(), '\n') << c.format;
            whole += piece;
        }
        // The format is a plain character pointer, so it is wrapped first; comparing it directly
        // would compare addresses, not text.
        const bool json = std::string_view(c.format) == "json";
        std::string expected = json ? "[\n" : "";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A record written alone has 2 bytes before it and 3 after it, so the record itself
            // starts at 2 and is 5 bytes shorter than the whole: of 105 bytes, 100 are kept. The
            // last record gets no comma.
            const std::string alone = Listed({rows[i]}, how);
            // JSON: "[\n  {...}\n]\n" alone, the records joined by ",\n" in the list.
            expected +=
                json ? alone.substr(2, alone.size() - 5) + (i + 1 < rows.size() ? ",\n" : "\n")
                     : alone;
        }
        expected += json ? "]\n" : "";
        // Equality over the joined pieces shows that no byte is lost, repeated or moved where one
        // piece ends and the next begins.
        EXPECT_EQ(whole, expected) << c.format;
    }
}

}  // namespace
