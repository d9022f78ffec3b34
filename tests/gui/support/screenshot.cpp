/*
 * Grabs a widget into a PNG under a directory fixed at build time, creating that directory when it
 * is missing.
 */
#include "screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace gui_test {

QString SaveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(TAVREL_SCREENSHOT_DIR);
    if (!widget || !QDir().mkpath(dir))
        return {};
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(file) ? file : QString();
}

}  // namespace gui_test
