#pragma once

#include <QImage>
#include <QToolButton>

namespace orvx::components {

// A glyph button bound to an action (its default action). Whenever the action changes, the
// glyph is drawn anew from the action's image in its action list's image list: a bitmap of the
// list's image size filled with fuchsia (255, 0, 255), the colour that shows as transparent,
// with the image drawn on it. A glyph of NumGlyphs cells side by side shows the first cell
// while the button is enabled and the second while it is disabled.
class TNxBitBtn : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(int NumGlyphs READ NumGlyphs WRITE SetNumGlyphs)
public:
    explicit TNxBitBtn(QWidget* parent = nullptr);

    // Binds the button to the action (its caption, hint, enabled state and glyph).
    void SetAction(QAction* action);
    QAction* Action() const { return defaultAction(); }

    const QImage& Glyph() const { return FGlyph; }
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int count);

protected:
    void actionEvent(QActionEvent* event) override;
    // The action was linked or its properties changed.
    virtual void ActionChange();

private:
    void ShowGlyph();

    QImage FGlyph;
    int FNumGlyphs = 1;
};

}  // namespace orvx::components
