// Drives TavrelAdmin.exe from outside, as the administrator does, through one session:
// connect, list, add an account with a Japanese name, modify it, delete it, change the
// administrator password and add an account with the new one, then quit. Keys, characters
// and clicks are posted to the program's windows, which are found by class and caption.
//   e2e_driver <TavrelAdmin.exe> <port> <administrator password>
// Exit status 0 when every step was seen through and the program ended by itself.
#include <cstdio>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

DWORD g_pid = 0;
HANDLE g_process = nullptr;

std::wstring Text(HWND hwnd) {
    wchar_t buffer[512] = {};
    // WM_GETTEXT crosses process boundaries; GetWindowText does not for other processes' controls.
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                          5000, nullptr);
    return buffer;
}

struct Search {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    if (pid == g_pid && std::wstring(cls) == L"#32770" && ::IsWindowVisible(hwnd) &&
        ::IsWindowEnabled(hwnd) && Text(hwnd) == s->caption) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const std::wstring& caption) {
    Search s{caption};
    ::EnumWindows(&FindTop, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "e2e driver: %s\n", what);
    if (HWND box = Find(L"TavrelAdmin")) {
        const std::wstring text = Text(::GetDlgItem(box, 0xFFFF));
        std::fprintf(stderr, "e2e driver: a message box says: %ls\n", text.c_str());
    }
    if (g_process)
        ::TerminateProcess(g_process, 3);
    std::exit(2);
}

// The program has handled everything posted to it so far.
void Settle() {
    ::WaitForInputIdle(g_process, 10000);
    ::Sleep(150);
    ::WaitForInputIdle(g_process, 10000);
}

HWND WaitFor(const std::wstring& caption, const char* what) {
    for (int i = 0; i < 300; ++i) {
        if (HWND w = Find(caption)) {
            Settle();
            return w;
        }
        if (Find(L"TavrelAdmin"))
            Fail(what);
        ::Sleep(100);
    }
    Fail(what);
}

void WaitGone(HWND w, const char* what) {
    for (int i = 0; i < 300 && ::IsWindow(w) && ::IsWindowVisible(w); ++i)
        ::Sleep(100);
    if (::IsWindow(w) && ::IsWindowVisible(w))
        Fail(what);
    Settle();
}

void Type(HWND edit, const std::wstring& text) {
    ::PostMessageW(edit, EM_SETSEL, 0, -1);  // what is typed replaces the field
    for (wchar_t c : text)
        ::PostMessageW(edit, WM_CHAR, c, 1);
}

void Click(HWND dialog, int id) {
    ::PostMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void Key(HWND hwnd, UINT vk) {
    const LPARAM l =
        1 | (static_cast<LPARAM>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16) | (1 << 24);
    ::PostMessageW(hwnd, WM_KEYDOWN, vk, l);
    ::PostMessageW(hwnd, WM_KEYUP, vk, l | (1u << 30) | (1u << 31));
}

// Control IDs of the program's templates (res/resource.h).
constexpr int kServerName = 1008, kPort = 1009, kAdminPassword = 1010;
constexpr int kChangePassword = 1004, kAddUser = 1005, kModifyUser = 1006, kDeleteUser = 1007;
constexpr int kUserId = 1011, kPassword = 1012, kPasswordConfirm = 1013, kUserName = 1014;
constexpr int kShared = 1018, kNewPassword = 1016, kNewPasswordConfirm = 1017, kUserList = 1017;

const std::wstring kMain = L"Tavrel 管理ツール";
const std::wstring kUserInfo = L"ユーザ情報";

void FillUser(const std::wstring& id, const std::wstring& password, const std::wstring& name,
              bool tickShared) {
    HWND d = WaitFor(kUserInfo, "no user information dialog");
    if (!id.empty())
        Type(::GetDlgItem(d, kUserId), id);
    if (!password.empty()) {
        Type(::GetDlgItem(d, kPassword), password);
        Type(::GetDlgItem(d, kPasswordConfirm), password);
    }
    if (!name.empty())
        Type(::GetDlgItem(d, kUserName), name);
    if (tickShared)
        Click(d, kShared);
    Settle();
    Click(d, IDOK);
    WaitGone(d, "the user information dialog stays");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: e2e_driver <TavrelAdmin.exe> <port> <administrator password>\n");
        return 2;
    }
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
        Fail("cannot start TavrelAdmin.exe");
    g_process = pi.hProcess;
    g_pid = pi.dwProcessId;

    HWND connect = WaitFor(L"サーバー接続", "no connection dialog");
    Type(::GetDlgItem(connect, kServerName), L"127.0.0.1");
    Type(::GetDlgItem(connect, kPort), argv[2]);
    Type(::GetDlgItem(connect, kAdminPassword), argv[3]);
    Settle();
    Click(connect, IDOK);

    HWND main = WaitFor(kMain, "no main window");
    HWND list = ::GetDlgItem(main, kUserList);

    Click(main, kAddUser);
    FillUser(L"taro", L"pw-1", L"山田太郎", true);

    Key(list, VK_HOME);
    Settle();
    Click(main, kModifyUser);
    FillUser(L"", L"", L"山田次郎", false);

    Key(list, VK_HOME);
    Settle();
    Click(main, kDeleteUser);
    Settle();

    Click(main, kChangePassword);
    HWND change = WaitFor(L"管理者パスワード変更", "no administrator password dialog");
    Type(::GetDlgItem(change, kNewPassword), L"second admin pw");
    Type(::GetDlgItem(change, kNewPasswordConfirm), L"second admin pw");
    Settle();
    Click(change, IDOK);
    WaitGone(change, "the administrator password dialog stays");

    // Logs in with the new password.
    Click(main, kAddUser);
    FillUser(L"u1", L"p", L"後から", false);

    if (Find(L"TavrelAdmin"))
        Fail("a message box is open");
    Click(main, IDOK);
    if (::WaitForSingleObject(g_process, 20000) != WAIT_OBJECT_0)
        Fail("TavrelAdmin.exe does not end");
    DWORD status = 1;
    ::GetExitCodeProcess(g_process, &status);
    return status == 0 ? 0 : 1;
}
