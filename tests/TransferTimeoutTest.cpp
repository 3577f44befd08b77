// A run that cannot go on ends: servers that stop answering in the middle of a run, and a
// central connection that is lost and comes back.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "db/FBDataModule.h"
#include "tests/support/BlackholeProxy.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// Three tables of pharmacy 3; the first has two pages.
class TransferTimeoutTest : public TTransferFixture {
protected:
    // Builds a pharmacy database whose REPL_TABLES lists TO_1, TO_2 and TO_3. The COMMIT separates
    // creating the tables from the inserts into them. The central copies of the tables carry an
    // extra PHARM_ID column.
    TransferTimeoutTest() {
        QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"};
        QStringList central;
        for (const QString table : {"TO_1", "TO_2", "TO_3"}) {
            sql << "CREATE TABLE " + table + " (ID INTEGER, NAME VARCHAR(20))";
            // Each central table is dropped first, so rows left by an earlier test do not show up
            // in Copied().
            central << "DROP TABLE IF EXISTS " + table
                    << "CREATE TABLE " + table + " (ID INT, NAME VARCHAR(20), PHARM_ID INT)";
        }
        sql << "COMMIT";
        for (const QString table : {"TO_1", "TO_2", "TO_3"}) {
            sql << "INSERT INTO REPL_TABLES VALUES ('" + table + "')";
        }
        // TO_1 gets 600 rows and the other tables get one row each, so a complete run leaves
        // "600\t1\t1" in Copied().
        sql << RowInserts("TO_1", 1, 600) << RowInserts("TO_2", 1, 1) << RowInserts("TO_3", 1, 1);
        FPharmacy = std::make_unique<TPharmacyDb>(sql);
        CentralExec(central);
    }

    // Acts once, when the run reports this table and row.
    void At(const QString& table, qint64 row, std::function<void()> action) {
        // Replaces FView.OnProgress, so only the latest At call is in force. The action runs on
        // every report that matches, and a table copied once more reports the same row again; the
        // tests that kill a connection therefore guard their action with std::exchange.
        FView.OnProgress = [=](const TRecordingView::TProgress& p) {
            if (p.caption == table && p.rowsDone == row) {
                action();
            }
        };
    }

    // Reads the central row counts through a client query of its own, not through any proxy, as
    // tab-separated text such as "600\t1\t1".
    QString Copied() const {
        return MariadbClientQuery(
            "SELECT (SELECT COUNT(*) FROM TO_1), (SELECT COUNT(*) FROM TO_2), (SELECT COUNT(*) "
            "FROM TO_3)");
    }

    std::unique_ptr<TPharmacyDb> FPharmacy;
};

// Sets the connect, read and write timeouts to 2 each, so a central server that goes silent fails
// within a few seconds instead of blocking.
db::TCentralSettings QuickCentral(const QString& server) {
    auto settings = CentralSettings();
    settings.ServerName = server;
    settings.ConnectTimeout = settings.ReadTimeout = settings.WriteTimeout = 2;
    return settings;
}

}  // namespace

TEST_F(TransferTimeoutTest, ACentralServerThatStopsAnsweringEndsTheRunWithOneError) {
    // The proxy listens on the relay address and forwards to the test host's port 3306. After Cut
    // at row 10 of TO_1, the run sees the central server stop answering mid-table.
    const QString relay = ClosedAddress();
    TBlackholeProxy proxy(relay, TestHost(), 3306);
    ASSERT_TRUE(proxy.Listening());
    At("TO_1", 10, [&] { proxy.Cut(); });
    QElapsedTimer clock;
    clock.start();
    const auto outcome = Run(Local(3, *FPharmacy), QuickCentral(relay));
    // A few timeouts and 30 s of tries to connect again, not for ever.
    EXPECT_LT(clock.elapsed(), 60000);
    // TO_1 fails mid-copy, and TO_2 and TO_3 fail because the connection cannot be restored, which
    // gives 3. Copied() of "0\t0\t0" shows that the rows written for TO_1 before the cut are not
    // left behind.
    EXPECT_EQ(outcome.FailedTables, 3);
    ASSERT_EQ(FView.Lines.size(), 7) << FView.Lines.join('\n').toStdString();
    EXPECT_EQ(FView.Lines[1], "Промяна... TO_1");
    EXPECT_TRUE(
        FView.Lines[3].startsWith("Връзката с централната база данни е прекъсната и не "
                                  "може да се възстанови: "))
        << FView.Lines[3].toStdString();
    EXPECT_EQ(FView.Lines.last(), "Процесът приключи с грешки. Неуспешни таблици: 3");
    // The error log entry joins its parts with CRLF and names the pharmacy id, its folder and the
    // failed count.
    EXPECT_TRUE(
        ErrorLog().contains("Manual Repl Execution failed: PharmID: 3 VirtualHost =  "
                            "Orvx2DatabasePath = " +
                            FPharmacy->Folder() + "\r\nНеуспешни таблици: 3\r\n"))
        << ErrorLog().toStdString();
    EXPECT_EQ(Copied(), "0\t0\t0");
}

