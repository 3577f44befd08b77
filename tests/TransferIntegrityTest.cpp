// The transfer never loses or silently alters central data: a consistent read, atomic row
// replacement, every legal name, a pinned session, keys that identify rows, the program's
// own tables, exact floating values and readable messages.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/DataModule.h"
#include "app/ExceptionLogger.h"
#include "db/FBDataModule.h"
#include "replication/DataCheck.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// An empty subclass, so these tests get their own suite name over TTransferFixture.
class TransferIntegrityTest : public TTransferFixture {};

// Sets the test server's global sql_mode for the new connections of a test, and restores it.
class TGlobalSqlMode {
public:
    // The global mode reaches only sessions opened afterwards, so the object must be created
    // before the connections of the test's run.
    explicit TGlobalSqlMode(const QString& mode) {
        FSaved = MariadbClientQuery("SELECT @@GLOBAL.sql_mode");
        CentralExec({"SET GLOBAL sql_mode = '" + mode + "'"});
    }
    ~TGlobalSqlMode() { CentralExec({"SET GLOBAL sql_mode = '" + FSaved + "'"}); }

private:
    // Holds the mode text read before the change; the destructor writes it back as it was.
    QString FSaved;
};

}  // namespace

TEST_F(TransferIntegrityTest, ASnapshotKeepsRowsThatOthersDeleteDuringTheCopy) {
    QStringList sql{"CREATE TABLE SNAP_T (ID INTEGER, NAME VARCHAR(20))", "COMMIT"};
    sql << RowInserts("SNAP_T", 1, 1500);
    const TPharmacyDb pharmacy(sql);
    CentralExec({"DROP TABLE IF EXISTS SNAP_T",
                 "CREATE TABLE SNAP_T (ID INT, NAME VARCHAR(20), PHARM_ID INT)"});
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
    db::TFBDM gateway(pharmacy.LocalName());
    int pages = 0;
    // 5 is the PHARM_ID stamped on each copied row, as the count below with PHARM_ID = 5 shows.
    engine.TransferTable("SNAP_T", gateway, 5, 1, 1, [&](const db::TFBQuery&) {
        // The second call comes after the first page, rows 1 to 500, is copied. The delete
        // therefore hits IDs 1 to 400, already copied, and 1401 to 1500, not yet read. A result of
        // 1500 distinct IDs shows the copy read one consistent state.
        if (++pages == 2) {
            // Another connection deletes rows copied already and rows still to come.
            pharmacy.Exec({"DELETE FROM SNAP_T WHERE ID <= 400 OR ID > 1400"});
        }
    });
    EXPECT_EQ(pages, 4);  // before rows 1, 501 and 1001, and once at the end
    // The table as it was when its copy began: nothing skipped, nothing twice.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), COUNT(DISTINCT ID), MIN(ID), MAX(ID) FROM "
                                 "SNAP_T WHERE PHARM_ID = 5"),
              "1500\t1500\t1\t1500");
}

TEST_F(TransferIntegrityTest, ARejectedRowKeepsItsCentralCopy) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE KEEP_T (ID INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE NOKEY_T (CODE INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('KEEP_T')",
        "INSERT INTO REPL_TABLES VALUES ('NOKEY_T')",
        "INSERT INTO KEEP_T VALUES (1, 'ново')",
        "INSERT INTO KEEP_T VALUES (2, 'твърде дълго име')",
        "INSERT INTO KEEP_T VALUES (3, 'друго')",
        "INSERT INTO NOKEY_T VALUES (1, 'твърде дълго име')",
        "INSERT INTO NOKEY_T VALUES (2, 'б')",
    });
    CentralExec({"DROP TABLE IF EXISTS KEEP_T", "DROP TABLE IF EXISTS NOKEY_T",
                 "CREATE TABLE KEEP_T (ID INT, NAME VARCHAR(5), PHARM_ID INT)",
                 "CREATE TABLE NOKEY_T (CODE INT, NAME VARCHAR(5), PHARM_ID INT)",
                 "INSERT INTO KEEP_T VALUES (2, 'старо', 6), (3, 'старо', 6), (2, 'чуждо', 9)",
                 "INSERT INTO NOKEY_T VALUES (7, 'старо', 6), (8, 'старо', 6)"});
    // Central NAME holds 5 characters, so one row per table is too long under a strict session,
    // and each such table counts once, giving 2. KEEP_T row 3, which comes after the rejected row,
    // is not written either and keeps 'старо'. Pharmacy 9's row is never touched.
    EXPECT_EQ(Run(Local(6, pharmacy)).FailedTables, 2);
    // The rows before the rejected one are written; the rejected one keeps its old copy.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, ':', NAME, ':', PHARM_ID) "
                                 "ORDER BY PHARM_ID, ID) FROM KEEP_T"),
              "1:ново:6,2:старо:6,3:старо:6,2:чуждо:9");
    // Without an ID the pharmacy's old rows go only together with its first new row.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CODE ORDER BY CODE) FROM NOKEY_T"), "7,8");
    // Lines[2] follows the start line and "Промяна... KEEP_T". The message holds the whole
    // statement with PHARM_ID appended, then the server's reason.
    EXPECT_TRUE(
        FView.Lines[2].startsWith("Грешка при изпълнение на ред: \r\nINSERT INTO KEEP_T "
                                  "(ID, NAME, PHARM_ID) VALUES (2, 'твърде дълго име', "
                                  "6);\r\n"))
        << FView.Lines[2].toStdString();
    EXPECT_TRUE(FView.Lines[2].endsWith("Data too long for column 'NAME' at row 1"))
        << FView.Lines[2].toStdString();
}

