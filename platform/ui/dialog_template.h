// Dialog templates as data: what a dialog resource holds. Positions and sizes are in
// dialog units of the template's font (x: 1/4 of the average character width, y: 1/8
// of the character height); texts are screen text in UTF-8.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/ui/constants.h"

namespace platform {

enum class ControlKind {
    PushButton,     // BS_PUSHBUTTON
    DefPushButton,  // BS_DEFPUSHBUTTON: the dialog's default button
    StaticText,     // SS_LEFT/SS_CENTER/SS_RIGHT; SS_NOPREFIX shows "&" as it is
    Edit,           // ES_PASSWORD, ES_NUMBER, ES_AUTOHSCROLL; WS_BORDER for a frame
    AutoCheckBox,   // BS_AUTOCHECKBOX (BS_AUTO3STATE for three states)
    ListView,       // LVS_REPORT
    StaticIcon,     // SS_ICON: the icon `iconId`, shown at the system's icon size
};

struct ControlTemplate {
    int id;            // control ID; IDC_STATIC (-1) for none
    const char* name;  // object name of the widget ("IDC_PORT"); nullptr for
                       // "static_<n>", n = the control's 1-based position in the template
    ControlKind kind;
    const char* text;  // UTF-8 screen text ("" for none)
    int x, y, cx, cy;  // dialog units
    DWORD style;       // WS_*, ES_*, SS_*, BS_*, LVS_* (WS_CHILD | WS_VISIBLE implied)
    DWORD exStyle = 0;
    UINT iconId = 0;  // StaticIcon: the icon resource
};

struct DialogTemplate {
    UINT id;
    const char* name;      // object name of the dialog widget ("IDD_CONNECT")
    const char* caption;   // UTF-8
    const char* fontName;  // UTF-8 (DS_SETFONT)
    int pointSize;
    int cx, cy;     // client size in dialog units
    DWORD style;    // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | ...
    DWORD exStyle;  // WS_EX_APPWINDOW
    bool extended;  // an extended template (DIALOGEX)
    WORD language;  // 0x0411 for Japanese
    std::vector<ControlTemplate> controls;  // template order = tab order
};

// Dialog units -> pixels for a font, as the window system computes them: baseX = the
// average width of "A".."Z" "a".."z" (rounded), baseY = the font's height.
struct DialogUnits {
    int baseX;
    int baseY;
    int ToPixelsX(int x) const;  // MulDiv(x, baseX, 4)
    int ToPixelsY(int y) const;  // MulDiv(y, baseY, 8)
};

// (a * b) / c rounded half away from zero, in 64-bit; -1 when c is 0.
int MulDiv(int a, int b, int c);

}  // namespace platform
