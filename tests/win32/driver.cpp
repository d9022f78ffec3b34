/*
 * Drives real windows from inside their own modal loops and takes pictures of them. Script::Run
 * starts a thread timer and then calls the blocking function; the modal loop dispatches the timer
 * to Tick, which runs one step at a time until the steps are done or the deadline passes. Steps
 * find dialogs by caption and mostly post their input, so the loop handles it after the step has
 * returned. Screen pixels are read back as 32-bit values and written as PNG by a small encoder
 * here. Windows are searched for on the calling thread, so the script must run on the thread that
 * owns them.
 */
#include "driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace win32_test {
namespace {

// A timer without a window passes no pointer to its callback, so Tick finds its script here. It is
// set during Run, which allows one running script at a time.
Script* g_script = nullptr;

std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

struct Search {
    std::wstring caption;
    HWND found = nullptr;
};

// #32770 is the window class of dialogs and message boxes alike. A dialog that has a modal box
// open is disabled, so the enabled test picks the box even when both have the same caption. FALSE
// ends the enumeration at the first match.
BOOL CALLBACK FindTop(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    if (ClassName(hwnd) == L"#32770" && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd) &&
        Text(hwnd) == s->caption) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Posts Cancel to each dialog of the thread, so nested ones end through their own handlers once
// their loops run again.
BOOL CALLBACK CloseAll(HWND hwnd, LPARAM) {
    if (ClassName(hwnd) == L"#32770")
        ::PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// PNG, stored (uncompressed) deflate blocks: no library needed.
std::uint32_t Crc(const unsigned char* p, std::size_t n, std::uint32_t c = 0xFFFFFFFFu) {
    // Returns the running value without the final inversion, which Chunk applies. For each bit, 0u
    // - (c & 1u) is all ones or zero, so the polynomial is mixed in when the low bit is set: c = 1
    // gives 0xEDB88320, c = 2 gives 1.
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}
void Be32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>((v >> s) & 0xFF));
}
// `type` must have 4 characters. The length counts the data alone, while the CRC covers type and
// data.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Be32(out, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()) ^ 0xFFFFFFFFu);
}
// `bgra` must hold w * h pixels, top row first.
std::string Png(int w, int h, const std::vector<std::uint32_t>& bgra) {
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for unfiltered. A picture of 2 by 2 pixels thus
        // gives 2 * (1 + 6) = 14 raw bytes.
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = bgra[static_cast<std::size_t>(y) * w + x];
            // PNG wants red, green, blue: the pixel 0x00112233 becomes 11 22 33, and the top byte
            // is dropped.
            raw.push_back(static_cast<char>((p >> 16) & 0xFF));
            raw.push_back(static_cast<char>((p >> 8) & 0xFF));
            raw.push_back(static_cast<char>(p & 0xFF));
        }
    }
    std::string z = "\x78\x01";
    // Adler-32 of the uncompressed bytes, which ends the zlib stream; the first sum starts at 1.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        // A stored block has a 16-bit length, so 100000 bytes become a block of 65535 marked 0 and
        // a last one of 34465 marked 1. The length is followed by its complement, which decoders
        // check.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
        if (n == 0)
            break;
    }
    Be32(z, (b << 16) | a);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, static_cast<std::uint32_t>(w));
    Be32(ihdr, static_cast<std::uint32_t>(h));
    // The explicit length keeps the zero bytes, at which a plain literal would end. The values
    // mean 8 bits per channel, true colour without alpha, and no interlacing.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", z);
    Chunk(out, "IEND", "");
    return out;
}

}  // namespace

// A step returns true when it is done. After false the same step runs again at the next tick, so a
// step can wait for a window by returning false until it appears.
Script& Script::Then(Step step) {
    m_steps.push_back(std::move(step));
    return *this;
}

void CALLBACK Script::Tick(HWND, UINT, UINT_PTR, W32DWORD) {
    Script* s = g_script;
    if (!s || !s->m_running)
        return;
    s->m_running = false;  // a step may enter a modal loop of its own: no re-entry meanwhile
    // One step per tick: what a step posted is handled by the modal loop before the next.
    if (s->m_next < s->m_steps.size() && s->m_steps[s->m_next]())
        ++s->m_next;
    s->m_running = true;
    // One deadline covers the whole script. It is checked after the step, so a step that finishes
    // the script late still counts as done.
    if (s->m_next < s->m_steps.size() && ::GetTickCount64() > s->m_deadline) {
        s->m_failure = "step " + std::to_string(s->m_next) + " not done in time";
        // Skips the remaining steps; the menu and the dialogs are then closed so that the modal
        // call in Run can return.
        s->m_next = s->m_steps.size();
        if (InMenu())
            ::EndMenu();
        ::EnumThreadWindows(::GetCurrentThreadId(), &CloseAll, 0);
    }
}

void Script::Run(const std::function<void()>& modal, int timeoutMs) {
    g_script = this;
    m_deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    m_running = true;
    // The timer belongs to the thread, so `modal` must dispatch messages on this thread or no step
    // will run.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, &Tick);
    modal();
    ::KillTimer(nullptr, timer);
    m_running = false;
    g_script = nullptr;
    // A time-out has already set its own message, which is kept; this one covers a modal call that
    // returned with steps left over.
    if (!Done() && m_failure.empty())
        m_failure = "the modal loop ended at step " + std::to_string(m_next);
}

std::wstring Text(HWND hwnd) {
    const int n = ::GetWindowTextLengthW(hwnd);
    // One extra unit for the terminator. The reported length may exceed the real one, so the text
    // is cut to what was copied.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), n + 1)));
    return text;
}

