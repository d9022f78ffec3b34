// CDialog: a modal dialog built from a dialog template of the registered resources.
#pragma once

#include <memory>

#include "platform/types.h"
#include "platform/ui/constants.h"
#include "platform/ui/ddx.h"
#include "platform/ui/wnd.h"

class CDialog : public CWnd {
public:
    // `nIDTemplate`: the dialog template's ID (platform/ui/resources.h). The parent is
    // only a hint; a modal dialog is owned by the modal dialog below it, if any.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Builds the dialog from its template, runs OnInitDialog and then the modal loop until
    // EndDialog. Returns EndDialog's value, or -1 when the template does not exist. The
    // dialogs below it are disabled meanwhile. The windows are destroyed before it returns.
    virtual INT_PTR DoModal();
    // Ends the modal loop; DoModal returns `nResult`. Also valid inside OnInitDialog.
    void EndDialog(int nResult);

    // Default: UpdateData(FALSE) and TRUE. TRUE from the dialog's OnInitDialog puts the
    // focus on the first tab stop; FALSE means the dialog has set the focus itself.
    virtual BOOL OnInitDialog();

    UINT GetTemplateId() const { return m_nIDTemplate; }
    // The running modal dialog on top of all others, or nullptr.
    static CDialog* GetActiveModal();

    // Default OK: UpdateData(TRUE), and EndDialog(IDOK) when it succeeded.
    virtual void OnOK();
    // Default Cancel: EndDialog(IDCANCEL). Escape, the close box, Alt+F4 and the system
    // menu's close command all arrive here (the latter three through SC_CLOSE).
    virtual void OnCancel();

protected:
    void OnUnhandledCommand(UINT nID) override;

public:
    // Platform internals: the dialog's close request, IDOK/IDCANCEL dispatch.
    void InternalCloseRequest();
    void InternalCommand(UINT nID);

private:
    UINT m_nIDTemplate;
    [[maybe_unused]] CWnd* m_pParentWnd;
    struct Run;
    Run* m_run = nullptr;  // the running modal loop, while DoModal runs
};
