// Message boxes. Every box goes through one presenter, which tests replace to record the
// texts and answer in advance.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    // Shows `text` (code page 932) modally with the buttons of `type`; returns the button.
    virtual int Show(const CString& caption, const CString& text, UINT type, UINT helpId) = 0;
};

// Installs `presenter` (nullptr restores the default); returns the previous one.
IMessagePresenter* SetMessagePresenter(IMessagePresenter* presenter);

// Shows a modal box with the application's name as caption; returns the button pressed.
int AfxMessageBox(const CString& text, UINT nType = MB_OK, UINT nIDHelp = 0);

// The application's name: the executable's file name without extension.
CString AfxGetAppName();