// The central server restarted or killed the connection: it is opened again and the table
// it ended is copied once more, so that the run still ends complete.
TEST_F(TransferTimeoutTest, ALostCentralConnectionIsOpenedAgainAndItsTableCopiedOnceMore) {
    const auto settings = CentralSettings();
    // The engine is given this same object, so killing the connection id read here kills the
    // engine's own central connection.
    db::TDMBase central(&settings);
    const QString id = central.SelectValue("SELECT CONNECTION_ID()").toString();
    bool killed = false;
    At("TO_1", 10, [&] {
        // std::exchange returns false only on the first call, so the kill happens once even though
        // the recopy of TO_1 reports row 10 again.
        if (!std::exchange(killed, true)) {
            CentralExec({"KILL CONNECTION " + id});
        }
    });
    replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
    const auto outcome = engine.Run(Local(3, *FPharmacy));
    EXPECT_TRUE(outcome.Succeeded()) << FView.Lines.join('\n').toStdString();
    ASSERT_EQ(FView.Lines.size(), 10) << FView.Lines.join('\n').toStdString();
    EXPECT_EQ(FView.Lines[1], "Промяна... TO_1");
    // Right after the restore message, TO_1 starts over, followed by TO_2 and TO_3.
    EXPECT_EQ(FView.Lines.mid(3, 4),
              QStringList({"Връзката с централната база данни е възстановена; таблицата TO_1 се "
                           "копира отново.",
                           "Промяна... TO_1", "Промяна... TO_2", "Промяна... TO_3"}));
    // 600 rather than more shows that the rows written before the kill were not kept twice.
    EXPECT_EQ(Copied(), "600\t1\t1");
    // A different id shows that the same TDMBase opened a new connection.
    EXPECT_NE(central.SelectValue("SELECT CONNECTION_ID()").toString(), id);
}

