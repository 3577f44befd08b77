#pragma once

#include <firebird/Interface.h>

#include <QString>

#include "db/FBDataModule.h"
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

// Whether a failed status tells that the connection is gone (network errors, shutdown).
bool FbConnectionLost(const Firebird::IStatus* status);

// Runs a call on the client library's object API and turns its failures into
// EDatabaseError with the library's message (EConnectionLost when the connection is gone).
template <typename Fn>
auto FbCall(Fn&& fn) {
    Firebird::IStatus* raw = FbMaster()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    const TScopeExit dispose([raw] { raw->dispose(); });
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
    struct TLeave {
        TFbWatchdog& Watchdog;
        ~TLeave() { Watchdog.Leave(); }
    };
    FWatchdog.Enter();
    const TLeave leave{FWatchdog};
    try {
        return FbCall(std::forward<Fn>(fn));
    } catch (const EDatabaseError& e) {
        CallFailed(e);
        throw;
    }
}

}  // namespace orvx::db
