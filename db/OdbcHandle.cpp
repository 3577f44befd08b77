#include "db/OdbcHandle.h"

#include <algorithm>

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace orvx::db {

TOdbcHandle AllocOdbcHandle(SQLSMALLINT type, const TOdbcHandle& parent) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(type, parent ? parent.Get() : nullptr, &handle);
    if (!SQL_SUCCEEDED(rc)) {
        throw EDatabaseError(parent ? OdbcDiagnostics(parent)
                                    : QStringLiteral("Cannot allocate an ODBC environment"));
    }
    return TOdbcHandle(type, handle);
}

namespace {

// Errors after which the connection is gone: communication link failure (08xxx), "server
// has gone away" and "lost connection" (2006, 2013), timeouts (HYT00, HYT01), and a cluster
// node that is no longer ready for application use (1047, "WSREP has not yet prepared node
// for application use"): its connection stays, but only another node can go on.
bool IsConnectionLoss(const char* state, SQLINTEGER nativeError) {
    return (state[0] == '0' && state[1] == '8') || nativeError == 2006 || nativeError == 2013 ||
           nativeError == 1047 || qstrcmp(state, "HYT00") == 0 || qstrcmp(state, "HYT01") == 0;
}

}  // namespace

bool OdbcConnectionLost(const TOdbcHandle& handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR text[8];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handle.Type(), handle.Get(), 1, state, &nativeError, text,
                                       sizeof text, &length);
    return SQL_SUCCEEDED(rc) && IsConnectionLoss(reinterpret_cast<const char*>(state), nativeError);
}

QString OdbcDiagnostics(const TOdbcHandle& handle) {
    QString message;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLCHAR text[SQL_MAX_MESSAGE_LENGTH * 2] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(handle.Type(), handle.Get(), record, state, &nativeError,
                                           text, sizeof text, &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        if (!message.isEmpty()) {
            message += QLatin1Char('\n');
        }
        // The server answers in the connection's character set, cp1251; a value quoted in
        // the message may hold a NUL, so the text goes by its length.
        const qsizetype bytes = std::clamp<qsizetype>(length, 0, qsizetype(sizeof text) - 1);
        message += platform::FromCp1251(QByteArray(reinterpret_cast<const char*>(text), bytes));
    }
    return message.isEmpty() ? QStringLiteral("Unknown ODBC error") : message;
}

int OdbcNativeError(const TOdbcHandle& handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR text[8];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handle.Type(), handle.Get(), 1, state, &nativeError, text,
                                       sizeof text, &length);
    return SQL_SUCCEEDED(rc) ? static_cast<int>(nativeError) : 0;
}

void CheckOdbc(SQLRETURN rc, const TOdbcHandle& handle, const char* what) {
    if (!SQL_SUCCEEDED(rc)) {
        QString message = OdbcDiagnostics(handle);
        if (message == QLatin1String("Unknown ODBC error")) {
            message = QStringLiteral("%1 failed (ODBC return code %2)").arg(what).arg(rc);
        }
        const int nativeError = OdbcNativeError(handle);
        if (OdbcConnectionLost(handle)) {
            throw EConnectionLost(message, nativeError);
        }
        throw EDatabaseError(message, nativeError);
    }
}

}  // namespace orvx::db
