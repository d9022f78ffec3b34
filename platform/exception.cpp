/*
 * Turns each kind of failure into the text shown to the user, and offers functions that raise
 * these failures and never return to their caller.
 */
#include "platform/exception.h"

#include "platform_texts.h"

CString CInvalidArgException::Describe() const {
    return CString(platform::text::kInvalidArgument);
}

CString CArchiveException::Describe() const {
    using namespace platform::text;
    switch (m_cause) {
        case endOfFile:
            return CString(kEndOfFile);
        case connectionReset:
            return CString(kConnectionReset);
        case timeout:
            return CString(kReadTimeout);
        case lineTooLong:
        case replyTooLong:
            return CString(kLineTooLong);
        case sendFailed:
            return CString(kSendFailed);
    }
    // Reached only by a value outside the enumeration: the switch covers each enumerator and has
    // no default.
    return CString(kUnexpectedError);
}

void AfxThrowInvalidArgException() {
    throw CInvalidArgException();
}

void AfxThrowArchiveException(CArchiveException::Cause cause, int wsaError) {
    throw CArchiveException(cause, wsaError);
}

void AfxThrowUserException() {
    throw CUserException();
}
