// The dialogs running modally, innermost last. Shared: defined once, in
// platform/ui/dialog.cpp.
#pragma once

#include <vector>

class CDialog;

namespace platform::ui {

// DoModal pushes its dialog before the dialog runs and takes it off after.
std::vector<CDialog*>& ModalStack();

}  // namespace platform::ui
