#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace orvx::platform {

// A mutex that the user's other processes find by its name: a lock file of that name in
// the user's runtime folder. Looking for it and creating it are one step, so two processes
// started at the same moment cannot both create it. The system releases it with the
// process that holds it; the lock of a process that ended without releasing it (a crash,
// kill -9) is taken over.
class TNamedMutex {
public:
    enum TResult { mrCreated, mrExists, mrFailed };

    explicit TNamedMutex(const QString& name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Creates and holds the mutex unless another process holds it. mrFailed when the lock
    // file cannot be made (ErrorString says why).
    TResult TryCreate();
    bool Owned() const;
    void Release();
    QString ErrorString() const { return FErrorString; }

    // The lock file.
    QString FileName() const { return FFileName; }
    // The file name that a companion of the mutex (a socket) of this name gets beside it.
    static QString PathFor(const QString& fileName);
    // The user's runtime folder ($XDG_RUNTIME_DIR), or a folder of the user's own in the
    // temporary folder where there is none; with a trailing separator.
    static QString RuntimeFolder();

private:
    QString FFileName;
    QString FErrorString;
    std::unique_ptr<QLockFile> FLock;
};

}  // namespace orvx::platform
