// The main window's template with its list drawing a million rows from a cell source
// ("u0000042-1" for row 42, column 1): a list as long as a large server's, with no records.
#pragma once

#include <cstdio>

#include "platform/ui/ui.h"
#include "res/resource.h"
#include "support/cp932.h"

namespace testing_support {

constexpr int kMillion = 1000000;

class CMillionRowsDlg : public CDialog {
public:
    CMillionRowsDlg() : CDialog(IDD_ADMIN_DIALOG) {}
    CListCtrl m_list;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_USER_LIST, m_list);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_list.InsertColumn(0, Sjis("ユーザID").c_str(), LVCFMT_LEFT, 120);
        m_list.InsertColumn(1, Sjis("ユーザ名").c_str(), LVCFMT_LEFT, 240);
        m_list.InsertColumn(2, Sjis("共有").c_str(), LVCFMT_LEFT, 40);
        m_list.SetCellSource([](LVITEM& item) {
            std::snprintf(item.pszText, static_cast<std::size_t>(item.cchTextMax), "u%07d-%d",
                          item.iItem, item.iSubItem);
        });
        m_list.SetItemCountEx(kMillion);
        return TRUE;
    }
};

}  // namespace testing_support
