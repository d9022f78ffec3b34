/*
 * Turns a Windows Sockets error code into the text shown to the user, with one lookup for creating
 * a socket and one for connecting it. Neither keeps any state, so the result depends on the code
 * alone. The caller has to fetch the code with WSAGetLastError right after the failed call, before
 * another call can replace it.
 */
#include "protocol/error_text.h"

#include "protocol_texts.h"

namespace protocol {

CString CreateErrorText(int code) {
    using namespace text;
    switch (code) {
        case 10024:
            return kCreate10024;
        case 10036:
            return kCreate10036;
        case 10041:
            return kCreate10041;
        case 10043:
            return kCreate10043;
        case 10044:
            return kCreate10044;
        case 10047:
            return kCreate10047;
        case 10050:
            return kCreate10050;
        case 10055:
            return kCreate10055;
        case 10093:
            return kCreate10093;
        // Any code without its own case, 0 included, still gets a text.
        default:
            return kCreateDefault;
    }
}

// Kept apart from the creation texts because the same code can need another text: 10024 has one in
// each function, while 10061 has its own only here.
CString ConnectErrorText(int code) {
    using namespace text;
    switch (code) {
        case 10014:
            return kConnect10014;
        case 10022:
            return kConnect10022;
        case 10024:
            return kConnect10024;
        case 10035:
            return kConnect10035;
        case 10036:
            return kConnect10036;
        case 10038:
            return kConnect10038;
        case 10039:
            return kConnect10039;
        case 10047:
            return kConnect10047;
        case 10048:
            return kConnect10048;
        case 10049:
            return kConnect10049;
        case 10050:
            return kConnect10050;
        case 10051:
            return kConnect10051;
        case 10055:
            return kConnect10055;
        case 10056:
            return kConnect10056;
        case 10060:
            return kConnect10060;
        case 10061:
            return kConnect10061;
        case 10093:
            return kConnect10093;
        default:
            return kConnectDefault;
    }
}

}  // namespace protocol
