/*
 * Binds the about box to its dialog resource; no control is exchanged with a member.
 */
#include "admin/about_dlg.h"

CAboutDlg::CAboutDlg() : CDialog(IDD) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}
