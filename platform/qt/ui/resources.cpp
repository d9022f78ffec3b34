// The program's resources (templates, icon, strings) for the Qt windows: dialog units
// measured in the template font as Qt renders it. Win32 has the dialog manager measure them.
#include "platform/ui/resources.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

#include "platform/qt/qt_codec.h"
#include "platform/qt/ui/internal.h"

namespace platform {

HICON LoadIconResource(UINT id) {
    // One handle per icon for the life of the process, as icons of the resources are shared.
    static std::map<UINT, std::unique_ptr<IconHandle>> handles;
    if (auto it = handles.find(id); it != handles.end())
        return it->second.get();
    if (const IconResource* r = FindIconResource(id)) {
        auto handle = std::make_unique<IconHandle>();
        handle->id = id;
        handle->path = QString::fromUtf8(r->path);
        handle->icon = QIcon(handle->path);
        return handles.emplace(id, std::move(handle)).first->second.get();
    }
    return nullptr;
}

}  // namespace platform

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

namespace platform::ui {

QFont TemplateFont(const DialogTemplate& t) {
    // Resolve the substitution here, so the metric-compatible font is used even where the
    // font configuration would map the name to something else.
    QString family = FromUtf8(t.fontName);
    const QStringList substitutes = QFont::substitutes(family);
    if (!substitutes.isEmpty())
        family = substitutes.first();
    QFont font(family);
    font.setPointSize(t.pointSize > 0 ? t.pointSize : 9);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPixmap IconPixmap(const QIcon& icon, const QSize& size, qreal dpr) {
    if (icon.isNull() || size.isEmpty())
        return QPixmap();
    if (!(dpr > 0))
        dpr = 1;
    const QSize device = (QSizeF(size) * dpr).toSize();
    // The image of that many device pixels; else the smallest larger one, scaled down
    // smoothly, as Windows scales an icon; else the largest, enlarged.
    QSize exact, larger, largest;
    for (const QSize& s : icon.availableSizes()) {
        if (s == device)
            exact = s;
        if (s.width() >= device.width() && s.height() >= device.height() &&
            (!larger.isValid() || s.width() < larger.width()))
            larger = s;
        if (!largest.isValid() || s.width() > largest.width())
            largest = s;
    }
    const QSize best = exact.isValid() ? exact : larger.isValid() ? larger : largest;
    QPixmap image = icon.pixmap(best.isValid() ? best : device, 1.0);
    if (image.isNull())
        return image;
    if (image.size() != device) {
        // Enlarging: by whole pixels first, so that edges stay sharp.
        const int whole =
            std::min(device.width() / image.width(), device.height() / image.height());
        if (whole > 1)
            image =
                image.scaled(image.size() * whole, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (image.size() != device)
            image = image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

DialogUnits UnitsFor(const QFont& font) {
    QFontMetrics fm(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = fm.horizontalAdvance(letters);
    return DialogUnits{(width / 26 + 1) / 2, fm.height()};
}

}  // namespace platform::ui
