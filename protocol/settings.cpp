/*
 * Holds the settings that connecting, login and password change share.
 */
#include "protocol/settings.h"

CString g_strServer;
int g_nPort = 0;
CString g_strAdminPassword;
