#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace orvx::components {

// The icon of a window in the notification area (the tray), with its popup menu and its
// balloons. With MinimizeToTray, minimising the window hides it, so that only the icon is
// left; the window's owner shows it again. Where the desktop has no tray, or while a dialog
// or box is open over the window (hidden, it would be out of reach with the window), the
// window stays minimised in the taskbar instead, so that it is never out of reach.
class TTrayIcon : public QObject {
    Q_OBJECT
    Q_PROPERTY(QIcon Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(bool IconVisible READ IconVisible WRITE SetIconVisible)
    Q_PROPERTY(bool MinimizeToTray READ MinimizeToTray WRITE SetMinimizeToTray)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
public:
    // The balloon's limits: the title's and the text's longest length in characters.
    static constexpr int kBalloonTitleLength = 63;
    static constexpr int kBalloonTextLength = 255;

    // Balloon icon kinds.
    enum TBalloonIcon { biNone = 0, biInfo = 1, biWarning = 2, biError = 3, biUser = 4 };

    // window: the window that the icon hides and stands for (also the owner).
    explicit TTrayIcon(QWidget* window);
    ~TTrayIcon() override;

    QIcon Icon() const { return FIcon; }
    void SetIcon(const QIcon& icon);
    bool IconVisible() const { return FIconVisible; }
    void SetIconVisible(bool visible);
    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool minimize) { FMinimizeToTray = minimize; }
    QString Hint() const { return FHint; }
    void SetHint(const QString& hint);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool show);
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu);

    // True while the desktop shows tray icons (it may come and go with the panel).
    static bool TrayAvailable();
    // True while the icon is shown in a tray.
    bool InTray() const;

    // Shows a balloon at the icon: the title cut to 63 characters, the text to 255, the
    // icon kind 0 none, 1 information, 2 warning, 3 error, 4 the icon's own image (other
    // values show none), for timeoutSeconds seconds (0 to 255). Replaces a balloon shown.
    // The result says whether a tray took the request.
    bool ShowBalloon(const QString& title, const QString& text, int iconKind, int timeoutSeconds);
    // Removes the balloon shown, if any.
    void HideBalloon();

    // The first maxLength characters of text (a character outside the basic plane counts
    // as one and is never split).
    static QString CutText(const QString& text, int maxLength);

    // The toolkit's icon, for tests.
    QSystemTrayIcon* SystemTrayIcon() const { return FTrayIcon; }

signals:
    void DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateToolTip();
    static bool ModalWindowOpen();

    QWidget* FWindow;
    QSystemTrayIcon* FTrayIcon;
    QIcon FIcon;
    bool FIconVisible = false;
    bool FMinimizeToTray = false;
    QString FHint;
    bool FShowHint = true;
    QMenu* FPopupMenu = nullptr;
};

}  // namespace orvx::components
