// Buffered reading and writing of a byte stream over a socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

class CSocket;

// A byte stream.
class CFile {
public:
    virtual ~CFile() = default;
    // Reads up to `count` bytes; returns the number read, 0 at the end of the stream.
    // Raises CArchiveException when the stream fails.
    virtual UINT Read(void* buffer, UINT count) = 0;
    // Writes all `count` bytes, or raises CArchiveException.
    virtual void Write(const void* buffer, UINT count) = 0;
};

// The stream of a connected socket.
class CSocketFile : public CFile {
public:
    explicit CSocketFile(CSocket* socket, BOOL bArchiveCompatible = TRUE);
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;

private:
    CSocket* m_socket;
};

// One direction of buffered transfer over a stream. A storing archive sends only on
// Flush, as one send of everything written since. A loading archive reads ahead into
// its buffer; every read is completed or raises CArchiveException, so no value is ever
// taken from bytes that never arrived.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    // Lines longer than this without CR LF raise CArchiveException::lineTooLong.
    static constexpr std::size_t kMaxLine = 1024 * 1024;

    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;
    ~CArchive();

    bool IsLoading() const { return m_loading; }

    // Storing.
    void Write(const void* data, UINT count);
    // Appends the text's bytes up to its zero, without the zero.
    void WriteString(LPCTSTR text);
    void Flush();

    // Loading: reads exactly `count` bytes (raises when the stream ends first).
    UINT Read(void* data, UINT count);
    // Reads one line: `text` receives its bytes without the CR LF. Lines end at CR LF
    // only. Raises when the stream ends before the CR LF or the line is too long.
    BOOL ReadString(CString& text);

    // Loading: moves up to `count` bytes into `data`, the buffered ones if there are any,
    // otherwise from one read of the stream straight into `data`. Returns 0 only at the
    // end of the stream; raises CArchiveException when the stream fails.
    UINT ReadSome(void* data, UINT count);

    // Ends the archive's use of the stream. Bytes of a storing archive that were written
    // but not flushed are sent.
    void Close();

private:
    bool Fill();  // reads more bytes into the buffer; false at the end of the stream

    CFile* m_file;
    bool m_loading;
    bool m_closed = false;
    std::vector<char> m_buffer;  // load: read-ahead; store: everything written since Flush
    std::size_t m_begin = 0;     // load: first unread byte
    std::size_t m_end = 0;       // load: end of the buffered bytes
    std::string m_line;          // load: a line that spans refills
};
