#pragma once

#include <firebird/Interface.h>

#include <QString>

#include "platform/Errors.h"

namespace orvx::db {

Firebird::IMaster* FbMaster();

// The client library's text of a failed status vector.
QString FbStatusMessage(const Firebird::IStatus* status);

// Runs its action when the scope ends: the release of an interface of the client library.
template <typename F>
class TScopeExit {
public:
    explicit TScopeExit(F action) : FAction(std::move(action)) {}
    ~TScopeExit() { FAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F FAction;
};

// Runs a call on the client library's object API and turns its failures into
// EDatabaseError with the library's message.
template <typename Fn>
auto FbCall(Fn&& fn) {
    Firebird::IStatus* raw = FbMaster()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    const TScopeExit dispose([raw] { raw->dispose(); });
    try {
        return fn(&status);
    } catch (const Firebird::FbException& e) {
        throw EDatabaseError(FbStatusMessage(e.getStatus()));
    }
}

}  // namespace orvx::db