TEST_F(TransferIntegrityTest, EveryLegalNameCopiesAndTheProgramTablesAreRefused) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME CHAR(31))",  // names padded with blanks
        "CREATE TABLE \"ORDER\" (ID INTEGER, \"KEY\" VARCHAR(10), \"LIMIT\" INTEGER, "
        "\"SELECT\" VARCHAR(10), NAME VARCHAR(10))",
        "CREATE TABLE \"lower_t\" (ID INTEGER, \"desc\" VARCHAR(10))",
        "CREATE TABLE \"MY TABLE\" (ID INTEGER, \"MY COL\" VARCHAR(10))",
        "CREATE TABLE PHARMACY (ID INTEGER, NAME VARCHAR(10))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('ORDER')",
        "INSERT INTO REPL_TABLES VALUES ('lower_t')",
        "INSERT INTO REPL_TABLES VALUES ('MY TABLE')",
        "INSERT INTO REPL_TABLES VALUES ('PHARMACY')",
        "INSERT INTO REPL_TABLES VALUES ('Pharmacy_Settings')",
        "INSERT INTO \"ORDER\" VALUES (1, 'ключ', 5, 'избор', 'име')",
        "INSERT INTO \"lower_t\" VALUES (1, 'малки')",
        "INSERT INTO \"MY TABLE\" VALUES (1, 'с интервал')",
        "INSERT INTO PHARMACY VALUES (1, 'чужда')",
    });
    // Seeds the central pharmacy list with IDs 1 and 3; the pharmacy's own PHARMACY table must not
    // change it.
    SeedPharmacies({{1, "Аптека 1", "", pharmacy.Folder()}, {3, "Аптека 3", "", "/x/"}});
    CentralExec({"DROP TABLE IF EXISTS `ORDER`", "DROP TABLE IF EXISTS lower_t",
                 "DROP TABLE IF EXISTS `MY TABLE`",
                 "CREATE TABLE `ORDER` (ID INT, `KEY` VARCHAR(10), `LIMIT` INT, `SELECT` "
                 "VARCHAR(10), NAME VARCHAR(10), PHARM_ID INT)",
                 "CREATE TABLE lower_t (ID INT, `desc` VARCHAR(10), PHARM_ID INT)",
                 "CREATE TABLE `MY TABLE` (ID INT, `MY COL` VARCHAR(10), PHARM_ID INT)"});

    // The 2 failed tables are the two program tables. They are refused by name even when, as with
    // Pharmacy_Settings, the pharmacy holds no such table.
    const auto outcome = Run(Local(3, pharmacy));
    EXPECT_EQ(outcome.FailedTables, 2);
    // Names come out trimmed of the CHAR padding and in the case stored, not upper-cased.
    EXPECT_EQ(FView.Tables,
              QStringList({"ORDER", "lower_t", "MY TABLE", "PHARMACY", "Pharmacy_Settings"}));
    // Each refusal line comes after the table's own line, so each program table still shows as
    // attempted.
    EXPECT_EQ(FView.Lines.mid(1, 7),
              QStringList({"Промяна... ORDER", "Промяна... lower_t", "Промяна... MY TABLE",
                           "Промяна... PHARMACY",
                           "Таблицата PHARMACY е служебна таблица на централната база данни и "
                           "не се репликира",
                           "Промяна... Pharmacy_Settings",
                           "Таблицата Pharmacy_Settings е служебна таблица на централната база "
                           "данни и не се репликира"}));
    // Reserved words used as column names arrive in place, each row with PHARM_ID 3.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT_WS(',', ID, `KEY`, `LIMIT`, `SELECT`, NAME, "
                                 "PHARM_ID) FROM `ORDER`"),
              "1,ключ,5,избор,име,3");
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(`desc`, PHARM_ID) FROM lower_t"), "малки3");
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(`MY COL`, PHARM_ID) FROM `MY TABLE`"),
              "с интервал3");
    // Only the two seeded rows are present. A copy of the pharmacy's row, which also has ID 1,
    // would have produced "1,1,3".
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM PHARMACY"), "1,3");

    // The check resolves and quotes the names the same way.
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    TRecordingView view;
    replication::TCheckEngine check(central, view, app::OptionsPharmacyOpener());
    // The check takes the same list, refused names included, and also reports both program tables
    // as failed.
    const auto checked = check.CheckTables(FView.Tables, Local(3, pharmacy));
    EXPECT_EQ(view.Lines.mid(0, 3),
              QStringList({"Проверка... ORDER -> ОК", "Проверка... lower_t -> ОК",
                           "Проверка... MY TABLE -> ОК"}));
    EXPECT_EQ(checked.FailedTables, 2);
}

