// Page writes: the same end state, pane and error log as the row path, and pages split to
// fit the server's packet limit.
#include <gtest/gtest.h>

#include <QFile>

#include "replication/ContentVerify.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// The statements that reached the central server while it lives (the general log).
class TStatementLog {
public:
    TStatementLog() {
        CentralExec({"SET GLOBAL log_output = 'TABLE'", "SET GLOBAL general_log = 'ON'",
                     "TRUNCATE TABLE mysql.general_log"});
    }
    ~TStatementLog() { CentralExec({"SET GLOBAL general_log = 'OFF'"}); }

    // How many connections sent statements that match a LIKE pattern.
    int Connections(const QString& like) const {
        return MariadbClientQuery(
                   "SELECT COUNT(DISTINCT thread_id) FROM mysql.general_log WHERE "
                   "command_type = 'Query' AND CONVERT(argument USING utf8mb4) "
                   "LIKE '" +
                   like + "'")
            .toInt();
    }

    // The statements that match a LIKE pattern, one line each (their logged lengths), in the
    // order sent.
    QStringList Matching(const QString& like) const {
        const QString rows = MariadbClientQuery(
            "SELECT LENGTH(argument) FROM mysql.general_log WHERE command_type = 'Query' AND "
            "CONVERT(argument USING utf8mb4) LIKE '" +
            like + "' ORDER BY event_time");
        return rows.isEmpty() ? QStringList() : rows.split('\n');
    }
};

class PageWriteTest : public TTransferFixture {
protected:
    // What a run leaves: the pane, the error log and the central tables.
    struct TResult {
        QStringList Lines;
        QString ErrorLog;
        QString Central;
    };

    TResult RunWith(bool rowPath, const TPharmacyDb& pharmacy) {
        ResetCentral();
        return RunOn(pharmacy, rowPath, false);
    }

    // A run on the central tables as they are; changedRowsOnly: as --sync.
    TResult RunOn(const TPharmacyDb& pharmacy, bool rowPath, bool changedRowsOnly,
                  replication::TTransferEngine::TCopyPath copyPath =
                      replication::TTransferEngine::TCopyPath::TwoWriters) {
        QFile::remove(FDir.File("ocentral_repl_fixer_261208.log"));
        FView = TRecordingView();
        const auto settings = CentralSettings();
        db::TDMBase central(&settings);
        replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
        engine.UseRowPath(rowPath);
        engine.SetChangedRowsOnly(changedRowsOnly);
        engine.SetCopyPath(copyPath);
        replication::TTimingsObserver timings;
        engine.SetObserver(&timings);
        engine.Run(Local(5, pharmacy));
        FRowsWritten = timings.Timings().Rows;
        return {FView.Lines, ErrorLog(),
                MariadbClientQuery("SELECT ID, S, BI, N, D, F, DP, DT, TM, TS, C, V, BT, HEX(BB), "
                                   "PHARM_ID FROM MIX_T ORDER BY PHARM_ID, ID") +
                    "\n--\n" +
                    MariadbClientQuery("SELECT CODE, NAME, PHARM_ID FROM NOKEY_T ORDER BY "
                                       "PHARM_ID, CODE") +
                    "\n--\n" +
                    MariadbClientQuery("SELECT ID, NAME, PHARM_ID FROM TAIL_T ORDER BY ID")};
    }

    qint64 FRowsWritten = 0;  // by the last run

    static void ResetCentral() {
        CentralExec({"DROP TABLE IF EXISTS MIX_T", "DROP TABLE IF EXISTS NOKEY_T",
                     "DROP TABLE IF EXISTS TAIL_T",
                     "CREATE TABLE MIX_T (ID INT, S SMALLINT, BI BIGINT, N DECIMAL(9,2), "
                     "D DECIMAL(18,4), F FLOAT, DP DOUBLE, DT DATE, TM TIME, TS DATETIME, "
                     "C CHAR(4), V VARCHAR(30), BT TEXT, BB BLOB, PHARM_ID INT) ENGINE=InnoDB",
                     "CREATE TABLE NOKEY_T (CODE INT, NAME VARCHAR(20), PHARM_ID INT)",
                     "CREATE TABLE TAIL_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)",
                     // Old copies: the rejected row's, one after it, another pharmacy's.
                     "INSERT INTO MIX_T (ID, V, PHARM_ID) VALUES (750, 'старо', 5), "
                     "(1100, 'старо', 5), (3, 'чуждо', 9)",
                     "INSERT INTO NOKEY_T VALUES (99, 'старо', 5), (1, 'чужд', 9)"});
    }
};

