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

// Asks the application to end: the message loop ends as soon as it runs.
void RequestTerminate();
bool TerminateRequested();
// Tests start each window afresh.
void ResetTerminateRequest();

// Drops exceptions that escape event handlers from now on.
void SetDropEscapedExceptions(bool drop);
bool DropEscapedExceptions();

}  // namespace orvx::app