// Whether a name needs quoting is found out by trying it on each server; a name that fails
// the try is no error of the run and leaves no entry in the activity log.
TEST_F(TransferIntegrityTest, TryingNamesLeavesNoActivityLogEntry) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE \"ORDER\" (ID INTEGER, \"KEY\" VARCHAR(10), \"SELECT\" VARCHAR(10))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('ORDER')",
        "INSERT INTO \"ORDER\" VALUES (1, 'ключ', 'избор')",
    });
    CentralExec({"DROP TABLE IF EXISTS `ORDER`",
                 "CREATE TABLE `ORDER` (ID INT, `KEY` VARCHAR(10), `SELECT` VARCHAR(10), "
                 "PHARM_ID INT)"});
    // The test's last line expects the log file to be empty while the logger and services data
    // exist; a name that failed its trial must not be logged through them.
    const app::TExceptionLogger logger;
    const app::TServicesData services;
    const auto outcome = Run(Local(3, pharmacy));
    EXPECT_TRUE(outcome.Succeeded()) << FView.Lines.join('\n').toStdString();
    EXPECT_EQ(
        MariadbClientQuery("SELECT CONCAT_WS(',', ID, `KEY`, `SELECT`, PHARM_ID) FROM `ORDER`"),
        "1,ключ,избор,3");
    // The check, on a gateway of its own, tries the names again.
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    TRecordingView view;
    replication::TCheckEngine check(central, view, app::OptionsPharmacyOpener());
    EXPECT_TRUE(check.CheckTables({"ORDER"}, Local(3, pharmacy)).Succeeded());
    EXPECT_EQ(view.Lines, QStringList({"Проверка... ORDER -> ОК"}));
    // An empty file means neither the transfer nor the check logged the failed name trials.
    EXPECT_EQ(QString::fromUtf8(FDir.ReadFile("Log/ocentral_repl_fixer_261208.log")), QString());
}

TEST_F(TransferIntegrityTest, TheCentralSessionIsPinnedWhateverTheServersMode) {
    // A server that neither refuses values that do not fit nor takes backslashes as escapes.
    const TGlobalSqlMode mode("NO_BACKSLASH_ESCAPES");
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE MODE_T (ID INTEGER, V VARCHAR(40))",
        "CREATE TABLE ROUND_T (ID INTEGER, D NUMERIC(9,3))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('MODE_T')",
        "INSERT INTO REPL_TABLES VALUES ('ROUND_T')",
        "INSERT INTO MODE_T VALUES (1, 'a\\b''c')",
        "INSERT INTO MODE_T VALUES (2, '36 знака текст, който не се събира!!')",
        "INSERT INTO ROUND_T VALUES (1, 1.25)",
        "INSERT INTO ROUND_T VALUES (2, 1.234)",
    });
    CentralExec({"DROP TABLE IF EXISTS MODE_T", "DROP TABLE IF EXISTS ROUND_T",
                 "CREATE TABLE MODE_T (ID INT, V VARCHAR(10), PHARM_ID INT)",
                 "CREATE TABLE ROUND_T (ID INT, D DECIMAL(9,2), PHARM_ID INT)"});
    // One row per table is refused: MODE_T's 36-character value does not fit VARCHAR(10), and
    // ROUND_T's 1.234 does not fit DECIMAL(9,2).
    EXPECT_EQ(Run(Local(2, pharmacy)).FailedTables, 2);
    // MODE_T holds only row 1's value. It is compared as hex so that the backslash and quote it
    // contains are matched byte for byte.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(HEX(V)) FROM MODE_T"), "615C622763");
    EXPECT_TRUE(FView.Lines[2].endsWith("Data too long for column 'V' at row 1"))
        << FView.Lines[2].toStdString();
    // A value rounded on the way is a rejected row too.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(D) FROM ROUND_T"), "1.25");
    // Lines[4] follows the ROUND_T line. A note, not an error, is what refused this row, and it is
    // quoted with its code after the statement.
    EXPECT_TRUE(
        FView.Lines[4].endsWith("INSERT INTO ROUND_T (ID, D, PHARM_ID) VALUES (2, 1.234, 2);\r\n"
                                "Note 1265: Data truncated for column 'D' at row 1"))
        << FView.Lines[4].toStdString();
}

