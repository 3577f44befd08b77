#pragma once

#include <QTemporaryDir>

namespace orvx::test {

// Points the user's runtime folder and configuration folder ($XDG_RUNTIME_DIR,
// $XDG_CONFIG_HOME) at folders of this test process for its whole run: the program's
// single-instance lock, its start-with-system entry and its registry never touch the real
// user's, and test runs side by side do not meet.
class TPrivateUserFolders {
public:
    TPrivateUserFolders() {
        qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
    }

private:
    QTemporaryDir FRuntime;
    QTemporaryDir FConfig;
};

}  // namespace orvx::test
