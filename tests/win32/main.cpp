// The Win32 window tests: the program's resources registered, the user interface readied.
// Under Wine the X11 driver's settings of this program are made first (they are read when
// a process starts, so the program starts itself once more when it had to make them):
// Decorated=N, so that Wine draws frames and captions, as no window manager runs beside
// Xvfb; for the exposure test's program ClientSideGraphics=N instead (exposure_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "res/res.h"
#include "support/system.h"
// The Win32 API after the program's headers.
#include "platform/win32/win32_api.h"

namespace {

// True when the settings were already in place; otherwise makes them and returns false.
bool WineSettingsInPlace() {
    wchar_t path[MAX_PATH];
    const W32DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    exe.erase(0, exe.find_last_of(L"\\/") + 1);
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe + L"\\X11 Driver";
#ifdef TAVREL_UNKEPT_PIXELS
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> wanted = {
        {L"ClientSideGraphics", L"N"}};
#else
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> wanted = {{L"Decorated", L"N"}};
#endif
    bool inPlace = true;
    for (const auto& [name, value] : wanted) {
        wchar_t current[16] = {};
        W32DWORD size = sizeof current;
        if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, current,
                           &size) == ERROR_SUCCESS &&
            std::wstring(current) == value)
            continue;
        inPlace = false;
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value,
                          static_cast<W32DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    }
    return inPlace;
}

int RunAgain() {
    std::wstring command = ::GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi))
        return 1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    W32DWORD status = 1;
    ::GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (testing_support::RunsUnderWine() && !WineSettingsInPlace())
        return RunAgain();
    ::testing::InitGoogleTest(&argc, argv);
    platform::SetResources(res::Resources());
    platform::InitializeUi();
    return RUN_ALL_TESTS();
}