TEST_F(TransferIntegrityTest, KeysThatCannotIdentifyARow) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE DUP_T (ID INTEGER, NAME VARCHAR(10))",
        "CREATE TABLE NULL_T (ID INTEGER, NAME VARCHAR(10))",
        "CREATE TABLE UNQ_T (ID INTEGER UNIQUE, NAME VARCHAR(10))",
        "CREATE TABLE PK_T (ID VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(10))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('DUP_T')",
        "INSERT INTO REPL_TABLES VALUES ('NULL_T')",
        "INSERT INTO REPL_TABLES VALUES ('UNQ_T')",
        "INSERT INTO REPL_TABLES VALUES ('PK_T')",
        "INSERT INTO DUP_T VALUES (1, 'а')",
        "INSERT INTO DUP_T VALUES (2, 'б')",
        "INSERT INTO DUP_T VALUES (2, 'в')",
        "INSERT INTO NULL_T VALUES (NULL, 'без')",
        "INSERT INTO NULL_T VALUES (1, 'с')",
        "INSERT INTO UNQ_T VALUES (NULL, 'п')",
        "INSERT INTO UNQ_T VALUES (NULL, 'р')",
        "INSERT INTO UNQ_T VALUES (1, 'с')",
        "INSERT INTO PK_T VALUES ('A-1', 'х')",
        "INSERT INTO PK_T VALUES ('A-2', 'у')",
    });
    QStringList central;
    // No central table has a key, PK_T included, so whether ID identifies a row is judged from the
    // pharmacy's rows.
    for (const char* table : {"DUP_T", "NULL_T", "UNQ_T"}) {
        central << QStringLiteral("DROP TABLE IF EXISTS %1").arg(table)
                << QStringLiteral("CREATE TABLE %1 (ID INT, NAME VARCHAR(10), PHARM_ID INT)")
                       .arg(table);
    }
    central << "DROP TABLE IF EXISTS PK_T"
            << "CREATE TABLE PK_T (ID VARCHAR(10), NAME VARCHAR(10), PHARM_ID INT)"
            << "INSERT INTO DUP_T VALUES (2, 'старо', 4)";
    // Central DUP_T starts with an old row for pharmacy 4, which the refused copy must leave
    // alone.
    CentralExec(central);
    // There are two runs, each with a fresh view. The lines checked are therefore the second
    // run's, and the row counts show that repeating the run added nothing.
    for (int run = 0; run < 2; ++run) {
        FView = TRecordingView();
        // DUP_T (ID 2 twice) and UNQ_T (NULL twice) fail, while NULL_T's single NULL and PK_T's
        // text key are usable.
        EXPECT_EQ(Run(Local(4, pharmacy)).FailedTables, 2);
    }
    EXPECT_EQ(FView.Lines.mid(1, 6),
              QStringList({"Промяна... DUP_T",
                           "Таблица DUP_T: стойността 2 на ID се среща в 2 реда; таблицата не е "
                           "копирана, защото тези редове не могат да се различат в централната "
                           "база данни",
                           "Промяна... NULL_T", "Промяна... UNQ_T",
                           "Таблица UNQ_T: стойността NULL на ID се среща в 2 реда; таблицата "
                           "не е копирана, защото тези редове не могат да се различат в "
                           "централната база данни",
                           "Промяна... PK_T"}));
    // Nothing of the repeated table changed; the NULL ID is replaced, not added each run.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT(ID, NAME) FROM DUP_T"), "2старо");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(IFNULL(ID, '-'), NAME) ORDER BY "
                                 "NAME) FROM NULL_T"),
              "-без,1с");
    // UNQ_T was never written; the NULL pair blocks even its row with ID 1.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM UNQ_T"), "0");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(ID ORDER BY ID) FROM PK_T"), "A-1,A-2");
}

