/*
 * Tests the transfer engine through the fixture's Run. The cases are: every value type and NULL
 * copied into central tables that carry the pharmacy's PHARM_ID, and paging and repeated runs that
 * add no duplicates. Also covered are per-table failures reported in the pane and error log while
 * the run goes on, an unreachable pharmacy that fails the run before any pane line, and a pharmacy
 * reached through its server. Most tests build a pharmacy database, recreate matching central
 * tables with an extra PHARM_ID column, run once or twice, and read the central tables back with
 * client queries.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/AppOptions.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;
using replication::TPharmacyAddress;
using replication::TTransferEngine;

namespace {

class TransferTest : public TTransferFixture {};

}  // namespace

TEST_F(TransferTest, EveryValueTypeArrives) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE ARTICLE (ID INTEGER, NAME VARCHAR(40), DESCRIPTION VARCHAR(40))",
        "CREATE TABLE VALS (ID BIGINT, S SMALLINT, N NUMERIC(9,2), D DECIMAL(18,4), "
        "F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, TS TIMESTAMP, TS0 TIMESTAMP, C CHAR(4), "
        "V VARCHAR(40), BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE 0)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('ARTICLE')",
        "INSERT INTO REPL_TABLES VALUES ('VALS')",
        "INSERT INTO ARTICLE VALUES (1, 'Аспирин', 'Описание')",
        "INSERT INTO VALS VALUES (5000000000, -3, 12.50, -0.0100, 1.5, 0.1, '2024-03-07', "
        "'09:05:07', '2024-03-07 23:59:58', '2024-03-08 00:00:00', 'ab', 'Текст O''Neil\\x', "
        "'Бележка \\ ''цитат''', x'00FF275C0A')",
        "INSERT INTO VALS (ID) VALUES (6)",
    });
    // Central ARTICLE starts with a row for pharmacy 8. VALS maps FLOAT to DOUBLE and Firebird's
    // blob and timestamp types to MariaDB ones.
    CentralExec({"DROP TABLE IF EXISTS ARTICLE", "DROP TABLE IF EXISTS VALS",
                 "CREATE TABLE ARTICLE (ID INT, NAME VARCHAR(40), DESCRIPTION VARCHAR(40), "
                 "PHARM_ID INT)",
                 "CREATE TABLE VALS (ID BIGINT, S SMALLINT, N DECIMAL(9,2), D DECIMAL(18,4), "
                 "F DOUBLE, DP DOUBLE, DT DATE, TM TIME, TS DATETIME, TS0 DATETIME, C CHAR(4), "
                 "V VARCHAR(40), BT TEXT, BB BLOB, PHARM_ID INT)",
                 "INSERT INTO ARTICLE VALUES (1, 'друга аптека', 'остава', 8)"});

    const auto outcome = Run(Local(7, pharmacy));
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(FView.Tables, QStringList({"ARTICLE", "VALS"}));
    // Under the name ARTICLE, the DESCRIPTION column arrives as NULL even though the pharmacy row
    // has a value, while pharmacy 8's row keeps its own. The end of the test shows the other
    // spelling.
    EXPECT_EQ(MariadbClientQuery("SELECT ID, NAME, IFNULL(DESCRIPTION, 'null'), PHARM_ID FROM "
                                 "ARTICLE ORDER BY PHARM_ID"),
              "1\tАспирин\tnull\t7\n1\tдруга аптека\tостава\t8");
    // ID > 100 selects the filled row. TS0 at midnight keeps its time, N and D keep their scale, C
    // comes back as 'ab', and BB's bytes come back as the same hex.
    EXPECT_EQ(MariadbClientQuery(
                  "SELECT ID, S, N, D, F, DP, DT, TM, TS, TS0, C, V, BT, HEX(BB), PHARM_ID "
                  "FROM VALS WHERE ID > 100"),
              "5000000000\t-3\t12.50\t-0.0100\t1.5\t0.1\t2024-03-07\t09:05:07\t"
              "2024-03-07 23:59:58\t2024-03-08 00:00:00\tab\tТекст O'Neil\\\\x\t"
              "Бележка \\\\ 'цитат'\t00FF275C0A\t7");
    // The row with only ID set arrives with SQL NULLs, not zeros or empty values.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT_WS(',', ID, IFNULL(S, 'null'), IFNULL(N, 'null'), "
                                 "IFNULL(BB, 'null')) FROM VALS WHERE ID = 6"),
              "6,null,null,null");

    // Another spelling of the article table keeps its descriptions.
    pharmacy.Exec({"DELETE FROM REPL_TABLES", "INSERT INTO REPL_TABLES VALUES ('Article')"});
    // 'Article' finds the same table, and this time DESCRIPTION is filled.
    EXPECT_TRUE(Run(Local(7, pharmacy)).Succeeded());
    EXPECT_EQ(MariadbClientQuery("SELECT DESCRIPTION FROM ARTICLE WHERE PHARM_ID = 7"), "Описание");
}

TEST_F(TransferTest, PagesArriveWholeAndASecondRunAddsNoDuplicates) {
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                    "CREATE TABLE T500 (ID INTEGER, NAME VARCHAR(20))",
                    "CREATE TABLE T1001 (ID INTEGER, NAME VARCHAR(20))",
                    "CREATE TABLE NOKEY (CODE INTEGER, NAME VARCHAR(20))",
                    "CREATE TABLE NOT_CENTRAL (ID INTEGER)",
                    "COMMIT"};
    // NOT_CENTRAL is second in the list but has no central table; the pane lines below show it
    // skipped with no line and no failure.
    for (const char* table : {"T500", "NOT_CENTRAL", "T1001", "NOKEY"}) {
        sql << QStringLiteral("INSERT INTO REPL_TABLES VALUES ('%1')").arg(table);
    }
    // 500, 1001 and 3 rows, against pages of 500: one exact page, one row past two pages, and a
    // table smaller than a page.
    sql << RowInserts("T500", 1, 500) << RowInserts("T1001", 1, 1001) << RowInserts("NOKEY", 1, 3);
    const TPharmacyDb pharmacy(sql);
    QStringList central{"DROP TABLE IF EXISTS NOT_CENTRAL"};
    for (const char* table : {"T500", "T1001"}) {
        central << QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)
                << QStringLiteral("CREATE TABLE %1 (ID INT, NAME VARCHAR(20), PHARM_ID INT)")
                       .arg(table);
    }
    // NOKEY has no ID; pharmacy 3's old row and pharmacy 4's row show what the replacement
    // removes.
    central << "DROP TABLE IF EXISTS NOKEY"
            << "CREATE TABLE NOKEY (CODE INT, NAME VARCHAR(20), PHARM_ID INT)"
            << "INSERT INTO NOKEY VALUES (1, 'стар', 3), (99, 'чужд', 4)";
    CentralExec(central);

    // After each run the counts equal the pharmacy's, so the second run replaced rows rather than
    // adding them. NOKEY ends with exactly codes 1 to 3 for pharmacy 3, beside pharmacy 4's
    // untouched 99.
    for (int run = 0; run < 2; ++run) {
        FView = TRecordingView();
        ASSERT_TRUE(Run(Local(3, pharmacy)).Succeeded());
        EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), MAX(ID) FROM T500"),
                  "500\t500\t500");
        EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), MAX(ID) FROM T1001"),
                  "1001\t1001\t1001");
        EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(CODE, ':', PHARM_ID) ORDER BY "
                                     "PHARM_ID, CODE) FROM NOKEY"),
                  "1:3,2:3,3:3,99:4");
    }
    // These are only the second run's lines, since the view is reset each run. The fixed clock
    // makes start and end equal and the duration zero.
    EXPECT_EQ(
        FView.Lines,
        QStringList({"Стартиране на процеса. 08.12.2026 10:00:00", "Промяна... T500",
                     "Промяна... T1001", "Промяна... NOKEY", "Край на процеса. 08.12.2026 10:00:00",
                     "Време за изпълнението 00:00:00", "Процесът приключи успешно. "}));
    // The table bar reaches 100 at the last row of T500; the overall bar counts the skipped
    // table too; the run ends with both bars at 0.
    int lastT500 = -1;
    // Keeps the percent of the last T500 update that had rows done.
    for (const auto& p : FView.Progress) {
        if (p.caption == "T500" && p.rowsDone > 0) {
            lastT500 = replication::ProgressPercent(p.rowsDone, p.rowTotal);
        }
    }
    EXPECT_EQ(lastT500, 100);
    // The last table update is for NOKEY, after which a reset entry with the caption "..." closes
    // the run.
    EXPECT_EQ(FView.Progress[FView.Progress.size() - 2].caption, "NOKEY");
    const auto& last = FView.Progress.back();
    EXPECT_EQ(last.caption, "...");
    EXPECT_EQ(replication::ProgressPercent(last.rowsDone, last.rowTotal), 0);
    EXPECT_EQ(replication::ProgressPercent(last.tableIndex, last.tableCount), 0);
}

TEST_F(TransferTest, FailingTablesAreReportedAndTheRunEndsWithTheirNumber) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE FIRST_T (ID INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE WIDE_T (ID INTEGER, NAME VARCHAR(20), EXTRA INTEGER)",
        "CREATE TABLE LAST_T (ID INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('FIRST_T')",
        "INSERT INTO REPL_TABLES VALUES ('WIDE_T')",
        "INSERT INTO REPL_TABLES VALUES ('BAD NAME;X')",  // nowhere: skipped without a line
        "INSERT INTO REPL_TABLES VALUES ('GHOST_T')",     // central only
        "INSERT INTO REPL_TABLES VALUES ('LAST_T')",
        "INSERT INTO FIRST_T VALUES (1, 'а')",
        "INSERT INTO WIDE_T VALUES (1, 'б', 5)",
        "INSERT INTO LAST_T VALUES (1, 'в')",
    });
    // WIDE_T lacks EXTRA centrally, GHOST_T exists only centrally, and LAST_T has no PHARM_ID
    // column.
    CentralExec({"DROP TABLE IF EXISTS FIRST_T", "DROP TABLE IF EXISTS WIDE_T",
                 "DROP TABLE IF EXISTS LAST_T", "DROP TABLE IF EXISTS GHOST_T",
                 "CREATE TABLE FIRST_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)",
                 "CREATE TABLE WIDE_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)",
                 "CREATE TABLE GHOST_T (ID INT, PHARM_ID INT)",
                 "CREATE TABLE LAST_T (ID INT, NAME VARCHAR(20))"});
    // The pharmacy opens from the folder in the third field. The log's address shows the fourth
    // and fifth fields, which are empty and P:\x.
    const auto outcome = Run({4, QString(), pharmacy.Folder(), "", "P:\\x"});
    EXPECT_FALSE(outcome.RunFailed);
    EXPECT_EQ(outcome.FailedTables, 2);
    // Ten lines: start, FIRST_T, WIDE_T, its error, GHOST_T, its message, LAST_T, end, duration
    // and result. 'BAD NAME;X' adds none.
    ASSERT_EQ(FView.Lines.size(), 10) << FView.Lines.join('\n').toStdString();
    EXPECT_EQ(FView.Lines.mid(1, 2), QStringList({"Промяна... FIRST_T", "Промяна... WIDE_T"}));
    // The rejected row's statement, then the server's reason on a line of its own.
    const QString rejected = FView.Lines[3];
    EXPECT_TRUE(
        rejected.startsWith("Грешка при изпълнение на ред: \r\n"
                            "INSERT INTO WIDE_T (ID, NAME, EXTRA, PHARM_ID) VALUES "
                            "(1, 'б', 5, 4);\r\n"))
        << rejected.toStdString();
    EXPECT_TRUE(rejected.endsWith("Unknown column 'EXTRA' in 'INSERT INTO'"))
        << rejected.toStdString();
    const QString ghost = "Таблицата GHOST_T не съществува в базата данни на аптеката";
    EXPECT_EQ(FView.Lines.mid(4, 3),
              QStringList({"Промяна... GHOST_T", ghost, "Промяна... LAST_T"}));
    EXPECT_EQ(FView.Lines.last(), "Процесът приключи с грешки. Неуспешни таблици: 2");
    EXPECT_EQ(MariadbClientQuery("SELECT NAME FROM FIRST_T"), "а");
    // LAST_T is copied without the pharmacy ID, since its central table has no PHARM_ID.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(ID, NAME) FROM LAST_T"), "1в");  // no PHARM_ID
    const QString address = "PharmID: 4 VirtualHost =  Orvx2DatabasePath = P:\\x\r\n";
    // Each failing table writes one entry holding the address and the same text the pane shows.
    // These entries sit between the start entry and the final failure entry with the count, and
    // every entry ends in CRLF.
    EXPECT_EQ(ErrorLog(),
              "08.12.2026 10:00:00 [TMainForm] Manual Repl Executed: " + address +
                  "08.12.2026 10:00:00 [TMainForm] Възникна грешка по време на репликацията: " +
                  address + rejected +
                  "\r\n"
                  "08.12.2026 10:00:00 [TMainForm] Възникна грешка по време на репликацията: " +
                  address + ghost +
                  "\r\n"
                  "08.12.2026 10:00:00 [TMainForm] Manual Repl Execution failed: " +
                  address + "Неуспешни таблици: 2\r\n");
}

TEST_F(TransferTest, UnreachablePharmacyFailsTheRun) {
    // A line left over from a previous run; the failed open must leave it as the only line.
    FView.Lines << "previous run";
    const QString host = TestHost();
    // Host and path are given for both address pairs and point at a folder that does not exist.
    const auto outcome = Run({9, host, "/no/such/folder/", host, "/no/such/folder/"});
    EXPECT_TRUE(outcome.RunFailed);
    EXPECT_EQ(FView.Lines, QStringList({"previous run"}));  // the pane is not touched
    const QString log = ErrorLog();
    EXPECT_TRUE(log.contains("[TMainForm] Manual Repl Execution failed: PharmID: 9 VirtualHost = " +
                             host + " Orvx2DatabasePath = /no/such/folder/\r\n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("successfully"));
    // The configuration holds the address of the last pharmacy opened.
    EXPECT_EQ(app::Options->DataBaseHost, host);
    EXPECT_EQ(app::Options->DataBaseFolder, "/no/such/folder/");
}

TEST_F(TransferTest, ThroughThePharmacyServer) {
    const TPharmacyDb pharmacy({"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                                "CREATE TABLE SRV_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT",
                                "INSERT INTO REPL_TABLES VALUES ('SRV_T')",
                                "INSERT INTO SRV_T VALUES (1, 'сървър')"});
    CentralExec({"DROP TABLE IF EXISTS SRV_T",
                 "CREATE TABLE SRV_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    // With the host field set, the pharmacy is reached through the Firebird server rather than by
    // its folder alone.
    EXPECT_TRUE(Run({2, TestHost(), pharmacy.Folder(), TestHost(), pharmacy.Folder()}).Succeeded());
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(NAME, PHARM_ID) FROM SRV_T"), "сървър2");
}
