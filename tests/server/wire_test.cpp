// Byte forms and the incremental reader, away from any socket.
#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavrel::server {
namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: as a negative char, a byte such as FD would shift to a negative
    // index into digits. Here it gives 15 and 13, printed as FD.
    for (const unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Wire, Int32AndLineForms) {
    // Expected bytes run from lowest to highest. The negative values pin down two's complement: -3
    // is 0xFFFFFFFD, so FD comes first.
    const struct {
        std::int32_t value;
        const char* hex;
    } cases[] = {{11, "0B 00 00 00"},
                 {-3, "FD FF FF FF"},
                 {-1, "FF FF FF FF"},
                 {0x12345678, "78 56 34 12"},
                 {INT32_MIN, "00 00 00 80"}};
    for (const auto& c : cases) {
        std::string out;
        PutInt32(out, c.value);
        EXPECT_EQ(Hex(out), c.hex) << c.value;
    }
    std::string line;
    PutLine(line, "u1");
    PutLine(line, "");
    // 75 31 is "u1" and 0D 0A its end; the second 0D 0A is the empty line, which still gets a
    // terminator.
    EXPECT_EQ(Hex(line), "75 31 0D 0A 0D 0A");
}

TEST(Wire, LineTextHoldsNoNulCrOrLf) {
    EXPECT_TRUE(IsLineText(""));
    // High bytes, a tab and 7F all pass; of the control characters, the test refuses just the
    // three named in its title.
    EXPECT_TRUE(IsLineText("\x81\x40\xFF\t\x7F"));
    // The explicit length keeps the NUL and the b. Built from the bare literal, the string would
    // stop at "a" and pass.
    EXPECT_FALSE(IsLineText(std::string("a\0b", 3)));
    EXPECT_FALSE(IsLineText("a\rb"));
    EXPECT_FALSE(IsLineText("a\nb"));
}

TEST(Wire, OleDates) {
    // Whole days count from 1899-12-30 and the fraction is the time of day: 1900-01-01 06:00 is
    // two days and a quarter, 2.25. In the last case 43.2 seconds of 86400 make 0.0005.
    const struct {
        int year, month, day, hour, minute, second, ms;
        double ole;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},      {1899, 12, 30, 12, 0, 0, 0, 0.5},
        {1900, 1, 1, 6, 0, 0, 0, 2.25},       {2000, 1, 1, 0, 0, 0, 0, 36526.0},
        {2024, 2, 29, 18, 0, 0, 0, 45351.75}, {2000, 1, 1, 0, 0, 43, 200, 36526.0005},
    };
    for (const auto& c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so 1899 is stored as -1 and December
        // as 11.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        // One millisecond is about 1.16e-8 of a day, so this tolerance still catches a result that
        // is off by a single millisecond.
        EXPECT_NEAR(OleDateFromLocalTime(t, c.ms), c.ole, 1e-9) << c.year << "-" << c.month;
    }
}

TEST(Wire, ServerClockIsDoubleThenStatus) {
    std::string out;
    PutServerClock(out, 36526.0, 0);
    // 36526.0 = 0x40E1D5C000000000
    EXPECT_EQ(Hex(out), "00 00 00 00 C0 D5 E1 40 00 00 00 00");
    out.clear();
    PutServerClockNow(out);
    // The value depends on when the test runs, so just the size is checked: eight bytes of double
    // and four of status.
    EXPECT_EQ(out.size(), 12u);
}

// A login, a code, the fields of an add: what a client sends on one connection.
const std::string kStream = std::string("admin\r\n\x81\xFF\r\n") + std::string("\x08\0\0\0", 4) +
                            "u1\r\n\r\nname\rstill\nname\r\n" + std::string("\x01\0\0\0", 4);

struct Taken {
    std::vector<std::string> lines;
    std::vector<std::int32_t> ints;
};

