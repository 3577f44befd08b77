#pragma once

#include <firebird/Interface.h>

#include <QString>

#include "platform/Errors.h"

namespace orvx::db {

Firebird::IMaster* FbMaster();

// The client library's text of a failed status vector.
QString FbStatusMessage(const Firebird::IStatus* status);

// Releases (or disposes of) an interface of the client library when the scope ends.
template <typename T>
class TFbReleaser {
public:
    explicit TFbReleaser(T* object) : FObject(object) {}
    ~TFbReleaser() {
        if (FObject) {
            FObject->release();
        }
    }
    TFbReleaser(const TFbReleaser&) = delete;
    TFbReleaser& operator=(const TFbReleaser&) = delete;

private:
    T* FObject;
};

template <typename T>
class TFbDisposer {
public:
    explicit TFbDisposer(T* object) : FObject(object) {}
    ~TFbDisposer() {
        if (FObject) {
            FObject->dispose();
        }
    }
    TFbDisposer(const TFbDisposer&) = delete;
    TFbDisposer& operator=(const TFbDisposer&) = delete;

private:
    T* FObject;
};

// Runs a call on the client library's object API and turns its failures into
// EDatabaseError with the library's message.
template <typename Fn>
auto FbCall(Fn&& fn) {
    Firebird::IStatus* raw = FbMaster()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    const TFbDisposer<Firebird::IStatus> dispose(raw);
    try {
        return fn(&status);
    } catch (const Firebird::FbException& e) {
        throw EDatabaseError(FbStatusMessage(e.getStatus()));
    }
}

}  // namespace orvx::db