std::wstring AppCaption() {
    const CString name = AfxGetAppName();
    // In code page 932 a character takes one or two bytes and becomes one UTF-16 unit, so the byte
    // length is room enough.
    std::wstring wide(static_cast<std::size_t>(name.GetLength()), L'\0');
    wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(
        932, 0, name.GetString(), name.GetLength(), wide.data(), name.GetLength())));
    return wide;
}

HWND FindDialog(const std::wstring& caption) {
    Search s{caption};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindTop, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

HWND FindMessageBox() {
    return FindDialog(AppCaption());
}

std::wstring MessageBoxText(HWND box) {
    return Text(::GetDlgItem(box, 0xFFFF));
}

void PressKey(HWND hwnd, UINT vk) {
    const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    const bool extended = vk == VK_HOME || vk == VK_END || vk == VK_UP || vk == VK_DOWN ||
                          vk == VK_LEFT || vk == VK_RIGHT || vk == VK_PRIOR || vk == VK_NEXT;
    // The layout of a real key message: repeat count 1, scan code from bit 16, extended flag in
    // bit 24. With scan code 0x50, VK_DOWN gives 0x01500001; the release adds bits 30 and 31 for
    // "was down" and "going up".
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? (1 << 24) : 0);
    ::PostMessageW(hwnd, WM_KEYDOWN, vk, down);
    ::PostMessageW(hwnd, WM_KEYUP, vk, down | (1u << 30) | (1u << 31));
}

// Posts finished characters straight to the control, so neither the keyboard layout nor the focus
// matters, and no key-down messages arise.
void TypeText(HWND edit, const std::wstring& text) {
    for (wchar_t c : text)
        ::PostMessageW(edit, WM_CHAR, c, 1);
}

// In each pair, true means release. SendInput feeds the system's input, so the keys go to the
// window with the focus and modifiers count as held until released: Shift+F10 is Shift down, F10
// down, F10 up, Shift up.
void TypeKeys(const std::vector<std::pair<UINT, bool>>& keys) {
    std::vector<INPUT> input(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [vk, up] = keys[i];
        input[i].type = INPUT_KEYBOARD;
        input[i].ki.wVk = static_cast<WORD>(vk);
        input[i].ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input[i].ki.dwFlags =
            (up ? KEYEVENTF_KEYUP : 0) | (vk == VK_APPS ? KEYEVENTF_EXTENDEDKEY : 0);
    }
    ::SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// Posted, since a click that opens a modal box would otherwise keep the calling step from
// returning.
void Click(HWND button) {
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

void AltSpace(HWND window) {
    // Bit 29 says that Alt is held. With scan code 0x39 for the space bar the value is 0x20390001.
    const LPARAM alt =
        1 | (static_cast<LPARAM>(::MapVirtualKeyW(VK_SPACE, MAPVK_VK_TO_VSC)) << 16) | (1 << 29);
    // The modal loop's TranslateMessage makes the WM_SYSCHAR of it, as for a real key.
    ::PostMessageW(window, WM_SYSKEYDOWN, VK_SPACE, alt);
}

bool InMenu() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (::GetGUIThreadInfo(::GetCurrentThreadId(), &info) &&
        (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0)
        return true;
    HWND popup = ::FindWindowW(L"#32768", nullptr);  // the class of popup menus
    return popup && ::IsWindowVisible(popup);
}

std::vector<int> SelectedRows(HWND list) {
    std::vector<int> rows;
    // Starting from -1 includes row 0. With rows 0 and 2 selected, the calls return 0, 2 and then
    // -1, which ends the loop.
    for (int i = -1;
         (i = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        rows.push_back(i);
    return rows;
}

std::wstring CellText(HWND list, int row, int column) {
    // Holds 259 characters and the terminator; longer text is cut.
    wchar_t buffer[260] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 260;
    const auto n = ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return std::wstring(buffer, static_cast<std::size_t>(n));
}

std::vector<std::uint32_t> ScreenPixels(HWND hwnd, int& w, int& h) {
    // What the screen shows once pending paints are done and the window system has shown
    // them; nothing is invalidated, as a paint of the main window runs the program's paint
    // handler, which would change what is being looked at.
    const ULONGLONG until = ::GetTickCount64() + 800;
    // Runs for the full 800 ms even when nothing is pending. The filter takes paint messages
    // alone, so posted input stays queued for the modal loop.
    while (::GetTickCount64() < until) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_PAINT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    ::GdiFlush();
    W32RECT r{};
    ::GetWindowRect(hwnd, &r);
    w = r.right - r.left;
    h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return {};
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height puts the top row first, the order Png reads.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // Copied before DeleteObject frees the bits. Rows of 32-bit pixels have no padding, so w * h
    // values lie in one run.
    std::vector<std::uint32_t> pixels(
        static_cast<const std::uint32_t*>(bits),
        static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(w) * h);
    ::SelectObject(mem, old);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

bool Screenshot(HWND hwnd, const std::string& name) {
    int w = 0, h = 0;
    const std::vector<std::uint32_t> pixels = ScreenPixels(hwnd, w, h);
    if (pixels.empty())
        return false;
    return SavePicture(name, w, h, pixels);
}

bool SavePicture(const std::string& name, int w, int h, const std::vector<std::uint32_t>& bgra) {
    // The result of creating the folder is ignored, as it usually exists already; if it cannot be
    // made, fopen fails and the function returns false.
    const std::string dir = TAVREL_SCREENSHOT_DIR;
    ::CreateDirectoryA(dir.c_str(), nullptr);
    // Runs at other resolutions name their pictures apart (hidpi.sh).
    const char* suffix = std::getenv("TAVREL_SCREENSHOT_SUFFIX");
    const std::string path = dir + "/" + name + (suffix ? suffix : "") + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const std::string png = Png(w, h, bgra);
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    std::fclose(f);
    return ok;
}

}  // namespace win32_test