// 1,200 rows of every value type with Cyrillic text and NULLs; row 750, in the middle of
// the second page, holds a text the central column cannot take. A table without ID before
// it and one more table after it.
TPharmacyDb MixedPharmacy() {
    return TPharmacyDb({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE MIX_T (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, BI BIGINT, "
        "N NUMERIC(9,2), D DECIMAL(18,4), F FLOAT, DP DOUBLE PRECISION, DT DATE, TM TIME, "
        "TS TIMESTAMP, C CHAR(4), V VARCHAR(40), BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE 0)",
        "CREATE TABLE NOKEY_T (CODE INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE TAIL_T (ID INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('NOKEY_T')",
        "INSERT INTO REPL_TABLES VALUES ('MIX_T')",
        "INSERT INTO REPL_TABLES VALUES ('TAIL_T')",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) DO BEGIN "
        "INSERT INTO MIX_T VALUES (:I, IIF(MOD(:I, 7) = 0, NULL, MOD(:I, 300) - 150), "
        ":I * 3000000000, :I * 0.25, -:I / 16.0, :I / 3.0, :I / 7e0, "
        "DATEADD(:I DAY TO DATE '2020-01-01'), DATEADD(:I SECOND TO TIME '08:00:00'), "
        "DATEADD(:I * 3607 SECOND TO TIMESTAMP '2024-01-01 00:00:00'), "
        "IIF(MOD(:I, 2) = 0, 'ab', 'в'), "
        "IIF(:I = 750, 'твърде дълъг текст за колоната в центъра', "
        "'Ред №' || :I || ' O''Neil\\x'), "
        "IIF(MOD(:I, 5) = 0, NULL, 'Бележка „' || :I || '“'), "
        "IIF(MOD(:I, 3) = 0, NULL, x'00FF275C0A')); I = I + 1; END END",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 700) DO BEGIN "
        "INSERT INTO NOKEY_T VALUES (:I, 'име ' || :I); I = I + 1; END END",
        "INSERT INTO TAIL_T VALUES (1, 'край')",
    });
}

}  // namespace

TEST_F(PageWriteTest, PagesEndAsTheRowPathDoes) {
    const TPharmacyDb pharmacy = MixedPharmacy();
    const TResult rows = RunWith(true, pharmacy);
    TResult pages;
    QStringList noKeyInserts;
    {
        const TStatementLog log;
        pages = RunWith(false, pharmacy);
        noKeyInserts = log.Matching("INSERT INTO NOKEY\\_T (CODE%");
    }
    EXPECT_EQ(noKeyInserts.size(), 2);  // 700 rows in two pages, not 700 statements
    EXPECT_EQ(pages.Lines, rows.Lines);
    EXPECT_EQ(pages.ErrorLog, rows.ErrorLog);
    EXPECT_EQ(pages.Central, rows.Central);

    // What both did: the rows before the rejected one, its old copy, nothing after it.
    ASSERT_EQ(rows.Lines.size(), 8) << rows.Lines.join('\n').toStdString();
    EXPECT_TRUE(
        rows.Lines[3].startsWith("Грешка при изпълнение на ред: \r\nINSERT INTO MIX_T "
                                 "(ID, S, BI, N, D, F, DP, DT, TM, TS, C, V, BT, BB, "
                                 "PHARM_ID) VALUES (750, "))
        << rows.Lines[3].toStdString();
    EXPECT_TRUE(rows.Lines[3].endsWith("Data too long for column 'V' at row 1"));
    EXPECT_EQ(rows.Lines.last(), "Процесът приключи с грешки. Неуспешни таблици: 1");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), MAX(ID) FROM MIX_T WHERE PHARM_ID = 5 AND ID "
                                 "< 750"),
              "749\t749");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, V)) FROM MIX_T WHERE ID IN "
                                 "(750, 1100) OR PHARM_ID = 9"),
              "750старо,1100старо,3чуждо");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM NOKEY_T WHERE PHARM_ID = 5"), "700");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM TAIL_T"), "1");
}

// One page after the other, the next page read while one is written, and two connections
// taking alternate pages end alike: the rejected row is on the second connection's page.
TEST_F(PageWriteTest, TheCopyPathsEndAlike) {
    using TCopyPath = replication::TTransferEngine::TCopyPath;
    const TPharmacyDb pharmacy = MixedPharmacy();
    ResetCentral();
    const TResult sequential = RunOn(pharmacy, false, false, TCopyPath::Sequential);
    const qint64 sequentialRows = FRowsWritten;
    for (const TCopyPath path : {TCopyPath::Overlapped, TCopyPath::TwoWriters}) {
        SCOPED_TRACE(static_cast<int>(path));
        ResetCentral();
        const TStatementLog log;
        const TResult result = RunOn(pharmacy, false, false, path);
        EXPECT_EQ(result.Lines, sequential.Lines);
        EXPECT_EQ(result.ErrorLog, sequential.ErrorLog);
        EXPECT_EQ(result.Central, sequential.Central);
        EXPECT_EQ(FRowsWritten, sequentialRows);
        EXPECT_EQ(log.Connections("INSERT INTO MIX\\_T%"), path == TCopyPath::TwoWriters ? 2 : 1);
        EXPECT_EQ(log.Connections("INSERT INTO NOKEY\\_T%"), 1);
    }
    EXPECT_EQ(sequentialRows, 1201);  // the rows without ID, the first page, the last table
}

