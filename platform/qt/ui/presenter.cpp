// The default message presenter: a modal box with an OK button, or stderr without a GUI.
// Qt implementation (QMessageBox); Win32 shows MessageBoxW.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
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

// How wide the text of a box must be for its caption to show whole: the caption in a
// bold title font, plus the window icon and three title bar buttons a window manager may
// put beside it, less the box's margins.
int CaptionRoom(const QString& caption) {
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.25);
    const QFontMetrics metrics(title);
    const int button = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + 4 * button - 24;
}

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
        // As the system's message box: a plain OK button in the middle, and a box wide
        // enough for its whole caption.
        if (QAbstractButton* ok = box.button(QMessageBox::Ok))
            ok->setIcon(QIcon());
        if (auto* buttons = box.findChild<QDialogButtonBox*>())
            buttons->setCenterButtons(true);
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            // A minimum replaces the text's own; set only where the caption needs more.
            const int room = CaptionRoom(box.windowTitle());
            if (room > label->sizeHint().width())
                label->setMinimumWidth(room);
        }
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
