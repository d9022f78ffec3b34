// Dialog data exchange over the Qt widgets that stand in for the template's controls.
#include "platform/ui/ddx.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <climits>
#include <string>

#include "platform/exception.h"
#include "platform/msgbox.h"
#include "platform/qt/ui/internal.h"
#include "platform/ui/wnd.h"
#include "platform_ui_texts.h"

namespace {

// An optional sign and decimal digits that fit a signed 32-bit value; nothing else.
bool ParseInt32(const QString& text, int& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

QWidget* ControlWidget(CDataExchange* pDX, int nIDC) {
    CWnd* control = pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return control ? control->m_hWnd : nullptr;
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    m_idLastControl = nIDC;
    m_bEditLastControl = false;
    return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* control = PrepareCtrl(nIDC);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_pDlgWnd) {
        if (CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            control->SetFocus();
            if (m_bEditLastControl)
                if (auto* edit = qobject_cast<QLineEdit*>(control->m_hWnd))
                    edit->selectAll();
        }
    }
    AfxThrowUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* control = pDX->PrepareEditCtrl(nIDC);
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(value);
        return;
    }
    std::optional<std::string> bytes = platform::ui::WidgetTextBytes(control->m_hWnd);
    if (!bytes) {
        // Never '?' in place of a character: the field is refused instead.
        AfxMessageBox(CString(platform::ui::text::kUnusableCharacter));
        pDX->Fail();
    }
    value = CString(std::move(*bytes));
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* control = pDX->PrepareEditCtrl(nIDC);
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        control->SetWindowText(CString(std::to_string(value)));
        return;
    }
    int parsed = 0;
    if (!ParseInt32(platform::ui::WidgetText(control->m_hWnd), parsed)) {
        AfxMessageBox(CString(platform::ui::text::kNotAnInteger));
        pDX->Fail();
    }
    value = parsed;
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* control = pDX->PrepareCtrl(nIDC);
    auto* box = control ? qobject_cast<QCheckBox*>(control->m_hWnd) : nullptr;
    if (!box)
        return;
    if (!pDX->m_bSaveAndValidate) {
        if (value == BST_CHECKED)
            box->setCheckState(Qt::Checked);
        else if (value == BST_INDETERMINATE && box->isTristate())
            box->setCheckState(Qt::PartiallyChecked);
        else
            box->setCheckState(Qt::Unchecked);
        return;
    }
    switch (box->checkState()) {
        case Qt::Checked:
            value = BST_CHECKED;
            break;
        case Qt::PartiallyChecked:
            value = BST_INDETERMINATE;
            break;
        default:
            value = BST_UNCHECKED;
            break;
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd)
        return;  // attached by an earlier exchange
    QWidget* widget = ControlWidget(pDX, nIDC);
    if (!widget)
        return;
    pDX->PrepareCtrl(nIDC);
    rControl.Attach(widget);
}
