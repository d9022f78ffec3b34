// Resource identifiers of TavrelAdmin.
#pragma once

#include "platform/types.h"

// Dialogs, strings and icons.
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDS_ABOUTBOX = 101;
inline constexpr UINT IDD_ADMIN_DIALOG = 102;
inline constexpr UINT IDR_MAINFRAME = 128;
inline constexpr UINT IDD_CONNECT = 129;
inline constexpr UINT IDD_USERINFO = 130;
inline constexpr UINT IDD_ADMIN_PASSWORD = 131;

// Controls.
inline constexpr int IDC_CHANGE_PASSWORD = 1004;
inline constexpr int IDC_ADD_USER = 1005;
inline constexpr int IDC_MODIFY_USER = 1006;
inline constexpr int IDC_DELETE_USER = 1007;
inline constexpr int IDC_SERVER_NAME = 1008;
inline constexpr int IDC_PORT = 1009;
inline constexpr int IDC_ADMIN_PASSWORD = 1010;
inline constexpr int IDC_USER_ID = 1011;
inline constexpr int IDC_PASSWORD = 1012;
inline constexpr int IDC_PASSWORD_CONFIRM = 1013;
inline constexpr int IDC_USER_NAME = 1014;
inline constexpr int IDC_NEW_PASSWORD = 1016;
inline constexpr int IDC_NEW_PASSWORD_CONFIRM = 1017;  // in IDD_ADMIN_PASSWORD
inline constexpr int IDC_USER_LIST = 1017;             // in IDD_ADMIN_DIALOG
inline constexpr int IDC_SHARED = 1018;

// System menu command of the program's own (low four bits clear).
inline constexpr UINT IDM_ABOUTBOX = 0x0010;
