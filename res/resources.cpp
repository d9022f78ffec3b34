// TavrelAdmin's resources: dialog templates, string table, icon and version block.
// Screen texts are UTF-8, as in the resources of a Unicode platform.
#include "res/res.h"
#include "res/resource.h"
#include "res_data.h"

namespace res {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// DS_SETFONT makes the template's font name and size count; without it a dialog falls back to the
// system font, and its layout, measured in units of the font, changes with it.
constexpr DWORD kModalDialog = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The full-width letters belong to the face name, the Japanese name of MS PGothic, so they must
// not be turned into ASCII.
constexpr const char* kFont = "ＭＳ Ｐゴシック";
// A Windows language ID: primary language 0x11 with sublanguage 1 above the low ten bits, (1 <<
// 10) | 0x11 = 0x0411.
constexpr WORD kJapanese = 0x0411;

constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Each dialog below gives this style to IDOK alone, the button that Enter presses while no other
// push button has the focus.
constexpr DWORD kDefPush = BS_DEFPUSHBUTTON | WS_TABSTOP;
// WS_GROUP lets each label start a new control group, so the arrow keys do not step from the
// controls before it to those after it.
constexpr DWORD kLabel = SS_LEFT | WS_GROUP;
// Without ES_AUTOHSCROLL, typing would stop at the right edge of the box. Fields for passwords or
// digits add their own flag to this set.
constexpr DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// The icon control names IDR_MAINFRAME, which Resources() must register for it to show. The
// controls carry x, y, width and height: OK spans 178 to 228 in a dialog 235 wide.
DialogTemplate AboutBox() {
    return DialogTemplate{
        IDD_ABOUTBOX,
        "IDD_ABOUTBOX",
        "Tavrel のﾊﾞｰｼﾞｮﾝ情報",
        kFont,
        9,
        235,
        55,
        kModalDialog,
        0,
        true,
        kJapanese,
        {
            {IDC_STATIC, nullptr, ControlKind::StaticIcon, "", 11, 17, 18, 21, SS_ICON, 0,
             IDR_MAINFRAME},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "TavrelAdmin Version 1.0", 40, 10, 119,
             8, kLabel | SS_NOPREFIX},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "Copyright (C) 2026", 40, 25, 119, 8,
             kLabel},
            {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 178, 7, 50, 14, kDefPush | WS_GROUP},
        },
    };
}

// WS_EX_APPWINDOW gives this window a taskbar button. The list ends at 5 + 240 = 245, left of the
// button column at 263. Its ID has the same value as IDC_NEW_PASSWORD_CONFIRM, which works because
// control IDs need to differ only within one dialog. LVS_REPORT shows rows under columns, but a
// template cannot describe columns, so they must be added at run time.
DialogTemplate AdminDialog() {
    return DialogTemplate{
        IDD_ADMIN_DIALOG,
        "IDD_ADMIN_DIALOG",
        "Tavrel 管理ツール",
        kFont,
        9,
        319,
        209,
        kModalDialog | WS_VISIBLE,
        WS_EX_APPWINDOW,
        true,
        kJapanese,
        {
            {IDOK, "IDOK", ControlKind::DefPushButton, "終了", 263, 7, 50, 14, kDefPush},
            {IDC_CHANGE_PASSWORD, "IDC_CHANGE_PASSWORD", ControlKind::PushButton, "パスワード変更",
             263, 34, 50, 14, kPush},
            {IDC_ADD_USER, "IDC_ADD_USER", ControlKind::PushButton, "ユーザ追加", 263, 62, 50, 14,
             kPush},
            {IDC_MODIFY_USER, "IDC_MODIFY_USER", ControlKind::PushButton, "ユーザ変更", 263, 79, 50,
             14, kPush},
            {IDC_DELETE_USER, "IDC_DELETE_USER", ControlKind::PushButton, "ユーザ削除", 263, 97, 50,
             14, kPush},
            {IDC_USER_LIST, "IDC_USER_LIST", ControlKind::ListView, "", 5, 10, 240, 180,
             LVS_REPORT | WS_BORDER | WS_TABSTOP},
        },
    };
}

