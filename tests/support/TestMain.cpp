/*
 * Entry point of the test binary: it sets up private user folders and a two-screen offscreen
 * platform, creates the application, then either runs a requested child routine or all tests.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateUserFolders.h"

int main(int argc, char** argv) {
    const orvx::test::TPrivateUserFolders userFolders;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A platform the caller chose, other than plain offscreen, is kept as it is.
    if (platform.isEmpty() || platform == "offscreen") {
        // Two screens side by side, the primary one 1280 x 1024, without window frames.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORVX_OFFSCREEN_SCREENS);
    }
    orvx::app::TApplication app(argc, argv);
    // A non-negative code ends the process with that code before any test runs.
    if (const int code = orvx::test::RunChildRoutineIfAsked(argc, argv); code >= 0) {
        return code;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
