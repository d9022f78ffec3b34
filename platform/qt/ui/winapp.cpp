// CWinApp over QApplication: one application object, its font and message loop.
#include "platform/ui/winapp.h"

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>

#include "platform/detail/app_run.h"
#include "platform/msgbox.h"
#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/internal.h"
#include "platform_ui_texts.h"

namespace platform {

namespace {

// While the QApplication is made: Qt ends the process with abort() when no platform plugin
// can open a display. The program says why on standard error and exits 1 instead.
QtMessageHandler g_qtHandler = nullptr;

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "%s: cannot open a window: no display could be reached. Start it in a "
                     "desktop session (DISPLAY or WAYLAND_DISPLAY set).\n",
                     AfxGetAppName().GetString());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_qtHandler)
        g_qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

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
    g_qtHandler = qInstallMessageHandler(StartupMessages);
    QApplication app(qtArgc, argc > 0 ? argv : fallback);
    qInstallMessageHandler(g_qtHandler);
    // The program's desktop entry (tavreladmin.desktop), so a Wayland compositor matches
    // its windows to the entry's name and icon. Before any window exists.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavreladmin"));
    InitializeUi();
    return detail::RunInstance();
}

}  // namespace platform
