// The socket library's start-up on Win32: WSAStartup for Winsock 2.2, once per process.
// The error codes are Winsock's own (Qt/POSIX maps errno onto them instead).
#include "platform/winsock.h"

#include <mutex>

// After the platform's headers (see win32_api.h).
#include "platform/win32/win32_api.h"

namespace {

class Library {
public:
    Library() {
        WSADATA data;
        m_error = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (m_error == 0 && data.wVersion != MAKEWORD(2, 2)) {
            ::WSACleanup();
            m_error = WSAVERNOTSUPPORTED;
        }
    }
    ~Library() {
        if (m_error == 0)
            ::WSACleanup();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    int error() const { return m_error; }

private:
    int m_error = 0;
};

}  // namespace

BOOL AfxSocketInit(void*) {
    static const Library library;  // ends with the process
    if (library.error() != 0) {
        ::WSASetLastError(library.error());
        return FALSE;
    }
    return TRUE;
}
