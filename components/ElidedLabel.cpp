/*
 * Keeps the whole text in FText and shows an elided copy through the base QLabel, redoing the
 * elision in ShowFitting whenever the text, the size or the font changes.
 */
#include "components/ElidedLabel.h"

#include <QEvent>

namespace orvx::components {

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), FMode(mode) {
    setText(text);
}

void TElidedLabel::setText(const QString& text) {
    if (text == FText && !text.isEmpty()) {
        return;  // (a run sets its table's caption at every row)
    }
    FText = text;
    setToolTip(text);
    ShowFitting();
}

// Reporting the minimum as the size hint keeps a long text from widening the layout.
QSize TElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QSize TElidedLabel::minimumSizeHint() const {
    // As wide as an ellipsis, whatever the text.
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin() +
                     margins.left() + margins.right(),
                 fontMetrics().height() + 2 * margin() + margins.top() + margins.bottom());
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowFitting();
}

void TElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ShowFitting();
    }
}

void TElidedLabel::ShowFitting() {
    // The margin is subtracted twice because QLabel keeps it on each side inside the contents
    // rectangle.
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(FText, FMode, width);
    // Setting the base text only when it differs spares needless updates on every resize.
    if (QLabel::text() != shown) {
        QLabel::setText(shown);
    }
}

}  // namespace orvx::components