TEST_F(TransferIntegrityTest, FloatingValuesKeepTheirValue) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE DBL_T (ID INTEGER, DP DOUBLE PRECISION, F FLOAT, F2 FLOAT)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('DBL_T')",
        "INSERT INTO DBL_T VALUES (1, 1e0 / 10 + 2e0 / 10, 1.1, 1.1)",
        "INSERT INTO DBL_T VALUES (2, 1e0 / 3, 3.4e38, 1e-7)",
    });
    CentralExec({"DROP TABLE IF EXISTS DBL_T",
                 "CREATE TABLE DBL_T (ID INT, DP DOUBLE, F FLOAT, F2 DOUBLE, PHARM_ID INT)"});
    ASSERT_TRUE(Run(Local(1, pharmacy)).Succeeded()) << FView.Lines.join('\n').toStdString();
    // Row 1 reads 1,0,1,1,0 and row 2 reads 0,1,0,0,1. DP equals the exact double expressions, and
    // F equals MariaDB's single-precision 1.1. F2, a pharmacy FLOAT held in a central DOUBLE,
    // equals 1.1e0 and 1e-7, so the single-precision value arrives in its short decimal form
    // rather than widened bit for bit.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT_WS(',', DP = 1e0 / 10 + 2e0 / 10, "
                                 "DP = 1e0 / 3, F = CAST(1.1 AS FLOAT), F2 = 1.1e0, F2 = 1e-7) "
                                 "ORDER BY ID SEPARATOR ' ') FROM DBL_T"),
              "1,0,1,1,0 0,1,0,0,1");
}

TEST_F(TransferIntegrityTest, AHugeRejectedStatementIsCutAndGivesTheReason) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE BIG_T (ID INTEGER, TXT BLOB SUB_TYPE TEXT)",
        "CREATE TABLE AFTER_T (ID INTEGER)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('BIG_T')",
        "INSERT INTO REPL_TABLES VALUES ('AFTER_T')",
        // 29 characters doubled 20 times: 30,408,704 characters.
        "EXECUTE BLOCK AS DECLARE T BLOB SUB_TYPE TEXT = 'abcdefghijklmnopqrstuvwxyz012'; "
        "DECLARE I INTEGER = 0; BEGIN WHILE (I < 20) DO BEGIN T = T || T; I = I + 1; END "
        "INSERT INTO BIG_T VALUES (1, :T); END",
        "INSERT INTO AFTER_T VALUES (1)",
    });
    CentralExec({"DROP TABLE IF EXISTS BIG_T", "DROP TABLE IF EXISTS AFTER_T",
                 "CREATE TABLE BIG_T (ID INT, TXT LONGTEXT, PHARM_ID INT)",
                 "CREATE TABLE AFTER_T (ID INT, PHARM_ID INT)"});
    // One table fails: BIG_T, with its oversized insert.
    EXPECT_EQ(Run(Local(8, pharmacy)).FailedTables, 1);
    const QString message = FView.Lines[2];
    const QString head =
        "Грешка при изпълнение на ред: \r\nINSERT INTO BIG_T (ID, TXT, PHARM_ID) "
        "VALUES (1, 'abcdefghijklmnopqrstuvwxyz012abc";
    EXPECT_TRUE(message.startsWith(head)) << message.left(200).toStdString();
    // The pane line stays under 4300 characters although the statement holds over 30 million.
    EXPECT_LT(message.size(), 4300);
    // The statement cut after 4,000 characters with its length, then the reason.
    const QString cut = message.section("\r\n", 1, 1);
    const auto length = QRegularExpression("… \\((\\d+) знака\\)$").match(cut);
    ASSERT_TRUE(length.hasMatch()) << cut.right(40).toStdString();
    // The marker starts right after the first 4000 characters of the statement.
    EXPECT_EQ(length.capturedStart(), 4000);
    // The length counts the whole statement, including the INSERT around the text, so it exceeds
    // the 30,408,704 text characters.
    EXPECT_GT(length.captured(1).toLongLong(), 30408704);
    EXPECT_TRUE(message.section("\r\n", 2).contains("max_allowed_packet"))
        << message.right(300).toStdString();
    // The error log also gets only the cut message, not the full statement.
    EXPECT_LT(ErrorLog().size(), 6000);
    // The connection is still there for the next table.
    EXPECT_EQ(FView.Lines[3], "Промяна... AFTER_T");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM AFTER_T WHERE PHARM_ID = 8"), "1");
}
