#pragma once

#include <firebird/Interface.h>

#include <QString>

#include "platform/Errors.h"

namespace orvx::db {

Firebird::IMaster* FbMaster();

// The client library's text of a failed status vector.
QString FbStatusMessage(const Firebird::IStatus* status);

// Runs a call on the client library's object API and turns its failures into
// EDatabaseError with the library's message.
template <typename Fn>
auto FbCall(Fn&& fn) {
    Firebird::IStatus* raw = FbMaster()->getStatus();
    Firebird::ThrowStatusWrapper status(raw);
    struct Dispose {
        Firebird::IStatus* s;
        ~Dispose() { s->dispose(); }
    } dispose{raw};
    try {
        return fn(&status);
    } catch (const Firebird::FbException& e) {
        throw EDatabaseError(FbStatusMessage(e.getStatus()));
    }
}

}  // namespace orvx::db
