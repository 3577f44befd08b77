#pragma once

#include <QDate>
#include <QString>
#include <mutex>

namespace orvx::platform {

// The daily log file name: the executable's name with its extension replaced by "_", the
// date as "yymmdd" and ".log" (repl.exe writes repl_261208.log on 8 December 2026).
QString DailyLogFileName(const QDate& date);

// The date of a daily log file name (as DailyLogFileName gives it for this executable); an
// invalid date for any other name.
QDate DailyLogDate(const QString& fileName);

// Deletes the daily logs of the days before firstKept: error logs in the program's folder,
// activity logs in its "Log/" folder (and those that fell back to the program's folder).
// Other files are left alone. Returns how many were deleted.
int DeleteDailyLogsBefore(const QDate& firstKept);

// Appends the bytes to the file in one write at its end, creating it when needed. File
// system errors are swallowed: a log entry that cannot be written is lost silently.
void AppendToFile(const QString& fileName, const QByteArray& bytes);

// The folder of the activity log: "Log/" beside the executable (created when needed), or the
// executable's folder itself when that folder cannot be made. With a trailing separator.
QString ActivityLogFolder();

// Appends "stamp text" CR LF to the daily activity log. File system errors are swallowed.
// The log data module serialises its callers; a single write per entry keeps entries whole
// for everyone else.
void WriteActivityLog(const QString& text);

// The program-wide lock of the error log: the error log is written only while it exists
// (from program start to program end).
class TErrorLogLock {
public:
    TErrorLogLock();
    ~TErrorLogLock();
    TErrorLogLock(const TErrorLogLock&) = delete;
    TErrorLogLock& operator=(const TErrorLogLock&) = delete;

private:
    std::mutex FMutex;
};

// Appends "stamp [reporter] text" CR LF to the daily error log beside the executable; a line
// feed inside the text becomes CR LF as well.
// reporter is the class name of the reporting window ("TMainForm").
void WriteErrorLog(const QString& reporter, const QString& text);

}  // namespace orvx::platform
