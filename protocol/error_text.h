// The texts that tell the user why a socket could not be created or connected.
#pragma once

#include "platform/cstring.h"

namespace protocol {

// Text for a failed socket creation with Windows Sockets code `code`.
CString CreateErrorText(int code);
// Text for a failed connection with Windows Sockets code `code`.
CString ConnectErrorText(int code);

}  // namespace protocol
