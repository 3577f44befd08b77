#pragma once

#include <firebird/Interface.h>

#include <QScopeGuard>
#include <QString>

#include "db/FBDataModule.h"
#include "platform/Errors.h"

namespace orvx::db {

Firebird::IMaster* FbMaster();

// The client library's text of a failed status vector.
QString FbStatusMessage(const Firebird::IStatus* status);

// Whether a failed status tells that the connection is gone (network errors, shutdown).
bool FbConnectionLost(const Firebird::IStatus* status);

// Runs a call on the client library's object API and turns its failures into
// EDatabaseError with the library's message (EConnectionLost when the connection is gone).
template <typename Fn>
auto FbCall(Fn&& fn) {
    Firebird::IStatus* raw = FbMaster()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    const auto dispose = qScopeGuard([raw] { raw->dispose(); });
    try {
        return fn(&status);
    } catch (const Firebird::FbException& e) {
        if (FbConnectionLost(e.getStatus())) {
            throw EConnectionLost(FbStatusMessage(e.getStatus()));
        }
        throw EDatabaseError(FbStatusMessage(e.getStatus()));
    }
}

template <typename Fn>
auto TFBDM::Call(Fn&& fn) {
    FWatchdog.Enter();
    const auto leave = qScopeGuard([this] { FWatchdog.Leave(); });
    try {
        return FbCall(std::forward<Fn>(fn));
    } catch (const EDatabaseError& e) {
        CallFailed(e);
        throw;
    }
}

}  // namespace orvx::db
