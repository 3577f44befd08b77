#pragma once

#include <QApplication>

namespace orvx::app {

// The application object. Once DropEscapedExceptions is on, an exception that escapes an
// event handler is dropped without a dialog (the exception logger has already recorded it).
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The application's title ("Орвеникс - Репликатор на данни"; the executable's name until it
// is set): the caption of the application's own boxes. Not a display name: the window
// system would append that to the caption of every window and box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Asks the application to end: the message loop ends as soon as it runs.
void RequestTerminate();
bool TerminateRequested();
// Tests start each window afresh.
void ResetTerminateRequest();

// Drops exceptions that escape event handlers from now on.
void SetDropEscapedExceptions(bool drop);
bool DropEscapedExceptions();

}  // namespace orvx::app