// Feeds the stream in the given pieces, taking its values in order (l: line, i: int32).
Taken TakeAll(const std::vector<std::string>& pieces) {
    // Matches kStream: two login lines, the code 8, three lines of fields, then the number 1.
    const std::string plan = "llillli";
    WireReader r;
    Taken out;
    std::size_t step = 0;
    std::size_t next_piece = 0;
    while (step < plan.size()) {
        WireReader::Take t;
        if (plan[step] == 'l') {
            std::string s;
            t = r.TakeLine(s);
            if (t == WireReader::Take::kOk)
                out.lines.push_back(s);
        } else {
            std::int32_t v = 0;
            t = r.TakeInt32(v);
            if (t == WireReader::Take::kOk)
                out.ints.push_back(v);
        }
        if (t == WireReader::Take::kOk) {
            // The step moves on only after a successful take. On kNeedMore the same take is tried
            // again with one more piece, so the test relies on a short take losing no bytes.
            ++step;
        } else if (t == WireReader::Take::kNeedMore && next_piece < pieces.size()) {
            r.Feed(pieces[next_piece].data(), pieces[next_piece].size());
            ++next_piece;
        } else {
            // A line over the cap, or no pieces left. The values taken so far are returned, and
            // the caller's comparison shows what is missing.
            break;
        }
    }
    return out;
}

TEST(WireReader, SameValuesWhereverTheBytesAreSplit) {
    const Taken whole = TakeAll({kStream});
    // The unsplit result is checked against literal values first, since it is the yardstick for
    // the splits below.
    ASSERT_EQ(whole.lines,
              (std::vector<std::string>{"admin", "\x81\xFF", "u1", "", "name\rstill\nname"}));
    ASSERT_EQ(whole.ints, (std::vector<std::int32_t>{8, 1}));
    for (std::size_t a = 0; a <= kStream.size(); ++a) {
        // The first cut visits every position, so each CRLF and each integer is split somewhere: a
        // = 6 parts the CR of "admin" from its LF. The second cut moves in steps of three to save
        // time, and pieces may be empty.
        for (std::size_t b = a; b <= kStream.size(); b += 3) {
            const Taken split =
                TakeAll({kStream.substr(0, a), kStream.substr(a, b - a), kStream.substr(b)});
            ASSERT_EQ(split.lines, whole.lines) << a << "," << b;
            ASSERT_EQ(split.ints, whole.ints) << a << "," << b;
        }
    }
    std::vector<std::string> bytes;
    for (const char c : kStream)
        bytes.emplace_back(1, c);
    const Taken one_by_one = TakeAll(bytes);
    EXPECT_EQ(one_by_one.lines, whole.lines);
    EXPECT_EQ(one_by_one.ints, whole.ints);
}

// The cap counts the text without its CRLF. An unfinished line is refused only once it must be too
// long: at two bytes over, even a final CR would leave one byte too many.
TEST(WireReader, LineCap) {
    const struct {
        std::size_t length;
        bool with_crlf;
        WireReader::Take expected;
    } cases[] = {
        {kMaxLineBytes, true, WireReader::Take::kOk},
        {kMaxLineBytes + 1, true, WireReader::Take::kLineTooLong},
        {kMaxLineBytes, false, WireReader::Take::kNeedMore},
        {kMaxLineBytes + 1, false, WireReader::Take::kNeedMore},  // may be text plus its CR
        {kMaxLineBytes + 2, false, WireReader::Take::kLineTooLong},
    };
    for (const auto& c : cases) {
        // A new reader for each case, so bytes left by a refused or unfinished line can't reach
        // the next one.
        WireReader r;
        std::string bytes(c.length, 'x');
        if (c.with_crlf)
            bytes += "\r\n";
        r.Feed(bytes.data(), bytes.size());
        std::string text;
        EXPECT_EQ(r.TakeLine(text), c.expected) << c.length << " " << c.with_crlf;
    }
}

}  // namespace
}  // namespace tavrel::server
