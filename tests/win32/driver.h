// Drives the real Win32 windows of the program from inside their modal loops, as a user
// would: keys and clicks are posted as messages, texts are read back from the controls,
// message boxes are found by class and caption. A script of steps runs on a thread timer,
// which every modal loop of the system (dialogs, message boxes, menus) dispatches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/msgbox.h"
#include "platform/ui/ui.h"
#include "platform/win32/win32_api.h"

namespace win32_test {

class Script {
public:
    // A step returns true when it is done; until then it is called again at the next tick.
    using Step = std::function<bool()>;
    Script& Then(Step step);
    // Runs `modal` (which enters a modal loop) while the steps run; a script not done
    // within `timeoutMs` records a failure and closes every window of the thread so that
    // `modal` returns.
    void Run(const std::function<void()>& modal, int timeoutMs = 15000);
    bool Done() const { return m_next == m_steps.size(); }
    const std::string& Failure() const { return m_failure; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, W32DWORD);
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    std::string m_failure;
    ULONGLONG m_deadline = 0;
    bool m_running = false;
};

// The top-level dialog-class window of this thread with caption `caption` that is enabled
// (the one on top of its modal chain), or nullptr.
HWND FindDialog(const std::wstring& caption);
// A message box of this program: class "#32770", the executable's name as caption.
HWND FindMessageBox();
// The text of a message box.
std::wstring MessageBoxText(HWND box);
std::wstring Text(HWND hwnd);
std::wstring AppCaption();

// Input as the system delivers it: posted to the window with the focus (keys) or to
// the control (clicks, characters).
void PressKey(HWND hwnd, UINT vk);
void TypeText(HWND edit, const std::wstring& text);
// Keys as the keyboard sends them (SendInput), to the window in front and its focused
// control: each (virtual key, released) in order.
void TypeKeys(const std::vector<std::pair<UINT, bool>>& keys);
void Click(HWND button);
// Alt+Space as the keyboard sends it: the system menu opens.
void AltSpace(HWND window);
// True while a menu of this thread is open.
bool InMenu();

// The list view's selected rows, and the text of a cell read through the control.
std::vector<int> SelectedRows(HWND list);
std::wstring CellText(HWND list, int row, int column);

// The window's pixels (frame included) as the screen shows them, once pending paints are
// done; `w` and `h` receive its size. Empty when it has none.
std::vector<std::uint32_t> ScreenPixels(HWND hwnd, int& w, int& h);
// Writes the window (frame included, as on screen) to build-windows/screenshots/<name>.png.
bool Screenshot(HWND hwnd, const std::string& name);
// Writes w x h pixels (0xAARRGGBB, top row first) to build-windows/screenshots/<name>.png.
bool SavePicture(const std::string& name, int w, int h, const std::vector<std::uint32_t>& bgra);

}  // namespace win32_test
