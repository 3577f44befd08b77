// What an administrator meets when deploying the program: its command line, a missing
// configuration, the Firebird user of the configuration and of a pharmacy, the lines of
// the headless schedule.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
#include <csignal>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "tasks/TaskStore.h"
#include "tests/support/BlackholeProxy.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/ProgramDir.h"

using namespace orvx;
using namespace orvx::test;

namespace {

const char kUsageLine[] =
    "Usage: ocentral_repl_fixer [--transfer <pharmacy id>[,<id>...] | --check <pharmacy id> | "
    "--verify <pharmacy id> | --sync <pharmacy id>[,<id>...] | --schedule | --status | --help | "
    "--version]\n";

// The program copied into a folder of its own, with a configuration beside it.
class DeploymentTest : public ::testing::Test {
protected:
    DeploymentTest() : FDir(FProgram.Dir()), Out(FProgram.Out), Err(FProgram.Err) {
        WriteConfig("ServerName=" + TestHost());
    }

    void WriteConfig(const QString& lines) { FProgram.WriteConfigLines(lines); }

    int Run(const QStringList& arguments) {
        const int code = FProgram.Run(arguments);
        EXPECT_EQ(FDir.ReadFile("ocentral_config.ini"), FProgram.Config());  // never written
        return code;
    }

    QString ErrorLog() const {
        const QStringList logs = QDir(FDir.Path()).entryList({"ocentral_repl_fixer_*.log"});
        return logs.isEmpty() ? QString() : QString::fromUtf8(FDir.ReadFile(logs.first()));
    }

    TProgramDir FProgram;
    const TTempExeDir& FDir;
    QString& Out;
    QString& Err;
};

// A Firebird user of its own on the test server, with a password that is not SYSDBA's,
// dropped at the end.
class TFirebirdUser {
public:
    explicit TFirebirdUser(const TPharmacyDb& database) : FDatabase(database) {
        Exec("CREATE OR ALTER USER ORVX_READER PASSWORD 'Reader-Pw9'");
    }
    ~TFirebirdUser() { Exec("DROP USER ORVX_READER"); }
    TFirebirdUser(const TFirebirdUser&) = delete;
    TFirebirdUser& operator=(const TFirebirdUser&) = delete;

private:
    void Exec(const QString& sql) const {
        db::TFBDM sysdba(FDatabase.RemoteName());
        ASSERT_TRUE(sysdba.Connected()) << sysdba.LastConnError().toStdString();
        sysdba.ExecSQL(sql);
        sysdba.CommitRetaining();
    }

    const TPharmacyDb& FDatabase;
};

// A pharmacy database whose table DT is readable by ORVX_READER.
QStringList ReaderPharmacy(int rows) {
    return {"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
            "CREATE TABLE DT (ID INTEGER, NAME VARCHAR(20))",
            "COMMIT",
            "INSERT INTO REPL_TABLES VALUES ('DT')",
            QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                           "INSERT INTO DT VALUES (:I, 'ред ' || :I); I = I + 1; END END")
                .arg(rows),
            "GRANT SELECT ON REPL_TABLES TO USER ORVX_READER",
            "GRANT SELECT ON DT TO USER ORVX_READER"};
}

// The pharmacy's own Firebird user in PHARMACY_SETTINGS.
void SetPharmacyUser(int pharmId, const QString& user, const QString& password) {
    CentralExec({QStringLiteral("DELETE FROM PHARMACY_SETTINGS WHERE PHARM_ID = %1 AND "
                                "SETTING_NAME IN ('FirebirdUserName', 'FirebirdPassword')")
                     .arg(pharmId),
                 QStringLiteral("INSERT INTO PHARMACY_SETTINGS VALUES (%1, 'FirebirdUserName', "
                                "'%2'), (%1, 'FirebirdPassword', '%3')")
                     .arg(pharmId)
                     .arg(user, password)});
}

// Reads the process's output until the condition holds or a minute has passed.
bool ReadUntil(QProcess& process, QString& out, QString& err,
               const std::function<bool()>& condition) {
    const QTime deadline = QTime::currentTime().addSecs(60);
    while (!condition() && QTime::currentTime() < deadline &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        out += QString::fromUtf8(process.readAllStandardOutput());
        err += QString::fromUtf8(process.readAllStandardError());
    }
    return condition();
}

}  // namespace

