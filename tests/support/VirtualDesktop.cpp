/*
 * Starts Xvfb, then openbox, then trayer, each on the display the server picked, and stops them in
 * reverse order on destruction. Each step stores a reason in FFailure when its tool is missing or
 * does not come up in time. Started is true only while FDisplay is set, so the failure of a later
 * step clears it.
 */
#include "tests/support/VirtualDesktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace orvx::test {

TVirtualDesktop::TVirtualDesktop() {
    // A window manager or tray failure clears the display so that Started turns false. After a
    // server failure the display is still empty, and short-circuiting skips the later steps.
    if (StartServer() && (!StartWindowManager() || !StartTrayHost())) {
        FDisplay.clear();
    }
}

TVirtualDesktop::~TVirtualDesktop() {
    // The tray goes first and the server last, so clients end before their display does; each gets
    // five seconds after terminate before it is killed.
    for (QProcess* process : {&FTrayHost, &FWindowManager, &FServer}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
}

bool TVirtualDesktop::StartServer() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        FFailure = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // The server writes the display it found free to descriptor 3 once it is ready.
    const QString displayFile = FDir.filePath(QStringLiteral("display"));
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The sh wrapper points descriptor 3 at the display file, passed as its first positional
    // argument, and exec replaces the shell so that FServer controls Xvfb itself.
    FServer.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "
                                  "3>\"$1\""),
                   QStringLiteral("sh"), displayFile});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && FServer.state() != QProcess::NotRunning) {
        QFile file(displayFile);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray number = file.readAll();
            // The newline marks a complete number, and a partly written file is polled again after
            // 50 ms; for "3\n" the display becomes ":3".
            if (number.endsWith('\n')) {
                FDisplay = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
                return true;
            }
        }
        QThread::msleep(50);
    }
    // Reached after 20 seconds, or as soon as Xvfb exits without writing a complete number.
    FFailure = QStringLiteral("Xvfb did not start");
    return false;
}

bool TVirtualDesktop::StartWindowManager() {
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        FFailure = QStringLiteral("openbox is not installed");
        return false;
    }
    // The window manager runs its start-up command once it manages the display.
    const QString readyFile = FDir.filePath(QStringLiteral("wm-ready"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    environment.insert(QStringLiteral("HOME"), FDir.path());  // its settings stay here
    FWindowManager.setProcessEnvironment(environment);
    FWindowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FWindowManager.setStandardOutputFile(QProcess::nullDevice());
    FWindowManager.setStandardErrorFile(QProcess::nullDevice());
    // --sm-disable keeps openbox from contacting a session manager.
    FWindowManager.start(QStringLiteral("openbox"),
                         {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                          QStringLiteral("touch ") + readyFile});
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && FWindowManager.state() != QProcess::NotRunning) {
        if (QFile::exists(readyFile)) {
            return true;
        }
        QThread::msleep(50);
    }
    FFailure = QStringLiteral("openbox did not start");
    return false;
}

bool TVirtualDesktop::StartTrayHost() {
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        FFailure = QStringLiteral("trayer is not installed");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    FTrayHost.setProcessEnvironment(environment);
    FTrayHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FTrayHost.setStandardOutputFile(QProcess::nullDevice());
    FTrayHost.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    // Only the start of the process is awaited, not its taking over the tray; the tray test main
    // polls for tray availability afterwards.
    if (!FTrayHost.waitForStarted(10000)) {
        FFailure = QStringLiteral("trayer did not start");
        return false;
    }
    return true;
}

QString XDoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // Output is read after at most ten seconds, whether or not xdotool has ended; if the tool
    // fails to start, the result is an empty string.
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

}  // namespace orvx::test
