/*
 * A tool button whose icon is cut from a glyph image of equal cells, with its fuchsia pixels made
 * transparent. The glyph is set directly, or redrawn from the default action's entry in its action
 * list's image list when the action is added or changes. ShowGlyph then makes cell 0 the normal
 * icon and, with more than one cell, cell 1 the disabled icon.
 */
#include "components/NxBitBtn.h"

#include <QAction>
#include <QActionEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "components/ActionList.h"
#include "components/ImageList.h"

namespace orvx::components {
namespace {

const QRgb kTransparentColour = qRgb(255, 0, 255);

// One cell of the glyph with the fuchsia pixels see-through.
QPixmap GlyphCell(const QImage& glyph, int cell, int cellWidth) {
    QImage image = glyph.copy(cell * cellWidth, 0, cellWidth, glyph.height())
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only the RGB bits are compared, so a fuchsia pixel matches whatever its alpha byte
            // holds.
            if ((line[x] & 0x00FFFFFFu) == (kTransparentColour & 0x00FFFFFFu)) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

TNxBitBtn::TNxBitBtn(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TNxBitBtn::SetAction(QAction* action) {
    setDefaultAction(action);
    ActionChange();
}

void TNxBitBtn::actionEvent(QActionEvent* event) {
    QToolButton::actionEvent(event);  // takes over caption, hint, enabled state
    if (event->action() != defaultAction()) {
        return;
    }
    // UniqueConnection keeps a second ActionAdded for the same action from connecting the slot
    // twice.
    if (event->type() == QEvent::ActionAdded) {
        // Also a change of the image index, which only the action's signal tells.
        connect(event->action(), &QAction::changed, this, &TNxBitBtn::ActionChange,
                Qt::UniqueConnection);
    }
    if (event->type() == QEvent::ActionChanged || event->type() == QEvent::ActionAdded) {
        ActionChange();
    }
}

void TNxBitBtn::ActionChange() {
    const QAction* action = defaultAction();
    const TActionList* list = TActionList::Of(action);
    const TImageList* images = list ? list->Images() : nullptr;
    const int index = action ? ImageIndex(action) : -1;
    // An action without a list, an image list or a valid index keeps the previous glyph, which
    // ShowGlyph shows again.
    if (images && index >= 0 && index < images->Count()) {
        // The RGB32 bitmap has no alpha: the image's transparent pixels leave the fuchsia fill
        // showing, and GlyphCell clears that later.
        QImage glyph(images->Width(), images->Height(), QImage::Format_RGB32);
        glyph.fill(kTransparentColour);
        QPainter painter(&glyph);
        images->Draw(painter, 0, 0, index, true);
        painter.end();
        FGlyph = glyph;
    }
    ShowGlyph();
}

void TNxBitBtn::SetGlyph(const QImage& glyph) {
    FGlyph = glyph;
    ShowGlyph();
}

void TNxBitBtn::SetNumGlyphs(int count) {
    FNumGlyphs = std::max(1, count);
    ShowGlyph();
}

void TNxBitBtn::ShowGlyph() {
    if (FGlyph.isNull()) {
        return;  // the action's own icon, if any
    }
    // Integer division: a 50-pixel glyph of 3 cells gives 16-pixel cells and leaves its last 2
    // columns unused.
    const int cellWidth = FGlyph.width() / FNumGlyphs;
    QIcon icon;
    icon.addPixmap(GlyphCell(FGlyph, 0, cellWidth), QIcon::Normal);
    if (FNumGlyphs > 1) {
        icon.addPixmap(GlyphCell(FGlyph, 1, cellWidth), QIcon::Disabled);
    }
    setIcon(icon);
    setIconSize(QSize(cellWidth, FGlyph.height()));
}

}  // namespace orvx::components
