#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orvx::test {

// A virtual X server on a free display (Xvfb picks it) with a window manager (openbox) and a
// tray host (trayer) on it, for the tests that need a real notification area and windows that
// are minimised and restored as on a desktop. All end with the object.
class TVirtualDesktop {
public:
    TVirtualDesktop();
    ~TVirtualDesktop();
    TVirtualDesktop(const TVirtualDesktop&) = delete;
    TVirtualDesktop& operator=(const TVirtualDesktop&) = delete;

    // False when Xvfb, the window manager or the tray host is not installed or did not start.
    bool Started() const { return !FDisplay.isEmpty(); }
    // The display name, for example ":3".
    QString Display() const { return FDisplay; }
    // Why it did not start.
    QString Failure() const { return FFailure; }

private:
    bool StartServer();
    bool StartWindowManager();
    bool StartTrayHost();

    QTemporaryDir FDir;
    QProcess FServer;
    QProcess FWindowManager;
    QProcess FTrayHost;
    QString FDisplay;
    QString FFailure;
};

// Runs xdotool on the virtual desktop (the display of the environment); its standard output.
QString XDoTool(const QStringList& arguments);

}  // namespace orvx::test
