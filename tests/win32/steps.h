// Steps of the window tests' scripts and the main window's fixture: a fake server with
// five accounts that the main window lists at start.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/settings.h"
#include "support/fake_server.h"
// The Win32 API after the program's headers (platform/win32/win32_api.h).
#include "driver.h"

namespace win32_test {

inline const std::wstring kAdminCaption = L"Tavrel 管理ツール";

// A step that waits for a condition.
inline Script::Step Until(std::function<bool()> condition) {
    return [condition = std::move(condition)] { return condition(); };
}
// The list's selection once it has settled on something other than `before`.
inline bool Changed(HWND list, const std::vector<int>& before, std::vector<int>& now) {
    now = SelectedRows(list);
    return !now.empty() && now != before;
}

// A step that lets `ms` pass (for the window system's own round trips).
inline Script::Step Pause(int ms) {
    ULONGLONG until = 0;
    return [until, ms]() mutable {
        if (until == 0)
            until = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
        return ::GetTickCount64() >= until;
    };
}

// A step that does something once.
inline Script::Step Do(std::function<void()> action) {
    return [action = std::move(action)] {
        action();
        return true;
    };
}

// Waits for the message box, records its text and answers OK.
inline Script::Step AnswerBox(std::wstring& seen, const char* screenshot = nullptr) {
    return [&seen, screenshot] {
        HWND box = FindMessageBox();
        if (!box)
            return false;
        seen = MessageBoxText(box);
        if (screenshot)
            Screenshot(box, screenshot);
        Click(::GetDlgItem(box, IDOK));
        return true;
    };
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<testing_support::Record> accounts;
        for (int i = 1; i <= 5; ++i)
            accounts.push_back(
                {"user" + std::to_string(i), "pw", "\x96\xbc\x91\x4f" + std::to_string(i), i % 2});
        m_server = std::make_unique<testing_support::FakeServer>();
        m_server->OtherwiseRun(testing_support::ServeRecords(std::move(accounts)));
        g_strServer = CString("127.0.0.1");
        g_nPort = m_server->port();
        g_strAdminPassword = CString("admin");
    }
    std::unique_ptr<testing_support::FakeServer> m_server;
};

}  // namespace win32_test
