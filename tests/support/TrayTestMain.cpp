#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QThread>
#include <memory>

#include "app/Application.h"
#include "tests/support/PrivateUserFolders.h"
#include "tests/support/VirtualDesktop.h"

// The tests of the tray and of the program's copies on a desktop: a virtual X server with
// a tray host where one can be had, the offscreen platform where not (the tests that need
// a tray are then skipped).
int main(int argc, char** argv) {
    const orvx::test::TPrivateUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<orvx::test::TVirtualDesktop> desktop;
    if (!::testing::GTEST_FLAG(list_tests)) {
        desktop = std::make_unique<orvx::test::TVirtualDesktop>();
    }
    if (desktop && desktop->Started()) {
        qputenv("DISPLAY", desktop->Display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The plain X11 tray, not a desktop's notification service.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (desktop) {
            std::fprintf(stderr, "No virtual desktop: %s\n", qPrintable(desktop->Failure()));
        }
    }
    orvx::app::TApplication app(argc, argv);
    if (desktop && desktop->Started()) {
        // The tray host announces itself a little after it starts.
        QElapsedTimer clock;
        clock.start();
        while (!QSystemTrayIcon::isSystemTrayAvailable() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
    }
    const int result = RUN_ALL_TESTS();
    return result;
}
