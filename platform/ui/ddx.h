// Dialog data exchange: moving member values into a dialog's controls and back.
//
// DDX_Text (string): loads the bytes into the field as screen text; saving gives the
// field's text as code page 932 bytes. A field whose text was not changed since the load
// gives back exactly the bytes that were loaded (several byte forms may show alike).
// Text that code page 932 cannot hold is refused with the platform's message.
// DDX_Text (int): decimal; saving accepts an optional sign and decimal digits that fit a
// signed 32-bit value, nothing else (no blanks); otherwise the platform's message
// "整数を入力してください。".
// A refusal shows the message, puts the focus on the field (text selected) and aborts the
// exchange with CUserException, which UpdateData turns into FALSE.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;  // TRUE: controls -> members; FALSE: members -> controls
    CWnd* m_pDlgWnd;          // the dialog

    // Names control `nIDC` as the one a Fail() puts the focus on; returns its window
    // (nullptr if the dialog has no such control).
    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
    // Puts the focus on the last prepared control and raises CUserException.
    [[noreturn]] void Fail();

private:
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// Check box: load checks it when value is 1 (BST_CHECKED), shows the third state for 2 on
// a three-state box and clears it for every other value; save gives 0, 1 (or 2).
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Attaches `rControl` to control `nIDC` on the first exchange (either direction).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
