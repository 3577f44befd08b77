// The central copy equals the pharmacy: NUL characters, IDs the central server takes as
// equal, tables without ID replaced whole, rows deleted in the pharmacy, characters the
// connection cannot carry, fractions of seconds and ARRAY columns.
#include <gtest/gtest.h>

#include "db/FBDataModule.h"
#include "replication/DataCheck.h"
#include "replication/SchemaSync.h"
#include "tests/support/TransferFixture.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// Adds to the transfer fixture a joined text of the recorded lines and a check run that is kept
// apart from it.
class CentralCopyTest : public TTransferFixture {
protected:
    // Joins the recorded lines with newlines, for the messages of failed assertions.
    QString Pane() const { return FView.Lines.join('\n'); }

    // The check of the same pharmacy, on a gateway of its own.
    QStringList Check(const QStringList& tables, const replication::TPharmacyAddress& address) {
        // A separate central connection and its own recording view keep the check's lines out of
        // FView.
        const auto settings = CentralSettings();
        db::TDMBase central(&settings);
        TRecordingView view;
        replication::TCheckEngine check(central, view, app::OptionsPharmacyOpener());
        check.CheckTables(tables, address);
        return view.Lines;
    }
};

}  // namespace

TEST_F(CentralCopyTest, NulCharactersArriveByteForByte) {
    // NUL characters go into a VARCHAR, an OCTETS CHAR, a binary blob and a text blob. Row 2 also
    // exceeds the central VARCHAR(5).
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE NUL_T (ID INTEGER, V VARCHAR(10), O CHAR(4) CHARACTER SET OCTETS, "
        "B BLOB SUB_TYPE 0, T BLOB SUB_TYPE TEXT)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('NUL_T')",
        "INSERT INTO NUL_T VALUES (1, 'a' || ASCII_CHAR(0) || 'b', 'x' || ASCII_CHAR(0) || 'y', "
        "'p' || ASCII_CHAR(0) || 'q', 'я' || ASCII_CHAR(0) || 'ю')",
        // Too long for the central column, with a NUL before the part that does not fit.
        "INSERT INTO NUL_T VALUES (2, ASCII_CHAR(0) || '123456789', NULL, NULL, NULL)",
        "INSERT INTO NUL_T VALUES (3, 'след', NULL, NULL, NULL)",
    });
    CentralExec({"DROP TABLE IF EXISTS NUL_T",
                 "CREATE TABLE NUL_T (ID INT, V VARCHAR(5), O BINARY(4), B BLOB, T TEXT, "
                 "PHARM_ID INT) CHARACTER SET cp1251",
                 "INSERT INTO NUL_T (ID, V, PHARM_ID) VALUES (2, 'старо', 4)"});
    // Row 2's overlong value fails the table, so one table is reported as failed.
    EXPECT_EQ(Run(Local(4, pharmacy)).FailedTables, 1);
    // Row 1 arrives with every column's bytes as in the pharmacy. The ID 2 row carries only a V
    // value, and row 3, which follows the refused row, is absent.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT_WS(' ', ID, HEX(V), HEX(O), HEX(B), "
                                 "HEX(T)) ORDER BY ID SEPARATOR ' | ') FROM NUL_T"),
              "1 610062 78007900 700071 FF00FE | 2 F1F2E0F0EE");
    // The message is whole: the statement with the NUL written as \0, then the reason.
    ASSERT_GE(FView.Lines.size(), 3) << Pane().toStdString();
    EXPECT_TRUE(FView.Lines[2].startsWith(
        "Грешка при изпълнение на ред: \r\nINSERT INTO NUL_T (ID, V, O, B, T, PHARM_ID) VALUES "
        "(2, '\\0123456789', NULL, NULL, NULL, 4);\r\n"))
        << FView.Lines[2].toStdString();
    // The line ends with the central server's own reason for the refusal.
    EXPECT_TRUE(FView.Lines[2].endsWith("Data too long for column 'V' at row 1"))
        << FView.Lines[2].toStdString();
}

