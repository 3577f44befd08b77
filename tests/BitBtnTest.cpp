#include <gtest/gtest.h>

#include <QAction>
#include <QPainter>
#include <QTest>

#include "components/ActionList.h"
#include "components/ImageList.h"
#include "components/NxBitBtn.h"

using namespace orvx::components;

namespace {

const QRgb kFuchsia = qRgb(255, 0, 255);

// A 36 x 18 image: a square of the colour in the left cell, grey in the right one, the rest
// transparent.
QImage TwoCellImage(QColor colour) {
    QImage image(36, 18, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(2, 2, 10, 10, colour);
    painter.fillRect(20, 2, 10, 10, QColor(128, 128, 128));
    return image;
}

}  // namespace

TEST(BitBtn, TheGlyphIsDrawnFromTheActionsImageOnFuchsia) {
    TActionList actions;
    TImageList images(36, 18);
    images.Add(TwoCellImage(Qt::red));
    images.Add(TwoCellImage(Qt::blue));
    actions.SetImages(&images);
    auto* action = new QAction(&actions);
    action->setToolTip("Добави");
    SetImageIndex(action, 0);
    int triggered = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });

    TNxBitBtn button;
    button.SetNumGlyphs(2);
    button.SetAction(action);
    ASSERT_EQ(button.Glyph().size(), QSize(36, 18));
    EXPECT_EQ(button.Glyph().pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(button.Glyph().pixel(0, 0), kFuchsia);
    EXPECT_EQ(button.Glyph().pixel(35, 17), kFuchsia);
    EXPECT_EQ(button.Glyph().pixel(25, 5), qRgb(128, 128, 128));
    EXPECT_EQ(button.toolTip(), "Добави");
    EXPECT_EQ(button.iconSize(), QSize(18, 18));
    // The shown cell has the fuchsia see-through.
    const QImage shown = button.icon().pixmap(18, 18).toImage();
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 0, 0));

    // The glyph follows the action; an index outside the list leaves it as it was.
    SetImageIndex(action, 1);
    EXPECT_EQ(button.Glyph().pixel(5, 5), qRgb(0, 0, 255));
    SetImageIndex(action, 2);
    EXPECT_EQ(button.Glyph().pixel(5, 5), qRgb(0, 0, 255));
    action->setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    action->setEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(triggered, 1);

    // Without an action list or image there is no glyph to draw.
    QAction loose;
    SetImageIndex(&loose, 0);
    TNxBitBtn plain;
    plain.SetAction(&loose);
    EXPECT_TRUE(plain.Glyph().isNull());
}
