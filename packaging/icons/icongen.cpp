// icongen: writes the hicolor theme PNGs of TavrelAdmin's icon.
//
//   icongen OUT_DIR [ICON.ico]
//
// Writes OUT_DIR/NxN/apps/tavreladmin.png for N = 16, 32, 48, 256. With an .ico, its 16x16
// and 32x32 images are used as they are and the larger sizes are whole-number enlargements
// of them (48 = 16 x 3, 256 = 32 x 8), so the pixel artwork stays sharp. Without one, the
// same design is drawn at each size.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int kSizes[] = {16, 32, 48, 256};

// The 16-colour palette the program's icon is drawn in.
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);
const QColor kTeal(0x00, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);

// A server cabinet with two drive bays and a person in front of it: the tool that keeps
// the server's accounts. Drawn in a 32-unit square scaled to the size asked for.
QImage Draw(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, size > 32);
    p.scale(size / 32.0, size / 32.0);
    const qreal line = size > 32 ? 0.5 : 32.0 / size;

    p.setPen(QPen(kNavy, line));
    p.setBrush(kSilver);
    p.drawRect(QRectF(3, 2, 20, 26));
    p.setBrush(kGrey);
    p.drawRect(QRectF(6, 6, 14, 4));
    p.drawRect(QRectF(6, 13, 14, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kLime);
    p.drawRect(QRectF(17, 7, 2, 2));
    p.setBrush(kYellow);
    p.drawRect(QRectF(17, 14, 2, 2));

    p.setPen(QPen(kNavy, line));
    p.setBrush(kTeal);
    QPainterPath body;
    body.moveTo(14, 31);
    body.cubicTo(14, 23, 18, 20, 23, 20);
    body.cubicTo(28, 20, 31, 23, 31, 31);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(kWhite);
    p.drawEllipse(QRectF(18.5, 11, 9, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawRect(QRectF(21.5, 21, 3, 5));
    return image;
}

QImage Enlarge(const QImage& image, int factor) {
    return image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

// The square images of an .ico by edge length; empty when it cannot be read.
std::map<int, QImage> ReadIco(const QString& path) {
    std::map<int, QImage> images;
    QImageReader reader(path, "ico");
    const int count = reader.imageCount();
    for (int i = 0; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull() || image.width() != image.height())
            continue;
        images.emplace(image.width(), image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

std::optional<QImage> FromIco(const std::map<int, QImage>& images, int size) {
    if (auto it = images.find(size); it != images.end())
        return it->second;
    // The largest image whose edge divides the size, enlarged by whole pixels.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        if (size % it->first == 0)
            return Enlarge(it->second, size / it->first);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: icongen OUT_DIR [ICON.ico]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);  // for the image format plugins
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    std::map<int, QImage> ico;
    if (argc == 3) {
        ico = ReadIco(QString::fromLocal8Bit(argv[2]));
        if (ico.empty()) {
            std::fprintf(stderr, "icongen: %s: no square images read\n", argv[2]);
            return 1;
        }
    }
    for (int size : kSizes) {
        QImage image;
        if (ico.empty()) {
            image = Draw(size);
        } else if (auto scaled = FromIco(ico, size)) {
            image = *scaled;
        } else {
            std::fprintf(stderr, "icongen: %s has no image that makes %dx%d\n", argv[2], size,
                         size);
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out_dir).arg(size);
        const QString file = dir + QStringLiteral("/tavreladmin.png");
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
