// The default message presenter: a modal box with an OK button, or stderr without a GUI.
// Qt implementation (QMessageBox); Win32 shows MessageBoxW.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWindow>
#include <cstdio>

#include "platform/detail/gui_hooks.h"
#include "platform/qt/qt_codec.h"
#include "platform/ui/dialog.h"
#include "platform/ui/winapp.h"

namespace platform::detail {
namespace {

class QtPresenter : public IMessagePresenter {
public:
    int Show(const CString& caption, const CString& text, UINT, UINT) override {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!app || QThread::currentThread() != app->thread()) {
            std::fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
            return IDOK;
        }
        InitializeUi();
        QMessageBox box;
        box.setObjectName(QStringLiteral("AfxMessageBox"));
        box.setWindowTitle(codec::ToQString(caption.view()));
        box.setTextFormat(Qt::PlainText);
        box.setText(codec::ToQString(text.view()));
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        box.setFont(QApplication::font());
        if (CDialog* below = CDialog::GetActiveModal(); below && below->m_hWnd) {
            box.winId();
            if (box.windowHandle() && below->m_hWnd->windowHandle())
                box.windowHandle()->setTransientParent(below->m_hWnd->windowHandle());
        }
        box.exec();
        return IDOK;
    }
};

}  // namespace

IMessagePresenter& DefaultPresenter() {
    static QtPresenter presenter;
    return presenter;
}

}  // namespace platform::detail
