/*
 * Tests of the program's logs. TServicesData::WriteLog writes the daily activity log, named by
 * date, in the Log folder. WriteErrorLog writes beside the executable, and only while a
 * TErrorLogLock exists. TExceptionLogger records thrown exceptions while a TServicesData exists,
 * and TLogRetention deletes old daily logs. The LogTest fixture provides the folder FDir, the
 * clock FNow and ActivityLog(day); the expectations show its clock starting at 08.12.2026
 * 14:05:09.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <thread>

#include "app/DataModule.h"
#include "app/ExceptionLogger.h"
#include "app/LogRetention.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "protocol/ComponentStream.h"
#include "tests/support/CentralDb.h"
#include "tests/support/LogFixture.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/WaitFor.h"

using namespace orvx;
using namespace orvx::test;

// Each entry is the stamp dd.MM.yyyy HH:mm:ss, a space, the text and CR LF, in the file for its
// yyMMdd day. At exactly 00:00:00 the stamp is the date alone, followed by its space.
TEST_F(LogTest, StampsAndDailyFiles) {
    app::TServicesData services;
    services.WriteLog("първи");
    FNow = QDateTime(QDate(2026, 12, 9), QTime(0, 0, 0));
    services.WriteLog("");  // an empty text still gets its stamp
    FNow = QDateTime(QDate(2026, 12, 9), QTime(0, 0, 1));
    services.WriteLog("трети");
    EXPECT_EQ(ActivityLog("261208"), QStringLiteral("08.12.2026 14:05:09 първи\r\n").toUtf8());
    EXPECT_EQ(ActivityLog("261209"), QByteArray("09.12.2026 \r\n09.12.2026 00:00:01 трети\r\n"));
}

TEST_F(LogTest, FileNamesFromTheExecutable) {
    const struct {
        const char* exe;
        const char* name;
    } cases[] = {{"repl.exe", "repl_261208.log"},
                 {"ocentral_repl_fixer", "ocentral_repl_fixer_261208.log"},
                 {"a.b.exe", "a.b_261208.log"}};
    for (const auto& c : cases) {
        platform::SetExeLocationForTests(FDir.Path(), c.exe);
        EXPECT_EQ(platform::DailyLogFileName(QDate(2026, 12, 8)), c.name);
    }
}

// Writes before and after the lock's lifetime are dropped. Each entry carries the class in
// brackets, and bare LF becomes CR LF while existing CR LF is not doubled.
TEST_F(LogTest, ErrorLogOnlyWhileItsLockExists) {
    platform::WriteErrorLog("TMainForm", "before");  // no lock yet: nothing
    {
        platform::TErrorLogLock lock;
        platform::WriteErrorLog("TMainForm", "Manual Repl Executed: PharmID: 7");
        // A server's message with bare line feeds still gives lines that end in CR LF.
        platform::WriteErrorLog("TMainForm", "failed:\r\nfirst\nsecond\r\nthird");
    }
    platform::WriteErrorLog("TMainForm", "after");
    EXPECT_EQ(
        FDir.ReadFile("ocentral_repl_fixer_261208.log"),
        QByteArray("08.12.2026 14:05:09 [TMainForm] Manual Repl Executed: PharmID: 7\r\n"
                   "08.12.2026 14:05:09 [TMainForm] failed:\r\nfirst\r\nsecond\r\nthird\r\n"));
}

// A file named Log blocks the folder, so activity entries go into the error log beside the
// executable, in call order with the error entries.
TEST_F(LogTest, ActivityLogFallsBackToTheExecutableFolder) {
    FDir.WriteFile("Log", "a file where the folder should be");
    platform::TErrorLogLock lock;
    app::TServicesData services;
    services.WriteLog("activity");
    platform::WriteErrorLog("TMainForm", "error");
    EXPECT_EQ(
        FDir.ReadFile("ocentral_repl_fixer_261208.log"),
        QByteArray("08.12.2026 14:05:09 activity\r\n08.12.2026 14:05:09 [TMainForm] error\r\n"));
}

// 6 threads write 300 entries each. After splitting on LF, each line is a 20-byte stamp, 200
// payload bytes and CR, so 221 bytes. A payload made of one letter throughout proves that no other
// write cut into it.
TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    app::TServicesData services;
    constexpr int kThreads = 6;
    constexpr int kEntries = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&services, t] {
            const QString payload = QString(200, QChar('a' + t));
            for (int i = 0; i < kEntries; ++i) {
                services.WriteLog(payload);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const QList<QByteArray> lines = ActivityLog("261208").split('\n');
    ASSERT_EQ(lines.size(), kThreads * kEntries + 1);  // the last split is empty
    for (int i = 0; i < kThreads * kEntries; ++i) {
        const QByteArray& line = lines[i];
        ASSERT_EQ(line.size(), 20 + 200 + 1) << line.toStdString();
        EXPECT_EQ(line.mid(20, 200), QByteArray(200, line[20]));
    }
}

// Exported (not in an anonymous namespace) so that the stack names it.
[[gnu::noinline]] void FailDeepInside() {
    throw EDatabaseError("Таблицата липсва");
}

// Only exceptions thrown while the TServicesData exists are logged, even when caught. EAbort is
// never logged. An entry is a header line, stack lines starting with [ and a closing blank line.
TEST_F(LogTest, ExceptionsAreLoggedWithTheirStackAndAbortsAreNot) {
    app::TExceptionLogger logger;
    try {
        throw EDatabaseError("before the log module");  // ignored: no module yet
    } catch (const EError&) {
    }
    {
        app::TServicesData services;
        try {
            throw EAbort();
        } catch (const EAbort&) {
        }
        EXPECT_EQ(ActivityLog("261208"), QByteArray());
        try {
            FailDeepInside();
        } catch (const EError&) {
            // caught here, logged all the same
        }
    }
    try {
        throw EDatabaseError("after the log module");
    } catch (const EError&) {
    }
    const QString log = QString::fromUtf8(ActivityLog("261208"));
    ASSERT_TRUE(
        log.startsWith("08.12.2026 14:05:09 СИСТЕМНА ГРЕШКА!! EDatabaseError Таблицата липсва\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith("\r\n\r\n"));
    const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("[")) << lines[1].toStdString();
    EXPECT_TRUE(log.contains("FailDeepInside")) << log.toStdString();
    EXPECT_FALSE(log.contains("before the log module"));
    EXPECT_FALSE(log.contains("after the log module"));
}

// The header names the class without its namespace; an exception thrown by the standard library is
// named the same way, as out_of_range.
TEST_F(LogTest, TheEntryNamesTheBareClass) {
    app::TExceptionLogger logger;
    app::TServicesData services;
    try {
        throw protocol::EStreamError("повреден поток");
    } catch (const EError&) {
    }
    try {
        std::vector<int> values(2);
        values.at(5) = 1;  // thrown by the C++ runtime on the program's behalf
    } catch (const std::out_of_range&) {
    }
    const QStringList headers =
        QString::fromUtf8(ActivityLog("261208")).split("\r\n").filter("СИСТЕМНА ГРЕШКА");
    ASSERT_EQ(headers.size(), 2) << headers.join('|').toStdString();
    EXPECT_EQ(headers[0], "08.12.2026 14:05:09 СИСТЕМНА ГРЕШКА!! EStreamError повреден поток");
    EXPECT_TRUE(headers[1].startsWith("08.12.2026 14:05:09 СИСТЕМНА ГРЕШКА!! out_of_range "))
        << headers[1].toStdString();
}

// An upgrade replaces the executable while it runs: the logs keep the program's name.
TEST(LogNames, StayWhenTheExecutableIsReplacedWhileItRuns) {
    // The executable is renamed over while it runs, and the logs must still carry only the
    // program's name and six digits.
    TTempExeDir dir;
    const QString program = dir.File("ocentral_repl_fixer");
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A central "server" that takes the connection and says nothing until the test lets go.
    const QString address = ClosedAddress();
    QTcpServer server;
    // The program's central connection goes to this port, so the program stays blocked until the
    // test releases it.
    ASSERT_TRUE(server.listen(QHostAddress(address), 3306)) << address.toStdString();
    dir.WriteFile("ocentral_config.ini", ("[Main]\r\nServerName=" + address + "\r\n").toUtf8());

    QProcess run;
    run.start(program, {"--check", "1"});
    // The replacement happens only after the program has connected, so it is surely running at
    // that moment.
    ASSERT_TRUE(server.waitForNewConnection(30000));
    QTcpSocket* connection = server.nextPendingConnection();
    // The upgrade: a new file takes the old one's name.
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), program + ".new");
    // rename puts the new file in place under the old name; the running process keeps the file it
    // was started from.
    ASSERT_EQ(::rename(QFile::encodeName(program + ".new").constData(),
                       QFile::encodeName(program).constData()),
              0);
    // Dropping the connection makes the central connection fail; the program logs the error and
    // exits 2.
    connection->abort();  // the connection fails: the program records its error
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 2);

    const QStringList logs = QDir(dir.File("Log")).entryList(QDir::Files);
    ASSERT_FALSE(logs.isEmpty());
    for (const QString& name : logs) {
        EXPECT_TRUE(
            QRegularExpression("^ocentral_repl_fixer_[0-9]{6}\\.log$").match(name).hasMatch())
            << name.toStdString();
    }
}

// Daily logs older than the days to keep go when the program starts and again once the day
// has changed; the logs of the last days and every other file stay.
TEST_F(LogTest, OldDailyLogsAreDeletedAtStartAndAfterMidnight) {
    // The same five days exist both as error logs beside the program and as activity logs in Log;
    // the files in others do not fit the exact name pattern.
    ASSERT_TRUE(QDir().mkpath(FDir.Path() + "Log"));
    const QStringList days{"260901", "261107", "261108", "261109", "261208"};
    for (const QString& day : days) {
        FDir.WriteFile("ocentral_repl_fixer_" + day + ".log", "error log\r\n");
        FDir.WriteFile("Log/ocentral_repl_fixer_" + day + ".log", "activity log\r\n");
    }
    const QStringList others{"other_261001.log", "ocentral_repl_fixer_26100x.log",
                             "ocentral_repl_fixer_261001.txt", "ocentral_repl_fixer_2610011.log",
                             "Log/repl_261001.log"};
    for (const QString& name : others) {
        FDir.WriteFile(name, "x");
    }
    const auto present = [this](const QString& day) {
        const bool error = QFile::exists(FDir.File("ocentral_repl_fixer_" + day + ".log"));
        const bool activity = QFile::exists(FDir.File("Log/ocentral_repl_fixer_" + day + ".log"));
        EXPECT_EQ(error, activity) << day.toStdString();
        return error && activity;
    };

    {
        // 0 days keeps every log.
        const app::TLogRetention keepAll(0);
        for (const QString& day : days) {
            EXPECT_TRUE(present(day)) << day.toStdString();
        }
    }

    FNow = QDateTime(QDate(2026, 12, 8), QTime(23, 59, 59, 500));
    // 8 December minus 30 days is 8 November. The logs of 260901 and 261107 go, in both folders: 2
    // days × 2 files = 4.
    const app::TLogRetention retention(30);  // keeps 8 November 2026 and after
    EXPECT_FALSE(present("260901"));
    EXPECT_FALSE(present("261107"));
    EXPECT_TRUE(present("261108"));
    EXPECT_TRUE(present("261109"));
    EXPECT_TRUE(present("261208"));
    EXPECT_TRUE(ActivityLog("261208").contains(
        QStringLiteral("08.12.2026 23:59:59 Изтрити дневни логове отпреди 08.11.2026 "
                       "(LogKeepDays=30): 4\r\n")
            .toUtf8()))
        << ActivityLog("261208").toStdString();

    // Half a second later it is 9 December, so 261108 falls outside the 30 days. WaitFor polls
    // because no call from the test triggers this deletion.
    FNow = QDateTime(QDate(2026, 12, 9), QTime(0, 0, 0, 200));
    EXPECT_TRUE(WaitFor([&] { return !present("261108"); }));
    EXPECT_TRUE(present("261109"));
    EXPECT_TRUE(present("261208"));
    // A different prefix, a non-digit, another extension, seven digits, or another name inside Log
    // keeps a file from matching.
    for (const QString& name : others) {
        EXPECT_TRUE(QFile::exists(FDir.File(name))) << name.toStdString();
    }
}
