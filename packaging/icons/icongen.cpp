// icongen: writes the hicolor theme PNGs of TavrelAdmin's icon.
//
//   icongen OUT_DIR ICON.ico
//
// Writes OUT_DIR/NxN/apps/tavreladmin.png for N = 16, 24, 32, 48, 256: the program's own
// icon's images of those sizes, as they are (32-bit colour with alpha; res/make_icon.py
// draws each size). An icon without one of them is an error, never an enlargement.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 256};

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
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icongen OUT_DIR ICON.ico\n");
        return 2;
    }
    QCoreApplication app(argc, argv);  // for the image format plugins
    const QString out_dir = QString::fromLocal8Bit(argv[1]);
    const std::map<int, QImage> ico = ReadIco(QString::fromLocal8Bit(argv[2]));
    if (ico.empty()) {
        std::fprintf(stderr, "icongen: %s: no square images read\n", argv[2]);
        return 1;
    }
    for (int size : kSizes) {
        const std::optional<QImage> image = FromIco(ico, size);
        if (!image) {
            std::fprintf(stderr, "icongen: %s has no %dx%d image\n", argv[2], size, size);
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out_dir).arg(size);
        const QString file = dir + QStringLiteral("/tavreladmin.png");
        if (!QDir().mkpath(dir) || !image->save(file, "PNG")) {
            std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