TEST_F(CentralCopyTest, IdsTheCentralServerTakesAsEqualRefuseTheTable) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE CASE_T (ID VARCHAR(10), NAME VARCHAR(10))",
        "CREATE TABLE CYR_T (ID VARCHAR(10), NAME VARCHAR(10))",
        "CREATE TABLE EXACT_T (ID VARCHAR(10), NAME VARCHAR(10))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('CASE_T')",
        "INSERT INTO REPL_TABLES VALUES ('CYR_T')",
        "INSERT INTO REPL_TABLES VALUES ('EXACT_T')",
        "INSERT INTO CASE_T VALUES ('abc', 'малки')",
        "INSERT INTO CASE_T VALUES ('ABC', 'главни')",
        "INSERT INTO CASE_T VALUES ('xyz', 'друго')",
        "INSERT INTO CYR_T VALUES ('жълт', 'малки')",
        "INSERT INTO CYR_T VALUES ('ЖЪЛТ', 'главни')",
        "INSERT INTO EXACT_T VALUES ('abc', 'а')",
        "INSERT INTO EXACT_T VALUES ('ABC', 'б')",
    });
    // CASE_T and CYR_T use case-insensitive collations, Latin and Cyrillic respectively, so
    // 'abc'/'ABC' and the two cases of the Cyrillic word are equal IDs there.
    CentralExec({"DROP TABLE IF EXISTS CASE_T", "DROP TABLE IF EXISTS CYR_T",
                 "DROP TABLE IF EXISTS EXACT_T",
                 "CREATE TABLE CASE_T (ID VARCHAR(10), NAME VARCHAR(10), PHARM_ID INT) CHARACTER "
                 "SET utf8mb4 COLLATE utf8mb4_general_ci",
                 "CREATE TABLE CYR_T (ID VARCHAR(10), NAME VARCHAR(10), PHARM_ID INT) CHARACTER "
                 "SET cp1251 COLLATE cp1251_general_ci",
                 // A collation that tells letter cases apart takes both.
                 "CREATE TABLE EXACT_T (ID VARCHAR(10) COLLATE utf8mb4_bin, NAME VARCHAR(10), "
                 "PHARM_ID INT) CHARACTER SET utf8mb4",
                 "INSERT INTO CASE_T VALUES ('abc', 'старо', 2), ('xyz', 'старо', 2)",
                 "INSERT INTO CYR_T VALUES ('жълт', 'старо', 2)"});
    // CASE_T and CYR_T are refused. EXACT_T, with its binary collation, is copied.
    EXPECT_EQ(Run(Local(2, pharmacy)).FailedTables, 2);
    const QString refusal =
        "стойността %1 на ID се среща в 2 реда; таблицата не е копирана, защото тези редове не "
        "могат да се различат в централната база данни";
    ASSERT_GE(FView.Lines.size(), 6) << Pane().toStdString();
    // Either spelling of the duplicate may be the one named, so both are accepted.
    EXPECT_TRUE(FView.Lines[2] == "Таблица CASE_T: " + refusal.arg("'abc'") ||
                FView.Lines[2] == "Таблица CASE_T: " + refusal.arg("'ABC'"))
        << FView.Lines[2].toStdString();
    EXPECT_TRUE(FView.Lines[4] == "Таблица CYR_T: " + refusal.arg("'жълт'") ||
                FView.Lines[4] == "Таблица CYR_T: " + refusal.arg("'ЖЪЛТ'"))
        << FView.Lines[4].toStdString();
    // Nothing changed in the refused tables.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, NAME) ORDER BY ID) FROM CASE_T"),
              "abcстаро,xyzстаро");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, NAME)) FROM CYR_T"), "жълтстаро");
    // EXACT_T holds both IDs that differ only in case.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(ID, NAME) ORDER BY NAME) FROM "
                                 "EXACT_T"),
              "abcа,ABCб");
}

