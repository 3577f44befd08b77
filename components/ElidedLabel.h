#pragma once

#include <QLabel>

namespace orvx::components {

// A label for values of any length (a folder, a host name): it shows as much of its text as
// its width takes, elided, with the whole text in its tooltip, and its text never makes it or
// its window wider. text() is the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(const QString& text, QWidget* parent = nullptr,
                          Qt::TextElideMode mode = Qt::ElideRight);

    void setText(const QString& text);
    QString text() const { return FText; }
    // The text as shown.
    QString ShownText() const { return QLabel::text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowFitting();

    QString FText;
    Qt::TextElideMode FMode;
};

}  // namespace orvx::components
