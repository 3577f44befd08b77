#pragma once

#include <QImage>
#include <QObject>
#include <vector>

class QPainter;

namespace orvx::components {

// Images of one size, addressed by index, as the glyph buttons and actions use them. A pixel
// of an image is either opaque or transparent (as with a mask colour), so that an image drawn
// on a coloured background leaves no blended fringe.
class TImageList : public QObject {
    Q_OBJECT
public:
    TImageList(int width, int height, QObject* parent = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }

    // Adds the image (scaled to the list's size when it differs); returns its index.
    int Add(const QImage& image);
    // The image at an index (0 .. Count() - 1).
    const QImage& Image(int index) const { return FImages.at(static_cast<std::size_t>(index)); }
    // Draws the image with its top left corner at (x, y); disabled, in grey.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled) const;

private:
    int FWidth;
    int FHeight;
    std::vector<QImage> FImages;
};

}  // namespace orvx::components