TEST_F(CentralCopyTest, ATableWithoutIdKeepsItsOldCopyWhenARowIsRejected) {
    // NOID_T has no ID column and 1200 rows, so the copy runs over more than one page.
    QStringList sql{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
                    "CREATE TABLE NOID_T (CODE INTEGER, NAME VARCHAR(20))", "COMMIT",
                    "INSERT INTO REPL_TABLES VALUES ('NOID_T')",
                    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1200) DO BEGIN "
                    "INSERT INTO NOID_T VALUES (:I, 'ред ' || :I); I = I + 1; END END"};
    const TPharmacyDb pharmacy(sql);
    // Row 1,000, on the second page, breaks a rule of the central table.
    CentralExec({"DROP TABLE IF EXISTS NOID_T",
                 "CREATE TABLE NOID_T (CODE INT, NAME VARCHAR(20), PHARM_ID INT, CHECK (CODE <> "
                 "1000)) ENGINE=InnoDB",
                 "INSERT INTO NOID_T VALUES (7, 'старо', 6), (8, 'старо', 6), (9, 'чуждо', 1)"});
    // The same outcome is required on both the row path and the other path.
    for (const bool rowPath : {false, true}) {
        // Reset for each pass, so that Lines[2] belongs to this run.
        FView = TRecordingView();
        const auto settings = CentralSettings();
        db::TDMBase central(&settings);
        replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
        engine.UseRowPath(rowPath);
        EXPECT_EQ(engine.Run(Local(6, pharmacy)).FailedTables, 1);
        // Pharmacy 6's old rows 7 and 8, and pharmacy 1's row 9, are exactly as before. None of
        // the 1200 new rows remain.
        EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(CODE, NAME, PHARM_ID) ORDER BY "
                                     "CODE) FROM NOID_T"),
                  "7старо6,8старо6,9чуждо1");
        ASSERT_GE(FView.Lines.size(), 3) << Pane().toStdString();
        EXPECT_TRUE(
            FView.Lines[2].startsWith("Грешка при изпълнение на ред: \r\nINSERT INTO "
                                      "NOID_T (CODE, NAME, PHARM_ID) VALUES (1000, "
                                      "'ред 1000', 6);\r\n"))
            << FView.Lines[2].toStdString();
        // After the failed statement, the line states that the table has no ID column and its
        // previous central copy was kept.
        EXPECT_TRUE(
            FView.Lines[2].endsWith("\r\nТаблицата няма колона ID: централното ѝ копие е "
                                    "запазено такова, каквото беше преди репликацията."))
            << FView.Lines[2].toStdString();
    }
}

// The scheduled worker creates its per-pharmacy table before the first page: the table
// without ID keeps its old copy when a row is rejected all the same (a CREATE TABLE inside
// the table's transaction would have committed the delete of the old copy).
TEST_F(CentralCopyTest, ATableWithoutIdKeepsItsOldCopyWhenItsPerPharmacyTableIsCreated) {
    // With no REPL_TABLES here, TransferTable is called directly on the single table.
    const TPharmacyDb pharmacy({"CREATE TABLE NOID_W (CODE INTEGER, NAME VARCHAR(20))", "COMMIT",
                                "INSERT INTO NOID_W VALUES (1, 'ново')",
                                "INSERT INTO NOID_W VALUES (1000, 'ново')"});
    CentralExec({"DROP TABLE IF EXISTS NOID_W", "DROP TABLE IF EXISTS NOID_W_6",
                 "CREATE TABLE NOID_W (CODE INT, NAME VARCHAR(20), PHARM_ID INT, CHECK (CODE <> "
                 "1000)) ENGINE=InnoDB",
                 "INSERT INTO NOID_W VALUES (7, 'старо', 6), (8, 'старо', 6)"});
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    replication::TTransferEngine engine(central, FView, app::OptionsPharmacyOpener());
    db::TFBDM gateway(pharmacy.LocalName());
    // The callback runs SyncCentralTable into NOID_W_6 for each page. Row 1000 breaks the CHECK,
    // so the transfer throws.
    EXPECT_THROW(engine.TransferTable("NOID_W", gateway, 6, 1, 1,
                                      [&](const db::TFBQuery& page) {
                                          replication::SyncCentralTable(central, page, "NOID_W_6");
                                      }),
                 EError);
    // The old copy survives the created per-pharmacy table, and NOID_W_6 holds no rows.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(CODE, NAME) ORDER BY CODE) FROM "
                                 "NOID_W"),
              "7старо,8старо");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM NOID_W_6"), "0");
}