// A lost connection in the middle of a table whose next pages are read ahead, and written by
// two connections: whichever connection it was, the table is copied once more and the run
// ends complete, every row with its value.
TEST_F(TransferTimeoutTest, AConnectionLostWhilePagesOverlapEndsAsOnOne) {
    using TCopyPath = replication::TTransferEngine::TCopyPath;
    // The EXECUTE BLOCK loop inserts IDs 1 to 4000, each with the name 'ред ' followed by its ID.
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE OVL_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                                "INSERT INTO REPL_TABLES VALUES ('OVL_T')",
                                "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 4000) "
                                "DO BEGIN INSERT INTO OVL_T VALUES (:I, 'ред ' || :I); I = I + 1; "
                                "END END"});
    const struct {
        TCopyPath path;
        bool second;  // the second writer's connection is lost, not the gateway's
    } cases[] = {{TCopyPath::Overlapped, false},
                 {TCopyPath::TwoWriters, false},
                 {TCopyPath::TwoWriters, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(c.path)).arg(c.second).toStdString());
        // The general log goes to a table, emptied each case, so the second writer's thread can be
        // found by its INSERT statements.
        CentralExec({"DROP TABLE IF EXISTS OVL_T",
                     "CREATE TABLE OVL_T (ID INT, NAME VARCHAR(20), PHARM_ID INT, KEY (ID))",
                     "SET GLOBAL log_output = 'TABLE'", "TRUNCATE TABLE mysql.general_log",
                     "SET GLOBAL general_log = 'ON'"});
        // A fresh view drops the previous case's lines and handler; the At call below then sets
        // the new handler.
        FView = TRecordingView();
        const auto settings = CentralSettings();
        db::TDMBase central(&settings);
        const QString id = central.SelectValue("SELECT CONNECTION_ID()").toString();
        bool killed = false;
        // By the sixth page the second writer has written its first.
        At("OVL_T", 2600, [&] {
            QString victim = id;
            if (c.second) {
                // Takes the lowest thread, other than the gateway's, that ran an INSERT into
                // OVL_T. In SQL, \_ makes the underscore match only itself.
                victim = MariadbClientQuery(
                    "SELECT MIN(thread_id) FROM mysql.general_log WHERE command_type = 'Query' "
                    "AND argument LIKE 'INSERT INTO OVL\\_T%' AND thread_id <> " +
                    id);
            }
            if (!std::exchange(killed, true)) {
                CentralExec({"KILL CONNECTION " + victim});
            }
        });
        replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
        engine.SetCopyPath(c.path);
        const auto outcome = engine.Run(Local(6, pharmacy));
        // The log is turned off before the ASSERT below can return early and leave it on.
        CentralExec({"SET GLOBAL general_log = 'OFF'"});
        ASSERT_TRUE(killed);
        EXPECT_TRUE(outcome.Succeeded()) << FView.Lines.join('\n').toStdString();
        EXPECT_TRUE(
            FView.Lines.contains("Връзката с централната база данни е възстановена; "
                                 "таблицата OVL_T се копира отново."))
            << FView.Lines.join('\n').toStdString();
        // COUNT(DISTINCT ID) of 4000 means no row was written twice. SUM(ID) is 1+…+4000 =
        // 4000·4001/2 = 8002000, and every NAME still matches its ID.
        EXPECT_EQ(
            MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), SUM(ID), "
                               "SUM(NAME = CONCAT('ред ', ID)) FROM OVL_T WHERE PHARM_ID = 6"),
            "4000\t4000\t8002000\t4000");
    }
}

TEST_F(TransferTimeoutTest, APharmacyServerThatStopsAnsweringEndsTheRun) {
    const QString relay = ClosedAddress();
    // The proxy forwards to port 3050, and the opener below reaches the pharmacy through it with 2
    // s timeouts.
    TBlackholeProxy proxy(relay, TestHost(), 3050);
    ASSERT_TRUE(proxy.Listening());
    const replication::TPharmacyOpener opener = [](const QString& host, const QString& folder) {
        return std::make_unique<db::TFBDM>(host + ':' + folder + "Orvenix.gdb",
                                           db::TFbTimeouts{2, 2});
    };
    // The cut comes when TO_2 reports row 0, after TO_1 has been fully copied. That is why 2
    // tables fail and Copied() is "600\t0\t0".
    At("TO_2", 0, [&] { proxy.Cut(); });
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    replication::TTransferEngine engine(central, FView, opener);
    QElapsedTimer clock;
    clock.start();
    const auto outcome = engine.Run({3, relay, FPharmacy->Folder(), relay, FPharmacy->Folder()});
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(outcome.FailedTables, 2);
    ASSERT_EQ(FView.Lines.size(), 8) << FView.Lines.join('\n').toStdString();
    EXPECT_EQ(FView.Lines.mid(1, 2), QStringList({"Промяна... TO_1", "Промяна... TO_2"}));
    // First the pharmacy timeout message appears, then the line saying the connection cannot be
    // restored.
    EXPECT_TRUE(FView.Lines[3].startsWith(
        "Базата данни на аптеката не отговори за 2 s; операцията е прекъсната.\n"))
        << FView.Lines[3].toStdString();
    EXPECT_TRUE(
        FView.Lines[4].startsWith("Връзката с базата данни на аптеката е прекъсната и "
                                  "не може да се възстанови: Сървърът на базата данни "
                                  "не отговори за 2 s"))
        << FView.Lines[4].toStdString();
    EXPECT_EQ(Copied(), "600\t0\t0");
}
