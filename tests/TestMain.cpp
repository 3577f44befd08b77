/*
 * Test entry point: it sets up private user folders for the whole run, selects the offscreen Qt
 * platform unless one is already set, and creates one application object. It then runs a child
 * routine if the arguments ask for one, or else every test.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "tests/ChildProcess.h"
#include "tests/PrivateUserFolders.h"

int main(int argc, char** argv) {
    const orvx::test::TPrivateUserFolders userFolders;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    orvx::app::TApplication app(argc, argv);
    if (const int code = orvx::test::RunChildRoutineIfAsked(argc, argv); code >= 0) {
        return code;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
