// Starts a Windows program as a user would, waits for its first window, prints that
// window's title (UTF-8), closes it as the close box would (WM_CLOSE) and reports how the
// program ended: exit 0 when it showed a window and then ended within the time allowed.
//   start_and_close PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindWindowOf(HWND wnd, LPARAM lParam) {
    auto* s = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    if (pid == s->pid && ::IsWindowVisible(wnd)) {
        s->found = wnd;
        return FALSE;
    }
    return TRUE;
}

std::string Utf8(const std::wstring& text) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc != 2) {
        std::fprintf(stderr, "usage: start_and_close PROGRAM.exe\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        std::fprintf(stderr, "cannot start the program: error %lu\n", ::GetLastError());
        return 1;
    }
    // WaitForInputIdle returns once the program waits for input, its first window shown;
    // a window still on its way gets a few short looks more.
    Search search{pi.dwProcessId, nullptr};
    ::WaitForInputIdle(pi.hProcess, 30000);
    for (int i = 0; i < 50 && ::WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0; ++i) {
        ::EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            break;
        ::Sleep(100);
    }
    if (!search.found) {
        std::fprintf(stderr, "the program showed no window\n");
        ::TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    wchar_t title[256] = {};
    ::GetWindowTextW(search.found, title, 256);
    std::printf("window: %s\n", Utf8(title).c_str());
    std::fflush(stdout);
    ::PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the program did not end after its window was closed\n");
        ::TerminateProcess(pi.hProcess, 1);
        return 1;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    std::printf("exit code: %lu\n", code);
    return 0;
}
