/*
 * A QApplication subclass that can swallow exceptions escaping event delivery, together with
 * process-wide title, terminate-request and drop flags kept in file-local state.
 */
#include "app/Application.h"

#include <QTimer>

#include "app/Presenter.h"

namespace orvx::app {
namespace {

QString& Title() {
    static QString title;
    return title;
}

bool gTerminateRequested = false;
bool gDropEscapedExceptions = false;

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallMessageBoxPresenter();
}

// With the flag off, exceptions propagate as usual. With it on, any exception makes notify return
// false for that event.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    if (!gDropEscapedExceptions) {
        return QApplication::notify(receiver, event);
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;  // dropped without a dialog
    }
}

void SetApplicationTitle(const QString& title) {
    Title() = title;
}

QString ApplicationTitle() {
    return Title().isEmpty() ? QCoreApplication::applicationName() : Title();
}

// The flag is set even when no application object exists. quit is queued with a zero timer, so it
// runs the next time the event loop processes events.
void RequestTerminate() {
    gTerminateRequested = true;
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
}

bool TerminateRequested() {
    return gTerminateRequested;
}

void ResetTerminateRequest() {
    gTerminateRequested = false;
}

void SetDropEscapedExceptions(bool drop) {
    gDropEscapedExceptions = drop;
}

bool DropEscapedExceptions() {
    return gDropEscapedExceptions;
}

}  // namespace orvx::app