TEST_F(CentralCopyTest, RowsDeletedInThePharmacyLeaveTheCentralCopy) {
    // Integer IDs, text IDs, a table shared by all pharmacies, and a table whose row 2 is too long
    // for the central NAME VARCHAR(5).
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE DEL_INT (ID INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE DEL_TXT (ID VARCHAR(10), NAME VARCHAR(20))",
        "CREATE TABLE DEL_SHARED (ID INTEGER, NAME VARCHAR(20))",
        "CREATE TABLE DEL_FAIL (ID INTEGER, NAME VARCHAR(20))",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('DEL_INT')",
        "INSERT INTO REPL_TABLES VALUES ('DEL_TXT')",
        "INSERT INTO REPL_TABLES VALUES ('DEL_SHARED')",
        "INSERT INTO REPL_TABLES VALUES ('DEL_FAIL')",
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1500) DO BEGIN "
        "INSERT INTO DEL_INT VALUES (:I, 'ред'); INSERT INTO DEL_TXT VALUES ('к' || :I, 'ред'); "
        "I = I + 1; END END",
        "INSERT INTO DEL_INT VALUES (NULL, 'без ID')",
        "INSERT INTO DEL_SHARED VALUES (1, 'общ')",
        "INSERT INTO DEL_FAIL VALUES (1, 'добър')",
        "INSERT INTO DEL_FAIL VALUES (2, 'твърде дълго име')",
    });
    CentralExec({"DROP TABLE IF EXISTS DEL_INT", "DROP TABLE IF EXISTS DEL_TXT",
                 "DROP TABLE IF EXISTS DEL_SHARED", "DROP TABLE IF EXISTS DEL_FAIL",
                 "CREATE TABLE DEL_INT (ID INT, NAME VARCHAR(20), PHARM_ID INT, KEY (ID))",
                 "CREATE TABLE DEL_TXT (ID VARCHAR(10), NAME VARCHAR(20), PHARM_ID INT) "
                 "CHARACTER SET utf8mb4",
                 "CREATE TABLE DEL_SHARED (ID INT, NAME VARCHAR(20))",
                 "CREATE TABLE DEL_FAIL (ID INT, NAME VARCHAR(5), PHARM_ID INT)",
                 // Rows of this pharmacy that it no longer has, and another pharmacy's row.
                 "INSERT INTO DEL_INT VALUES (5000, 'изтрит', 3), (NULL, 'изтрит', 3), "
                 "(5000, 'чужд', 9)",
                 "INSERT INTO DEL_TXT VALUES ('стар', 'изтрит', 3), ('к1', 'чужд', 9)",
                 "INSERT INTO DEL_SHARED VALUES (77, 'на друга аптека')",
                 "INSERT INTO DEL_FAIL VALUES (3, 'стар', 3)"});
    // DEL_FAIL is the single failed table. It fails again on the second run.
    ASSERT_EQ(Run(Local(3, pharmacy)).FailedTables, 1) << Pane().toStdString();
    // Rows deleted in the pharmacy since the last copy.
    pharmacy.Exec({"DELETE FROM DEL_INT WHERE ID IN (7, 1500) OR ID IS NULL",
                   "DELETE FROM DEL_TXT WHERE ID IN ('к7', 'к1500')"});
    FView = TRecordingView();
    ASSERT_EQ(Run(Local(3, pharmacy)).FailedTables, 1) << Pane().toStdString();
    EXPECT_EQ(FView.Lines.mid(1, 4),
              QStringList({"Промяна... DEL_INT",
                           "Изтрити от централната база данни редове, които вече ги няма в "
                           "аптеката: 3",
                           "Промяна... DEL_TXT",
                           "Изтрити от централната база данни редове, които вече ги няма в "
                           "аптеката: 2"}))
        << Pane().toStdString();
    // The first run already left 1500 rows plus the NULL-ID row, 1501 in all. Minus 3, that gives
    // 1498, with none of the deleted IDs and no NULL ID for pharmacy 3.
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*), SUM(ID IN (7, 1500)), SUM(ID IS NULL) FROM "
                                 "DEL_INT WHERE PHARM_ID = 3"),
              "1498\t0\t0");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM DEL_TXT WHERE PHARM_ID = 3"), "1498");
    // Other pharmacies' rows, a table shared by all pharmacies and a table with a failed row
    // keep everything.
    EXPECT_EQ(MariadbClientQuery("SELECT (SELECT COUNT(*) FROM DEL_INT WHERE PHARM_ID = 9), "
                                 "(SELECT COUNT(*) FROM DEL_TXT WHERE PHARM_ID = 9), (SELECT "
                                 "COUNT(*) FROM DEL_SHARED WHERE ID = 77), (SELECT COUNT(*) FROM "
                                 "DEL_FAIL WHERE ID = 3)"),
              "1\t1\t1\t1");
    // The separate check finds both tables equal to the pharmacy.
    EXPECT_EQ(Check({"DEL_INT", "DEL_TXT"}, Local(3, pharmacy)),
              QStringList({"Проверка... DEL_INT -> ОК", "Проверка... DEL_TXT -> ОК"}));
}

