/*
 * Wraps the toolkit's tray icon for one window. The setters keep each value and pass it on; the
 * hint reaches the tooltip cut to kHintLength characters, and only while ShowHint is on. The
 * constructor turns double-click activations into DblClick and watches the window's events, so
 * that a minimise can hide the window once the state change has been handled. Balloon texts are
 * cut and their timeouts clamped before they reach the toolkit.
 */
#include "components/TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace orvx::components {
namespace {

constexpr int kHintLength = 127;

}  // namespace

TTrayIcon::TTrayIcon(QWidget* window)
    : QObject(window), FWindow(window), FTrayIcon(new QSystemTrayIcon(this)) {
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    emit DblClick();
                }
            });
    FWindow->installEventFilter(this);
}

// Takes the icon out of the tray first; the toolkit icon itself goes with this object as its
// child.
TTrayIcon::~TTrayIcon() {
    FTrayIcon->hide();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    FIcon = icon;
    FTrayIcon->setIcon(icon);
}

void TTrayIcon::SetIconVisible(bool visible) {
    FIconVisible = visible;
    FTrayIcon->setVisible(visible);
}

void TTrayIcon::SetHint(const QString& hint) {
    FHint = hint;
    UpdateToolTip();
}

void TTrayIcon::SetShowHint(bool show) {
    FShowHint = show;
    UpdateToolTip();
}

void TTrayIcon::UpdateToolTip() {
    FTrayIcon->setToolTip(FShowHint ? CutText(FHint, kHintLength) : QString());
}

void TTrayIcon::SetPopupMenu(QMenu* menu) {
    FPopupMenu = menu;
    FTrayIcon->setContextMenu(menu);
}

bool TTrayIcon::TrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayIcon::InTray() const {
    return FTrayIcon->isVisible() && TrayAvailable();
}

// Counts characters, not UTF-16 units: with maxLength 2, "a", a surrogate pair and "b" count 1, 2,
// skip, then stop at "b", giving "a" with the whole pair. A negative maxLength never matches, so
// the text comes back whole.
QString TTrayIcon::CutText(const QString& text, int maxLength) {
    int characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
            continue;  // the second half of a character already counted
        }
        if (characters == maxLength) {
            return text.left(i);
        }
        ++characters;
    }
    return text;
}

bool TTrayIcon::ShowBalloon(const QString& title, const QString& text, int iconKind,
                            int timeoutSeconds) {
    // Any earlier balloon goes first, even when the icon is no longer in a tray.
    HideBalloon();
    if (!InTray()) {
        return false;
    }
    const QString shownTitle = CutText(title, kBalloonTitleLength);
    const QString shownText = CutText(text, kBalloonTextLength);
    // Seconds are clamped before scaling: 300 becomes 255000 ms, and -5 becomes 0.
    const int milliseconds = std::clamp(timeoutSeconds, 0, 255) * 1000;
    switch (iconKind) {
        case biInfo:
            FTrayIcon->showMessage(shownTitle, shownText, QSystemTrayIcon::Information,
                                   milliseconds);
            break;
        case biWarning:
            FTrayIcon->showMessage(shownTitle, shownText, QSystemTrayIcon::Warning, milliseconds);
            break;
        case biError:
            FTrayIcon->showMessage(shownTitle, shownText, QSystemTrayIcon::Critical, milliseconds);
            break;
        case biUser:
            FTrayIcon->showMessage(shownTitle, shownText, FIcon, milliseconds);
            break;
        default:
            FTrayIcon->showMessage(shownTitle, shownText, QSystemTrayIcon::NoIcon, milliseconds);
            break;
    }
    return true;
}

void TTrayIcon::HideBalloon() {
    // The toolkit draws the balloon itself where the tray is a plain X11 one; a desktop
    // that shows balloons as notifications takes them over and closes them itself.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            widget->hide();
        }
    }
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FWindow && event->type() == QEvent::WindowStateChange && FMinimizeToTray &&
        FWindow->isMinimized() && InTray() && !ModalWindowOpen()) {
        // Hidden once the state change is through; the window keeps its minimised state
        // until it is shown again.
        QTimer::singleShot(0, FWindow, [window = FWindow] {
            if (window->isMinimized() && !ModalWindowOpen()) {
                window->hide();
            }
        });
    }
    // The event is never consumed; the window still handles it.
    return QObject::eventFilter(watched, event);
}

bool TTrayIcon::ModalWindowOpen() {
    return QApplication::activeModalWidget() != nullptr;
}

}  // namespace orvx::components
