// Dialog data exchange over the Qt widgets that stand in for the template's controls.
#include "platform/ui/ddx.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <optional>
#include <string>

#include "platform/detail/control_text.h"
#include "platform/exception.h"
#include "platform/qt/ui/internal.h"
#include "platform/ui/wnd.h"

namespace platform::detail {

std::optional<std::string> ControlTextBytes(const CWnd& control) {
    return platform::ui::WidgetTextBytes(control.m_hWnd);
}

// The view points into text's own UTF-16 storage, so text must outlive the parse. Text that
// ParseInt32 refuses gives nullopt, which keeps it apart from a real 0.
std::optional<int> ControlInt32(const CWnd& control) {
    const QString text = platform::ui::WidgetText(control.m_hWnd);
    const std::u16string_view digits(reinterpret_cast<const char16_t*>(text.constData()),
                                     static_cast<std::size_t>(text.size()));
    int value = 0;
    if (!ParseInt32(digits, value))
        return std::nullopt;
    return value;
}

}  // namespace platform::detail

// Focus moves only when saving, when the user has input to correct; selecting the edit's text lets
// typing replace it. The exception is thrown in either direction, so control never returns to the
// caller.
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

// Without a check box behind nIDC, value stays as it was in both directions.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* control = pDX->PrepareCtrl(nIDC);
    auto* box = control ? qobject_cast<QCheckBox*>(control->m_hWnd) : nullptr;
    if (!box)
        return;
    if (!pDX->m_bSaveAndValidate) {
        // Qt turns a box tristate when it is set to PartiallyChecked, hence the isTristate test:
        // BST_INDETERMINATE on a two-state box shows as unchecked, as does any unknown value, and
        // is then saved as BST_UNCHECKED.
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
