// Hooks for tests of the program's windows: minimised state, client size, recorded
// painting, and the Qt objects behind windows and icons.
// Qt implementation: the hooks name Qt objects, so only the Qt tests use them.
#pragma once

#include <optional>
#include <vector>

#include <QIcon>

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CDialog;

namespace platform::test {

// Makes IsIconic() of `wnd` answer `iconic` (std::nullopt: the real state again).
void SetIconic(const CWnd& wnd, std::optional<bool> iconic);
// Makes GetClientRect() of `wnd` report `cx` x `cy` (std::nullopt: the real size again).
void SetClientSize(const CWnd& wnd, std::optional<std::pair<int, int>> size);
// Forgets every override of the two functions above.
void ClearWindowOverrides();

// Painting calls made through a CDC, recorded while recording is on.
struct PaintCall {
    enum Kind { EraseIconBackground, DrawIcon } kind;
    const CWnd* wnd;
    int x;
    int y;
    HICON icon;
};
void RecordPainting(bool on);  // also clears the record
const std::vector<PaintCall>& RecordedPainting();

// The Qt icon behind a handle (null icon for nullptr).
QIcon IconOf(HICON icon);

// The dialogs now running modally, bottom first.
std::vector<CDialog*> ModalDialogs();
// The CDialog whose modal widget is `widget`, or nullptr.
CDialog* DialogOf(const QWidget* widget);

}  // namespace platform::test
