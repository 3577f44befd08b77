/*
 * Console output and exit codes shared by the headless commands. Print writes UTF-8 and flushes at
 * once. CouldNotStart and ArgumentError print to standard error and return exit code 2.
 * TConsoleWaitNotice routes central-wait notices to standard error while it lives.
 */
#include "app/Console.h"

#include "app/CommandLine.h"
#include "db/CentralWaitWatch.h"
#include "platform/LogFiles.h"
#include "replication/PharmacyRun.h"

namespace orvx::app {
namespace {

QString& CommandText() {
    static QString text;
    return text;
}

}  // namespace

// Flushing after each write keeps lines on standard output and standard error in the order they
// were written.
void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

void SetCommandText(const QString& text) {
    CommandText() = text;
}

int CouldNotStart(const QString& message) {
    Print(stderr, message + QLatin1Char('\n'));
    // Line breaks are turned into CR LF in two steps, so breaks that are already CR LF are not
    // doubled. For example, "a\r\nb\nc" becomes "a\r\nb\r\nc".
    QString logText = message;
    logText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    logText.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    platform::WriteErrorLog(replication::kReporter,
                            CommandText() + QStringLiteral(" could not start: ") + logText);
    return kHeadlessCouldNotStart;
}

int ArgumentError(const QString& error) {
    Print(stderr, QStringLiteral("ocentral_repl_fixer: ") + error + QLatin1Char('\n') +
                      UsageLine() + QLatin1Char('\n'));
    return kHeadlessCouldNotStart;
}

// Installs the notice handler for this object's lifetime. The destructor clears it again.
TConsoleWaitNotice::TConsoleWaitNotice() {
    db::SetCentralWaitNotice([](const QString& line) { Print(stderr, line + QLatin1Char('\n')); });
}

TConsoleWaitNotice::~TConsoleWaitNotice() {
    db::SetCentralWaitNotice({});
}

}  // namespace orvx::app