TEST_F(PageWriteTest, APageLongerThanThePacketLimitIsSplitAndArrivesWhole) {
    // 500 rows of about 200 characters: some 100 KB, against a packet limit of 32 KB.
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE PKT_T (ID INTEGER, TXT VARCHAR(250))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('PKT_T')",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 500) DO BEGIN "
        "INSERT INTO PKT_T VALUES (:I, LPAD(:I, 200, 'пакет ')); I = I + 1; END END",
    });
    CentralExec({"DROP TABLE IF EXISTS PKT_T",
                 "CREATE TABLE PKT_T (ID INT, TXT VARCHAR(250), PHARM_ID INT)"});
    const QString saved = MariadbClientQuery("SELECT @@GLOBAL.max_allowed_packet");
    CentralExec({"SET GLOBAL max_allowed_packet = 32768"});
    QStringList inserts;
    replication::TTransferOutcome outcome;
    {
        const TStatementLog log;
        outcome = Run(Local(2, pharmacy));
        inserts = log.Matching("INSERT INTO PKT\\_T (ID%");
    }
    CentralExec({"SET GLOBAL max_allowed_packet = " + saved});
    EXPECT_TRUE(outcome.Succeeded()) << FView.Lines.join('\n').toStdString();
    // Half the packet limit per statement: seven INSERTs of about 76 rows for the one page,
    // which as one statement (over 100 KB) the server would have refused.
    EXPECT_EQ(inserts.size(), 7);
    EXPECT_EQ(
        MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID) FROM PKT_T WHERE PHARM_ID = 2"),
        "500\t500");
    EXPECT_EQ(MariadbClientQuery("SELECT TXT FROM PKT_T WHERE ID = 7"),
              QString("пакет ").repeated(34).left(199) + "7");
}

TEST_F(PageWriteTest, ASyncEndsAsATransferFromAnEmptyAStaleAndAnEqualCopy) {
    const TPharmacyDb pharmacy = MixedPharmacy();
    struct TStart {
        const char* name;
        QStringList change;  // after the old copies, or after a transfer (equal, stale)
        bool transferFirst;
    };
    const std::vector<TStart> starts{
        {"empty", {"DELETE FROM MIX_T", "DELETE FROM NOKEY_T"}, false},
        {"stale",
         {"UPDATE MIX_T SET V = 'остаряло' WHERE MOD(ID, 10) = 0",
          "UPDATE MIX_T SET DP = DP * 2, BB = NULL WHERE ID BETWEEN 300 AND 310",
          "DELETE FROM MIX_T WHERE ID BETWEEN 100 AND 120",
          "INSERT INTO MIX_T (ID, V, PHARM_ID) VALUES (5000, 'излишен', 5), (5001, NULL, 5)",
          "UPDATE NOKEY_T SET NAME = 'остаряло' WHERE CODE = 7 AND PHARM_ID = 5",
          "UPDATE TAIL_T SET NAME = 'старо'"},
         true},
        {"equal", {}, true},
    };
    for (const TStart& start : starts) {
        SCOPED_TRACE(start.name);
        const auto prepare = [&] {
            ResetCentral();
            if (start.transferFirst) {
                RunOn(pharmacy, false, false);
            }
            CentralExec(start.change);
        };
        prepare();
        const TResult transfer = RunOn(pharmacy, false, false);
        const qint64 transferRows = FRowsWritten;
        prepare();
        const TResult sync = RunOn(pharmacy, false, true);
        EXPECT_EQ(sync.Lines, transfer.Lines);
        EXPECT_EQ(sync.ErrorLog, transfer.ErrorLog);
        EXPECT_EQ(sync.Central, transfer.Central);
        EXPECT_LE(FRowsWritten, transferRows);
        if (QLatin1String(start.name) == QLatin1String("equal")) {
            // The transfer writes the 700 rows without ID, the first page of 500 and the
            // last table's row again; the sync only tries the page of the rejected row,
            // which fails there as the transfer's does (no row counted as written).
            EXPECT_EQ(transferRows, 1201);
            EXPECT_EQ(FRowsWritten, 0);
        }
    }

    // What the central copy now lacks: the rejected row and the rows after it, whose old
    // copy 1100 is still there.
    TRecordingView view;
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    replication::TVerifyEngine verify(central, view, app::OptionsPharmacyOpener());
    EXPECT_FALSE(verify.Run(Local(5, pharmacy)).Equal());
    ASSERT_EQ(view.Lines.size(), 3) << view.Lines.join('\n').toStdString();
    EXPECT_EQ(view.Lines[0], "Сравнение... NOKEY_T -> ОК (редове: 700)");
    EXPECT_TRUE(view.Lines[1].startsWith(
        "Сравнение... MIX_T -> различия: липсващи 449 (ID: 751, 752, 753, 754, 755, 756, 757, "
        "758, 759, 760, …), излишни 0, различни 2 (ID: 750 – не може да се запише: "))
        << view.Lines[1].toStdString();
    EXPECT_TRUE(view.Lines[1].endsWith("Data too long for column 'V' at row 1, 1100 – S)"))
        << view.Lines[1].toStdString();
    EXPECT_EQ(view.Lines[2], "Сравнение... TAIL_T -> ОК (редове: 1)");
}
