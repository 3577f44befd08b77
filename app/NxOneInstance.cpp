#include "app/NxOneInstance.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include "app/Application.h"
#include "app/Presenter.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace orvx::app {
namespace {

const QString kExceptionRaised = QStringLiteral(" An Exception was raised with message: ");
const QByteArray kActivateRequest = "activate\n";
const QByteArray kActivateAnswer = "done\n";
// How long a later copy waits for the first one to answer: a copy that hangs must not
// keep the later one from ending.
constexpr int kAnswerTimeoutMs = 5000;

QString SocketName(const QString& mutexName) {
    return platform::TNamedMutex::PathFor(mutexName + QStringLiteral(".socket"));
}

}  // namespace

TNxOneInstance::TNxOneInstance(QObject* owner) {
    if (owner == nullptr) {
        throw ENxOneInstance(QStringLiteral("OneInstance component needs an owner"));
    }
    if (!owner->findChildren<TNxOneInstance*>(Qt::FindDirectChildrenOnly).isEmpty()) {
        throw EError(QStringLiteral("OneInstance component duplicated in ") + owner->objectName());
    }
    setParent(owner);
    Terminate = true;
}

TNxOneInstance::~TNxOneInstance() {
    if (FOwnsMutex) {
        delete FServer;
        FMutex->Release();
    } else {
        ActivatePriorInstance();
    }
}

QString TNxOneInstance::MutexName() {
    return platform::ExeFileName();
}

void TNxOneInstance::ReportError(const QString& text) {
    try {
        throw ENxOneInstance(text);  // the exception logger records it with its call stack
    } catch (const ENxOneInstance& e) {
        if (!DropEscapedExceptions()) {
            Presenter().ShowApplicationError(e.Message());
        }
    }
}

void TNxOneInstance::Loaded() {
    FAppTitle = ApplicationTitle();
    FMutex = std::make_unique<platform::TNamedMutex>(MutexName());
    // Looking for the mutex and creating it are one step.
    const platform::TNamedMutex::TResult result = FMutex->TryCreate();
    if (result == platform::TNamedMutex::mrCreated) {
        FOwnsMutex = true;
        ListenForLaterCopies();
        return;
    }
    if (result == platform::TNamedMutex::mrFailed) {
        // Without the mutex this copy cannot tell whether another one runs: it takes it
        // that one does, so that two copies never replicate side by side.
        ReportError(QStringLiteral("Unable to verify that Mutex already exists!") +
                    kExceptionRaised + FMutex->ErrorString());
    }
    FOwnsMutex = false;
    emit ApplicationExists();
    if (Terminate) {
        if (InformUser) {
            ReportError(
                QStringLiteral("Програмата вече е стартирана. Преди да продължите\r\n"
                               "трябва да затворите другите инстанции на тази "
                               "програма."));
        }
        RequestTerminate();
    } else if (InformUser) {
        Presenter().ShowWarning(
            QStringLiteral("Another instance of this application appears to be running!"));
    }
}

void TNxOneInstance::ListenForLaterCopies() {
    const QString name = SocketName(MutexName());
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a copy that crashed: this copy holds the mutex now.
    QLocalServer::removeServer(name);
    if (!FServer->listen(name)) {
        ReportError(QStringLiteral("Unable to create Mutex!") + kExceptionRaised +
                    FServer->errorString());
        return;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TNxOneInstance::AnswerLaterCopy);
}

void TNxOneInstance::AnswerLaterCopy() {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            if (socket->readLine() == kActivateRequest) {
                emit ActivationRequested();
                socket->write(kActivateAnswer);
            }
            socket->disconnectFromServer();
        });
    }
}

void TNxOneInstance::ActivatePriorInstance() {
    if (!RaisePriorInstance || FAppTitle.isEmpty()) {
        return;
    }
    QLocalSocket socket;
    socket.connectToServer(SocketName(MutexName()));
    if (!socket.waitForConnected(kAnswerTimeoutMs)) {
        return;  // the other copy has ended meanwhile
    }
    socket.write(kActivateRequest);
    socket.waitForBytesWritten(kAnswerTimeoutMs);
    socket.waitForReadyRead(kAnswerTimeoutMs);
}

}  // namespace orvx::app
