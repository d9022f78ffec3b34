// CWinApp over QApplication: one application object, its font and message loop.
#include "platform/ui/winapp.h"

#include <QApplication>
#include <QFont>

#include "platform/detail/app_run.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/internal.h"
#include "platform_ui_texts.h"

namespace platform {

void InitializeUi() {
    static QCoreApplication* readied = nullptr;
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app) || readied == app)
        return;
    readied = app;
    // The templates' font, by its Japanese and its English name, is drawn with the
    // metric-compatible IPAPGothic.
    const QString gothic = QStringLiteral("IPAPGothic");
    QFont::insertSubstitution(codec::ToQString(ui::text::kTemplateFont), gothic);
    QFont::insertSubstitution(QStringLiteral("MS PGothic"), gothic);
    QFont font(gothic);
    font.setPointSize(9);
    QApplication::setFont(font);
    // Dialogs come and go while the program runs without an event loop of its own; the
    // last window closing must not end the loops of the ones still to come.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    ui::InstallAccessibility();
}

int RunApplication(int argc, char** argv) {
    // The program takes nothing from its command line: Qt sees the program name only.
    int qtArgc = argc > 0 ? 1 : 0;
    char* fallback[] = {const_cast<char*>("TavrelAdmin"), nullptr};
    QApplication app(qtArgc, argc > 0 ? argv : fallback);
    // The program's desktop entry (tavreladmin.desktop), so a Wayland compositor matches
    // its windows to the entry's name and icon. Before any window exists.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavreladmin"));
    InitializeUi();
    return detail::RunInstance();
}

}  // namespace platform
