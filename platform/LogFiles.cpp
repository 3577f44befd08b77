/*
 * Names daily log files after the executable and a date, reads the date back to delete old logs,
 * and appends entries with one O_APPEND write each. The activity log goes to the "Log/" folder;
 * the error log goes beside the executable, only while a TErrorLogLock exists, whose mutex is
 * published through an atomic pointer.
 */
#include "platform/LogFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <mutex>

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/Paths.h"

namespace orvx::platform {
namespace {

// Null before a TErrorLogLock is made and after it is destroyed; WriteErrorLog drops its entries
// then.
std::atomic<std::mutex*> gErrorLogLock{nullptr};

}  // namespace

QString DailyLogFileName(const QDate& date) {
    const QString exe = ExeFileName();
    const qsizetype dot = exe.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? exe.left(dot) : exe;
    // On 8 December 2026 this appends "_261208.log".
    return base + QLatin1Char('_') + date.toString(QStringLiteral("yyMMdd")) +
           QStringLiteral(".log");
}

QDate DailyLogDate(const QString& fileName) {
    // chopped(10) removes the six date digits and ".log", leaving the name prefix.
    const QString prefix = DailyLogFileName(QDate(2000, 1, 1)).chopped(10);  // "name_"
    const QLatin1String suffix(".log");
    if (fileName.size() != prefix.size() + 6 + suffix.size() || !fileName.startsWith(prefix) ||
        !fileName.endsWith(suffix)) {
        return {};
    }
    const QString digits = fileName.mid(prefix.size(), 6);
    for (const QChar c : digits) {
        if (!c.isDigit()) {
            return {};
        }
    }
    // Two-digit years are taken as 20yy; digits such as "261399" give an invalid QDate, which
    // DeleteDailyLogsBefore skips.
    return QDate(2000 + digits.left(2).toInt(), digits.mid(2, 2).toInt(), digits.right(2).toInt());
}

int DeleteDailyLogsBefore(const QDate& firstKept) {
    int deleted = 0;
    // Both folders are scanned because activity logs fall back to the executable's folder.
    for (const QString& folder : {ExeDir(), ExeDir() + QStringLiteral("Log/")}) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(QDir::Files)) {
            const QDate date = DailyLogDate(name);
            // A file that cannot be removed is not counted.
            if (date.isValid() && date < firstKept && QFile::remove(dir.filePath(name))) {
                ++deleted;
            }
        }
    }
    return deleted;
}

void AppendToFile(const QString& fileName, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // One write per entry: with O_APPEND, entries of other writers never interleave.
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write continues with the rest; an error or a zero write ends the loop.
        const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
        if (written <= 0) {
            break;
        }
        p += written;
        left -= written;
    }
    ::close(fd);
}

QString ActivityLogFolder() {
    const QString folder = ExeDir() + QStringLiteral("Log/");
    return ForceDirectories(folder) ? folder : ExeDir();
}

void WriteActivityLog(const QString& text) {
    // Folder and name afresh for every entry, so that the file changes at midnight.
    const QDateTime now = Now();
    const QString fileName = ActivityLogFolder() + DailyLogFileName(now.date());
    const QString entry = DateTimeText(now) + QLatin1Char(' ') + text + "\r\n";
    AppendToFile(fileName, entry.toUtf8());
}

TErrorLogLock::TErrorLogLock() {
    gErrorLogLock.store(&FMutex);
}

TErrorLogLock::~TErrorLogLock() {
    gErrorLogLock.store(nullptr);
}

void WriteErrorLog(const QString& reporter, const QString& text) {
    const QDateTime now = Now();
    const QString fileName = ExeDir() + DailyLogFileName(now.date());
    // Without a live lock the entry is dropped.
    std::mutex* lock = gErrorLogLock.load();
    if (!lock) {
        return;
    }
    // Every line ends in CR LF, also those of a server's message with bare line feeds.
    QString lines = text;
    // Folding CR LF to LF first keeps existing CR LF from becoming CR CR LF: "a\r\nb\nc" becomes
    // "a\r\nb\r\nc".
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QString line =
        DateTimeText(now) + QStringLiteral(" [") + reporter + QStringLiteral("] ") + lines + "\r\n";
    // Error-log writers of this process take turns.
    const std::lock_guard<std::mutex> guard(*lock);
    AppendToFile(fileName, line.toUtf8());
}

}  // namespace orvx::platform
