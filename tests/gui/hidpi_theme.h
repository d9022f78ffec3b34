// What the scale and theme tests share: a dark palette as a desktop theme would set it,
// and reading colours back from pictures of widgets taken at the device's resolution.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

namespace hidpi_test {

// Dark window and base colours with light text, in every colour group; greyed text for
// disabled controls.
inline QPalette DarkPalette() {
    QPalette p;
    const QColor text(0xE6, 0xE6, 0xE6);
    p.setColor(QPalette::Window, QColor(0x2D, 0x2D, 0x30));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::AlternateBase, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    p.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xFF, 0x60, 0x60));
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x5A));
    p.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4C));
    p.setColor(QPalette::Mid, QColor(0x26, 0x26, 0x28));
    p.setColor(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C));
    p.setColor(QPalette::Shadow, QColor(0x0A, 0x0A, 0x0A));
    p.setColor(QPalette::Highlight, QColor(0x2F, 0x6F, 0xC8));
    p.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3E));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, QColor(0x6C, 0xA8, 0xFF));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x7A, 0x7A, 0x7A));
    return p;
}

// Sets the dark palette on the application for the life of the object.
class UseDarkPalette {
public:
    UseDarkPalette() : m_previous(QApplication::palette()) {
        QApplication::setPalette(DarkPalette());
    }
    ~UseDarkPalette() { QApplication::setPalette(m_previous); }
    UseDarkPalette(const UseDarkPalette&) = delete;
    UseDarkPalette& operator=(const UseDarkPalette&) = delete;

private:
    QPalette m_previous;
};

// A picture of `widget` as drawn on its screen, in device pixels.
inline QImage Picture(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline int Luma(QRgb c) {
    return qGray(c);
}

// The largest difference in brightness between `background` and any pixel of `area`
// (device pixels of `image`): how well text drawn there stands out.
inline int Contrast(const QImage& image, const QRect& area, QRgb background) {
    int most = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            most = std::max(most, std::abs(Luma(image.pixel(x, y)) - Luma(background)));
    return most;
}

// Whether two colours are alike within `tolerance` per channel.
inline bool Near(QRgb a, QRgb b, int tolerance = 8) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline std::string Hex(QRgb c) {
    return QColor(c).name().toStdString();
}

}  // namespace hidpi_test
