// The connection settings: asked for at start, held in memory for the life of the process.
#pragma once

#include "platform/cstring.h"

extern CString g_strServer;         // host name or dotted address, exactly as typed
extern int g_nPort;                 // TCP port as typed; no range check
extern CString g_strAdminPassword;  // replaced when the server accepts a new one