// Template order is tab order, so the two buttons come before the server name, port and password
// here. The administrator label is 21 high instead of 8, leaving room for its text to break onto a
// second line. ES_NUMBER only keeps other characters from being typed and sets no range, so
// whoever reads the port still has to check its value.
DialogTemplate ConnectDialog() {
    return DialogTemplate{
        IDD_CONNECT,
        "IDD_CONNECT",
        "サーバー接続",
        kFont,
        9,
        283,
        93,
        kModalDialog,
        0,
        true,
        kJapanese,
        {
            {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 74, 72, 50, 14, kDefPush},
            {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "ｷｬﾝｾﾙ", 163, 72, 50, 14, kPush},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "サーバー名", 7, 14, 35, 8, kLabel},
            {IDC_SERVER_NAME, "IDC_SERVER_NAME", ControlKind::Edit, "", 51, 11, 118, 14, kEdit},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "ポート番号", 188, 14, 32, 8, kLabel},
            {IDC_PORT, "IDC_PORT", ControlKind::Edit, "", 229, 11, 40, 14, kEdit | ES_NUMBER},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "管理者　　パスワード", 7, 41, 33, 21,
             kLabel},
            {IDC_ADMIN_PASSWORD, "IDC_ADMIN_PASSWORD", ControlKind::Edit, "", 51, 41, 119, 14,
             kEdit | ES_PASSWORD},
        },
    };
}

// The window style and the edit styles are written out but hold the same flags as kModalDialog and
// kEdit (ES_LEFT is 0), so a change to those constants has to be repeated here. The check box
// stands beside the user ID on screen yet comes last in tab order. BS_AUTOCHECKBOX flips its own
// mark when clicked.
DialogTemplate UserInfoDialog() {
    return DialogTemplate{
        IDD_USERINFO,
        "IDD_USERINFO",
        "ユーザ情報",
        kFont,
        9,
        187,
        132,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        0,
        true,
        kJapanese,
        {
            {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 35, 111, 50, 14, kDefPush},
            {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "ｷｬﾝｾﾙ", 102, 111, 50, 14, kPush},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "ユーザID", 7, 13, 28, 8, kLabel},
            {IDC_USER_ID, "IDC_USER_ID", ControlKind::Edit, "", 41, 10, 74, 14,
             WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "パスワード", 7, 34, 32, 8, kLabel},
            {IDC_PASSWORD, "IDC_PASSWORD", ControlKind::Edit, "", 41, 31, 74, 14,
             WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
            // Each label just before its field: Windows names a field after the nearest
            // label before it in this order. The tab order of the fields is unchanged.
            {IDC_STATIC, nullptr, ControlKind::StaticText, "　　(確認)", 7, 55, 28, 8, kLabel},
            {IDC_PASSWORD_CONFIRM, "IDC_PASSWORD_CONFIRM", ControlKind::Edit, "", 41, 52, 74, 14,
             WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "ユーザ名", 7, 76, 28, 8, kLabel},
            {IDC_USER_NAME, "IDC_USER_NAME", ControlKind::Edit, "", 41, 73, 135, 14,
             WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
            {IDC_SHARED, "IDC_SHARED", ControlKind::AutoCheckBox, "共有", 133, 14, 30, 10,
             BS_AUTOCHECKBOX | WS_TABSTOP},
        },
    };
}

// ES_PASSWORD hides what is typed in both fields; nothing in the template compares the two
// entries.
DialogTemplate AdminPasswordDialog() {
    return DialogTemplate{
        IDD_ADMIN_PASSWORD,
        "IDD_ADMIN_PASSWORD",
        "管理者パスワード変更",
        kFont,
        9,
        159,
        77,
        kModalDialog,
        0,
        true,
        kJapanese,
        {
            {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 17, 56, 50, 14, kDefPush},
            {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "ｷｬﾝｾﾙ", 88, 56, 50, 14, kPush},
            // Each label just before its field (see UserInfoDialog).
            {IDC_STATIC, nullptr, ControlKind::StaticText, "パスワード", 6, 13, 32, 8, kLabel},
            {IDC_NEW_PASSWORD, "IDC_NEW_PASSWORD", ControlKind::Edit, "", 49, 10, 94, 14,
             kEdit | ES_PASSWORD},
            {IDC_STATIC, nullptr, ControlKind::StaticText, "（確認)", 6, 34, 20, 8, kLabel},
            {IDC_NEW_PASSWORD_CONFIRM, "IDC_NEW_PASSWORD_CONFIRM", ControlKind::Edit, "", 49, 31,
             94, 14, kEdit | ES_PASSWORD},
        },
    };
}

}  // namespace

// The table is built by the first call and lives until the program ends, so the reference may be
// kept. Initialisation of a local static is also safe when several threads make that first call.
const platform::ResourceTable& Resources() {
    // A new dialog needs its function called here besides being defined above, or the table will
    // not contain it. The version block is handed over by address, so it has to outlive the table.
    static const platform::ResourceTable table = {
        {AboutBox(), AdminDialog(), ConnectDialog(), UserInfoDialog(), AdminPasswordDialog()},
        data::kStrings,
        {{IDR_MAINFRAME, ":/res/TavrelAdmin.ico"}},
        &data::kVersion,
    };
    return table;
}

}  // namespace res