TEST_F(DeploymentTest, CommandLine) {
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_TRUE(QRegularExpression(R"(^ocentral_repl_fixer \d+\.\d+\.\d+ \(commit )"
                                   R"(([0-9a-f]{12}(-dirty)?|unknown)\)\n$)")
                    .match(Out)
                    .hasMatch())
        << Out.toStdString();
    EXPECT_EQ(Err, "");
    const QString version = Out;
    EXPECT_EQ(Run({"-V"}), 0);
    EXPECT_EQ(Out, version);

    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(Out.startsWith(kUsageLine)) << Out.toStdString();
    EXPECT_TRUE(Out.contains("--version")) << Out.toStdString();
    const QString help = Out;
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_EQ(Out, help);

    // Never the window: an error line, the usage line, exit code 2.
    const struct {
        QStringList arguments;
        const char* error;
    } invalid[] = {
        {{"--frobnicate"}, "непозната опция „--frobnicate“"},
        {{"-x"}, "непозната опция „-x“"},
        {{"--version", "extra"}, "излишен аргумент „extra“"},
        {{"pharmacy"}, "неочакван аргумент „pharmacy“"},
        {{"--transfer"}, "--transfer изисква номер на аптека"},
        {{"--check", "abc"}, "„abc“ не е номер на аптека"},
        {{"--schedule", "now"}, "излишен аргумент „now“"},
    };
    for (const auto& c : invalid) {
        EXPECT_EQ(Run(c.arguments), 2) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(Err, QStringLiteral("ocentral_repl_fixer: ") + QString::fromUtf8(c.error) + "\n" +
                           kUsageLine);
        EXPECT_EQ(Out, "");
    }
}

TEST_F(DeploymentTest, AMissingConfigurationIsNamedWithItsPath) {
    FProgram.RemoveConfig();
    for (const QStringList& arguments :
         {QStringList{"--transfer", "1"}, QStringList{"--check", "1"}, QStringList{"--sync", "1"},
          QStringList{"--schedule"}}) {
        EXPECT_EQ(Run(arguments), 2);
        EXPECT_EQ(Err, "Липсва конфигурационният файл " + FDir.File("ocentral_config.ini") + "\n");
        // The error log has it too, with the command.
        EXPECT_TRUE(ErrorLog().contains("[TMainForm] " + arguments.join(' ') +
                                        " could not start: Липсва конфигурационният файл " +
                                        FDir.File("ocentral_config.ini") + "\r\n"))
            << ErrorLog().toStdString();
    }
    EXPECT_FALSE(QFile::exists(FDir.File("ocentral_repl_fixer_tasks.ini")));
    // A comparison says it on standard error alone: it writes nothing anywhere.
    const QString errorLog = ErrorLog();
    EXPECT_EQ(Run({"--verify", "1"}), 2);
    EXPECT_EQ(Err, "Липсва конфигурационният файл " + FDir.File("ocentral_config.ini") + "\n");
    EXPECT_EQ(ErrorLog(), errorLog);

    // So does a central server that cannot be reached.
    WriteConfig("ServerName=" + ClosedAddress());
    EXPECT_EQ(Run({"--transfer", "1"}), 2);
    EXPECT_TRUE(Err.startsWith("Грешка при свързването с БД!\n")) << Err.toStdString();
    EXPECT_TRUE(ErrorLog().contains(
        "[TMainForm] --transfer 1 could not start: Грешка при свързването с БД!\r\n"))
        << ErrorLog().toStdString();
}

TEST_F(DeploymentTest, ServerNameWithAPort) {
    SeedPharmacies({{1, "С порт", "", "/no/such/folder/"}});
    WriteConfig("ServerName=" + TestHost() + ":3306");
    EXPECT_EQ(Run({"--check", "1"}), 1);  // connected; the pharmacy database is missing
    WriteConfig("ServerName=" + TestHost() + ":3306x");
    EXPECT_EQ(Run({"--check", "1"}), 2);
    EXPECT_TRUE(Err.contains("Невалиден порт в адреса на сървъра „" + TestHost() + ":3306x“"))
        << Err.toStdString();
}

