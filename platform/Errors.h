#pragma once

#include <QString>
#include <stdexcept>

namespace orvx {

// The program's failures: exceptions that carry a message. The message is kept whole
// (what() is UTF-8 and ends at the first NUL character a server's text may hold).
class EError : public std::runtime_error {
public:
    explicit EError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// An error of a database or its client library, with the server's or driver's message and,
// where the server gave one, its error number (MariaDB's 1213 for a deadlock, say).
class EDatabaseError : public EError {
public:
    explicit EDatabaseError(const QString& message, int nativeError = 0)
        : EError(message), FNativeError(nativeError) {}
    int NativeError() const { return FNativeError; }

private:
    int FNativeError;
};

// The connection to a database broke (network failure, server gone, timeout): nothing more
// can be done on it until it is opened again.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// Text that the central connection's code page cannot hold.
class ECodePageError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A broken internal rule (a programming error).
class EAssertionFailed : public EError {
public:
    using EError::EError;
};

// A text that does not convert to the value asked for.
class EConvertError : public EError {
public:
    using EError::EError;
};

// Ends an operation without a message; the exception logger ignores it.
class EAbort : public EError {
public:
    EAbort() : EError(QStringLiteral("Operation aborted")) {}
};

// The message of any exception, for log lines.
inline QString ExceptionMessage(const std::exception& e) {
    if (const auto* error = dynamic_cast<const EError*>(&e)) {
        return error->Message();
    }
    return QString::fromUtf8(e.what());
}

}  // namespace orvx
