/*
 * Turns each exception reported through the platform throw hook into one activity-log entry: a
 * header with the class name and, for std::exception, its message, then one line per stack frame.
 * TExceptionLogger installs this hook while it exists and clears it when destroyed.
 */
#include "app/ExceptionLogger.h"

#include <QStringList>
#include <exception>

#include "app/DataModule.h"
#include "platform/Errors.h"
#include "platform/ExceptionHook.h"

namespace orvx::app {

void LogException(const platform::TThrownException& thrown) {
    if (thrown.As<EAbort>()) {
        return;
    }
    // The log module may not exist yet or any more; without it the exception is dropped and
    // nothing is written.
    TServicesData* services = ServicesData.load();
    if (!services) {
        return;
    }
    QString header = QStringLiteral("СИСТЕМНА ГРЕШКА!! ") + thrown.ClassName();
    if (const auto* e = thrown.As<std::exception>()) {
        header += QLatin1Char(' ') + ExceptionMessage(*e);
    }
    QString entry = header + "\r\n";
    for (const QString& line : thrown.StackLines()) {
        entry += line + "\r\n";
    }
    services->WriteLog(entry);
}

TExceptionLogger::TExceptionLogger() {
    platform::SetThrowHook(&LogException);
}

TExceptionLogger::~TExceptionLogger() {
    platform::SetThrowHook({});
}

}  // namespace orvx::app
