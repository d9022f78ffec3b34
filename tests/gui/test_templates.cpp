/*
 * Supplies a small table of dialog templates that stands in for the program's own while a test
 * runs. The table is built once and shared; a UseTestResources object makes it the current one and
 * puts the program's back when it goes. Such an object must exist before a dialog with one of
 * these ids is created, and should stay until that dialog has closed.
 */
#include "test_templates.h"

#include "res/res.h"
#include "res/resource.h"

namespace gui_test {
namespace {

using platform::ControlKind;
// Includes WS_SYSMENU; IDD_NOSYSMENU spells out its styles instead, to go without that bit.
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr const char* kFont = "ＭＳ Ｐゴシック";

}  // namespace

// Several controls come in pairs that differ in one thing. IDC_PREFIX and IDC_NOPREFIX share the
// text "A&&B&C", but only SS_NOPREFIX keeps the ampersands literal; the other draws as "A&BC".
// IDC_GROWS and IDC_BLOCKED hold the same text in a width of 10, too narrow for it: the first ends
// at 140 with nothing to its right, the second ends at 20 with IDC_BLOCKER starting at 22. Moving
// a control in that row can undo the contrast.
const platform::ResourceTable& TestResources() {
    // Built on the first call and kept until the process ends, so the reference stays valid across
    // tests. Both list templates use kIdcList, since a control id need only be unique within its
    // dialog; they differ in size and in LVS_SINGLESEL. The icon entry points at the program's own
    // Qt resource, which must be registered before it is loaded.
    static const platform::ResourceTable table = {
        {
            {kIddTest,
             "IDD_TEST",
             "Test",
             kFont,
             9,
             200,
             120,
             kDialog,
             0,
             true,
             0x0411,
             {
                 {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 10, 95, 50, 14,
                  BS_DEFPUSHBUTTON | WS_TABSTOP},
                 {IDCANCEL, "IDCANCEL", ControlKind::PushButton, "Cancel", 70, 95, 50, 14,
                  WS_TABSTOP},
                 {kIdcThrow, "IDC_THROW", ControlKind::PushButton, "Throw", 10, 5, 50, 14,
                  WS_TABSTOP},
                 {kIdcCount, "IDC_COUNT", ControlKind::PushButton, "Count", 70, 5, 50, 14,
                  WS_TABSTOP},
                 {kIdcEdit, "IDC_EDIT", ControlKind::Edit, "", 10, 25, 100, 14,
                  WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
                 {kIdcPrefix, "IDC_PREFIX", ControlKind::StaticText, "A&&B&C", 10, 45, 60, 8,
                  SS_LEFT},
                 {kIdcNoPrefix, "IDC_NOPREFIX", ControlKind::StaticText, "A&&B&C", 80, 45, 60, 8,
                  SS_LEFT | SS_NOPREFIX},
                 {kIdcCheck, "IDC_CHECK", ControlKind::AutoCheckBox, "Check", 10, 60, 60, 10,
                  BS_AUTOCHECKBOX | WS_TABSTOP},
                 {kIdcCheck3, "IDC_CHECK3", ControlKind::AutoCheckBox, "Three", 80, 60, 60, 10,
                  BS_AUTO3STATE | WS_TABSTOP},
                 {kIdcGrows, "IDC_GROWS", ControlKind::StaticText, "WideWideWide", 130, 80, 10, 8,
                  SS_LEFT},
                 {kIdcBlocked, "IDC_BLOCKED", ControlKind::StaticText, "WideWideWide", 10, 80, 10,
                  8, SS_LEFT},
                 {kIdcBlocker, "IDC_BLOCKER", ControlKind::StaticText, "x", 22, 80, 8, 8, SS_LEFT},
             }},
            {kIddNoSysMenu,
             "IDD_NOSYSMENU",
             "No menu",
             kFont,
             9,
             100,
             40,
             WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT,
             0,
             true,
             0x0411,
             {
                 {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 10, 20, 50, 14,
                  BS_DEFPUSHBUTTON | WS_TABSTOP},
             }},
            {kIddList,
             "IDD_LIST",
             "List",
             kFont,
             9,
             319,
             209,
             kDialog,
             0,
             true,
             0x0411,
             {
                 {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 263, 7, 50, 14,
                  BS_DEFPUSHBUTTON | WS_TABSTOP},
                 {kIdcRebuild, "IDC_REBUILD", ControlKind::PushButton, "Rebuild", 263, 34, 50, 14,
                  WS_TABSTOP},
                 {kIdcList, "IDC_LIST", ControlKind::ListView, "", 5, 10, 240, 180,
                  LVS_REPORT | WS_BORDER | WS_TABSTOP},
             }},
            {kIddListSingle,
             "IDD_LIST_SINGLE",
             "List",
             kFont,
             9,
             200,
             100,
             kDialog,
             0,
             true,
             0x0411,
             {
                 {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 140, 7, 50, 14,
                  BS_DEFPUSHBUTTON | WS_TABSTOP},
                 {kIdcList, "IDC_LIST", ControlKind::ListView, "", 5, 10, 120, 80,
                  LVS_REPORT | LVS_SINGLESEL | WS_BORDER | WS_TABSTOP},
             }},
            {kIddWait,
             "IDD_WAIT",
             "Wait",
             kFont,
             9,
             200,
             60,
             kDialog,
             0,
             true,
             0x0411,
             {
                 {IDOK, "IDOK", ControlKind::DefPushButton, "OK", 10, 40, 50, 14,
                  BS_DEFPUSHBUTTON | WS_TABSTOP},
                 {kIdcReceive, "IDC_RECEIVE", ControlKind::PushButton, "Receive", 10, 10, 50, 14,
                  WS_TABSTOP},
                 {kIdcOther, "IDC_OTHER", ControlKind::PushButton, "Other", 70, 10, 50, 14,
                  WS_TABSTOP},
             }},
        },
        {{kIdsTest, "テスト"}},
        {{IDR_MAINFRAME, ":/res/TavrelAdmin.ico"}},
        nullptr,
    };
    return table;
}

UseTestResources::UseTestResources() {
    (void)res::Resources();  // registers the icon's Qt resources
    platform::SetResources(TestResources());
}

// Sets the program's table, not whichever was current before, so these objects do not nest: the
// end of an inner one already takes the test templates away from the outer one.
UseTestResources::~UseTestResources() {
    platform::SetResources(res::Resources());
}

}  // namespace gui_test
