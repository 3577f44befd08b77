/*
 * Holds same-size images in a vector and paints them by index. Add scales each image to the list's
 * size, converts it to 32-bit ARGB and makes every pixel either fully opaque or fully transparent.
 * Draw paints a stored image as it is, or, when disabled, a grey copy that keeps each pixel's
 * alpha.
 */
#include "components/ImageList.h"

#include <QPainter>

namespace orvx::components {

TImageList::TImageList(int width, int height, QObject* parent)
    : QObject(parent), FWidth(width), FHeight(height) {}

int TImageList::Add(const QImage& image) {
    QImage sized =
        image.size() == QSize(FWidth, FHeight)
            ? image
            : image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    sized = sized.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < sized.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(sized.scanLine(y));
        for (int x = 0; x < sized.width(); ++x) {
            // An alpha below 128 becomes transparent black; any other pixel keeps its RGB with
            // alpha forced to 255, e.g. 0x80FF0000 becomes 0xFFFF0000 and 0x7FFF0000 becomes
            // 0x00000000.
            line[x] = qAlpha(line[x]) < 128 ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
        }
    }
    FImages.push_back(sized);
    return Count() - 1;
}

void TImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled) const {
    const QImage& image = Image(index);
    if (enabled) {
        painter.drawImage(x, y, image);
        return;
    }
    QImage grey = image;
    for (int row = 0; row < grey.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(row));
        for (int column = 0; column < grey.width(); ++column) {
            const int level = qGray(line[column]);
            line[column] = qRgba(level, level, level, qAlpha(line[column]));
        }
    }
    painter.drawImage(x, y, grey);
}

}  // namespace orvx::components
