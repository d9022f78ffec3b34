#include "platform/archive.h"

#include <algorithm>
#include <cstring>

#include "platform/cstring.h"
#include "platform/exception.h"
#include "platform/socket.h"
#include "platform/winsock.h"

CSocketFile::CSocketFile(CSocket* socket, BOOL) : m_socket(socket) {}

UINT CSocketFile::Read(void* buffer, UINT count) {
    int n = m_socket->Receive(buffer, static_cast<int>(std::min<UINT>(count, 1u << 30)));
    if (n >= 0)
        return static_cast<UINT>(n);
    int code = WSAGetLastError();
    AfxThrowArchiveException(
        code == WSAETIMEDOUT ? CArchiveException::timeout : CArchiveException::connectionReset,
        code);
}

void CSocketFile::Write(const void* buffer, UINT count) {
    if (m_socket->Send(buffer, static_cast<int>(count)) < 0)
        AfxThrowArchiveException(CArchiveException::sendFailed, WSAGetLastError());
}

CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_file(file), m_loading((mode & load) != 0) {
    std::size_t size = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 4096;
    if (m_loading)
        m_buffer.resize(size);
    else
        m_buffer.reserve(size);
}

// Nothing is sent from here: a destructor may run while a failure unwinds the stack.
// A storing archive's bytes may hold a password: they are wiped once sent or dropped, and
// before the buffer moves as it grows.
CArchive::~CArchive() {
    if (!m_loading)
        platform::WipeBytes(m_buffer.data(), m_buffer.size());
}

void CArchive::Write(const void* data, UINT count) {
    const char* p = static_cast<const char*>(data);
    if (m_buffer.size() + count > m_buffer.capacity()) {
        std::vector<char> larger;
        larger.reserve(std::max(m_buffer.size() + count, 2 * m_buffer.capacity()));
        larger.assign(m_buffer.begin(), m_buffer.end());
        platform::WipeBytes(m_buffer.data(), m_buffer.size());
        m_buffer.swap(larger);
    }
    m_buffer.insert(m_buffer.end(), p, p + count);
}

void CArchive::WriteString(LPCTSTR text) {
    if (text)
        Write(text, static_cast<UINT>(std::strlen(text)));
}

void CArchive::Flush() {
    if (m_loading || m_buffer.empty())
        return;
    // Sent or not, the bytes are gone afterwards (a failed send must not leave them to be
    // sent again by Close), and wiped.
    struct Drop {
        std::vector<char>& bytes;
        ~Drop() {
            platform::WipeBytes(bytes.data(), bytes.size());
            bytes.clear();
        }
    } drop{m_buffer};
    m_file->Write(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
}

bool CArchive::Fill() {
    if (m_begin == m_end)
        m_begin = m_end = 0;
    if (m_end == m_buffer.size()) {
        // Move the unread tail to the front to make room.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    UINT n = m_file->Read(m_buffer.data() + m_end, static_cast<UINT>(m_buffer.size() - m_end));
    m_end += n;
    return n > 0;
}

UINT CArchive::Read(void* data, UINT count) {
    char* out = static_cast<char*>(data);
    UINT done = 0;
    while (done < count) {
        if (m_begin == m_end && !Fill())
            AfxThrowArchiveException(CArchiveException::endOfFile);
        std::size_t take = std::min<std::size_t>(count - done, m_end - m_begin);
        std::memcpy(out + done, m_buffer.data() + m_begin, take);
        m_begin += take;
        done += static_cast<UINT>(take);
    }
    return done;
}

UINT CArchive::ReadSome(void* data, UINT count) {
    if (m_begin == m_end)
        return count == 0 ? 0 : m_file->Read(data, count);
    const std::size_t take = std::min<std::size_t>(count, m_end - m_begin);
    std::memcpy(data, m_buffer.data() + m_begin, take);
    m_begin += take;
    return static_cast<UINT>(take);
}

BOOL CArchive::ReadString(CString& text) {
    // Common case: the whole line is already buffered.
    if (m_begin < m_end) {
        const char* b = m_buffer.data() + m_begin;
        const auto* lf = static_cast<const char*>(std::memchr(b, '\n', m_end - m_begin));
        if (lf && lf > b && lf[-1] == '\r') {
            const auto len = static_cast<std::size_t>(lf - b) - 1;
            if (len <= kMaxLine) {
                text.Assign(std::string_view(b, len));
                m_begin += len + 2;
                return TRUE;
            }
        }
    }
    std::string& line = m_line;
    line.clear();
    for (;;) {
        if (m_begin == m_end && !Fill())
            AfxThrowArchiveException(CArchiveException::endOfFile);
        const char* b = m_buffer.data() + m_begin;
        std::size_t avail = m_end - m_begin;
        const void* lf = std::memchr(b, '\n', avail);
        if (!lf) {
            line.append(b, avail);
            m_begin = m_end;
        } else {
            std::size_t before = static_cast<std::size_t>(static_cast<const char*>(lf) - b);
            line.append(b, before);
            m_begin += before + 1;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
                break;
            }
            line.push_back('\n');  // a bare LF does not end a line
        }
        // The CR of a CR LF may still be pending, hence the one byte of slack.
        if (line.size() > kMaxLine + 1)
            AfxThrowArchiveException(CArchiveException::lineTooLong);
    }
    if (line.size() > kMaxLine)
        AfxThrowArchiveException(CArchiveException::lineTooLong);
    text.Assign(line);
    if (line.capacity() > 64 * 1024)
        std::string().swap(line);  // do not keep a huge line
    return TRUE;
}

void CArchive::Close() {
    if (m_closed)
        return;
    m_closed = true;
    if (!m_loading)
        Flush();
}
