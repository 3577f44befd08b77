#pragma once

#include <QString>
#include <stdexcept>

namespace orvx {

// The program's failures: exceptions that carry a message (kept as UTF-8 in what()).
class EError : public std::runtime_error {
public:
    explicit EError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// An error of a database or its client library, with the server's or driver's message.
class EDatabaseError : public EError {
public:
    using EError::EError;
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
    return QString::fromUtf8(e.what());
}

}  // namespace orvx
