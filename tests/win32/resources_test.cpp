// The executable's Windows resources, as Explorer and the system read them: the version
// block, the string table, the icon and the manifest's effects (common controls 6,
// per-monitor DPI awareness).
#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"
// The Win32 API after the program's headers.
#include "platform/win32/win32_api.h"

namespace {

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    return std::wstring(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
}

TEST(WindowsResources, TheVersionBlockReadsAsExplorerShowsIt) {
    const std::wstring path = OwnPath();
    const W32DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileOS, 0x4u);
    EXPECT_EQ(fixed->dwFileType, 0x1u);

    struct {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(translation->language, 0x0411);
    EXPECT_EQ(translation->codePage, 1200);

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } fields[] = {
        {L"FileDescription", L"TavrelAdmin MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"InternalName", L"TavrelAdmin"},
        {L"OriginalFilename", L"TavrelAdmin.EXE"},
        {L"ProductName", L"TavrelAdmin ｱﾌﾟﾘｹｰｼｮﾝ"},
        {L"ProductVersion", L"1, 0, 0, 1"},
    };
    for (const auto& f : fields) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + f.name;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                     &length))
            << static_cast<int>(query.size());
        EXPECT_EQ(std::wstring(value), f.value);
    }
}

TEST(WindowsResources, StringTableIconAndManifest) {
    wchar_t text[128] = {};
    ASSERT_GT(::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 128), 0);
    EXPECT_EQ(std::wstring(text), L"TavrelAdmin のﾊﾞｰｼﾞｮﾝ情報(&A)...");

    HICON icon = static_cast<HICON>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(icon, nullptr) << "the icon has a 16-pixel image";
    if (icon)
        ::DestroyIcon(icon);
    EXPECT_NE(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                           32, 32, LR_SHARED),
              nullptr);

    // Common controls 6, as the manifest asks: the process's activation context sends
    // comctl32.dll to that assembly.
    ACTCTX_SECTION_KEYED_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                           L"comctl32.dll", &data));

    // Per-monitor DPI awareness, as the manifest asks: the system scales nothing itself.
    EXPECT_EQ(::GetAwarenessFromDpiAwarenessContext(::GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
