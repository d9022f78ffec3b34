// The archive over a stream: exact reads, strict lines, flushes, failures raised.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "platform/archive.h"
#include "platform/exception.h"

namespace {

// A stream that hands out scripted chunks and records every write.
class ScriptedFile : public CFile {
public:
    // The front chunk is what the next Read takes from, and an empty deque is the end of the
    // stream. An empty string in the script would also make a Read return 0.
    std::deque<std::string> chunks;
    std::vector<std::string> writes;
    UINT Read(void* buffer, UINT count) override {
        if (chunks.empty())
            return 0;
        std::string& c = chunks.front();
        // A Read stays within one chunk, so a reader gets short counts: "ab" asked for 4 bytes
        // gives 2.
        UINT n = std::min<UINT>(count, static_cast<UINT>(c.size()));
        std::memcpy(buffer, c.data(), n);
        c.erase(0, n);
        if (c.empty())
            chunks.pop_front();
        return n;
    }
    void Write(const void* buffer, UINT count) override {
        writes.emplace_back(static_cast<const char*>(buffer), count);
    }
};

// Without an exception the test fails here, and the sendFailed returned matches no cause expected
// below. Exceptions of other types pass through.
CArchiveException::Cause CauseOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    ADD_FAILURE() << "no exception";
    return CArchiveException::sendFailed;
}

}  // namespace

TEST(Archive, LinesSpanChunksAndEndOnlyAtCrLf) {
    ScriptedFile f;
    // The first line's CR and LF arrive in different chunks, and the third chunk holds the end of
    // one line and all of the next. A lone LF or CR is part of the text.
    f.chunks = {"ab", "c\r", "\nd\ne\r\n", "\r\n", "x\ry\r\n"};
    CArchive ar(&f, CArchive::load, 4);
    CString s;
    ar.ReadString(s);
    EXPECT_EQ(s.bytes(), "abc");
    ar.ReadString(s);
    EXPECT_EQ(s.bytes(), "d\ne");
    ar.ReadString(s);
    EXPECT_EQ(s.bytes(), "");
    ar.ReadString(s);
    EXPECT_EQ(s.bytes(), "x\ry");
    EXPECT_EQ(CauseOf([&] { ar.ReadString(s); }), CArchiveException::endOfFile);
}

TEST(Archive, LineWithoutEndBeforeTheStreamEndsRaises) {
    ScriptedFile f;
    f.chunks = {"partial\r"};
    CArchive ar(&f, CArchive::load);
    CString s = "before";
    EXPECT_EQ(CauseOf([&] { ar.ReadString(s); }), CArchiveException::endOfFile);
    EXPECT_EQ(s.bytes(), "before") << "nothing is taken from an incomplete line";
}

TEST(Archive, LineLimitIsExact) {
    for (std::size_t len : {CArchive::kMaxLine, CArchive::kMaxLine + 1}) {
        ScriptedFile f;
        // The CR LF comes on top of `len`, so a line of exactly kMaxLine characters passes only if
        // its end is not counted.
        f.chunks = {std::string(len, 'x') + "\r\n"};
        CArchive ar(&f, CArchive::load);
        CString s;
        if (len <= CArchive::kMaxLine) {
            ar.ReadString(s);
            EXPECT_EQ(static_cast<std::size_t>(s.GetLength()), len);
        } else {
            EXPECT_EQ(CauseOf([&] { ar.ReadString(s); }), CArchiveException::lineTooLong);
        }
    }
}

TEST(Archive, ReadCompletesAcrossChunksOrRaises) {
    ScriptedFile f;
    f.chunks = {"\x01", "\x02\x03", "\x04\x05"};
    CArchive ar(&f, CArchive::load);
    unsigned char b[4];
    EXPECT_EQ(ar.Read(b, 4), 4u);
    EXPECT_EQ(b[3], 4);
    // Four of the five bytes are gone; the one left cannot fill a read of 2, and a short count is
    // not returned.
    EXPECT_EQ(CauseOf([&] { ar.Read(b, 2); }), CArchiveException::endOfFile);
}

TEST(Archive, StoreSendsOnlyOnFlushAsOneWrite) {
    ScriptedFile f;
    CArchive ar(&f, CArchive::store, 4);
    ar.Write("abc", 3);
    ar.WriteString("defgh");  // beyond the buffer size: still one write at Flush
    EXPECT_TRUE(f.writes.empty());
    ar.Flush();
    ar.Flush();  // nothing pending: no empty write
    ar.Write("z", 1);
    // Close sends the pending "z" without a Flush before it.
    ar.Close();
    EXPECT_EQ(f.writes, (std::vector<std::string>{"abcdefgh", "z"}));
}
