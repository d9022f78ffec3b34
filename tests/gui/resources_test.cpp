// The resources as registered: string table, version block, icon and dialog templates.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cstring>
#include <iterator>
#include <string>

#include "gui_test.h"
#include "platform/qt/ui/test_hooks.h"
#include "platform/ui/resources.h"
#include "res/res.h"
#include "res/resource.h"

using testing_support::Sjis;

namespace {

TEST(Resources, IdentifiersHaveTheirValues) {
    EXPECT_EQ(IDD_ABOUTBOX, 100u);
    EXPECT_EQ(IDS_ABOUTBOX, 101u);
    EXPECT_EQ(IDD_ADMIN_DIALOG, 102u);
    EXPECT_EQ(IDR_MAINFRAME, 128u);
    EXPECT_EQ(IDD_CONNECT, 129u);
    EXPECT_EQ(IDD_USERINFO, 130u);
    EXPECT_EQ(IDD_ADMIN_PASSWORD, 131u);
    EXPECT_EQ(IDM_ABOUTBOX, 0x0010u);
    // Parallel to the array below, entry by entry, so a new identifier needs its value at the same
    // position. IDC_NEW_PASSWORD_CONFIRM and IDC_USER_LIST both have 1017, which works because
    // they sit in different dialogs; 1015 is not among the values.
    const int controls[] = {IDC_CHANGE_PASSWORD,      IDC_ADD_USER,    IDC_MODIFY_USER,
                            IDC_DELETE_USER,          IDC_SERVER_NAME, IDC_PORT,
                            IDC_ADMIN_PASSWORD,       IDC_USER_ID,     IDC_PASSWORD,
                            IDC_PASSWORD_CONFIRM,     IDC_USER_NAME,   IDC_NEW_PASSWORD,
                            IDC_NEW_PASSWORD_CONFIRM, IDC_USER_LIST,   IDC_SHARED};
    const int expected[] = {1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011,
                            1012, 1013, 1014, 1016, 1017, 1017, 1018};
    for (std::size_t i = 0; i < std::size(controls); ++i)
        EXPECT_EQ(controls[i], expected[i]);
}

TEST(Resources, StringTableHoldsTheAboutEntryInCodePage932) {
    CString text;
    ASSERT_TRUE(text.LoadString(IDS_ABOUTBOX));
    // Checked twice: through the test's converter, and below against literal bytes, which do not
    // depend on that converter.
    EXPECT_EQ(text.bytes(), Sjis("TavrelAdmin のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    // "の" 82 CC, half-width katakana one byte each, "情報" 8F EE 95 F1.
    EXPECT_EQ(text.bytes(),
              "TavrelAdmin \x82\xCC\xCA\xDE\xB0\xBC\xDE\xAE\xDD\x8F\xEE\x95\xF1(&A)...");
    // Starts non-empty, so the test shows that a failed load clears the string and does not leave
    // the old text.
    CString missing("stale");
    EXPECT_FALSE(missing.LoadString(999));
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(res::Resources().strings.size(), 1u);
}

TEST(Resources, VersionBlockFieldByField) {
    const platform::VersionResource* v = platform::FindVersionResource();
    ASSERT_NE(v, nullptr);
    const WORD version[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v->fixed.fileVersion[i], version[i]) << i;
        EXPECT_EQ(v->fixed.productVersion[i], version[i]) << i;
    }
    EXPECT_EQ(v->fixed.fileFlagsMask, 0x3Fu);
    EXPECT_EQ(v->fixed.fileFlags, 0u);
    EXPECT_EQ(v->fixed.fileOS, 4u);
    EXPECT_EQ(v->fixed.fileType, 1u);
    EXPECT_EQ(v->fixed.fileSubtype, 0u);
    // The key spells language and code page in hexadecimal: 0411 and 04b0, which is 1200. It has
    // to agree with the two translation fields below.
    EXPECT_STREQ(v->blockKey, "041104b0");
    EXPECT_EQ(v->translationLanguage, 0x0411);
    EXPECT_EQ(v->translationCodePage, 1200);
    const struct {
        const char* name;
        const char* value;
    } fields[] = {
        {"FileDescription", "TavrelAdmin MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "TavrelAdmin"},
        {"OriginalFilename", "TavrelAdmin.EXE"},
        {"ProductName", "TavrelAdmin ｱﾌﾟﾘｹｰｼｮﾝ"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    // An assertion, not an expectation, because the loop indexes v->strings by the size of this
    // table.
    ASSERT_EQ(v->strings.size(), std::size(fields));
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_STREQ(v->strings[i].name, fields[i].name);
        EXPECT_STREQ(v->strings[i].value, fields[i].value);
        // The entries are checked by position above and by name here, so both the order and the
        // lookup are fixed.
        EXPECT_STREQ(v->Find(fields[i].name), fields[i].value);
    }
    // A name that is not in the block gives null, not an empty string.
    EXPECT_EQ(v->Find("LegalCopyright"), nullptr);
}

// Reads a little-endian number of up to four bytes, starting with the highest: 28 00 00 00 gives
// 0x28, or 40. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into
// the result. The caller must make sure that the range lies inside the array.
std::uint32_t Le(const QByteArray& b, int at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The icon has each size a desktop asks for, in 32-bit colour with alpha: anti-aliased edges
// (partly covered pixels), clear corners, opaque middle. A picture of each size, drawn at
// its size and enlarged, on light and dark ground, goes to screenshots/icons.png.
TEST(Resources, IconHasEachSizeIn32BitColourWithAlpha) {
    QFile file(QStringLiteral(":/res/TavrelAdmin.ico"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    const int sizes[] = {16, 24, 32, 48, 256};
    constexpr int kImages = static_cast<int>(std::size(sizes));
    // A 6-byte header and 16 bytes for each directory entry, 86 bytes for five images, must be
    // present before the fields are read.
    ASSERT_GE(ico.size(), 6 + kImages * 16);
    EXPECT_EQ(Le(ico, 0, 2), 0u);  // reserved
    EXPECT_EQ(Le(ico, 2, 2), 1u);  // icon
    ASSERT_EQ(Le(ico, 4, 2), static_cast<std::uint32_t>(kImages));
    for (int i = 0; i < kImages; ++i) {
        SCOPED_TRACE(sizes[i]);
        const int entry = 6 + 16 * i;
        // Width and height are single bytes, so 256 is stored as 0, while 48 stays 48.
        EXPECT_EQ(Le(ico, entry, 1), static_cast<std::uint32_t>(sizes[i] % 256));  // 0: 256
        EXPECT_EQ(Le(ico, entry + 1, 1), static_cast<std::uint32_t>(sizes[i] % 256));
        EXPECT_EQ(Le(ico, entry + 2, 1), 0u);   // no palette
        EXPECT_EQ(Le(ico, entry + 6, 2), 32u);  // bits per pixel
        // The last field of the entry gives where the image data starts, counted from the
        // beginning of the file.
        const int offset = static_cast<int>(Le(ico, entry + 12, 4));
        // Leaves room for the 40-byte header that is read at this offset.
        ASSERT_LT(offset + 40, ico.size());
        if (sizes[i] == 256) {
            EXPECT_EQ(ico.mid(offset, 8),
                      QByteArray("\x89PNG\r\n\x1a\n", 8));  // as Windows keeps it
            // A PNG has no BITMAPINFOHEADER, so the checks below do not apply to it.
            continue;
        }
        EXPECT_EQ(Le(ico, offset, 4), 40u);  // BITMAPINFOHEADER
        EXPECT_EQ(Le(ico, offset + 4, 4), static_cast<std::uint32_t>(sizes[i]));
        // In an icon this height covers the colour rows and the mask rows together, so the
        // 32-pixel image says 64.
        EXPECT_EQ(Le(ico, offset + 8, 4), static_cast<std::uint32_t>(2 * sizes[i]));
        EXPECT_EQ(Le(ico, offset + 14, 2), 32u);
    }

    HICON icon = platform::LoadIconResource(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(platform::LoadIconResource(IDR_MAINFRAME), icon);  // shared
    EXPECT_EQ(platform::LoadIconResource(999), nullptr);
    const QIcon q = platform::test::IconOf(icon);
    const QColor grounds[] = {QColor(0xF0, 0xF0, 0xF0), QColor(0x30, 0x30, 0x30)};
    // Five columns of 272 plus a margin of 16 make 1376 pixels across; two bands of 304 plus 16
    // make 624 down.
    QImage sheet(kImages * (256 + 16) + 16, 2 * (256 + 48) + 16, QImage::Format_RGB32);
    sheet.fill(grounds[0]);
    QPainter painter(&sheet);
    // The lower half, from row 312, becomes the dark ground; the fill above left the rest light.
    painter.fillRect(0, sheet.height() / 2, sheet.width(), sheet.height() / 2, grounds[1]);
    for (int i = 0; i < kImages; ++i) {
        const int size = sizes[i];
        SCOPED_TRACE(size);
        // Makes sure that the size is really in the icon, because QIcon would otherwise scale down
        // a larger picture and the pixel checks would judge that one.
        EXPECT_TRUE(q.availableSizes().contains(QSize(size, size)));
        const QImage image = q.pixmap(QSize(size, size)).toImage();
        // The loops below address pixels by size, so the image must have exactly these dimensions.
        ASSERT_EQ(image.size(), QSize(size, size));
        ASSERT_TRUE(image.hasAlphaChannel());
        int partial = 0, opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int a = qAlpha(image.pixel(x, y));
                // A comparison adds 1 or 0, so this counts the partly covered pixels.
                partial += a > 0 && a < 255;
                opaque += a == 255;
            }
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "a clear corner";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        // The limit grows with the edge length, not the area: more than 8 such pixels at size 16,
        // more than 128 at 256.
        EXPECT_GT(partial, size / 2) << "anti-aliased edges";
        // More than half the area must be solid, for example over 128 of the 256 pixels at size
        // 16.
        EXPECT_GT(opaque, size * size / 2);
        // At its size on each ground, and enlarged by whole pixels below it.
        const int x = 16 + i * (256 + 16);
        for (int g = 0; g < 2; ++g) {
            // The light band starts at row 16 and the dark one at 16 + 312 = 328.
            const int top = 16 + g * (sheet.height() / 2);
            // The 256-pixel image is skipped here because the draw below already shows it at its
            // own size.
            if (size < 256)
                painter.drawImage(x, top, image);
            painter.drawImage(QRect(x, top + 32, 256, 256), image);
        }
    }
    // Painting must be finished before the sheet is converted to a pixmap.
    painter.end();
    // The screenshot helper is handed a widget, so a label of the sheet's size carries the
    // picture.
    QLabel picture;
    picture.setPixmap(QPixmap::fromImage(sheet));
    picture.resize(sheet.size());
    EXPECT_FALSE(gui_test::SaveScreenshot(&picture, QStringLiteral("icons")).isEmpty());
}

// One control of a template as the resources must hold it.
struct Control {
    int id;
    platform::ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    DWORD style;  // bits that must be set
};

// A dialog as the resources must hold it. Its style and exStyle are compared exactly, unlike a
// control's style, where further bits may be set.
struct Dialog {
    UINT id;
    const char* name;
    const char* caption;
    int cx, cy;
    DWORD style;
    DWORD exStyle;
    std::vector<Control> controls;
};

// Looks the template up by its identifier and compares it with the wanted one. The font, point
// size and language are the same for each dialog and so are fixed here and not in the tables.
void ExpectTemplate(const Dialog& want) {
    SCOPED_TRACE(want.name);
    const platform::DialogTemplate* t = platform::FindDialogTemplate(want.id);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, want.name);
    EXPECT_STREQ(t->caption, want.caption);
    EXPECT_STREQ(t->fontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(t->pointSize, 9);
    EXPECT_EQ(t->cx, want.cx);
    EXPECT_EQ(t->cy, want.cy);
    EXPECT_EQ(t->style, want.style);
    EXPECT_EQ(t->exStyle, want.exStyle);
    // Follows from the exact comparison as long as the table is right; stated separately so that a
    // table entry with one of these bits fails too.
    EXPECT_EQ(t->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_EQ(t->language, 0x0411);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(t->controls.size(), want.controls.size());
    for (std::size_t i = 0; i < want.controls.size(); ++i) {
        // Counts from 1 in failure messages. The position is needed because several controls of a
        // dialog can share IDC_STATIC.
        SCOPED_TRACE(i + 1);
        const platform::ControlTemplate& c = t->controls[i];
        const Control& w = want.controls[i];
        EXPECT_EQ(c.id, w.id);
        EXPECT_EQ(c.kind, w.kind);
        EXPECT_STREQ(c.text, w.text);
        EXPECT_EQ(c.x, w.x);
        EXPECT_EQ(c.y, w.y);
        EXPECT_EQ(c.cx, w.cx);
        EXPECT_EQ(c.cy, w.cy);
        // Passes when each wanted bit is set, whatever else is. A wanted style of 0 therefore
        // checks nothing.
        EXPECT_EQ(c.style & w.style, w.style);
    }
}

using K = platform::ControlKind;
// The frame common to the five dialogs; IDD_ADMIN_DIALOG alone adds WS_VISIBLE to it.
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kTab = WS_TABSTOP;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// Controls are compared position by position, so moving one in the resources fails here even if
// nothing else about it changes. That order is also the order in which Tab visits them.
TEST(Resources, DialogTemplatesHoldTheirControlsInTabOrder) {
    // The buttons come first in the list although they sit at the bottom, at y 72, so Tab goes
    // from OK and Cancel to the edit fields.
    ExpectTemplate(
        {IDD_CONNECT,
         "IDD_CONNECT",
         "サーバー接続",
         283,
         93,
         kDialog,
         0,
         {
             {IDOK, K::DefPushButton, "OK", 74, 72, 50, 14, kTab},
             {IDCANCEL, K::PushButton, "ｷｬﾝｾﾙ", 163, 72, 50, 14, kTab},
             {IDC_STATIC, K::StaticText, "サーバー名", 7, 14, 35, 8, 0},
             {IDC_SERVER_NAME, K::Edit, "", 51, 11, 118, 14, kEdit},
             {IDC_STATIC, K::StaticText, "ポート番号", 188, 14, 32, 8, 0},
             {IDC_PORT, K::Edit, "", 229, 11, 40, 14, kEdit | ES_NUMBER},
             {IDC_STATIC, K::StaticText, "管理者\u3000\u3000パスワード", 7, 41, 33, 21, 0},
             {IDC_ADMIN_PASSWORD, K::Edit, "", 51, 41, 119, 14, kEdit | ES_PASSWORD},
         }});
    // Here OK comes last, after the icon and the texts, none of which is required to be a tab
    // stop.
    ExpectTemplate(
        {IDD_ABOUTBOX,
         "IDD_ABOUTBOX",
         "Tavrel のﾊﾞｰｼﾞｮﾝ情報",
         235,
         55,
         kDialog,
         0,
         {
             {IDC_STATIC, K::StaticIcon, "", 11, 17, 18, 21, SS_ICON},
             {IDC_STATIC, K::StaticText, "TavrelAdmin Version 1.0", 40, 10, 119, 8, SS_NOPREFIX},
             {IDC_STATIC, K::StaticText, "Copyright (C) 2026", 40, 25, 119, 8, 0},
             {IDOK, K::DefPushButton, "OK", 178, 7, 50, 14, kTab},
         }});
    // The only template with an extended style. It has no IDCANCEL button; its IDOK button carries
    // the caption for quitting.
    ExpectTemplate(
        {IDD_ADMIN_DIALOG,
         "IDD_ADMIN_DIALOG",
         "Tavrel 管理ツール",
         319,
         209,
         kDialog | WS_VISIBLE,
         WS_EX_APPWINDOW,
         {
             {IDOK, K::DefPushButton, "終了", 263, 7, 50, 14, kTab},
             {IDC_CHANGE_PASSWORD, K::PushButton, "パスワード変更", 263, 34, 50, 14, kTab},
             {IDC_ADD_USER, K::PushButton, "ユーザ追加", 263, 62, 50, 14, kTab},
             {IDC_MODIFY_USER, K::PushButton, "ユーザ変更", 263, 79, 50, 14, kTab},
             {IDC_DELETE_USER, K::PushButton, "ユーザ削除", 263, 97, 50, 14, kTab},
             {IDC_USER_LIST, K::ListView, "", 5, 10, 240, 180, LVS_REPORT | WS_BORDER | WS_TABSTOP},
         }});
    // The check box is last in the list though it sits beside the first field, at y 14, so Tab
    // reaches it after the user name. Each label must also start a group.
    ExpectTemplate(
        {IDD_USERINFO,
         "IDD_USERINFO",
         "ユーザ情報",
         187,
         132,
         kDialog,
         0,
         {
             {IDOK, K::DefPushButton, "OK", 35, 111, 50, 14, kTab},
             {IDCANCEL, K::PushButton, "ｷｬﾝｾﾙ", 102, 111, 50, 14, kTab},
             {IDC_STATIC, K::StaticText, "ユーザID", 7, 13, 28, 8, WS_GROUP},
             {IDC_USER_ID, K::Edit, "", 41, 10, 74, 14, kEdit},
             {IDC_STATIC, K::StaticText, "パスワード", 7, 34, 32, 8, WS_GROUP},
             {IDC_PASSWORD, K::Edit, "", 41, 31, 74, 14, kEdit | ES_PASSWORD},
             {IDC_STATIC, K::StaticText, "\u3000\u3000(確認)", 7, 55, 28, 8, WS_GROUP},
             {IDC_PASSWORD_CONFIRM, K::Edit, "", 41, 52, 74, 14, kEdit | ES_PASSWORD},
             {IDC_STATIC, K::StaticText, "ユーザ名", 7, 76, 28, 8, WS_GROUP},
             {IDC_USER_NAME, K::Edit, "", 41, 73, 135, 14, kEdit},
             {IDC_SHARED, K::AutoCheckBox, "共有", 133, 14, 30, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
         }});
    // The second label opens with a full-width parenthesis and closes with a half-width one. Texts
    // are compared byte for byte, so making the two match on one side only would fail.
    ExpectTemplate(
        {IDD_ADMIN_PASSWORD,
         "IDD_ADMIN_PASSWORD",
         "管理者パスワード変更",
         159,
         77,
         kDialog,
         0,
         {
             {IDOK, K::DefPushButton, "OK", 17, 56, 50, 14, kTab},
             {IDCANCEL, K::PushButton, "ｷｬﾝｾﾙ", 88, 56, 50, 14, kTab},
             {IDC_STATIC, K::StaticText, "パスワード", 6, 13, 32, 8, 0},
             {IDC_NEW_PASSWORD, K::Edit, "", 49, 10, 94, 14, kEdit | ES_PASSWORD},
             {IDC_STATIC, K::StaticText, "（確認)", 6, 34, 20, 8, 0},
             {IDC_NEW_PASSWORD_CONFIRM, K::Edit, "", 49, 31, 94, 14, kEdit | ES_PASSWORD},
         }});
    // The five templates above are all there are; a new dialog fails here until it is counted, and
    // should get its own table as well.
    EXPECT_EQ(res::Resources().dialogs.size(), 5u);
}

}  // namespace
