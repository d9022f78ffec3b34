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

#include "platform/codec.h"
#include "platform/qt/ui/internal.h"

namespace platform {
namespace {

const ResourceTable* g_table = nullptr;

}  // namespace

void SetResources(const ResourceTable& table) {
    g_table = &table;
}

void ClearResources() {
    g_table = nullptr;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    if (!g_table)
        return nullptr;
    for (const DialogTemplate& t : g_table->dialogs)
        if (t.id == id)
            return &t;
    return nullptr;
}

const char* FindStringResource(UINT id) {
    if (!g_table)
        return nullptr;
    for (const StringResource& s : g_table->strings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

const VersionResource* FindVersionResource() {
    return g_table ? g_table->version : nullptr;
}

const char* VersionResource::Find(const char* name) const {
    for (const Field& f : strings)
        if (std::strcmp(f.name, name) == 0)
            return f.value;
    return nullptr;
}

HICON LoadIconResource(UINT id) {
    // One handle per icon for the life of the process, as icons of the resources are shared.
    static std::map<UINT, std::unique_ptr<IconHandle>> handles;
    if (auto it = handles.find(id); it != handles.end())
        return it->second.get();
    if (!g_table)
        return nullptr;
    for (const IconResource& r : g_table->icons) {
        if (r.id != id)
            continue;
        auto handle = std::make_unique<IconHandle>();
        handle->id = id;
        handle->path = QString::fromUtf8(r.path);
        handle->icon = QIcon(handle->path);
        return handles.emplace(id, std::move(handle)).first->second.get();
    }
    return nullptr;
}

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    long long p = static_cast<long long>(a) * b;
    bool negative = (p < 0) != (c < 0);
    unsigned long long up = p < 0 ? static_cast<unsigned long long>(-p) : p;
    unsigned long long uc = c < 0 ? static_cast<unsigned long long>(-static_cast<long long>(c))
                                  : static_cast<unsigned long long>(c);
    unsigned long long q = (up + uc / 2) / uc;
    if (q > static_cast<unsigned long long>(INT_MAX))
        return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

int DialogUnits::ToPixelsX(int x) const {
    return MulDiv(x, baseX, 4);
}
int DialogUnits::ToPixelsY(int y) const {
    return MulDiv(y, baseY, 8);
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

BOOL CString::LoadString(UINT id) {
    Empty();
    const char* text = platform::FindStringResource(id);
    if (!text)
        return FALSE;
    std::optional<std::string> bytes = platform::codec::FromScreen(QString::fromUtf8(text));
    if (!bytes)
        return FALSE;
    *this = CString(std::move(*bytes));
    return TRUE;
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
    auto fits = [&device](const QSize& s) {
        return s.width() <= device.width() && s.height() <= device.height();
    };
    // The largest image that is not larger than the device size, else the smallest.
    QSize best;
    for (const QSize& s : icon.availableSizes()) {
        if (!best.isValid() || (fits(s) && (!fits(best) || s.width() > best.width())) ||
            (!fits(s) && !fits(best) && s.width() < best.width()))
            best = s;
    }
    QPixmap image = icon.pixmap(best.isValid() ? best : device, 1.0);
    if (image.isNull())
        return image;
    if (image.size() != device) {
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