TEST_F(CentralCopyTest, ARowWithACharacterTheConnectionCannotCarryIsRejectedAlone) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE UTF_T (ID INTEGER, V VARCHAR(10) CHARACTER SET UTF8, C CHAR(3) CHARACTER "
        "SET UTF8, B BLOB SUB_TYPE TEXT CHARACTER SET UTF8)",
        "CREATE TABLE UTF_NOID (CODE INTEGER, V VARCHAR(10) CHARACTER SET UTF8)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('UTF_T')",
        "INSERT INTO REPL_TABLES VALUES ('UTF_NOID')",
        "INSERT INTO UTF_T VALUES (1, 'кирилица', 'аб', 'текст')",
        "INSERT INTO UTF_T VALUES (2, _UTF8 x'61F09F9880', 'x', 'y')",
        "INSERT INTO UTF_T VALUES (3, 'след', 'в', _UTF8 x'E282AC')",  // €, which cp1251 has
        "INSERT INTO UTF_T VALUES (4, 'z', 'z', _UTF8 x'62E4B8AD')",
        "INSERT INTO UTF_NOID VALUES (1, 'добър')",
        "INSERT INTO UTF_NOID VALUES (2, _UTF8 x'F09F9880')",
    });
    CentralExec({"DROP TABLE IF EXISTS UTF_T", "DROP TABLE IF EXISTS UTF_NOID",
                 "CREATE TABLE UTF_T (ID INT, V VARCHAR(10), C CHAR(3), B TEXT, PHARM_ID INT) "
                 "CHARACTER SET utf8mb4",
                 "CREATE TABLE UTF_NOID (CODE INT, V VARCHAR(10), PHARM_ID INT) CHARACTER SET "
                 "utf8mb4",
                 "INSERT INTO UTF_T VALUES (2, 'старо', NULL, NULL, 5), (4, 'старо', NULL, "
                 "NULL, 5)",
                 "INSERT INTO UTF_NOID VALUES (9, 'старо', 5)"});
    // Both tables count as failed, though UTF_T loses only the refused rows.
    EXPECT_EQ(Run(Local(5, pharmacy)).FailedTables, 2);
    // Rows 1 and 3 arrive. Rows 2 and 4 keep their old central values.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT_WS(':', ID, V, C, B) ORDER BY ID) "
                                 "FROM UTF_T"),
              "1:кирилица:аб:текст,2:старо,3:след:в:€,4:старо");
    // The table without ID keeps its whole old copy.
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(CONCAT(CODE, V)) FROM UTF_NOID"), "9старо");
    ASSERT_GE(FView.Lines.size(), 5) << Pane().toStdString();
    // One line names each refused row of UTF_T by its ID, giving the column, the character and its
    // code point.
    EXPECT_EQ(FView.Lines[2],
              "Ред с ID = 2 не е копиран: колоната V съдържа знака \"😀\" (U+1F600), който "
              "връзката с централната база данни (cp1251) не може да пренесе.\r\n"
              "Ред с ID = 4 не е копиран: колоната B съдържа знака \"中\" (U+4E2D), който "
              "връзката с централната база данни (cp1251) не може да пренесе.");
    // Without an ID, the row is named by its number, followed by the note that the old copy was
    // kept.
    EXPECT_EQ(FView.Lines[4],
              "Ред 2 не е копиран: колоната V съдържа знака \"😀\" (U+1F600), който връзката с "
              "централната база данни (cp1251) не може да пренесе.\r\nТаблицата няма колона ID: "
              "централното ѝ копие е запазено такова, каквото беше преди репликацията.");
}