// The configured Firebird user and password open the pharmacy database through a server
// where SYSDBA's "quietfern" would not do; a pharmacy's own settings win over them.
TEST_F(DeploymentTest, FirebirdUserOfTheConfigurationAndOfThePharmacy) {
    const TPharmacyDb pharmacy(ReaderPharmacy(3));
    const TFirebirdUser reader(pharmacy);
    SeedPharmacies({{1, "Своя потребител", TestHost(), pharmacy.Folder()}});
    CentralExec(
        {"DROP TABLE IF EXISTS DT", "CREATE TABLE DT (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});

    WriteConfig("ServerName=" + TestHost() +
                "\r\nFirebirdUserName=ORVX_READER\r\nFirebirdPassword=Reader-Pw9");
    EXPECT_EQ(Run({"--transfer", "1"}), 0) << Err.toStdString();
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM DT WHERE PHARM_ID = 1"), "3");
    EXPECT_EQ(Run({"--check", "1"}), 0) << Out.toStdString();

    // The password is the one the configuration names.
    WriteConfig("ServerName=" + TestHost() +
                "\r\nFirebirdUserName=ORVX_READER\r\nFirebirdPassword=quietfern");
    EXPECT_EQ(Run({"--transfer", "1"}), 1);
    EXPECT_TRUE(Err.contains("Your user name and password are not defined")) << Err.toStdString();

    // The pharmacy's own user and password.
    SetPharmacyUser(1, "ORVX_READER", "Reader-Pw9");
    EXPECT_EQ(Run({"--transfer", "1"}), 0) << Err.toStdString();
    EXPECT_EQ(Run({"--check", "1"}), 0) << Out.toStdString();

    // Pharmacies at once, each opened as its own user.
    SeedPharmacies({{1, "Своя потребител", TestHost(), pharmacy.Folder()},
                    {2, "Друг потребител", TestHost(), pharmacy.Folder()}});
    SetPharmacyUser(1, "ORVX_READER", "Reader-Pw9");
    SetPharmacyUser(2, "SYSDBA", "quietfern");
    WriteConfig("ServerName=" + TestHost() +
                "\r\nFirebirdUserName=ORVX_READER\r\nFirebirdPassword=quietfern\r\n"
                "ParallelPharmacies=2");
    EXPECT_EQ(Run({"--transfer", "2,1"}), 0) << Out.toStdString() << Err.toStdString();
    EXPECT_EQ(MariadbClientQuery("SELECT PHARM_ID, COUNT(*) FROM DT GROUP BY PHARM_ID"),
              "1\t3\n2\t3");
}

// The schedule says what it read and when it stops; SIGTERM during a run stops the run at
// once, and the run is reported as stopped, not as a connection the database client
// closed. The pharmacy's own Firebird user opens its database.
TEST_F(DeploymentTest, ScheduleLinesAndATerminationDuringARun) {
    const TPharmacyDb pharmacy(ReaderPharmacy(150000));
    const TFirebirdUser reader(pharmacy);
    SeedPharmacies({{6, "Дълга", TestHost(), pharmacy.Folder()}});
    SetPharmacyUser(6, "ORVX_READER", "Reader-Pw9");
    CentralExec({"DROP TABLE IF EXISTS DT", "DROP TABLE IF EXISTS DT_6",
                 "CREATE TABLE DT (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    WriteConfig("ServerName=" + TestHost() + "\r\nFirebirdPassword=not-this-one");

    if (QTime::currentTime().second() >= 45) {
        QTest::qWait((61 - QTime::currentTime().second()) * 1000);
    }
    const QString due = QTime::currentTime().toString("HH:mm");
    FDir.WriteFile("ocentral_repl_fixer_tasks.ini", ("6;" + due + "\r\n").toUtf8());

    QProcess schedule;
    schedule.start(FDir.File("ocentral_repl_fixer"), {"--schedule"});
    ASSERT_TRUE(schedule.waitForStarted());
    QString out;
    QString err;
    ASSERT_TRUE(ReadUntil(schedule, out, err, [&] { return err.contains("Промяна... DT"); }))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.startsWith("Графикът започна: 1 задача от " +
                               FDir.File("ocentral_repl_fixer_tasks.ini") + "; следващата е в " +
                               due + " днес, аптека 6.\n"))
        << err.toStdString();

    ::kill(static_cast<pid_t>(schedule.processId()), SIGTERM);
    ASSERT_TRUE(schedule.waitForFinished(60000));
    out += QString::fromUtf8(schedule.readAllStandardOutput());
    err += QString::fromUtf8(schedule.readAllStandardError());
    EXPECT_EQ(schedule.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(schedule.exitCode(), 0);
    const QStringList balloons =
        out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^Репликация: "));
    ASSERT_EQ(balloons.size(), 2) << out.toStdString();
    EXPECT_TRUE(
        balloons[1].endsWith(" / Грешка: Репликацията е прекъсната: програмата спира. / "
                             "Неуспешни таблици: 1"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("\nОбобщение на задача " + due +
                             ":00, аптека 6: репликирани аптеки "
                             "0, неуспешни 1, опитани повторно 0;"))
        << out.toStdString();
    EXPECT_TRUE(
        err.endsWith("Графикът спря: получен SIGTERM. Репликацията, която течеше, спря "
                     "веднага; изходът ѝ е в лога на грешките.\n"))
        << err.toStdString();
    EXPECT_FALSE(ErrorLog().contains("shutdown")) << ErrorLog().toStdString();
    // The failed night for monitoring.
    EXPECT_EQ(FProgram.Run({"--status"}), 1);
    EXPECT_TRUE(
        Out.contains(QRegularExpression("\\n     6  .*  неуспешно  .*Репликацията е "
                                        "прекъсната: програмата спира.\\n")))
        << Out.toStdString();
    // It stopped at once: whole pages only, and far from all.
    const int copied = MariadbClientQuery("SELECT COUNT(*) FROM DT WHERE PHARM_ID = 6").toInt();
    EXPECT_EQ(copied % 500, 0);
    EXPECT_LT(copied, 150000);
}

// The port of ServerName is the one connected to: a relay on another port reaches the
// central server, the same address without the relay's port does not.
TEST(ServerName, ThePortIsTheOneConnectedTo) {
    const QString relayHost = ClosedAddress();
    const TBlackholeProxy relay(relayHost, 13306, TestHost(), 3306);
    ASSERT_TRUE(relay.Listening());
    auto settings = CentralSettings();
    settings.ServerName = relayHost + ":13306";
    db::TDMBase central(&settings);
    EXPECT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    EXPECT_EQ(central.SelectValue("SELECT 41 + 1").toInt(), 42);

    settings.ServerName = relayHost;  // 3306 there: nothing listens
    db::TDMBase unreachable(&settings);
    EXPECT_FALSE(unreachable.Connected());
    settings.ServerName = relayHost + ":99999";
    db::TDMBase invalid(&settings);
    EXPECT_FALSE(invalid.Connected());
    EXPECT_EQ(invalid.LastConnError(),
              "Невалиден порт в адреса на сървъра „" + relayHost + ":99999“");
}

// ServerName as a list of servers (the nodes of a cluster): the first that answers is
// connected to, and opening again goes on with the next one; a single server is not asked
// anything of a cluster.
TEST(ServerName, AListOfServers) {
    const auto list = db::SplitServerList(" a , b:3307,[::1]:3310 ");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(db::ServerText(list[0]), "a");
    EXPECT_EQ(db::ServerText(list[1]), "b:3307");
    EXPECT_EQ(db::ServerText(list[2]), "[::1]:3310");
    for (const char* text : {"a,,b", "a,", ",", "a,b:0"}) {
        EXPECT_THROW(db::SplitServerList(text), EDatabaseError) << text;
    }

    const QString closed = ClosedAddress();
    auto settings = CentralSettings();
    settings.ServerName = closed + "," + TestHost();
    db::TDMBase central(&settings);
    ASSERT_TRUE(central.Connected()) << central.LastConnError().toStdString();
    EXPECT_EQ(central.CurrentServer(), TestHost());
    EXPECT_FALSE(central.IsCluster());
    EXPECT_EQ(central.MaxTransactionRows(), 0);
    // Opened again: the next server of the list, the closed one, then this one again.
    EXPECT_TRUE(central.Reconnect());
    EXPECT_EQ(central.CurrentServer(), TestHost());

    settings.ServerName = closed + "," + closed + ":3307";
    db::TDMBase none(&settings);
    EXPECT_FALSE(none.Connected());
    const QStringList failures = none.LastConnError().split('\n');
    ASSERT_EQ(failures.size(), 2) << none.LastConnError().toStdString();
    EXPECT_TRUE(failures[0].startsWith(closed + ": ")) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].startsWith(closed + ":3307: ")) << failures[1].toStdString();
}
