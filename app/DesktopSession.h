#pragma once

#include <QString>
#include <QtMessageHandler>

namespace orvx::app {

// Whether the window program can reach a desktop. Made before the application object: it
// lets the toolkit fall back to drawing offscreen where no display can be opened (an SSH
// session, a server) instead of aborting, and keeps the toolkit's complaints about that to
// itself; Reached tells afterwards whether a desktop was found.
class TDesktopSession {
public:
    TDesktopSession(int argc, char** argv);
    ~TDesktopSession();
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    // False when no display is named at all: no need to try.
    bool MayBeReached() const { return FMayBeReached; }
    // After the application object exists: whether it runs on a desktop.
    bool Reached();

    // The one line the program writes on standard error without a desktop.
    static QString NoDesktopMessage();
    // Exit code of a window program started without a desktop.
    static constexpr int kNoDesktopExit = 2;

private:
    bool FMayBeReached = true;
    bool FFallbackArmed = false;
    bool FFinished = false;
    QtMessageHandler FPreviousHandler = nullptr;
};

}  // namespace orvx::app
