// The executable's Windows resources, as Explorer and the system read them: the version
// block, the string table, the icon and the manifest's effects (common controls 6,
// per-monitor DPI awareness).
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "res/resource.h"
// The Win32 API after the program's headers.
#include "platform/win32/win32_api.h"

namespace {

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    // The call returns the length it wrote, which becomes the string's length; a failure returns 0
    // and so gives an empty path.
    return std::wstring(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
}

TEST(WindowsResources, TheVersionBlockReadsAsExplorerShowsIt) {
    const std::wstring path = OwnPath();
    const W32DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    // VerQueryValueW hands out pointers into this buffer, not copies, so it must stay alive and
    // unresized until the last check.
    std::string block(size, '\0');
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half of the version packs two 16-bit numbers, the high word first: 0x00010000 is 1.0
    // and 0x00000001 is 0.1, together the 1, 0, 0, 1 of the strings below.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    // VOS__WINDOWS32, and below it VFT_APP: a 32-bit Windows API program, not a DLL.
    EXPECT_EQ(fixed->dwFileOS, 0x4u);
    EXPECT_EQ(fixed->dwFileType, 0x1u);

    // The value is an array of such pairs; only the first is looked at.
    struct {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    // Japanese, with 1200 for UTF-16 text.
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
        // The table's name is the translation pair in hexadecimal: 0411 for the language and 04b0
        // for code page 1200. If the pair changes, this path must change with it.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + f.name;
        ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                                     &length))
            << static_cast<int>(query.size());
        EXPECT_EQ(std::wstring(value), f.value);
    }
}

TEST(WindowsResources, StringTableIconAndManifest) {
    wchar_t text[128] = {};
    // Returns the number of characters copied, 0 when the string is missing.
    ASSERT_GT(::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 128), 0);
    EXPECT_EQ(std::wstring(text), L"TavrelAdmin のﾊﾞｰｼﾞｮﾝ情報(&A)...");

    // Loaded without LR_SHARED, so this handle is the test's own to destroy.
    HICON icon = static_cast<HICON>(::LoadImageW(
        ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 16, 16, 0));
    EXPECT_NE(icon, nullptr) << "the icon has a 16-pixel image";
    if (icon)
        ::DestroyIcon(icon);
    // With LR_SHARED the system keeps the handle, so it is not destroyed here.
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

// These sizes drive both the alpha checks and the picture's columns. Each column is 256 pixels
// wide plus a 16-pixel gap, so a size above 256 would not fit.
constexpr int kIconSizes[] = {16, 24, 32, 48, 256};

// The icon at each size on light and dark ground, at its size and enlarged, drawn by
// DrawIconEx as the shell draws it, into `dc` of the sheet's size.
void DrawIconSheet(HDC dc, int width, int height) {
    const COLORREF grounds[] = {RGB(0xF0, 0xF0, 0xF0), RGB(0x30, 0x30, 0x30)};
    for (int g = 0; g < 2; ++g) {
        // With the test's height of 608 the halves are rows 0 to 304 and 304 to 608.
        W32RECT half{0, g * height / 2, width, (g + 1) * height / 2};
        HBRUSH brush = ::CreateSolidBrush(grounds[g]);
        ::FillRect(dc, &half, brush);
        ::DeleteObject(brush);
        for (int i = 0; i < static_cast<int>(std::size(kIconSizes)); ++i) {
            const int size = kIconSizes[i];
            HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                         MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                         IMAGE_ICON, size, size, 0));
            // Columns start at 16, 288, 560, 832 and 1104. The enlarged icon starts 48 rows into
            // the half and ends at 304, the half's full height.
            const int x = 16 + i * (256 + 16), top = half.top + 16;
            // At 256 the enlarged drawing below is already the icon at its own size.
            if (size < 256)
                ::DrawIconEx(dc, x, top, icon, size, size, 0, nullptr, DI_NORMAL);
            ::DrawIconEx(dc, x, top + 32, icon, 256, 256, 0, nullptr, DI_NORMAL);
            ::DestroyIcon(icon);
        }
    }
}

// The icon as the system loads it has each size a desktop asks for, in 32-bit colour with
// alpha: clear corners, anti-aliased edges, an opaque middle.
TEST(WindowsResources, IconHasEachSizeIn32BitColourWithAlpha) {
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                     MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                     size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        // GetIconInfo creates new bitmaps for colour and mask, which the caller must delete apart
        // from the icon.
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap{};
        ASSERT_NE(::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        EXPECT_EQ(bitmap.bmBitsPixel, 32);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = size;
        // A negative height asks for rows from the top down; otherwise row 0 would be the bottom
        // one and the alpha lookup by y would be upside down.
        bi.bmiHeader.biHeight = -size;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
        HDC screen = ::GetDC(nullptr);
        // Returns the number of rows copied, so anything but the size means an incomplete read.
        EXPECT_EQ(::GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &bi, DIB_RGB_COLORS),
                  size);
        ::ReleaseDC(nullptr, screen);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
        int partial = 0, opaque = 0;
        for (std::uint32_t p : pixels) {
            // A 32-bit pixel reads as 0xAARRGGBB, so the top byte is alpha: 0 is clear, 255
            // opaque, and anything between is a blended edge.
            const unsigned a = p >> 24;
            partial += a > 0 && a < 255;
            opaque += a == 255;
        }
        const auto alpha = [&](int x, int y) { return pixels[y * size + x] >> 24; };
        EXPECT_EQ(alpha(0, 0), 0u) << "a clear corner";
        EXPECT_EQ(alpha(size / 2, size / 2), 255u);
        // The bounds grow with the icon: at 16 pixels, more than 8 blended pixels and more than
        // 128 opaque ones out of 256.
        EXPECT_GT(partial, size / 2) << "anti-aliased edges";
        EXPECT_GT(opaque, size * size / 2);
    }

    // The picture: screenshots/icons.png.
    const int width = static_cast<int>(std::size(kIconSizes)) * (256 + 16) + 16;
    // Two halves of 304 rows make 608, and five columns make the width 1376. DrawIconSheet relies
    // on the same 16, 32 and 256 spacing, so change them together.
    const int height = 2 * (256 + 48);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    // The section's pixels lie in memory that `bits` points to, and they are freed with the
    // bitmap.
    HBITMAP picture = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(picture, nullptr);
    // The former bitmap is kept to be selected back, since one still selected into a DC cannot be
    // deleted.
    HGDIOBJ old = ::SelectObject(dc, picture);
    DrawIconSheet(dc, width, height);
    ::GdiFlush();
    // GDI may batch its drawing, hence the flush before memory is read directly. The pixels are
    // copied out because deleting the bitmap frees `bits`.
    std::vector<std::uint32_t> pixels(
        static_cast<const std::uint32_t*>(bits),
        static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(width) * height);
    ::SelectObject(dc, old);
    ::DeleteObject(picture);
    ::DeleteDC(dc);
    // GDI's fills do not set the alpha byte, so without this the ground could be saved as
    // transparent.
    for (std::uint32_t& p : pixels)
        p |= 0xFF000000u;  // drawn on opaque ground
    EXPECT_TRUE(win32_test::SavePicture("icons", width, height, pixels));
}

}  // namespace
