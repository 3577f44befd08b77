#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/Errors.h"

class QLocalServer;

namespace orvx::platform {
class TNamedMutex;
}

namespace orvx::app {

// A report of the single-instance guard.
class ENxOneInstance : public EError {
public:
    using EError::EError;
};

// The single-instance guard: a component on the main window. When its owner has been
// built (Loaded) it creates the mutex named after the executable's file name; if another
// copy holds it, it says so (ApplicationExists) and, with Terminate, asks the application
// to end. The copy that holds the mutex answers requests of later copies to bring its
// window forward (ActivationRequested); a later copy sends one when it ends with
// RaisePriorInstance set.
class TNxOneInstance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Terminate MEMBER Terminate)
    Q_PROPERTY(bool InformUser MEMBER InformUser)
    Q_PROPERTY(bool RaisePriorInstance MEMBER RaisePriorInstance)
public:
    // Fails with "OneInstance component duplicated in " and the owner's name when the
    // owner already has one.
    explicit TNxOneInstance(QObject* owner);
    ~TNxOneInstance() override;

    // The owner has been built: look for another copy and take the mutex.
    void Loaded();

    bool OwnsMutex() const { return FOwnsMutex; }
    // The mutex's name: the executable's file name.
    static QString MutexName();

    // Raises an ENxOneInstance with the text and hands it to the application's handling of
    // uncaught errors (shown unless the program drops them); the caller goes on.
    static void ReportError(const QString& text);

    bool Terminate = true;
    bool InformUser = false;
    bool RaisePriorInstance = false;

signals:
    // Another copy runs; sent before Terminate is acted on.
    void ApplicationExists();
    // A later copy asks this one to bring its window forward.
    void ActivationRequested();

private:
    void ListenForLaterCopies();
    void AnswerLaterCopy();
    void ActivatePriorInstance();

    bool FOwnsMutex = false;
    QString FAppTitle;
    std::unique_ptr<platform::TNamedMutex> FMutex;
    QLocalServer* FServer = nullptr;
};

}  // namespace orvx::app
