#include "platform/NamedMutex.h"

#include <unistd.h>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace orvx::platform {

TNamedMutex::TNamedMutex(const QString& name)
    : FFileName(PathFor(name + QStringLiteral(".lock"))) {}

TNamedMutex::~TNamedMutex() {
    Release();
}

QString TNamedMutex::RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // No usable runtime folder: one of the user's own, as the toolkit makes it.
        folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::getuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString TNamedMutex::PathFor(const QString& fileName) {
    return RuntimeFolder() + fileName;
}

TNamedMutex::TResult TNamedMutex::TryCreate() {
    auto lock = std::make_unique<QLockFile>(FFileName);
    // Only a holder that is gone makes a lock stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        FLock = std::move(lock);
        return mrCreated;
    }
    switch (lock->error()) {
        case QLockFile::LockFailedError:
            return mrExists;
        case QLockFile::PermissionError:
            FErrorString = QStringLiteral("Permission denied: %1").arg(FFileName);
            return mrFailed;
        default:
            FErrorString = QStringLiteral("Cannot create the lock file %1").arg(FFileName);
            return mrFailed;
    }
}

bool TNamedMutex::Owned() const {
    return FLock != nullptr;
}

void TNamedMutex::Release() {
    FLock.reset();  // unlocks and removes the file
}

}  // namespace orvx::platform
