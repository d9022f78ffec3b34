// Failures that the platform raises instead of returning them. The layer's dispatch
// (platform/dispatch.h) catches them around every handler and reports them.
#pragma once

#include "platform/cstring.h"

class CException {
public:
    virtual ~CException() = default;
    // The text shown to the user (code page 932).
    virtual CString Describe() const = 0;
};

// An index or argument outside what an operation accepts.
class CInvalidArgException : public CException {
public:
    CString Describe() const override;
};

// A transfer that could not be completed.
class CArchiveException : public CException {
public:
    enum Cause {
        endOfFile,        // the peer closed the connection before the bytes arrived
        connectionReset,  // the connection broke (reset, aborted, ...)
        timeout,          // nothing arrived within the read time-out
        lineTooLong,      // a line exceeded the line limit without CR LF
        replyTooLong,     // a reply exceeded the bound its reader sets for it
        sendFailed,       // the bytes could not be sent
    };
    CArchiveException(Cause cause, int wsaError = 0) : m_cause(cause), m_wsaError(wsaError) {}
    CString Describe() const override;

    Cause m_cause;
    int m_wsaError;  // the Windows Sockets code of the failed call, 0 when none
};

// A data exchange that failed and has already told the user why; reported by nobody else.
class CUserException : public CException {
public:
    CString Describe() const override { return CString(); }
};

[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowArchiveException(CArchiveException::Cause cause, int wsaError = 0);
[[noreturn]] void AfxThrowUserException();
