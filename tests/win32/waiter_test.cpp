// The GUI's blocking wait: while a socket call waits, windows paint, timers run and other
// programs' sent messages are answered, input stays queued for after the call, and the wait
// ends when the socket is ready.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/detail/gui_hooks.h"
#include "platform/waiter.h"
#include "support/net.h"
// The Win32 API after the program's headers.
#include "platform/win32/win32_api.h"

namespace {

struct Seen {
    int paints = 0;
    int keys = 0;
    int timers = 0;
};
Seen g_seen;

LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            ::BeginPaint(hwnd, &ps);
            ::EndPaint(hwnd, &ps);
            ++g_seen.paints;
            return 0;
        }
        case WM_KEYDOWN:
            ++g_seen.keys;
            return 0;
        case WM_TIMER:
            ++g_seen.timers;
            return 0;
        default:
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// A shown top-level window that counts what it handles, its first paint done.
HWND ProbeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavrelWaitProbe";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    10, 10, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    return window;
}

// Runs send_probe.exe (beside this program) against `window`; its exit code, or -1 when it
// did not run or end.
int SendProbe(HWND window, int timeoutMs) {
    wchar_t path[MAX_PATH];
    std::wstring exe(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
    exe.erase(exe.find_last_of(L"\\/") + 1);
    exe += L"send_probe.exe";
    std::wstring command = L"\"" + exe + L"\" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(window)) + L" " +
                           std::to_wstring(timeoutMs);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    W32DWORD status = static_cast<W32DWORD>(-1);
    if (::WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(pi.hProcess, &status);
    else
        ::TerminateProcess(pi.hProcess, 3);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

TEST(GuiWaiter, PaintsAndRunsTimersWhileWaitingAndKeepsInputForAfter) {
    HWND window = ProbeWindow();
    ASSERT_NE(window, nullptr);
    MSG msg;

    testing_support::net::Handle peer = testing_support::net::kNone,
                                 mine = testing_support::net::kNone;
    ASSERT_TRUE(testing_support::net::PacketPair(peer, mine));
    platform::BlockingWaiter* waiter = platform::detail::GuiWaiter();
    ASSERT_NE(waiter, nullptr) << "a thread with windows waits through the GUI";

    g_seen = {};
    ::PostMessageW(window, WM_KEYDOWN, 'A', 1);
    ::InvalidateRect(window, nullptr, TRUE);
    ::SetTimer(window, 1, 20, nullptr);
    std::thread sender([peer] {
        ::Sleep(400);
        testing_support::net::SendAll(peer, "x");
    });
    const ULONGLONG start = ::GetTickCount64();
    const int ready = waiter->Wait(static_cast<SOCKET>(mine), platform::kWaitRead, 10000);
    const ULONGLONG waited = ::GetTickCount64() - start;
    sender.join();
    const Seen during = g_seen;
    ::KillTimer(window, 1);

    EXPECT_GT(ready, 0);
    EXPECT_GE(waited, 300u) << "it waited for the data";
    EXPECT_GE(during.paints, 1);
    EXPECT_GE(during.timers, 1);
    EXPECT_EQ(during.keys, 0) << "input waits for the end of the call";

    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    EXPECT_EQ(g_seen.keys, 1) << "and is handled after it";

    // Nothing arrives: the wait ends at its time-out, with 0.
    char byte;
    testing_support::net::Receive(static_cast<testing_support::net::Handle>(mine), &byte, 1, 100);
    EXPECT_EQ(waiter->Wait(static_cast<SOCKET>(mine), platform::kWaitRead, 200), 0);

    testing_support::net::Close(peer);
    testing_support::net::Close(mine);
    ::DestroyWindow(window);
}

// Without this the system would call the window hung while it waits for a reply, paint it
// over with "not responding" and offer to end the program. Nothing paints or ticks here, so
// only the sent message itself can wake the wait.
TEST(GuiWaiter, AnswersAnotherProgramsSentMessageAtOnceAndStillHoldsInput) {
    HWND window = ProbeWindow();
    ASSERT_NE(window, nullptr);
    testing_support::net::Handle peer = testing_support::net::kNone,
                                 mine = testing_support::net::kNone;
    ASSERT_TRUE(testing_support::net::PacketPair(peer, mine));
    platform::BlockingWaiter* waiter = platform::detail::GuiWaiter();
    ASSERT_NE(waiter, nullptr);

    g_seen = {};
    int probe = -2;
    Seen duringProbe;
    std::thread other([&] {
        ::PostMessageW(window, WM_KEYDOWN, 'A', 1);  // typed while the reply is held
        ::Sleep(100);                                // the wait has begun
        probe = SendProbe(window, 1000);
        duringProbe = g_seen;
        testing_support::net::SendAll(peer, "x");  // the reply comes
    });
    const int ready = waiter->Wait(static_cast<SOCKET>(mine), platform::kWaitRead, 20000);
    other.join();

    EXPECT_GT(ready, 0);
    EXPECT_EQ(probe, 0) << "the other program's SendMessageTimeout was answered within 1 s";
    EXPECT_EQ(duringProbe.keys, 0) << "input waits for the end of the call";
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    EXPECT_EQ(g_seen.keys, 1) << "and is handled after it";

    testing_support::net::Close(peer);
    testing_support::net::Close(mine);
    ::DestroyWindow(window);
}

}  // namespace
