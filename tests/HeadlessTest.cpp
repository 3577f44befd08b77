/*
 * Tests that start the program as a separate process without a window and check its exit codes,
 * standard output and standard error, rows in the central database and log files. The fixture
 * works through TProgramDir, which keeps the program in a folder of its own with a configuration
 * beside it. Each test seeds pharmacy records in the central database, builds small pharmacy
 * databases and calls Run. After every run, Run checks that the configuration file still holds
 * exactly the text the fixture expects. Across the tests, 0 means success, 1 a failure inside a
 * pharmacy's work, and 2 a usage error or an unreachable central database.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTime>
#include <csignal>

#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ProgramDir.h"

using namespace orvx::test;

namespace {

// The program copied into a folder of its own, with a configuration beside it.
class HeadlessTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so FProgram (declared first) exists before
    // FDir, Out and Err are bound to its parts. ClearClaims is called once per test, before the
    // test body runs.
    HeadlessTest() : FDir(FProgram.Dir()), Out(FProgram.Out), Err(FProgram.Err) { ClearClaims(); }

    // Points the program at another central server; together with ClosedAddress it makes the
    // central connection fail.
    void WriteConfig(const QString& server) { FProgram.WriteConfig(server); }

    // Returns the program's exit code. Out and Err then hold that run's output, which the tests
    // read straight after. The EXPECT_EQ marks the test failed without stopping it when a run has
    // rewritten the configuration.
    int Run(const QStringList& arguments) {
        const int code = FProgram.Run(arguments);
        // A headless run never writes the configuration.
        EXPECT_EQ(FDir.ReadFile("ocentral_config.ini"), FProgram.Config());
        return code;
    }

    TProgramDir FProgram;
    // References into FProgram, so tests can read its folder and the last run's output directly.
    const TTempExeDir& FDir;
    QString& Out;
    QString& Err;
};

}  // namespace

// Three pharmacies cover three outcomes. Pharmacy 1's HL_T matches the central table, pharmacy 2's
// carries an extra column, and pharmacy 3's database file cannot be opened.
TEST_F(HeadlessTest, ExitCodes) {
    // The table is listed in REPL_TABLES and has only columns the central HL_T also has, so its
    // row copies. The COMMIT makes the new tables usable by the inserts after it.
    const TPharmacyDb good({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                            "CREATE TABLE HL_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                            "INSERT INTO REPL_TABLES VALUES ('HL_T')",
                            "INSERT INTO HL_T VALUES (1, 'x')"});
    // MORE has no counterpart in the central HL_T, which is what makes the run for pharmacy 2
    // report a row error and exit 1.
    const TPharmacyDb failing({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                               "CREATE TABLE HL_T (ID INTEGER, NAME VARCHAR(20), MORE INTEGER)",
                               "COMMIT", "INSERT INTO REPL_TABLES VALUES ('HL_T')",
                               "INSERT INTO HL_T VALUES (1, 'x', 2)"});
    SeedPharmacies({{1, "Добра", "", good.Folder()},
                    {2, "С грешка", "", failing.Folder()},
                    {3, "Недостъпна", TestHost(), "/no/such/folder/"}});
    // The central HL_T is rebuilt with PHARM_ID, so copied rows can be counted per pharmacy.
    CentralExec({"DROP TABLE IF EXISTS HL_T",
                 "CREATE TABLE HL_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});

    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(Out.contains("--transfer")) << Out.toStdString();

    // On success, stdout gets the start line, one line per table and the closing line, while the
    // percentage goes to stderr.
    EXPECT_EQ(Run({"--transfer", "1"}), 0) << Err.toStdString();
    EXPECT_TRUE(Out.startsWith("Стартиране на процеса. ")) << Out.toStdString();
    EXPECT_TRUE(Out.contains("Промяна... HL_T\n"));
    EXPECT_TRUE(Out.endsWith("Процесът приключи успешно. \n"));
    EXPECT_TRUE(Err.contains("HL_T 100%")) << Err.toStdString();
    // Pharmacy 1 holds one row, so exactly one central row carries PHARM_ID 1.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM HL_T WHERE PHARM_ID = 1"), "1");

    EXPECT_EQ(Run({"--transfer", "2"}), 1);  // a table failed
    EXPECT_TRUE(Out.contains("Грешка при изпълнение на ред: ")) << Out.toStdString();
    // A pharmacy that cannot be opened also exits 1. Err names the reason, the database path and
    // the error log beside the program.
    EXPECT_EQ(Run({"--transfer", "3"}), 1);  // the pharmacy database cannot be opened
    // The reason, and where the error log is.
    EXPECT_TRUE(Err.contains("Трансферът не започна: ")) << Err.toStdString();
    EXPECT_TRUE(Err.contains("/no/such/folder/Orvenix.gdb")) << Err.toStdString();
    EXPECT_TRUE(Err.contains("Грешките се записват в " + FDir.Path() + "ocentral_repl_fixer_"))
        << Err.toStdString();

    // Exit 2 is used for an unknown number, a non-numeric value, a missing value and an unknown
    // option alike.
    EXPECT_EQ(Run({"--transfer", "99"}), 2);  // unknown pharmacy
    EXPECT_TRUE(Err.contains("Няма аптека с номер 99")) << Err.toStdString();
    // A pharmacy without a name is still a pharmacy.
    CentralExec({"UPDATE PHARMACY SET NAME = NULL WHERE ID = 1"});
    // The first transfer's rows are already there when pharmacy 1 runs again, and the run still
    // exits 0.
    EXPECT_EQ(Run({"--transfer", "1"}), 0) << Err.toStdString();
    EXPECT_EQ(Run({"--transfer", "abc"}), 2);
    EXPECT_EQ(Run({"--transfer"}), 2);
    EXPECT_EQ(Run({"--frobnicate", "1"}), 2);

    WriteConfig(ClosedAddress());
    // With the central database unreachable, the run exits 2 and prints the connection error first
    // on stderr.
    EXPECT_EQ(Run({"--transfer", "1"}), 2);
    EXPECT_TRUE(Err.startsWith("Грешка при свързването с БД!")) << Err.toStdString();
    // Start and failure lines went to the error log beside the program.
    EXPECT_FALSE(QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"}).isEmpty());
}

// Silent listeners stand in for both servers. The run must end through timeouts well within a
// minute, and the log records the 15 s wait.
TEST_F(HeadlessTest, ServersThatNeverAnswerEndTheRun) {
    // Listeners that accept connections and never say a word.
    const QString silent = ClosedAddress();
    QTcpServer central;
    QTcpServer firebird;
    // 3306 and 3050 are the default ports of MariaDB/MySQL and Firebird.
    ASSERT_TRUE(central.listen(QHostAddress(silent), 3306));
    ASSERT_TRUE(firebird.listen(QHostAddress(silent), 3050));
    // The pharmacy's host is the silent address, so only the pharmacy connection stalls; the
    // central one still goes to the test host.
    SeedPharmacies({{1, "Мълчалива", silent, "/data/"}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run({"--transfer", "1"}), 1);  // the table list cannot be read
    EXPECT_LT(clock.elapsed(), 60000);
    const QStringList logs = QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"});
    // Exactly one error log is written, holding the failure entry; its lines end in CR LF.
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(FDir.ReadFile(logs.first()));
    EXPECT_TRUE(log.contains("Manual Repl Execution failed: PharmID: 1 VirtualHost = " + silent +
                             " Orvx2DatabasePath = /data/\r\nСървърът на базата данни не "
                             "отговори за 15 s\r\n"))
        << log.toStdString();

    // Now the central server is the silent one too, so the run ends before any pharmacy work, with
    // exit 2.
    WriteConfig(silent);
    clock.start();
    EXPECT_EQ(Run({"--transfer", "1"}), 2);  // the central database cannot be reached
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(Err.startsWith("Грешка при свързването с БД!")) << Err.toStdString();
}

// --check compares each table's row count in the pharmacy database (FB) with the central rows of
// that PHARM_ID (My). Central HC_T starts with 1 row for pharmacy 1, 2 for pharmacy 2 and 1 for
// pharmacy 3.
TEST_F(HeadlessTest, CheckExitCodes) {
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))", "CREATE TABLE HC_T (ID INTEGER)",
         "COMMIT", "INSERT INTO REPL_TABLES VALUES ('HC_T')", "INSERT INTO HC_T VALUES (1)"});
    // Same table as above but with no rows, so pharmacy 3 has a count of 0 on the pharmacy side.
    const TPharmacyDb emptied({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                               "CREATE TABLE HC_T (ID INTEGER)", "COMMIT",
                               "INSERT INTO REPL_TABLES VALUES ('HC_T')"});
    // Pharmacies 1 and 2 share one database, so they differ only in their central counts.
    SeedPharmacies({{1, "Равна", "", pharmacy.Folder()},
                    {2, "Разлика", "", pharmacy.Folder()},
                    {3, "Изпразнена", "", emptied.Folder()},
                    {4, "Недостъпна", "", "/no/such/folder/"}});
    CentralExec({"DROP TABLE IF EXISTS HC_T", "CREATE TABLE HC_T (ID INT, PHARM_ID INT)",
                 "INSERT INTO HC_T VALUES (1, 1), (1, 2), (2, 2), (1, 3)"});

    EXPECT_EQ(Run({"--check", "1"}), 0) << Err.toStdString();
    EXPECT_EQ(Out, "Проверка... HC_T -> ОК\n");
    // Pharmacy 2 has 1 row against 2; the mismatch is reported, left as it is, and the run exits
    // 1.
    EXPECT_EQ(Run({"--check", "2"}), 1);  // a mismatch remains
    EXPECT_EQ(Out, "Проверка... HC_T -> !!!!!несъответствие!!!!! FB: 1 / My: 2\n");
    // Pharmacy 3 has 0 against 1. The central row is removed and reported as corrected, and the
    // run exits 0.
    EXPECT_EQ(Run({"--check", "3"}), 0);  // corrected
    EXPECT_EQ(Out, "Проверка... HC_T -> !!!!!несъответствие!!!!! FB: 0 / My: 1\nКоригирано!\n");
    EXPECT_EQ(Run({"--check", "4"}), 1);  // the table list cannot be read
    EXPECT_TRUE(Out.contains("Orvenix.gdb")) << Out.toStdString();
    EXPECT_EQ(Run({"--check", "77"}), 2);
    EXPECT_EQ(Run({"--check"}), 2);
    // 4 central rows minus the 1 removed for pharmacy 3 leaves 3; the extra row of pharmacy 2 is
    // still there.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM HC_T"), "3");
}

// Runs the scheduler as a long-lived process, reads its first three lines, then ends it with
// SIGTERM.
TEST_F(HeadlessTest, ScheduleRunsTheTasksAndEndsInOrderOnSigterm) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE HS_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                                "INSERT INTO REPL_TABLES VALUES ('HS_T')",
                                "INSERT INTO HS_T VALUES (1, 'по график')"});
    SeedPharmacies({{5, "Пет", "", pharmacy.Folder()}});
    // Both tables are dropped so the test starts without either of them in the central database.
    CentralExec({"DROP TABLE IF EXISTS HS_T", "DROP TABLE IF EXISTS HS_T_5",
                 "CREATE TABLE HS_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});

    // A task due now, with time to spare in its minute; the malformed line goes when the
    // file is saved at the end.
    if (QTime::currentTime().second() >= 45) {
        // Late in a minute, the test waits until 1 s into the next one; for example, at 50 s it
        // waits (61 − 50) = 11 s. This keeps the task's HH:mm from passing before the scheduler
        // reads it.
        QTest::qWait((61 - QTime::currentTime().second()) * 1000);
    }
    const QTime due = QTime::currentTime();
    // The task line is pharmacy number and time, separated by a semicolon.
    const QString line = QStringLiteral("5;%1").arg(due.toString("HH:mm"));
    FDir.WriteFile("ocentral_repl_fixer_tasks.ini", (line + "\r\nмусор\r\n").toUtf8());

    QProcess schedule;
    // Started through QProcess rather than Run, because Run waits for the program to exit.
    schedule.start(FDir.File("ocentral_repl_fixer"), {"--schedule"});
    ASSERT_TRUE(schedule.waitForStarted());
    QString out;
    // Reading stops at three lines, after 60 s, or when the process stops. waitForReadyRead gives
    // up after 1 s, so the deadline is checked at least once a second.
    const QTime deadline = QTime::currentTime().addSecs(60);
    while (out.count('\n') < 3 && QTime::currentTime() < deadline &&
           schedule.state() == QProcess::Running) {
        schedule.waitForReadyRead(1000);
        out += QString::fromUtf8(schedule.readAllStandardOutput());
    }
    const QString folder = pharmacy.Folder();
    const QStringList lines = out.split('\n');
    ASSERT_GE(lines.size(), 3) << out.toStdString();
    // The task's time is shown with :00 seconds, and the virtual server is empty because the
    // pharmacy has no host.
    EXPECT_EQ(lines.mid(0, 2),
              QStringList({"Репликация: Час на задача: " + due.toString("HH:mm") +
                               ":00 / Виртуален сървър:  / БД: " + folder,
                           "Репликация: Репликацията на данните на Аптечната програмата с "
                           "виртуален сървър:  / БД: " +
                               folder + " /  завърши успешно!"}));
    // Each task's run ends with its summary.
    EXPECT_TRUE(lines[2].startsWith("Обобщение на задача " + due.toString("HH:mm") +
                                    ":00, аптека 5: репликирани аптеки 1, неуспешни 0, опитани "
                                    "повторно 0; копирани редове 1; време "))
        << lines[2].toStdString();
    // The row arrives with its name and PHARM_ID 5 side by side.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(NAME, PHARM_ID) FROM HS_T"), "по график5");

    // A second schedule from the same folder refuses to start.
    EXPECT_EQ(Run({"--schedule"}), 2);
    // A second scheduler fails with exit 2 while the first one is running, and its stderr names
    // the option.
    EXPECT_TRUE(Err.contains("--schedule")) << Err.toStdString();

    // Both files edited while the schedule runs: the edits outlive its end.
    const QByteArray tasks = (line + "\r\nмусор\r\n6;23:59\r\n").toUtf8();
    // A task for pharmacy 6 is added while the scheduler runs.
    FDir.WriteFile("ocentral_repl_fixer_tasks.ini", tasks);
    // The configuration is rewritten by hand with a key the program does not know and a changed
    // one.
    FDir.WriteFile("ocentral_config.ini", "[Main]\r\nServerName=" + TestHost().toUtf8() +
                                              "\r\nCustomKey=edited\r\nAddedKey=by hand\r\n");
    ::kill(static_cast<pid_t>(schedule.processId()), SIGTERM);
    // SIGTERM is handled: the process ends by itself with a normal exit and code 0, within 30 s.
    ASSERT_TRUE(schedule.waitForFinished(30000));
    EXPECT_EQ(schedule.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(schedule.exitCode(), 0);
    // The tasks file ends byte-for-byte as the test last wrote it.
    EXPECT_EQ(FDir.ReadFile("ocentral_repl_fixer_tasks.ini"), tasks);
    // Of the configuration only what the run changed is written: the address of the
    // pharmacy opened last, into the file as it is then.
    const QString config = QString::fromUtf8(FDir.ReadFile("ocentral_config.ini"));
    // The two keys the run changed are appended after the hand-edited lines, each ending in CR LF.
    EXPECT_EQ(config, "[Main]\r\nServerName=" + TestHost() +
                          "\r\nCustomKey=edited\r\nAddedKey=by hand\r\nDataBaseHost=\r\n"
                          "DataBaseFolder=" +
                          folder + "\r\n");

    // The pharmacy's last run for monitoring.
    EXPECT_EQ(FProgram.Run({"--status"}), 0) << Err.toStdString();
    // The row for pharmacy 5 shows a dd.MM.yyyy HH:mm:ss time, its result and 1 copied row.
    // FProgram.Run is called directly because the configuration no longer matches what the fixture
    // expects.
    EXPECT_TRUE(
        Out.contains(QRegularExpression("\\n     5  \\d\\d\\.\\d\\d\\.\\d{4} "
                                        "\\d\\d:\\d\\d:\\d\\d  .*  успешно \\s+1  \\n")))
        << Out.toStdString();

    // Without the central database it does not start.
    WriteConfig(ClosedAddress());
    // The scheduler also needs the central database to start; without it, it exits 2.
    EXPECT_EQ(Run({"--schedule"}), 2);
    EXPECT_TRUE(Err.startsWith("Грешка при свързването с БД!")) << Err.toStdString();
}