TEST_F(CentralCopyTest, FractionsOfASecondWhereTheCentralColumnHoldsThem) {
    const TPharmacyDb pharmacy({
        "CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))",
        "CREATE TABLE FRAC_T (ID INTEGER, TS4 TIMESTAMP, TS3 TIMESTAMP, TS0 TIMESTAMP, "
        "TM4 TIME, TM0 TIME)",
        "COMMIT",
        "INSERT INTO REPL_TABLES VALUES ('FRAC_T')",
        "INSERT INTO FRAC_T VALUES (1, '2024-01-15 00:00:00.5', '2024-01-15 10:11:12.1234', "
        "'2024-01-15 10:11:12.9', '12:00:00.25', '12:00:00.25')",
        "INSERT INTO FRAC_T VALUES (2, '2024-01-15 23:59:59.1239', '2024-01-15 00:00:00.0004', "
        "'2024-01-15 00:00:00.5', '00:00:00.0001', '00:00:00')",
    });
    // The central columns hold 4, 3 or no decimal places.
    CentralExec({"DROP TABLE IF EXISTS FRAC_T",
                 "CREATE TABLE FRAC_T (ID INT, TS4 DATETIME(4), TS3 DATETIME(3), TS0 DATETIME, "
                 "TM4 TIME(4), TM0 TIME, PHARM_ID INT)"});
    ASSERT_TRUE(Run(Local(1, pharmacy)).Succeeded()) << Pane().toStdString();
    // Extra digits are cut, not rounded: .1234 becomes .123, 12.9 stays 10:11:12, and .0004 gives
    // .000. Row 2's 23:59:59.1239 keeps all four digits in TS4.
    EXPECT_EQ(MariadbClientQuery("SELECT CONCAT_WS(' | ', TS4, TS3, TS0, TM4, TM0) FROM FRAC_T "
                                 "ORDER BY ID"),
              "2024-01-15 00:00:00.5000 | 2024-01-15 10:11:12.123 | 2024-01-15 10:11:12 | "
              "12:00:00.2500 | 12:00:00\n"
              "2024-01-15 23:59:59.1239 | 2024-01-15 00:00:00.000 | 2024-01-15 00:00:00 | "
              "00:00:00.0001 | 00:00:00");
}
