#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/VirtualDesktop.h"
#include "tests/support/WaitFor.h"

using namespace orvx::test;

namespace {

constexpr int kBigRows = 300000;

// The program in a folder of its own on the virtual desktop, driven with the keyboard as an
// operator drives it.
class ProgramOnDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
            GTEST_SKIP() << "no virtual desktop";
        }
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed";
        }
        QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), FExeDir.File("ocentral_repl_fixer"));
        QFile::setPermissions(FExeDir.File("ocentral_repl_fixer"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FExeDir.WriteFile("ocentral_config.ini",
                          ("[Main]\r\nServerName=" + TestHost() + "\r\n").toUtf8());
    }

    void TearDown() override {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(10000);
        }
    }

    // Starts the program; its main window once it is shown, with the keyboard focus.
    QString Start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the display's own
        FProgram.setProcessEnvironment(environment);
        FProgram.start(FExeDir.File("ocentral_repl_fixer"), {});
        if (!FProgram.waitForStarted(10000)) {
            return {};
        }
        const QString pid = QString::number(FProgram.processId());
        QString window;
        WaitFor(
            [&] {
                const QString found = XDoTool({"search", "--onlyvisible", "--pid", pid});
                for (const QString& id : found.split('\n', Qt::SkipEmptyParts)) {
                    if (XDoTool({"getwindowname", id}) == "Мениджър на репл. данни") {
                        window = id;
                    }
                }
                return !window.isEmpty();
            },
            30000);
        if (!window.isEmpty()) {
            XDoTool({"windowfocus", "--sync", window});
        }
        return window;
    }

    // The program's daily error log.
    QString ErrorLog() const {
        QFile file(FExeDir.File("ocentral_repl_fixer_" + QDate::currentDate().toString("yyMMdd") +
                                ".log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TTempExeDir FExeDir;
    QProcess FProgram;
};

qint64 CentralCount(const QString& table) {
    return MariadbClientQuery("SELECT COUNT(*) FROM " + table + " WHERE PHARM_ID = 1").toLongLong();
}

}  // namespace

// SIGTERM while "Трансфер" copies a large table: the program ends as "Изход" ends it, and
// the database client library, which installed its own handler at the pharmacy's
// attachment, ends no connection of the run.
TEST_F(ProgramOnDesktopTest, SigtermDuringATransferEndsTheProgramAsExitDoes) {
    const TPharmacyDb pharmacy(
        {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
         "CREATE TABLE SIG_BIG (ID INTEGER NOT NULL, NAME VARCHAR(40), AMOUNT NUMERIC(15,2))",
         "CREATE TABLE SIG_A (ID INTEGER NOT NULL, NAME VARCHAR(40))",
         "CREATE TABLE SIG_B (ID INTEGER NOT NULL, NAME VARCHAR(40))", "COMMIT",
         "INSERT INTO REPL_TABLES VALUES ('SIG_BIG')", "INSERT INTO REPL_TABLES VALUES ('SIG_A')",
         "INSERT INTO REPL_TABLES VALUES ('SIG_B')",
         QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                        "INSERT INTO SIG_BIG VALUES (:I, 'Ред ' || :I, :I / 7.0); I = I + 1; "
                        "END END")
             .arg(kBigRows),
         "INSERT INTO SIG_A VALUES (1, 'А')", "INSERT INTO SIG_B VALUES (1, 'Б')"});
    CentralExec({"DROP TABLE IF EXISTS SIG_BIG", "DROP TABLE IF EXISTS SIG_A",
                 "DROP TABLE IF EXISTS SIG_B",
                 "CREATE TABLE SIG_BIG (ID INT, NAME VARCHAR(40), AMOUNT DECIMAL(15,2), "
                 "PHARM_ID INT, PRIMARY KEY (ID, PHARM_ID))",
                 "CREATE TABLE SIG_A (ID INT, NAME VARCHAR(40), PHARM_ID INT)",
                 "CREATE TABLE SIG_B (ID INT, NAME VARCHAR(40), PHARM_ID INT)"});
    // Through the Firebird server, as a pharmacy is reached.
    SeedPharmacies({{1, "Аптека", TestHost(), pharmacy.Folder()}});

    const QString window = Start();
    ASSERT_FALSE(window.isEmpty()) << FProgram.readAllStandardError().toStdString();
    // The pharmacy, then the focus through the tasks button and "Проверка" to "Трансфер".
    XDoTool({"key", "--delay", "100", "Down", "Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(WaitFor([&] { return CentralCount("SIG_BIG") > 0; }, 60000))
        << ErrorLog().toStdString();
    const qint64 atSignal = CentralCount("SIG_BIG");
    ::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM);
    EXPECT_LT(atSignal, kBigRows / 2);  // the transfer was under way

    ASSERT_TRUE(FProgram.waitForFinished(240000));
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0) << FProgram.readAllStandardError().toStdString();
    // Every table copied whole, the run's success in the error log, no connection ended.
    EXPECT_EQ(CentralCount("SIG_BIG"), kBigRows);
    EXPECT_EQ(CentralCount("SIG_A"), 1);
    EXPECT_EQ(CentralCount("SIG_B"), 1);
    const QString log = ErrorLog();
    EXPECT_TRUE(log.contains("Manual Repl Executed successfully: PharmID: 1")) << log.toStdString();
    EXPECT_FALSE(log.contains("shutdown")) << log.toStdString();
    EXPECT_FALSE(log.contains("failed")) << log.toStdString();
    // The program ended in order: its configuration was saved on the way out.
    EXPECT_TRUE(FExeDir.ReadFile("ocentral_config.ini").contains("DataBaseHost="));
}
